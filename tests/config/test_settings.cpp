/*
 * Tests how the Control settings section is loaded, parsed and saved. LoadSharedConfiguration
 * picks the database folder and creates it, and RestoreSettings reads the stored texts with
 * fallbacks for missing or unparsable values. ParseCheckDate reads the last-check date text, and
 * SaveSettings writes every value as text in a fixed order. Values are planted through a
 * RegIniFile on the product key or through the registry directly, then read back through the
 * functions under test.
 */
#include "config/settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/regini.h"
#include "platform/registry.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph;
using zeph::test::IsolatedHome;

namespace {
// Builds a fresh RegIniFile over the product key for each write; a section such as Control becomes
// a subkey below it.
RegIniFile product() { return RegIniFile(kProductKey); }
}

TEST(Settings, FirstStartShowsTheDefaultsAndCreatesTheDatabaseFolder)
{
    IsolatedHome home;
    // LoadSharedConfiguration must run before sharedConfig is read; on a first start it derives
    // the folder from the data folder and creates it.
    LoadSharedConfiguration();
    std::string folder = home.path() + "/.local/share/ZephDict";
    EXPECT_EQ(sharedConfig().DatabaseFolder, folder);
    EXPECT_TRUE(fs::isDirectory(folder));
    // Nothing is stored yet, so every field comes from its default.
    ControlSettings s = RestoreSettings();
    EXPECT_EQ(s.FormLeft, 0);
    EXPECT_EQ(s.FormTop, 0);
    EXPECT_FALSE(s.MinimizeToTray);
    EXPECT_FALSE(s.RunOnStartup);
    EXPECT_FALSE(s.CheckForUpdates);
    EXPECT_EQ(s.CheckPeriod, 30);
    EXPECT_EQ(s.LastChecked, "1.12.2013");
    EXPECT_EQ(s.DatabaseFolder, folder);
    // Restoring must not create the Control key; in these tests only SaveSettings creates it.
    EXPECT_FALSE(reg::Key::exists(reg::Root::CurrentUser, "Software\\Varnholt\\Zephlon8\\Control"));  // reading writes nothing
}

TEST(Settings, CommonDocumentsComeFromTheMachineHive)
{
    IsolatedHome home;
    // A machine-hive CommonDocuments value moves the database folder below it, so <home>/shared
    // gives <home>/shared/ZephDict, which is then created.
    reg::Key::open(reg::Root::LocalMachine, "Software\\Varnholt\\Zephlon8", true)
        ->setText("CommonDocuments", home.path() + "/shared");
    LoadSharedConfiguration();
    EXPECT_EQ(sharedConfig().DatabaseFolder, home.path() + "/shared/ZephDict");
    EXPECT_TRUE(fs::isDirectory(home.path() + "/shared/ZephDict"));
}

TEST(Settings, UnwritableDatabaseFolderIsIgnored)
{
    IsolatedHome home;
    // A stored folder that cannot be created raises no exception and is kept as stored, not
    // swapped for the default.
    product().writeString("Control", "DatabaseFolder", "/proc/no/such/folder");
    EXPECT_NO_THROW(LoadSharedConfiguration());
    EXPECT_EQ(sharedConfig().DatabaseFolder, "/proc/no/such/folder");
}

TEST(Settings, StoredTextsReadAsTheStoreDefines)
{
    IsolatedHome home;
    struct Case { const char* lastChecked; const char* expectText; dt::Date expectDate; };
    // Each row stores a LastChecked text. A text that parses is kept verbatim, spacing included,
    // while non-date text or a day the month lacks is replaced by the default text.
    const Case cases[] = {
        {"31.12.2014", "31.12.2014", {2014, 12, 31}},
        {"1. 2. 2015", "1. 2. 2015", {2015, 2, 1}},
        {"not a date", "1.12.2013", {2013, 12, 1}},
        {"30.2.2015", "1.12.2013", {2013, 12, 1}},
    };
    for (auto& c : cases) {
        product().writeString("Control", "LastChecked", c.lastChecked);
        // FormLeft gets a non-number in every row, and it reads as 0 instead of spoiling the rest
        // of the restore.
        product().writeString("Control", "FormLeft", "abc");
        ControlSettings s = RestoreSettings();
        EXPECT_EQ(s.FormLeft, 0);
        EXPECT_EQ(s.LastChecked, c.expectText) << c.lastChecked;
        // value() throws when parsing fails, so this also shows that every text RestoreSettings
        // returns parses.
        EXPECT_EQ(ParseCheckDate(s.LastChecked).value(), c.expectDate) << c.lastChecked;
    }
}

