#include "platform/desktop_entry.h"

#include "platform/files.h"

#include <sys/stat.h>

namespace zeph::desktop_entry {

namespace {
// A string value: line breaks become blanks, so a value never starts a key of its own; a
// backslash is escaped, and so is a leading blank, which readers would otherwise drop.
std::string stringValue(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    if (!out.empty() && (out[0] == ' ' || out[0] == '\t')) out.replace(0, 1, out[0] == ' ' ? "\\s" : "\\t");
    return out;
}
}  // namespace

std::string execArgument(const std::string& arg)
{
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

bool write(const std::string& file, const Entry& e)
{
    std::string exec;
    for (auto& a : e.exec) exec += (exec.empty() ? "" : " ") + execArgument(a);
    std::string text = "[Desktop Entry]\nType=Application\nName=" + stringValue(e.name) + "\n";
    if (!e.comment.empty()) text += "Comment=" + stringValue(e.comment) + "\n";
    if (!e.tryExec.empty()) text += "TryExec=" + stringValue(e.tryExec) + "\n";
    text += "Exec=" + exec + "\n";
    if (!e.path.empty()) text += "Path=" + stringValue(e.path) + "\n";
    if (!e.icon.empty()) text += "Icon=" + stringValue(e.icon) + "\n";
    text += "Terminal=false\n";
    fs::createDirectories(fs::folderOf(file));
    if (!fs::writeFile(file, text)) return false;
    return ::chmod(file.c_str(), 0755) == 0;
}

}  // namespace zeph::desktop_entry
