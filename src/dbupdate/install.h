// Installing the downloaded databases: unpacking the packages and replacing each installed
// database, with a backup of the old one, so that a killed run never loses a database.
#pragma once

#include "dbupdate/dbupdate.h"
#include "platform/prompter.h"

#include <map>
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
// digests: those of a signed catalogue (by upper-cased package name), which every package must
// match before it is unpacked; null when updates are not signed.
ApplyResult ApplyDatabaseUpdates(const std::string& downloadFolder, const std::vector<std::string>& installed,
                                 Memo* memo, Prompter& prompter, const Pump& pump,
                                 const std::map<std::string, std::string>* digests = nullptr);

}  // namespace zeph::dbu
