/*
 * Checks the helpers that start a dictionary program and write desktop launchers for it.
 * `StartCommand` builds the quoted command line, and `RunDictionary` starts `zeph8` from a program
 * folder. `CreateDesktopShortcut` writes a `.desktop` file into `DesktopFolder()`, which follows
 * the Shell Folders value in the registry. `RecordingProgram` installs a shell script named
 * `zeph8` that writes each argument it receives to a file, so the tests can compare what really
 * arrived with what was meant. `IsolatedHome` keeps the desktop and registry writes inside a
 * temporary home.
 */
#include "catalogue/launch.h"
#include "platform/desktop_entry.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/desktop_entry_reader.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zeph;
using namespace zeph::cat;

namespace {
// A program folder whose zeph8 records its arguments, one a line. The record appears whole (by
// a rename), so that a reader never sees it half written.
struct RecordingProgram {
    // The folder name contains a space, so every command built from it must quote the program
    // path.
    test::TempDir dir{"zeph-prog dir"};
    RecordingProgram()
    {
        // `$0` is the script's own path, so `zeph8.part` and `zeph8.args` land beside it. Because
        // `mv` within one folder renames in one step, `zeph8.args` never appears half written.
        test::writeFile(dir / "zeph8", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                                       "mv \"$0.part\" \"$0.args\"\n");
        // Without the execute bit, neither `RunDictionary` nor a launcher could start the script.
        chmod((dir / "zeph8").c_str(), 0755);
    }
    // Polls up to 200 times, 20 ms apart (about 4 s). An empty read counts as "not there yet". On
    // timeout it returns "", which makes the caller's comparison fail instead of hanging.
    std::string waitForArgs()
    {
        for (int i = 0; i < 200; ++i) {
            std::string s = test::readFile(dir / "zeph8.args");
            if (!s.empty()) return s;
            usleep(20000);
        }
        return "";
    }
};
}  // namespace

TEST(Launch, StartCommandAndWhatTheProgramReceives)
{
    // The program path is the folder plus `zeph8`, and each of the three parts is quoted
    // separately.
    EXPECT_EQ(StartCommand("/opt/Slovnik/", "/data/AC.di8", "Anglicko-český"),
              "\"/opt/Slovnik/zeph8\" \"/data/AC.di8\" \"Anglicko-český\"");
    RecordingProgram prog;
    RunDictionary("/data/my dicts/AC.di8", "Anglicko-český", prog.dir.path() + "/");
    EXPECT_EQ(prog.waitForArgs(), "/data/my dicts/AC.di8\nAnglicko-český\n");
    // Here the folder has no trailing slash, and the command must still name folder/zeph8.
    // Splitting it back must give exactly three arguments.
    EXPECT_EQ(proc::splitCommandLine(StartCommand(prog.dir.path(), "/d/a.di8", "N")),
              (std::vector<std::string>{prog.dir.path() + "/zeph8", "/d/a.di8", "N"}));
}

TEST(Launch, DesktopLauncherReplacedNotDuplicatedAndStartsTheSameCommand)
{
    test::IsolatedHome home;
    RecordingProgram prog;
    // Called twice with the same name, the second call overwrites the first file. The same path
    // comes back, and the Desktop holds one file.
    std::string first = CreateDesktopShortcut("/data/AC.di8", "Anglicko-český", prog.dir.path());
    std::string second = CreateDesktopShortcut("/data/AC.di8", "Anglicko-český", prog.dir.path());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, home.path() + "/Desktop/Anglicko-český.desktop");
    EXPECT_EQ(fs::list(home.path() + "/Desktop").size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    // The launcher file must carry the owner's execute bit.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    std::string entry = test::readFile(first);
    EXPECT_NE(entry.find("\nName=Anglicko-český\n"), std::string::npos);
    EXPECT_NE(entry.find("\nComment=Anglicko-český\n"), std::string::npos);
    // `Path` gets the trailing slash even though the program folder was passed without one.
    EXPECT_NE(entry.find("\nPath=" + prog.dir.path() + "/\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"" + prog.dir.path() + "/zeph8\" \"/data/AC.di8\" \"Anglicko-český\"\n"), std::string::npos);
    // Without its program the desktop hides the launcher instead of offering one that fails.
    EXPECT_EQ(test::keyValue(entry, "TryExec"), prog.dir.path() + "/zeph8");
    EXPECT_EQ(CreateDesktopShortcut("/d/x.di8", "a/b", prog.dir.path()), "");
    EXPECT_EQ(CreateDesktopShortcut("/d/x.di8", "", prog.dir.path()), "");
    EXPECT_EQ(fs::list(home.path() + "/Desktop").size(), 1u);
}

