// zephtool import-windows over what the registry editor exports on a Czech Windows: three
// profiles whose databases were copied over two of three, the fonts, the settings.
#include "catalogue/database.h"
#include "catalogue/profiles.h"
#include "config/product.h"
#include "di8_fixture.h"
#include "platform/registry.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

const std::string kWinFolder = "C:\\\\Documents and Settings\\\\All Users\\\\Dokumenty\\\\ZephDict\\\\";
// This is the profile key form of the Windows folder, with every separator replaced by '#'.
// `ProfileKey` does the same on Linux paths in test_profiles.cpp.
const std::string kWinKey = "C:#Documents and Settings#All Users#Dokumenty#ZephDict#";

// Builds one profile section as regedit writes it. `ShowArticles` is added only for
// `LangCombination` 1 and 2, and `NewName` only when one is given. The trailing blank line ends
// the section. For example, `("rusk.di8", ..., 5, "Ruština")` gives `DataSource`,
// `LangCombination` "5", `OriginalDatabaseName` and `NewName`, but no `ShowArticles`.
std::string profile(const std::string& file, const std::string& original, int lang, const std::string& newName)
{
    return "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\Profiles\\" + kWinKey + file + "]\n"
           "\"DataSource\"=\"" + kWinFolder + file + "\"\n"
           "\"LangCombination\"=\"" + std::to_string(lang) + "\"\n"
           "\"OriginalDatabaseName\"=\"" + original + "\"\n" +
           (lang <= 2 ? "\"ShowArticles\"=\"1\"\n" : "") + (newName.empty() ? "" : "\"NewName\"=\"" + newName + "\"\n") + "\n";
}

// regedit's export of HKEY_CURRENT_USER\Software\Varnholt\Zephlon8, the panel's start-up
// entry of the Run key exported with it.
const std::string kExport =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n\n"
    "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\Control]\n"
    "\"FormLeft\"=\"120\"\n\"FormTop\"=\"80\"\n\"MinimizeToTray\"=\"1\"\n\"RunOnStartup\"=\"1\"\n\"FirstStart\"=\"0\"\n"
    "\"CheckForUpdates\"=\"1\"\n\"ctCheckPeriodNumber\"=\"14\"\n\"LastChecked\"=\"3.2.2015\"\n"
    "\"DatabaseFolder\"=\"" + kWinFolder + "\"\n"
    "\"ProgramFolder\"=\"C:\\\\Program Files\\\\Varnholt\\\\Zephlon8\\\\\"\n\n"
    "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\general]\n\n"
    "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\general\\fonts]\n"
    "\"ctSampleCaptionFont.Font.Color\"=dword:ff000008\n"
    "\"ctSampleCaptionFont.Font.Height\"=dword:fffffff5\n"
    "\"ctSampleCaptionFont.Font.Charset\"=dword:000000ee\n"
    "\"ctSampleCaptionFont.Font.Name\"=\"Tahoma\"\n"
    "\"ctSampleCaptionFont.Font.Pitch\"=\"fpDefault\"\n"
    "\"ctSampleCaptionFont.Font.Size\"=dword:00000008\n"
    "\"ctSampleCaptionFont.Font.Style\"=\"[]\"\n"
    "\"ctSampleDataFont.Font.Color\"=dword:000000ff\n"
    "\"ctSampleDataFont.Font.Height\"=dword:fffffff3\n"
    "\"ctSampleDataFont.Font.Charset\"=dword:00000001\n"
    "\"ctSampleDataFont.Font.Name\"=\"Courier New\"\n"
    "\"ctSampleDataFont.Font.Pitch\"=\"fpFixed\"\n"
    "\"ctSampleDataFont.Font.Size\"=dword:0000000a\n"
    "\"ctSampleDataFont.Font.Style\"=\"[fsBold]\"\n\n"
    "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\Profiles]\n\n" +
    profile("angl.di8", "BAS Anglicko-český", 1, "Angličtina") + profile("NEMC.DI8", "PRO Německo-český", 2, "") +
    profile("rusk.di8", "Rusko-český", 5, "Ruština") +
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
    "\"Zephlon 8\"=\"C:\\\\Program Files\\\\Varnholt\\\\Zephlon8\\\\Quelder8.exe\"\n\n";

