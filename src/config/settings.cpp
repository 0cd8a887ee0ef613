/*
 * Keeps the process-wide configuration record and reads and writes the window's settings in the
 * section Control of the product key. LoadSharedConfiguration has to run before RestoreSettings,
 * because RestoreSettings falls back to the shared record's database folder when the key has none.
 * The window edits what RestoreSettings returned and hands it to SaveSettings.
 */
#include "config/settings.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/regini.h"

#include <algorithm>

namespace zeph {

TCFGRec& sharedConfig()
{
    // A function-local static is built on the first call and initialised once even under
    // concurrent first calls, so every caller shares this one record.
    static TCFGRec rec;
    return rec;
}

std::string defaultDatabaseFolder() { return commonDocuments() + "ZephDict"; }

void LoadSharedConfiguration()
{
    RegIniFile ini(kProductKey);
    TCFGRec& rec = sharedConfig();
    // Resetting first means a second load keeps nothing from the earlier one.
    rec = TCFGRec{};
    rec.DatabaseFolder = ini.readString(kControlSection, "DatabaseFolder", defaultDatabaseFolder());
    // An empty folder text creates nothing, and an existing folder is left as it is.
    if (!rec.DatabaseFolder.empty() && !fs::isDirectory(rec.DatabaseFolder))
        fs::createDirectories(rec.DatabaseFolder);  // a failure shows later, when the list is restored
}

std::string defaultLastCheckedText() { return dt::formatShortDate({2013, 12, 1}); }

std::optional<dt::Date> ParseCheckDate(const std::string& text)
{
    // What this locale wrote first: its short date may use "/", which the rule below drops.
    if (text.find(dt::dateSeparator()) != std::string::npos)
        if (auto d = dt::parseShortDate(text)) return d;
    // With spaces dropped, a dotted text like "d. M. yyyy" becomes "d.M.yyyy". A text separated
    // only by "/" or "-" loses every separator, so it parses only through the locale branch above.
    std::string t;
    std::copy_if(text.begin(), text.end(), std::back_inserter(t), [](char c) { return c != ' ' && c != '/' && c != '-'; });
    return dt::parseDate(t, "d.M.yyyy");
}

ControlSettings RestoreSettings()
{
    RegIniFile ini(kProductKey);
    const char* s = kControlSection;
    ControlSettings c;
    c.FormLeft = ini.readInteger(s, "FormLeft", 0);
    c.FormTop = ini.readInteger(s, "FormTop", 0);
    c.MinimizeToTray = ini.readBool(s, "MinimizeToTray", false);
    c.RunOnStartup = ini.readBool(s, "RunOnStartup", false);
    c.CheckForUpdates = ini.readBool(s, "CheckForUpdates", false);
    c.CheckPeriod = ini.readInteger(s, "ctCheckPeriodNumber", 30);
    c.LastChecked = ini.readString(s, "LastChecked", defaultLastCheckedText());
    // This default is only right after LoadSharedConfiguration has filled the shared record.
    c.DatabaseFolder = ini.readString(s, "DatabaseFolder", sharedConfig().DatabaseFolder);
    // Checked after reading, so a stored text in a foreign or broken format never reaches the
    // window.
    if (!ParseCheckDate(c.LastChecked)) c.LastChecked = defaultLastCheckedText();
    return c;
}

void SaveSettings(const ControlSettings& c)
{
    // In one transaction: the window's settings are saved whole or not at all.
    std::vector<std::pair<std::string, std::string>> values;
    // The position is left out when it is unknown, so the stored FormLeft and FormTop stay as they
    // were.
    if (c.PositionKnown) {
        values.emplace_back("FormLeft", integerText(c.FormLeft));
        values.emplace_back("FormTop", integerText(c.FormTop));
    }
    values.emplace_back("MinimizeToTray", boolText(c.MinimizeToTray));
    values.emplace_back("RunOnStartup", boolText(c.RunOnStartup));
    values.emplace_back("FirstStart", "0");
    values.emplace_back("CheckForUpdates", boolText(c.CheckForUpdates));
    values.emplace_back("ctCheckPeriodNumber", integerText(c.CheckPeriod));
    values.emplace_back("LastChecked", c.LastChecked);
    values.emplace_back("DatabaseFolder", c.DatabaseFolder);
    values.emplace_back("ProgramFolder", folders::programFolder());
    RegIniFile(kProductKey).writeStrings(kControlSection, values);
}

}  // namespace zeph
