// The database update: fetch the catalogue, find out-of-date databases, let didi download
// their packages, unpack them and install each new database with a backup of the old one.
//
// The update site (config/updatesite.h, on the server zeph::updateServer() names) holds the
// catalogue package (text with section UDates) and a package per database, named by the
// catalogue's file name (upper case, as the job file's Capt holds it; didi falls back to lower
// case when the server does not have it).
#pragma once

#include "dbupdate/updatecatalogue.h"
#include "platform/prompter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zeph::dbu {

// The result memo: the lines the update reports to the user.
class Memo {
public:
    virtual ~Memo() = default;
    virtual void append(const std::string& line) = 0;
};

constexpr const char* kJobFileName = "upddb.inf";
constexpr const char* kClosingRule = "-----------------------------------";

struct UpdateEnvironment {
    Prompter* prompter = nullptr;  // message boxes and the two questions (required)
    Pump pump;                     // may be empty
    std::string server;            // "host[:port]"; empty: zeph::updateServer(), resolved once per run
    std::string downloader;        // path of didi; empty: the program folder's didi
    bool downloaderOnConsole = false;  // didi reports on the terminal instead of its window
    // Free space of a folder; empty: DiskFreeBytes.
    std::function<int64_t(const std::string&)> diskFree;
};

// How a run ended, for unattended runs (the window has the memo); the worst of what happened.
enum class UpdateOutcome {
    Done,           // up to date, updated, or stopped by the user's answers
    LocalFailure,   // the work or download folder cannot be created
    Unreachable,    // the catalogue could not be fetched or read
    FetchFailed,    // a package did not arrive (no space, the downloader failed) or was set aside
    InstallFailed,  // a database could not be unpacked, backed up or replaced
};

// memo may be null: no lines, the boxes all the same.
UpdateOutcome UpdateDatabases(Memo* memo, const std::string& databaseFolder, const UpdateEnvironment& env);

// The private temporary folder (the local application data + "Temp/") + "Varnsoft/", and that
// + "upd/". WorkFolder raises folders::FolderError when the temporary folder is refused.
std::string WorkFolder();
std::string DownloadFolderOf(const std::string& workFolder);
// Beside the download folder: the last package that did not unpack or verify, for diagnosis.
std::string QuarantineFolderOf(const std::string& workFolder);

// Free bytes available to the user on the file system holding the folder; -1 when the folder
// does not exist or the query fails.
int64_t DiskFreeBytes(const std::string& folder);
// INT64_MAX when the pending sizes sum to 0 or less, else free + 100,000,000 - sum.
int64_t SpaceMargin(int64_t freeBytes, const PendingList& pending);
// What the memo calls the drive of a folder: the mount point of its file system.
std::string DriveLabel(const std::string& folder);

}  // namespace zeph::dbu