TEST(Settings, ParseCheckDateDropsBlanksSlashesAndDashes)
{
    struct Case { const char* text; bool ok; dt::Date date; };
    // Dots separate the parts, and blanks, dashes and slashes are dropped. So '1.-2./2015' reads
    // as day 1, month 2, but '1/2/2015' collapses into one part and fails. Leap days are checked
    // per year, and empty or two-part texts fail.
    const Case cases[] = {
        {"01.02.2015", true, {2015, 2, 1}}, {"1. 2. 2015", true, {2015, 2, 1}},
        {"1.-2./2015", true, {2015, 2, 1}}, {"1/2/2015", false, {}}, {"29.2.2016", true, {2016, 2, 29}},
        {"29.2.2015", false, {}}, {"", false, {}}, {"1.2", false, {}},
    };
    for (auto& c : cases) {
        auto d = ParseCheckDate(c.text);
        // ASSERT stops at the first row whose success differs, before any value is compared.
        ASSERT_EQ(bool(d), c.ok) << c.text;
        if (d) {
            EXPECT_EQ(*d, c.date) << c.text;
        }
    }
}

// The default and a date written back read again where the short date uses "/" or "-".
TEST(Settings, CheckDateReadsTheLocaleShortDate)
{
    // Each pass sets LC_ALL to one locale, and the trace adds that locale's short date format to
    // any failure.
    for (const char* locale : {"C", "C.UTF-8", "cs_CZ.UTF-8"}) {
        test::ScopedEnv env("LC_ALL", locale);
        SCOPED_TRACE(locale + (" " + dt::shortDateFormat()));
        // In every locale the default text must parse, as must a date formatted with that locale's
        // short format and the plain dotted form.
        auto d = ParseCheckDate(defaultLastCheckedText());
        ASSERT_TRUE(d.has_value()) << defaultLastCheckedText();
        EXPECT_EQ(*d, (dt::Date{2013, 12, 1}));
        EXPECT_EQ(ParseCheckDate(dt::formatShortDate({2020, 6, 5})), (dt::Date{2020, 6, 5}));
        EXPECT_EQ(ParseCheckDate("5.6.2020"), (dt::Date{2020, 6, 5}));
    }
}

TEST(Settings, SaveWritesTheSectionInOrderWithFirstStartAndProgramFolder)
{
    IsolatedHome home;
    ControlSettings s;
    s.FormLeft = -12;
    s.FormTop = 40;
    s.MinimizeToTray = true;
    s.CheckForUpdates = true;
    s.CheckPeriod = 90;
    s.LastChecked = "5.6.2020";
    s.DatabaseFolder = "/data/slovniky/";
    // SaveSettings adds FirstStart and ProgramFolder itself; RunOnStartup is left at its default.
    SaveSettings(s);
    auto key = reg::Key::open(reg::Root::CurrentUser, "Software\\Varnholt\\Zephlon8\\Control");
    ASSERT_TRUE(key);
    std::vector<std::string> order;
    for (auto& v : key->values()) {
        order.push_back(v.name);
        // Every value, numbers and flags included, is stored as a text (Sz) value.
        EXPECT_EQ(v.type, reg::Type::Sz) << v.name;
    }
    // The expected list is the write order; the period is stored under ctCheckPeriodNumber even
    // though the field is CheckPeriod.
    EXPECT_EQ(order, (std::vector<std::string>{"FormLeft", "FormTop", "MinimizeToTray", "RunOnStartup", "FirstStart",
                                               "CheckForUpdates", "ctCheckPeriodNumber", "LastChecked",
                                               "DatabaseFolder", "ProgramFolder"}));
    EXPECT_EQ(key->getText("FirstStart").value_or(""), "0");
    // The stored program folder equals folders::programFolder, and the next line checks that it
    // ends with '/'.
    EXPECT_EQ(key->getText("ProgramFolder").value_or(""), folders::programFolder());
    EXPECT_EQ(key->getText("ProgramFolder").value_or("").back(), '/');
    ControlSettings back = RestoreSettings();
    EXPECT_EQ(back.FormLeft, -12);
    EXPECT_TRUE(back.MinimizeToTray);
    EXPECT_EQ(back.CheckPeriod, 90);
    EXPECT_EQ(back.LastChecked, "5.6.2020");
    EXPECT_EQ(back.DatabaseFolder, "/data/slovniky/");

    // Where the platform cannot tell the position, the stored one stays as it was.
    s.FormLeft = -3;
    s.FormTop = -30;
    // With PositionKnown false the save leaves FormLeft and FormTop untouched, so -12 and 40
    // remain while CheckPeriod still becomes 60.
    s.PositionKnown = false;
    s.CheckPeriod = 60;
    SaveSettings(s);
    back = RestoreSettings();
    EXPECT_EQ(back.FormLeft, -12);
    EXPECT_EQ(back.FormTop, 40);
    EXPECT_EQ(back.CheckPeriod, 60);
}
