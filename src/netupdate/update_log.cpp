// ReportStatus and the environment texts of the start of a run.
#include "netupdate/netupdate.h"
#include "netupdate/update_log.h"

#include "netupdate/status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/textcodec.h"

#include <cstdlib>
#include <sys/utsname.h>
#include <unistd.h>

namespace zeph::nu {

namespace {

// A value of an os-release style file ("KEY=value" or KEY="value").
std::string osReleaseValue(const std::string& content, const std::string& key)
{
    // Only a line that starts with exactly "KEY=" matches, and the first such line wins; for
    // example, with key PRETTY_NAME the line `PRETTY_NAME="Example Linux"` gives Example Linux
    // once it is trimmed and unquoted.
    for (const std::string& line : text::splitLines(content)) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string v = text::trim(line.substr(key.size() + 1));
        // Quotes are removed only when the same quote character opens and closes a value of at
        // least two characters, so a lone quote or a mismatched pair stays in the value.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
        return v;
    }
    // A key that no line names gives "", which OperatingSystemText treats as no distribution name.
    return "";
}

// The desktop entry that handles http links in a mimeapps.list, "" when none.
std::string httpHandler(const std::string& mimeapps)
{
    auto doc = ini::Document::load(mimeapps);
    // The empty default makes a missing key give "", which BrowserText takes as "look in the next
    // list".
    std::string v = doc.get("Default Applications", "x-scheme-handler/http", "");
    // The value may list several desktop entries separated by semicolons, and only the first is
    // taken: "a.desktop;b.desktop;" gives "a.desktop".
    size_t semi = v.find(';');
    return semi == std::string::npos ? v : v.substr(0, semi);
}

}  // namespace

std::string OperatingSystemText()
{
    std::string kernel;
    struct utsname u {};
    // If uname fails, kernel stays empty and only the distribution name can be reported.
    if (::uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release;
    std::string content;
    std::string distro;
    // The /usr/lib copy is read only when /etc/os-release cannot be read.
    if (fs::readFile("/etc/os-release", content) || fs::readFile("/usr/lib/os-release", content))
        distro = osReleaseValue(content, "PRETTY_NAME");
    // The result combines the two parts: both present gives "Linux 6.1 (Example Linux)", only one
    // present gives that one, and neither gives "".
    if (distro.empty()) return kernel;
    return kernel.empty() ? distro : kernel + " (" + distro + ")";
}

std::string BrowserText()
{
    // A non-empty BROWSER variable takes precedence over every mimeapps.list, and an empty value
    // counts as unset.
    if (const char* b = std::getenv("BROWSER"); b && *b) return b;
    std::string configHome = folders::configHome();
    // The lists are searched from the user's configuration through to the system data folder, and
    // the first one that names an http handler wins.
    for (const std::string& list : {fs::join(configHome, "mimeapps.list"), fs::join(folders::dataHome(), "applications/mimeapps.list"),
                                    std::string("/etc/xdg/mimeapps.list"), std::string("/usr/share/applications/mimeapps.list")}) {
        std::string h = httpHandler(list);
        if (!h.empty()) return h;
    }
    return "(not found)";
}

std::string CompilerText()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "C++";
#endif
}

std::string DevelopmentToolsText(const std::string& path)
{
    static const struct { const char* tag; const char* program; } kTools[] = {
        {"GCC", "g++"},      {"Clang", "clang++"},   {"Qt Creator", "qtcreator"}, {"KDevelop", "kdevelop"},
        {"VS Code", "code"}, {"Eclipse", "eclipse"}, {"Lazarus", "lazarus-ide"},
    };
    std::string out;
    for (auto& t : kTools) {
        // A tool counts when its program is found on the given search path; the tags are joined by
        // single spaces in table order, and "" is returned when none is found.
        if (proc::findProgramIn(t.program, path).empty()) continue;
        if (!out.empty()) out += ' ';
        out += t.tag;
    }
    return out;
}

void TNetUpdate::ReportStatus(int32_t resId, const std::string& param, int32_t statusCode, int32_t errCode)
{
    // The text is formatted once, written to the log first and then passed to OnStatus, so the log
    // and the handler always see the same wording.
    std::string text = FormatStatus(resId, param);
    if (Logging) AppendLogLine(LogLine(dt::now(), resId, text, statusCode, errCode));
    if (OnStatus) OnStatus(*this, text, statusCode, errCode);
}

void TNetUpdate::GetOSVersionText(std::string& text) { text = OperatingSystemText(); }
void TNetUpdate::GetCompilerText(std::string& text) { text = CompilerText(); }
void TNetUpdate::GetIEVersionText(std::string& text) { text = BrowserText(); }

void TNetUpdate::GetInstalledIDEsText(std::string& text)
{
    // With PATH unset, the tools are searched for on an empty path.
    const char* path = std::getenv("PATH");
    text = DevelopmentToolsText(path ? path : "");
}

void TNetUpdate::ReportRunStart()
{
    // The run's environment is reported in a fixed order, each part through ReportStatus, so it is
    // both logged and sent to OnStatus; the buffer t is reused for every part.
    ReportStatus(968, Threaded ? "Threaded update" : "Non threaded update", 0, 0);
    std::string t;
    GetOSVersionText(t);
    ReportStatus(966, t, 0, 0);
    GetIEVersionText(t);
    ReportStatus(967, t, 0, 0);
    GetCompilerText(t);
    ReportStatus(969, t, 0, 0);
    GetInstalledIDEsText(t);
    ReportStatus(970, t, 0, 0);
    ReportStatus(963, Version(), 0, 0);
}

}  // namespace zeph::nu