TEST(Launch, DesktopFolderFromTheShellFoldersValue)
{
    test::IsolatedHome home;
    EXPECT_EQ(DesktopFolder(), home.path() + "/Desktop/");
    // By this point the Shell Folders key exists in the isolated registry.
    EXPECT_TRUE(reg::Key::exists(reg::Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"));
    // Pointing the Desktop value elsewhere moves where `DesktopFolder` and new launchers go.
    // `DesktopFolder` adds the trailing slash.
    reg::Key::open(reg::Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", true)
        ->setText("Desktop", home.path() + "/Plocha");
    EXPECT_EQ(DesktopFolder(), home.path() + "/Plocha/");
    EXPECT_FALSE(CreateDesktopShortcut("/d/x.di8", "X", "/opt/p").empty());
    EXPECT_TRUE(fs::isFile(home.path() + "/Plocha/X.desktop"));
}

// The desktop reads the Exec key by its own quoting rules: whatever the name holds, the program
// receives exactly the path and the name. The launcher passes the desktop's validator.
TEST(Launch, LauncherGivesTheProgramExactlyThePathAndTheName)
{
    test::IsolatedHome home;
    struct Case {
        const char* name;
        const char* path;
    };
    // The names hold quotes, '$', '%', backticks, '&', ';', backslashes and edge spaces. The paths
    // hold spaces, '$' and backslashes. The desktop's Exec rules give each of these a meaning
    // unless it is escaped.
    for (auto c : {Case{"Ruský \"q\" $HOME", "/data/ru.di8"}, Case{"Ang\"lický 100%", "/data/a b.di8"},
                   Case{"`id` 'x' & ;", "/data/$x/`y`.di8"}, Case{" mezera ", "/d/\\back\\slash.di8"}}) {
        SCOPED_TRACE(c.name);
        std::string file = CreateDesktopShortcut(c.path, c.name, "/opt/zeph");
        ASSERT_FALSE(file.empty());
        std::string text = test::readFile(file);
        // An empty result means the validator found no problem in the file.
        EXPECT_EQ(test::desktopEntryProblems(file), "");
        auto exec = test::keyValue(text, "Exec");
        ASSERT_TRUE(exec);
        // `execArguments` unquotes Exec by the desktop's rules. It must give back exactly the
        // program, the path and the name, with nothing split or expanded.
        EXPECT_EQ(test::execArguments(*exec), (std::vector<std::string>{"/opt/zeph/zeph8", c.path, c.name})) << *exec;
        EXPECT_EQ(test::keyValue(text, "Name"), std::string(c.name));
        EXPECT_EQ(test::keyValue(text, "Comment"), std::string(c.name));
        EXPECT_EQ(test::keyValue(text, "Icon"), std::string("cz.zephlon8.quelder8"));
    }

    // What the program started from the launcher really receives.
    RecordingProgram prog;
    const std::string name = "Ruský \"q\" $HOME";
    std::string file = CreateDesktopShortcut("/data/ru.di8", name, prog.dir.path());
    auto argv = test::execArguments(*test::keyValue(test::readFile(file), "Exec"));
    ASSERT_TRUE(argv);
    // The Exec line is run as parsed, and the script must record the name byte for byte.
    EXPECT_EQ(test::run(*argv).exitCode, 0);
    EXPECT_EQ(prog.waitForArgs(), "/data/ru.di8\n" + name + "\n");

    // A backslash, ".." and "." are refused as launcher names, and no file is added.
    for (const char* bad : {"a\\b", "..", "."}) EXPECT_EQ(CreateDesktopShortcut("/d/x.di8", bad, "/opt/zeph"), "") << bad;
    EXPECT_EQ(fs::list(home.path() + "/Desktop").size(), 4u);
}
