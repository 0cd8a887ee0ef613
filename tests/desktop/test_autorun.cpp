/*
 * Checks that TAutoRun keeps a start-up entry in two places in step: a desktop entry file under
 * the autostart folder and a value under the Run key of the reg layer. setAutoRun writes or
 * removes both, setKind moves them between user, machine and run-once forms, and Loaded clears
 * leftovers when the option is off. Entries are also checked against the desktop-entry rules.
 */
#include "desktop/autorun.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/desktop_entry_reader.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::desk;

namespace {
const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Empty optional when the Run key itself is missing, not only when the value is.
std::optional<reg::Value> runValue(const std::string& name)
{
    auto key = reg::Key::open(reg::Root::CurrentUser, kRun);
    return key ? key->get(name) : std::nullopt;
}
}  // namespace

TEST(AutoRun, StartupWithTheOptionWritesTheBareNameThenAClickTheFullPath)
{
    test::IsolatedHome home;
    TAutoRun a;
    a.setKind(aekUserRun);
    a.setFileName("quelder8");
    a.setAutoRun(true);  // start-up, option on
    std::string file = home.path() + "/.config/autostart/quelder8.desktop";
    ASSERT_TRUE(fs::isFile(file));
    // The bare name is quoted in Exec; the Run value carries the same text without quotes.
    EXPECT_NE(test::readFile(file).find("\nExec=\"quelder8\"\n"), std::string::npos);
    EXPECT_EQ(runValue("quelder8")->asText(), "quelder8");

    a.setAutoRun(false);  // the user switches it off
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(runValue("quelder8"));
    a.setFileName("/opt/zephlon/quelder8");  // and on again, with the full path
    a.setAutoRun(true);
    EXPECT_NE(test::readFile(file).find("\nExec=\"/opt/zephlon/quelder8\"\n"), std::string::npos);
    EXPECT_EQ(runValue("quelder8")->asText(), "/opt/zephlon/quelder8");
    EXPECT_EQ(test::desktopEntryProblems(file), "");
    // A purged program leaves the user's entry behind: the desktop then skips it.
    EXPECT_EQ(test::keyValue(test::readFile(file), "TryExec"), "/opt/zephlon/quelder8");

    // Name, comment and icon for the desktop's list of start-up programs.
    a.setLooks("Ovládací panel", "Slovníky v liště", "cz.example.panel");
    // Add() rewrites the existing entry, now with the name, comment and icon set above.
    a.Add();
    std::string text = test::readFile(file);
    for (const char* line : {"\nName=Ovládací panel\n", "\nComment=Slovníky v liště\n", "\nIcon=cz.example.panel\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(test::desktopEntryProblems(file), "");
}

TEST(AutoRun, OptionOffRemovesAnOldEntryWhenLoaded)
{
    test::IsolatedHome home;
    // Leftovers from an earlier session, in both the Run key and the autostart folder.
    reg::Key::open(reg::Root::CurrentUser, kRun, true)->setText("quelder8", "old");
    test::writeFile(home.path() + "/.config/autostart/quelder8.desktop", "[Desktop Entry]\n");
    TAutoRun a;
    a.setKind(aekUserRun);
    a.setFileName("quelder8");
    // Auto-run was never switched on here, so loading removes both old entries.
    a.Loaded();
    EXPECT_FALSE(runValue("quelder8"));
    EXPECT_FALSE(fs::exists(home.path() + "/.config/autostart/quelder8.desktop"));
}

TEST(AutoRun, KindsPercentAndOnce)
{
    test::IsolatedHome home;
    test::ScopedEnv machine("ZEPH_MACHINE_AUTOSTART_DIR", home.path() + "/xdg-autostart");
    TAutoRun a;
    a.setFileName("/opt/%APPDIR%/quelder8");
    a.setKind(aekUserRun);
    a.setAutoRun(true);
    // A percent variable in the path makes the value ExpandSz, and the desktop entry doubles each
    // % as the Exec escaping rules require.
    EXPECT_EQ(runValue("quelder8")->type, reg::Type::ExpandSz);
    EXPECT_NE(test::readFile(a.entryFile()).find("%%APPDIR%%"), std::string::npos);

    a.setKind(aekMachineRun);  // moves the entry to the machine list
    EXPECT_FALSE(runValue("quelder8"));
    // ZEPH_MACHINE_AUTOSTART_DIR takes the place of the machine-wide autostart folder, with the
    // value under LocalMachine.
    EXPECT_TRUE(fs::isFile(home.path() + "/xdg-autostart/quelder8.desktop"));
    EXPECT_TRUE(reg::Key::open(reg::Root::LocalMachine, kRun)->hasValue("quelder8"));

    a.setKind(aekUserRunOnce);
    std::string once = test::readFile(a.entryFile());
    // The run-once entry carries an rm -f in its command and still passes the desktop-entry
    // checks.
    EXPECT_NE(once.find("rm -f"), std::string::npos);
    EXPECT_EQ(test::desktopEntryProblems(a.entryFile()), "");

    a.setKind(aekServiceRun);  // nothing on this platform
    EXPECT_EQ(a.entryFile(), "");
    // Switching to the service kind also leaves the user's autostart folder empty.
    EXPECT_TRUE(fs::list(home.path() + "/.config/autostart").empty());
}
