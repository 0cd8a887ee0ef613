// Installing the downloaded databases: unpacking the packages and replacing each installed
// database, with a backup of the old one, so that a killed run never loses a database.
#pragma once

#include "dbupdate/dbupdate.h"
#include "platform/prompter.h"

#include <string>
#include <vector>

namespace zeph::dbu {

// Suffix of the crash-safe install, beside the installed database.
constexpr const char* kNewSuffix = ".zeph-new";

// The backup path of an installed database: X.old, else X.old0, X.old1, … the first free one.
std::string BackupPath(const std::string& installedPath);

// Finishes or rolls back installs that a killed run left in the folder.
void RecoverInterruptedInstalls(const std::string& folder);

struct ApplyResult {
    int installed = 0;
    int failed = 0;    // databases not unpacked, backed up or replaced
    int setAside = 0;  // packages that did not unpack or verify
};
// Unpacks the downloaded packages into the work folder and installs the new databases. A package
// that does not unpack or verify goes to QuarantineFolderOf(the work folder).
ApplyResult ApplyDatabaseUpdates(const std::string& downloadFolder, const std::vector<std::string>& installed,
                                 Memo* memo, Prompter& prompter, const Pump& pump);

}  // namespace zeph::dbu
