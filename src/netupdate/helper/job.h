// The updater helper's job: where it logs, where the components lie and where they go, and
// putting each component in place by its kind.
#pragma once

#include <string>
#include <vector>

namespace zeph::nusetup {

struct Job {
    bool logging = false;         // the mode argument is "L"
    std::string logPath;          // the shared update log, as a full path
    std::string appFolder;        // ends with "/"
    std::string downloadFolder;   // ends with "/"
    std::string tempFolder;       // what {TMP} stands for, ends with "/"
    std::vector<std::string> components;
};

// Appends "dd/mm/yyyy hh:nn:ss : [000] text" to the log when logging; a log that cannot be
// written is passed over, so that the application is restarted all the same.
void Log(const Job& job, const std::string& text);

// Installs every component in order into the application folder.
void InstallComponents(const Job& job);

}  // namespace zeph::nusetup
