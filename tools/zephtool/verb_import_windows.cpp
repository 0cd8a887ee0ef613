// zephtool import-windows: the panel's settings, profiles and fonts from a Windows registry
// export, with what only makes sense on Windows (drive-letter paths, fonts the system lacks)
// replaced by its counterpart here. All or nothing, like reg import.
#include "options.h"
#include "verb.h"

#include "catalogue/profiles.h"
#include "config/product.h"
#include "config/settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/reg_file.h"
#include "platform/registry.h"
#include "platform/textcodec.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

using namespace zeph;

namespace {

// The part of a key path below the product's key ("" for the key itself); nullopt outside.
std::optional<std::string> belowProduct(const std::string& path)
{
    const std::string own = reg::foldName(kProductKey), folded = reg::foldName(path);
    if (folded == own) return std::string();
    if (folded.rfind(own + "\\", 0) != 0) return std::nullopt;
    return path.substr(std::string(kProductKey).size() + 1);
}

// "C:\…", "\\server\…" or any backslash: a path written on Windows.
bool isWindowsPath(const std::string& p)
{
    return (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') ||
           p.find('\\') != std::string::npos;
}

std::string lastPart(const std::string& path)
{
    auto parts = text::splitParts(path, "\\/");
    return parts.empty() ? std::string() : parts.back();
}

// Font families the system has, as fontconfig names them; empty when it cannot tell.
std::set<std::string> installedFamilies()
{
    std::set<std::string> out;
    FILE* p = ::popen("fc-list : family 2>/dev/null", "r");
    if (!p) return out;
    std::string all;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
    ::pclose(p);
    for (const std::string& line : text::splitLines(all))
        for (const std::string& family : text::splitParts(line, ",")) out.insert(text::toUpper(text::trim(family)));
    return out;
}

// A face the system has for a Windows face it lacks: a metric-compatible one where there is one,
// else the desktop's generic name of the same kind.
std::string fontFor(const std::string& windowsFace, bool fixedPitch, const std::set<std::string>& installed)
{
    const std::string upper = text::toUpper(windowsFace);
    auto has = [&](const char* s) { return upper.find(s) != std::string::npos; };
    const bool mono = fixedPitch || has("COURIER") || has("CONSOL") || has("MONO") || has("FIXEDSYS") || has("TERMINAL");
    const bool serif = !mono && (has("TIMES") || has("GEORGIA") || has("GARAMOND") || has("PALATINO") ||
                                 has("BOOK ANTIQUA") || has("CAMBRIA") || (has("SERIF") && !has("SANS")));
    const std::vector<std::string> choices = mono    ? std::vector<std::string>{"Liberation Mono", "DejaVu Sans Mono", "Monospace"}
                                             : serif ? std::vector<std::string>{"Liberation Serif", "DejaVu Serif", "Serif"}
                                                     : std::vector<std::string>{"DejaVu Sans", "Liberation Sans", "Sans Serif"};
    for (const std::string& c : choices)
        if (installed.count(text::toUpper(c))) return c;
    return choices.back();  // fontconfig's alias of the kind always resolves
}

bool isFontName(const std::string& valueName)
{
    const std::string upper = text::upperAscii(valueName);
    return upper.size() > 10 && upper.compare(upper.size() - 10, 10, ".FONT.NAME") == 0;
}

struct Profile {
    std::string key;         // the profile key read
    std::string dataSource;  // DataSource as written on Windows
    std::string name;        // the display name, for the report
};

std::vector<zephtool::Option> options(std::vector<std::string>& exports, std::string& databases)
{
    return {zephtool::operands("EXPORT.reg", exports), zephtool::joined(zephtool::value("--databases", "DIR", databases))};
}

std::string usage()
{
    std::vector<std::string> exports;
    std::string databases;
    return zephtool::synopsis("import-windows", options(exports, databases));
}

int runImportWindows(const std::vector<std::string>& args)
{
    std::vector<std::string> pos;
    std::string databases;
    // The operands take unknown options too: the first of those, else --databases without its
    // value, is named as unknown.
    const auto refused = zephtool::parseOptions(args, options(pos, databases));
    for (const std::string& a : pos)
        if (a.rfind("--", 0) == 0) return zephtool::fail("unknown option: " + a);
    if (refused) return zephtool::fail("unknown option: " + *refused);
    if (pos.size() != 1) return zephtool::fail("usage: zephtool " + usage());
    std::string text;
    if (!fs::isFile(pos[0]) || !fs::readFile(pos[0], text)) return zephtool::ioFail("cannot read " + pos[0]);
    regfile::ParsedImport parsed = regfile::parseImport(text);
    if (!parsed.error.empty()) return zephtool::fail(pos[0] + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error);

    // The Linux database folder: the one given, else the one configured here (never a Windows one).
    const std::string profilesBelow = "Profiles\\", controlKey = "Control", fontsKey = "general\\fonts";
    std::string folder;
    if (!databases.empty()) {
        if (!fs::isDirectory(databases)) return zephtool::fail("no such folder: " + databases);
        folder = fs::withTrailingSlash(std::filesystem::absolute(databases).lexically_normal().string());
    } else {
        auto control = reg::Key::open(reg::Root::CurrentUser, productSubkey(controlKey));
        std::optional<std::string> configured = control ? control->getText("DatabaseFolder") : std::nullopt;
        folder = configured && !configured->empty() && !isWindowsPath(*configured) ? fs::withTrailingSlash(*configured)
                                                                                   : fs::withTrailingSlash(defaultDatabaseFolder());
    }

    std::vector<std::string> report;
    std::vector<regfile::ImportStep> steps;
    std::set<std::string> skipped;
    std::map<std::string, Profile> profiles;  // by folded profile key, in the order of the export
    std::vector<std::string> profileOrder;
    for (auto& s : parsed.steps) {
        auto rel = s.root == reg::Root::CurrentUser ? belowProduct(s.path) : std::nullopt;
        if (!rel) {
            const std::string full = reg::rootName(s.root) + "\\" + s.path;
            if (skipped.insert(reg::foldName(full)).second)
                report.push_back("Skipped " + full + (s.root == reg::Root::LocalMachine
                                                          ? ": machine-wide values are an administrator's (zephtool reg import)"
                                                          : ": not the control panel's"));
            continue;
        }
        if (reg::foldName(*rel).rfind(reg::foldName(profilesBelow), 0) == 0) {
            const std::string key = text::splitParts(rel->substr(profilesBelow.size()), "\\").at(0);
            const std::string folded = reg::foldName(key);
            if (key != "Default" && !profiles.count(folded)) {
                profiles[folded].key = key;
                profileOrder.push_back(folded);
            }
            if (key != "Default" && s.what == regfile::ImportStep::SetValue) {
                if (reg::foldName(s.value.name) == "DATASOURCE") profiles[folded].dataSource = s.value.asText();
                if (reg::foldName(s.value.name) == "NEWNAME" ||
                    (reg::foldName(s.value.name) == "ORIGINALDATABASENAME" && profiles[folded].name.empty()))
                    profiles[folded].name = s.value.asText();
            }
        }
        steps.push_back(s);
    }

    // Each profile is re-pointed by its file name to the database of that name here (the
    // folder's subfolders included, names compared without regard to case, as on Windows).
    std::map<std::string, std::string> found;
    for (const std::string& file : cat::FindDatabaseFiles(folder, "*.di8", true))
        found.emplace(text::toUpper(lastPart(file)), file);
    std::map<std::string, std::string> newKeyOf;  // folded old key -> new key; "" drops the profile
    for (const std::string& folded : profileOrder) {
        Profile& p = profiles[folded];
        const std::string windowsPath = p.dataSource.empty() ? p.key : p.dataSource;
        // The file name from DataSource, else from the profile key (the path with "#" for "\").
        const auto keyParts = text::splitParts(p.key, "#");
        const std::string name = !p.dataSource.empty() ? lastPart(p.dataSource) : keyParts.empty() ? "" : keyParts.back();
        const std::string shown = p.name.empty() ? name : p.name;
        auto it = found.find(text::toUpper(name));
        if (name.empty() || it == found.end()) {
            report.push_back("Profile \"" + shown + "\" not imported: " + (name.empty() ? windowsPath : name) +
                             " is not in " + folder);
            newKeyOf[folded] = "";
            continue;
        }
        newKeyOf[folded] = cat::ProfileKey(it->second);
        p.dataSource = it->second;
        report.push_back("Profile \"" + shown + "\": " + windowsPath + " -> " + it->second);
    }

    std::set<std::string> fontsReplaced;
    const std::set<std::string> installed = installedFamilies();
    std::vector<regfile::ImportStep> out;
    for (auto s : steps) {
        const std::string rel = *belowProduct(s.path);
        const std::string relFolded = reg::foldName(rel);
        if (relFolded.rfind(reg::foldName(profilesBelow), 0) == 0) {
            auto parts = text::splitParts(rel.substr(profilesBelow.size()), "\\");
            auto it = newKeyOf.find(reg::foldName(parts.at(0)));
            if (it != newKeyOf.end()) {
                if (it->second.empty()) continue;
                parts[0] = it->second;
                std::string path = std::string(kProductKey) + "\\Profiles";
                for (auto& part : parts) path += "\\" + part;
                s.path = path;
                if (s.what == regfile::ImportStep::SetValue && reg::foldName(s.value.name) == "DATASOURCE")
                    s.value = reg::Value::text(s.value.name, profiles[reg::foldName(it->first)].dataSource);
            }
        } else if (relFolded == reg::foldName(controlKey) && s.what == regfile::ImportStep::SetValue) {
            const std::string name = reg::foldName(s.value.name);
            if (name == "DATABASEFOLDER" && (isWindowsPath(s.value.asText()) || !databases.empty())) {
                report.push_back("DatabaseFolder " + s.value.asText() + " -> " + folder);
                s.value = reg::Value::text(s.value.name, folder);
            } else if (name == "RUNONSTARTUP" && std::atoi(s.value.asText().c_str()) != 0) {
                // The window turns the stored setting into the session's autostart entry at each start.
                report.push_back("RunOnStartup: the Windows start-up entry becomes the session's autostart entry "
                                 "when the panel next starts");
            } else if (name == "PROGRAMFOLDER" && isWindowsPath(s.value.asText())) {
                report.push_back("ProgramFolder " + s.value.asText() + " -> " + folders::programFolder());
                s.value = reg::Value::text(s.value.name, folders::programFolder());
            }
        } else if (relFolded == reg::foldName(fontsKey) && s.what == regfile::ImportStep::SetValue &&
                   isFontName(s.value.name)) {
            const std::string face = s.value.asText();
            if (!installed.count(text::toUpper(face))) {
                // A fixed-pitch face keeps its kind: the component's Pitch is read from the export.
                const std::string component = s.value.name.substr(0, s.value.name.size() - 5);
                bool fixed = false;
                for (auto& other : steps)
                    if (other.what == regfile::ImportStep::SetValue && other.path == s.path &&
                        reg::foldName(other.value.name) == reg::foldName(component + ".Pitch"))
                        fixed = other.value.asText() == "fpFixed";
                const std::string linuxFace = fontFor(face, fixed, installed);
                report.push_back("Font " + component.substr(0, component.size() - 5) + " " + face + " -> " + linuxFace +
                                 " (" + face + " is not installed)");
                s.value = reg::Value::text(s.value.name, linuxFace);
            }
        }
        out.push_back(s);
    }
    // The folder chosen on the command line becomes the panel's database folder even when the
    // export names none.
    if (!databases.empty()) {
        bool named = false;
        for (auto& s : out)
            named = named || (s.what == regfile::ImportStep::SetValue && reg::foldName(*belowProduct(s.path)) == reg::foldName(controlKey) &&
                              reg::foldName(s.value.name) == "DATABASEFOLDER");
        if (!named) {
            regfile::ImportStep s{reg::Root::CurrentUser, productSubkey(controlKey), regfile::ImportStep::SetValue,
                                  reg::Value::text("DatabaseFolder", folder)};
            out.push_back(s);
            report.push_back("DatabaseFolder -> " + folder);
        }
    }
    reg::apply(out);
    for (const std::string& line : report) std::printf("%s\n", line.c_str());
    return zephtool::ExitOk;
}

int runGuarded(const std::vector<std::string>& args)
{
    try {
        return runImportWindows(args);
    } catch (const reg::Error& e) {
        return zephtool::ioFail(e.what());
    }
}

zephtool::ZephtoolVerb verb(
    "import-windows", usage(), runGuarded,
    "Brings the control panel over from Windows: imports the settings, profiles and fonts of a\n"
    "registry export of HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8 (regedit's \"Export\").\n"
    "Each profile is re-pointed by its file name to the database of that name in DIR (its\n"
    "subfolders included; by default the configured database folder); a profile whose file is\n"
    "not there is left out and named. A Windows database folder or program folder becomes the\n"
    "Linux one, a font the system lacks a Linux face of its kind; each change is printed.\n"
    "Other keys of the export are skipped; nothing is changed when the export is malformed.");

}  // namespace
