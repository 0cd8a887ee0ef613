// freedesktop desktop entries (launchers, autostart files), in place of shell links and the
// start-up lists.
#pragma once

#include <string>
#include <vector>

namespace zeph::desktop_entry {

// One argument of an Exec key: quoted, escaped for the quoting and again for the string value.
std::string execArgument(const std::string& arg);

struct Entry {
    std::string name, comment;
    std::vector<std::string> exec;  // program and arguments
    std::string path;               // working folder, may be empty
    std::string icon;               // an icon theme name or a file, may be empty
    // The program whose absence makes the desktop ignore the entry (a launcher or autostart
    // entry that outlived its program); may be empty.
    std::string tryExec;
};
// Writes the entry (replacing a file of that name) with the executable bit set.
bool write(const std::string& file, const Entry& e);

}  // namespace zeph::desktop_entry
