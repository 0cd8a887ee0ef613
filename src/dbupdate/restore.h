// Going back to the backup a database update kept: the database and its backup NAME.old change
// places, so the replaced database comes back and the newer one becomes the backup (a second
// restore undoes the first).
#pragma once

#include "platform/prompter.h"

#include <string>

namespace zeph::dbu {

// The backup a restore brings back: NAME.old beside NAME.di8, the one the first update keeps.
std::string RestorableBackup(const std::string& installedPath);
bool HasBackup(const std::string& installedPath);

enum class RestoreOutcome { Restored, Declined, NoBackup, Unreadable, InUse, Failed };

// "Obnovit zálohu": asks with both databases' dates (from their descriptors), refuses while
// either file is open (a running dictionary) with the update's message, then swaps the two
// atomically. Every message goes through the prompter.
RestoreOutcome RestoreBackup(const std::string& installedPath, Prompter& prompter);

// The swap itself: RENAME_EXCHANGE, or where the file system has none (or exchange is false)
// a sequence that a kill at any step leaves with a whole database at installedPath and that
// RecoverInterruptedInstalls completes.
bool SwapWithBackup(const std::string& installedPath, const std::string& backupPath, bool exchange = true);

// Suffix of the extra name of the database while the sequence runs.
constexpr const char* kSwapSuffix = ".zeph-swap";
// Completes the sequence a kill cut short for this database: drops the extra name while the
// backup is still there, else makes it the backup. RecoverInterruptedInstalls calls it too.
void RecoverInterruptedSwap(const std::string& installedPath);

}  // namespace zeph::dbu
