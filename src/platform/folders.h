// Special folders, from the XDG variables, so that pointing HOME elsewhere isolates everything.
// Every result ends with "/".
#pragma once

#include <stdexcept>
#include <string>

namespace zeph::folders {

class FolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string home();
std::string configHome();       // $XDG_CONFIG_HOME or ~/.config
std::string dataHome();         // $XDG_DATA_HOME or ~/.local/share
std::string documents();        // XDG_DOCUMENTS_DIR (user-dirs.dirs) or ~/Documents
std::string desktop();          // XDG_DESKTOP_DIR (user-dirs.dirs) or ~/Desktop
std::string localAppData();     // $XDG_CACHE_HOME or ~/.cache
// The system temporary folder: the user's private $XDG_CACHE_HOME/Temp/ (where the local
// application data keeps its "Temp"), never a folder shared with others, since programs put fixed
// names there. Made with mode 0700 when missing, closed to others when the user's own folder is
// open to them; a FolderError, saying what to do, when it is a link, no folder, another user's,
// or cannot be closed.
std::string temp();
// $XDG_RUNTIME_DIR, else a private folder in temp named by the configured prefix
// (platform/names.h); throws platform::NotConfigured before the names are given.
std::string runtimeDir();
// The folder of the running executable.
std::string programFolder();
std::string programPath();

}  // namespace zeph::folders