// Splits the tool's output into lines at each '\n'. Text after the last newline is dropped, and an
// empty output gives no lines. Each report line can then be compared whole.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) out.push_back(text.substr(pos, end - pos));
    return out;
}

}  // namespace

// The export's Windows folder is rewritten to the `--databases` folder. Each profile is looked up
// by its file name beneath that folder. A profile is imported only when its file is found there.
TEST(ImportWindows, ProfilesFollowTheirFilesToTheLinuxFolderAndWindowsSettingsAreReplaced)
{
    test::IsolatedHome home;
    // `dbs` is the Linux database folder that the copied files go into.
    test::TempDir dir, dbs{"Slovníky"};
    // Copied over from Windows: two of the three databases, one in a subfolder, one with its
    // name in capitals as Windows kept it.
    const std::string angl = test::makeDi8(dbs / "angl.di8", {"Name=BAS Anglicko-český", "Lang1ID=1", "LangCombination=1"});
    // Windows kept this name in capitals, and the copy sits in a subfolder. The import must still
    // match it to the profile's `NEMC.DI8`.
    const std::string nemc = test::makeDi8(dbs / "nemecky/NEMC.DI8", {"Name=PRO Německo-český", "Lang1ID=2", "LangCombination=2"});
    // regedit exports UTF-16LE. The importer has to decode it, including the Czech names.
    test::writeFile(dir / "export.reg", test::asWindowsText(kExport, "UTF-16LE", true));

    // Note that rusk.di8 is never created, so one of the three profiles must fail to import.
    auto r = test::run({test::binDir() + "/zephtool", "import-windows", dir / "export.reg", "--databases", dbs.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string folder = dbs.path() + "/";
    const auto report = lines(r.out);
    // Checks that a whole line appears somewhere in the report. The order of report lines is not
    // tested.
    auto said = [&](const std::string& line) { return std::find(report.begin(), report.end(), line) != report.end(); };
    const std::string winFolder = "C:\\Documents and Settings\\All Users\\Dokumenty\\ZephDict\\";
    // The profile is named by its `NewName`, and the reason names the missing file and the folder
    // searched.
    EXPECT_TRUE(said("Profile \"Ruština\" not imported: rusk.di8 is not in " + folder)) << r.out;
    EXPECT_TRUE(said("Profile \"Angličtina\": " + winFolder + "angl.di8 -> " + angl)) << r.out;
    // This profile has no `NewName`, so the report uses its `OriginalDatabaseName`.
    EXPECT_TRUE(said("Profile \"PRO Německo-český\": " + winFolder + "NEMC.DI8 -> " + nemc)) << r.out;
    EXPECT_TRUE(said("DatabaseFolder " + winFolder + " -> " + folder)) << r.out;
    EXPECT_TRUE(said("RunOnStartup: the Windows start-up entry becomes the session's autostart entry when the panel next starts"))
        << r.out;
    EXPECT_TRUE(said("Skipped HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: not the control panel's"))
        << r.out;

    // The panel's list: the two dictionaries, at paths that open.
    test::ScriptedPrompter prompter;
    // Reads the imported profiles the way the panel does. Only the two found databases may appear.
    cat::DictionaryList list(prompter);
    list.LoadFromStore();
    ASSERT_EQ(list.items().size(), 2u);
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& item : list.items()) {
        shown.emplace_back(item.caption, item.path);
        // Each listed path must lead to a database whose properties can be read.
        EXPECT_FALSE(cat::ReadDatabaseProperties(item.path, false, &prompter).Name.empty()) << item.path;
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"Angličtina", angl}, {"PRO Německo-český", nemc}}));
    // Loading the imported list must raise no message or question.
    EXPECT_TRUE(prompter.prompts.empty());
    auto profiles = *reg::Key::open(reg::Root::CurrentUser, cat::kProfilesKey);
    // `ShowArticles` from the export (`LangCombination` 1) is carried over to the profile keyed by
    // the new Linux path.
    EXPECT_EQ(profiles.subkey(cat::ProfileKey(angl))->getText("ShowArticles"), "1");

    // The settings came with it, the Windows folders replaced.
    auto control = *reg::Key::open(reg::Root::CurrentUser, productSubkey("Control"));
    EXPECT_EQ(control.getText("DatabaseFolder"), folder);
    EXPECT_EQ(control.getText("ctCheckPeriodNumber"), "14");
    EXPECT_EQ(control.getText("LastChecked"), "3.2.2015");
    EXPECT_EQ(control.getText("MinimizeToTray"), "1");
    EXPECT_EQ(control.getText("RunOnStartup"), "1");
    // `ProgramFolder` becomes the folder of the installed binaries, with a trailing slash.
    EXPECT_EQ(control.getText("ProgramFolder"), test::binDir() + "/");
    EXPECT_FALSE(reg::Key::exists(reg::Root::CurrentUser, "Software\\Microsoft"));

    // A face the system lacks becomes one it has, of the same kind, with a line saying so.
    auto fonts = *reg::Key::open(reg::Root::CurrentUser, productSubkey("general\\fonts"));
    // `dword:0000000a` from the export is read back as 10.
    EXPECT_EQ(fonts.get("ctSampleDataFont.Font.Size")->asDWord(), 10u);
    // For each of the two fonts, the face is either kept because `fc-list` knows it, or replaced.
    // A replacement must have a report line naming both faces.
    for (const auto& [component, windowsFace] : {std::pair<std::string, std::string>{"ctSampleCaptionFont", "Tahoma"},
                                                 {"ctSampleDataFont", "Courier New"}}) {
        const std::string face = *fonts.getText(component + ".Font.Name");
        // `fc-list` with a family pattern prints nothing when no installed font matches.
        auto listed = test::run({"fc-list", face, "family"});
        if (face == windowsFace) {
            EXPECT_FALSE(listed.out.empty()) << face;  // installed here: kept
            continue;
        }
        EXPECT_TRUE(said("Font " + component + " " + windowsFace + " -> " + face + " (" + windowsFace + " is not installed)"))
            << r.out;
        // The data font was `fpFixed` (Courier New), so its replacement must be a monospaced face,
        // which the test recognises by "Mono" in the name.
        if (component == "ctSampleDataFont") {
            EXPECT_NE(face.find("Mono"), std::string::npos) << face;
        }
    }
}

