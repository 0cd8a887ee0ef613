// The engine's side of the hand-off, in this process. The program's helper resource is a small
// recording program here (compressed as the real one is), so that the helper really is
// written, expanded, given its run bit and started, without waiting for this test to end.
#include "config/product.h"
#include "netupdate/lz_compress.h"
#include "netupdate/netupdate.h"
#include "netupdate/status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/textcodec.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeph;
using namespace zeph::nu;

namespace {

class HandOff : public ::testing::Test {
protected:
    test::TempDir base;
    std::string app, tmp, recorded, image, oldCwd;
    test::ScopedEnv env;
    TNetUpdate nu;
    test::ScriptedPrompter prompter;
    std::vector<std::string> statuses;
    int closes = 0;

    void SetUp() override
    {
        app = base / "app";
        tmp = base / "cache/Temp";
        recorded = base / "helper.args";
        std::filesystem::create_directories(app);
        // The engine's temporary folder: the private one below the cache folder.
        env.set("XDG_CACHE_HOME", base / "cache");
        ASSERT_EQ(folders::temp(), tmp + "/");
        oldCwd = std::filesystem::current_path().string();
        // The helper that this program carries: it records its arguments and folder.
        image = LzCompress("#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo \"cwd=$(pwd)\"; } > " + recorded + ".tmp\n/bin/mv " +
                               recorded + ".tmp " + recorded + "\n",
                           '\0');
        ApplyControlPanelSettings(nu);
        nu.prompter = &prompter;
        nu.UpdaterHelperResource = image;
        nu.OnStatus = [this](TNetUpdate&, const std::string& t, int32_t c, int32_t e) {
            statuses.push_back(t + " (" + std::to_string(c) + "," + std::to_string(e) + ")");
        };
        nu.OnAppDoClose = [this](TNetUpdate&) { ++closes; };
        // The state a run leaves when it fetched a component.
        nu.AppUpdate = true;
        nu.AppComponentUpdated = true;
        nu.AppName = app + "/prog";
        nu.AppParams = " ";
        nu.AppComps = "prog_NEW";
    }
    void TearDown() override
    {
        nu.SetLogFileName("NUPDATE.LOG");
        std::filesystem::current_path(oldCwd);
    }
    std::string cwdStatus() const { return "Restart app in directory : " + std::filesystem::current_path().string() + " (0,0)"; }
    std::vector<std::string> helperSaw()
    {
        for (int i = 0; i < 400 && !fs::exists(recorded); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return text::splitLines(test::readFile(recorded));
    }
    std::string settingsFile() const { return folders::documents() + "NUPDATE.INI"; }
};

}  // namespace

TEST_F(HandOff, WhoDecidesAndWhatFollows)
{
    struct Case {
        const char* what;
        std::function<void(TNetUpdate&, test::ScriptedPrompter&)> setup;
        bool asked, started;
        std::vector<std::string> after959;  // statuses after 959; "spawn" stands for 958
    };
    const std::string failed = "Failed to spawn updater process : " + tmp + "/nusetup (2,0)";
    const Case cases[] = {
        {"question answered yes", [](TNetUpdate&, test::ScriptedPrompter& p) { p.answers = {Answer::Yes}; }, true, true, {"spawn"}},
        {"question answered no", [](TNetUpdate&, test::ScriptedPrompter& p) { p.answers = {Answer::No}; }, true, false, {}},
        {"silent restart", [](TNetUpdate& n, test::ScriptedPrompter&) { n.SilentRestart = true; }, false, true, {"spawn"}},
        {"the host allows", [](TNetUpdate& n, test::ScriptedPrompter&) { n.OnAppRestart = [](TNetUpdate&, bool&) {}; }, false, true, {"spawn"}},
        {"the host refuses, silent or not",
         [](TNetUpdate& n, test::ScriptedPrompter&) {
             n.SilentRestart = true;
             n.OnAppRestart = [](TNetUpdate&, bool& allow) { allow = false; };
         },
         false, false, {}},
        {"cancelled during the check",
         [](TNetUpdate& n, test::ScriptedPrompter&) { n.OnProgressCancel = [](TNetUpdate&, bool& cancel) { cancel = true; }; }, false,
         false, {"NetUpdate process cancelled (0,0)"}},
        {"no helper carried", [](TNetUpdate& n, test::ScriptedPrompter&) { n.UpdaterHelperResource = {}; }, true, false, {failed}},
        {"a damaged helper",
         [this](TNetUpdate& n, test::ScriptedPrompter&) { n.UpdaterHelperResource = std::string_view(image).substr(0, image.size() / 2); },
         true, false, {failed}},
    };
    for (const auto& c : cases) {
        // A helper of an earlier run must not be taken for this one's.
        test::writeFile(tmp + "/nusetup", "#!/bin/sh\necho stale > " + recorded + "\n");
        fs::removeFile(recorded);
        fs::removeFile(settingsFile());
        statuses.clear();
        prompter.prompts.clear();
        closes = 0;
        nu.SilentRestart = false;
        nu.OnAppRestart = nullptr;
        nu.OnProgressCancel = nullptr;
        nu.UpdaterHelperResource = image;
        c.setup(nu, prompter);

        nu.RestartForUpdate();
        ASSERT_FALSE(statuses.empty()) << c.what;
        EXPECT_EQ(statuses.front(), cwdStatus()) << c.what;
        std::vector<std::string> after(statuses.begin() + 1, statuses.end());
        for (auto& s : after)
            if (s.rfind("Spawn ", 0) == 0) s = "spawn";
        EXPECT_EQ(after, c.after959) << c.what;
        if (c.asked) {
            ASSERT_EQ(prompter.prompts.size(), 1u) << c.what;
            EXPECT_EQ(prompter.prompts[0].text, "Shutdown application to update executable files ?");
            EXPECT_EQ(prompter.prompts[0].icon, Icon::Question);
            EXPECT_EQ(prompter.prompts[0].buttons, Buttons::YesNo);
        } else {
            EXPECT_TRUE(prompter.prompts.empty()) << c.what;
        }
        EXPECT_EQ(closes, c.started ? 1 : 0) << c.what;
        EXPECT_EQ(fs::exists(settingsFile()), c.started) << c.what;
        if (c.started) {
            EXPECT_FALSE(fs::exists(tmp + "/nusetup._")) << c.what;
            EXPECT_EQ(::access((tmp + "/nusetup").c_str(), X_OK), 0) << c.what;
            EXPECT_EQ(helperSaw().back(), "cwd=" + std::filesystem::current_path().string()) << c.what;
        } else {
            // No "Spawn" status above: nothing was started that could still write the record.
            EXPECT_FALSE(fs::exists(recorded)) << c.what;
            if (std::string(c.what) == "a damaged helper") {
                EXPECT_FALSE(fs::exists(tmp + "/nusetup"));
            }
        }
    }
}

TEST_F(HandOff, TheHelperHearsTheJobAsSeparateArguments)
{
    const std::string pid = std::to_string(::getpid());
    struct Case {
        const char* what;
        bool logging;
        std::string folder, appName, params, comps;
        std::string text;               // the parameter text after the process number
        std::vector<std::string> args;  // what the helper receives after the process number
    };
    const std::string spaced = base / "my app";
    std::filesystem::create_directories(spaced);
    const Case cases[] = {
        {"logging, no parameters, a relative name, two components", true, app, "prog", " ", "prog_NEW lib.so_NEW",
         " L " + app + "/prog \" \" \"" + tmp + "/\" prog_NEW lib.so_NEW",
         {"L", app + "/prog", " ", tmp + "/", "prog_NEW", "lib.so_NEW"}},
        {"no logging, a folder with a blank, parameters with a blank", false, spaced, "prog", "/reload now", "setup.exe",
         " X \"" + spaced + "/prog\" \"/reload now\" \"" + tmp + "/\" setup.exe",
         {"X", spaced + "/prog", "/reload now", tmp + "/", "setup.exe"}},
        {"an absolute name stays", false, app, "/opt/zephlon/quelder8", "/runupdate", "a_NEW  b_NEW",
         " X /opt/zephlon/quelder8 /runupdate \"" + tmp + "/\" a_NEW  b_NEW",
         {"X", "/opt/zephlon/quelder8", "/runupdate", tmp + "/", "a_NEW", "b_NEW"}},
    };
    for (const auto& c : cases) {
        fs::removeFile(recorded);
        statuses.clear();
        std::filesystem::current_path(c.folder);
        nu.Logging = c.logging;
        nu.SetLogFileName(base / "nu.log");
        nu.AppName = c.appName;
        nu.AppParams = c.params;
        nu.AppComps = c.comps;
        nu.OnAppRestart = [](TNetUpdate&, bool&) {};
        nu.RestartForUpdate();
        ASSERT_EQ(statuses.size(), 2u) << c.what;
        EXPECT_EQ(statuses[1], "Spawn " + pid + c.text + " (0,0)") << c.what;
        std::vector<std::string> expected = {pid};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        expected.push_back("cwd=" + c.folder);
        EXPECT_EQ(helperSaw(), expected) << c.what;
    }
    // Without the temporary folder the components lie where TempDirectory says.
    nu.UseWinTempDir = false;
    nu.TempDirectory = base / "own";
    nu.AppComps = "x_NEW";
    EXPECT_EQ(nu.UpdaterArguments().at(4), base / "own");
}

TEST_F(HandOff, SettingsFileNamesTheProcessWideLog)
{
    nu.OnAppRestart = [](TNetUpdate&, bool&) {};
    TNetUpdate other;
    other.SetLogFileName("SHARED.LOG");  // any instance sets it for all
    nu.RestartForUpdate();
    EXPECT_EQ(ini::readString(settingsFile(), "CONFIG", "LOGFILENAME", ""), "SHARED.LOG");
    // Logging off: no log written by the hand-off, the helper told "X".
    EXPECT_FALSE(fs::exists(folders::documents() + "SHARED.LOG"));
    EXPECT_EQ(helperSaw().at(1), "X");
    nu.SetLogFileName("NUPDATE.LOG");
}

TEST_F(HandOff, EndOfAThreadedRun)
{
    std::vector<std::string> order;
    nu.OnThreadUpdateDone = [&](TNetUpdate& n) { order.push_back(n.Threaded ? "done while threaded" : "done"); };
    nu.OnAppRestart = [&](TNetUpdate&, bool& allow) {
        order.push_back("restart");
        allow = false;
    };
    struct Case { bool restartNeeded; std::vector<std::string> statuses; };
    for (const Case& c : {Case{false, {"Threaded update execution done (0,0)"}},
                          Case{true, {"Threaded update execution done (0,0)", "Restart after threaded update (0,0)", cwdStatus()}}}) {
        statuses.clear();
        order.clear();
        nu.Threaded = true;
        nu.Cancelled = !c.restartNeeded;
        nu.ThreadUpdateDone();
        EXPECT_FALSE(nu.Threaded);
        EXPECT_EQ(statuses, c.statuses);
        const std::vector<std::string> expected =
            c.restartNeeded ? std::vector<std::string>{"done while threaded", "restart"} : std::vector<std::string>{"done while threaded"};
        EXPECT_EQ(order, expected);
    }

    // A log that cannot be written ends the run with a status instead of escaping to the host.
    statuses.clear();
    nu.Threaded = true;
    nu.Logging = true;
    nu.SetLogFileName(base.path() + "/");  // a folder: no file to append to
    EXPECT_NO_THROW(nu.ThreadUpdateDone());
    nu.SetLogFileName("NUPDATE.LOG");
    EXPECT_FALSE(nu.Threaded);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_NE(statuses[0].find("Nelze zapsat do protokolu aktualizace"), std::string::npos) << statuses[0];
}

TEST_F(HandOff, ExecuteAndWaitRunsTheProgramToItsEnd)
{
    struct Case { std::string command; bool result; uint32_t lastError; };
    const Case cases[] = {
        {"/bin/sh -c \"exit 0\"", true, 7},
        {"/bin/sh -c \"exit 3\"", false, 8195},
        {"/bin/sh -c \"exit 255\"", false, 8447},
        {"/no/such/program", false, 7},
    };
    for (const auto& c : cases) {
        sys::setLastError(7);
        statuses.clear();
        EXPECT_EQ(nu.ExecuteAndWait(c.command, true, "", "", false), c.result) << c.command;
        EXPECT_EQ(sys::lastError(), c.lastError) << c.command;
        EXPECT_EQ(statuses, std::vector<std::string>{"Exec: " + c.command + " (3,0)"});
    }
    EXPECT_TRUE(prompter.prompts.empty());  // no animation asked for

    // With the animation: the notice stands while the program runs and goes after it ended.
    const std::string done = base / "ran";
    std::vector<bool> ranWhen;
    prompter.onBusy = [&](bool) { ranWhen.push_back(fs::exists(done)); };
    int pumps = 0;
    nu.pump = [&] { ++pumps; };
    EXPECT_TRUE(nu.ExecuteAndWait("/bin/sh -c \"sleep 0.3; touch " + done + "\"", false, "Aktualizace", "Probíhá úprava", true));
    ASSERT_EQ(prompter.prompts.size(), 2u);
    EXPECT_EQ(prompter.prompts[0].kind, "busy");
    EXPECT_EQ(prompter.prompts[0].caption, "Aktualizace");
    EXPECT_EQ(prompter.prompts[0].text, "Probíhá úprava");
    EXPECT_EQ(prompter.prompts[1].kind, "busy ended");
    EXPECT_EQ(ranWhen, (std::vector<bool>{false, true}));
    EXPECT_GE(pumps, 3);  // the window's messages go on while it waits
}

// A program folder the user cannot write and no key on the machine: the helper would have to ask
// for the administrator's rights, which it never does without a key. The engine says so in the
// window and keeps the application running; the fetched files stay. Run as a plain user (a
// child process under the user 65534 when the tests run as root, where every folder is writable).
TEST_F(HandOff, WithoutAKeyAFolderOnlyTheAdministratorWritesIsNotHandedOver)
{
    reg::Key::open(reg::Root::LocalMachine, kProductKey, true)->removeValue("UpdatePublicKey");
    test::writeFile(tmp + "/prog_NEW", "fetched");
    fs::removeFile(settingsFile());  // an earlier hand-off of this test program may have left one
    const std::string home = std::getenv("HOME"), hive = reg::hivePath(reg::Root::LocalMachine);
    // No key in a hive the user reads, and a hive the user cannot read (it might hold one).
    for (const bool hiveReadable : {true, false}) {
        SCOPED_TRACE(hiveReadable ? "no key" : "a machine hive the user cannot read");
        if (!hiveReadable && ::geteuid() != 0) {
            std::printf("[  SKIPPED ] an unreadable machine hive needs root\n");
            continue;
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() == 0) {
                ::chmod(base.path().c_str(), 0755);
                for (auto& e : std::filesystem::recursive_directory_iterator(base.path())) ::lchown(e.path().c_str(), 65534, 65534);
                for (const std::string& folder : {home, home + "/etc"}) ::chmod(folder.c_str(), 0755);
                ::chmod(hive.c_str(), hiveReadable ? 0644 : 0600);
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            }
            ::chmod(app.c_str(), 0555);
            if (::chdir(app.c_str()) != 0) ::_exit(11);
            nu.SilentRestart = true;
            nu.RestartForUpdate();
            const std::string said = FormatStatus(976, tmp + "/");
            const bool reported = std::find(statuses.begin(), statuses.end(), said + " (2,0)") != statuses.end();
            const bool shown = prompter.texts("message") == std::vector<std::string>{said} || prompter.prompts.empty();
            ::_exit(!reported ? 12 : !shown ? 13 : closes != 0 ? 14 : fs::exists(recorded) || fs::exists(settingsFile()) ? 15 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: cannot become the user, 12: not reported, 13: shown otherwise, 14: closed, 15: handed over";
        ::chmod(app.c_str(), 0755);
        ::chmod(hive.c_str(), 0644);
        EXPECT_EQ(test::readFile(tmp + "/prog_NEW"), "fetched");
    }
    EXPECT_NE(FormatStatus(976, "X").find("bez veřejného klíče"), std::string::npos);
}