// Without `--databases`, the import uses the `DatabaseFolder` already configured on Linux. An
// export with a malformed line is refused before anything is written.
TEST(ImportWindows, TheConfiguredFolderServesWithoutDatabasesAndABadExportChangesNothing)
{
    test::IsolatedHome home;
    test::TempDir dir, dbs;
    const std::string angl = test::makeDi8(dbs / "angl.di8", {"Name=BAS Anglicko-český", "Lang1ID=1", "LangCombination=1"});
    // This `DatabaseFolder` is set before any import, so it is the folder the import falls back
    // on.
    reg::Key::open(reg::Root::CurrentUser, productSubkey("Control"), true)->setText("DatabaseFolder", dbs.path() + "/");
    const std::string zephtool = test::binDir() + "/zephtool";

    std::string bad = kExport;
    bad.replace(bad.find("\"FormTop\"=\"80\""), 14, "\"FormTop\"=dword:80");
    test::writeFile(dir / "bad.reg", test::asWindowsText(bad, "UTF-16LE", true));
    auto refused = test::run({zephtool, "import-windows", dir / "bad.reg"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(dir / "bad.reg:7: not a value line"), std::string::npos) << refused.err;
    EXPECT_FALSE(reg::Key::exists(reg::Root::CurrentUser, cat::kProfilesKey));

    test::writeFile(dir / "export.reg", test::asWindowsText(kExport, "UTF-16LE", true));
    auto r = test::run({zephtool, "import-windows", dir / "export.reg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto listed = cat::LoadProfiles();
    // Only angl.di8 exists in `dbs`, so NEMC.DI8 and rusk.di8 are reported and skipped.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].DataSource, angl);
    EXPECT_NE(r.out.find("Profile \"PRO Německo-český\" not imported: NEMC.DI8 is not in " + dbs.path() + "/"), std::string::npos)
        << r.out;
    // The export's Windows `DatabaseFolder` is replaced by the configured folder, so the value
    // stays as it was.
    EXPECT_EQ(reg::Key::open(reg::Root::CurrentUser, productSubkey("Control"))->getText("DatabaseFolder"), dbs.path() + "/");
    // A missing export argument is refused with the same code 2, as is a `--databases` folder that
    // does not exist.
    EXPECT_EQ(test::run({zephtool, "import-windows"}).exitCode, 2);
    EXPECT_EQ(test::run({zephtool, "import-windows", dir / "export.reg", "--databases", dir / "none"}).exitCode, 2);
}
