// The real program under Xvfb with a window manager and a real tray host: found by its caption, minimised into the
// tray, called back by a second copy, closed from the title bar; the settings land in the hive. And the
// update button handing over to the updater helper, which brings a newer program back.
#include "support/server_process.h"
#include "support/test_env.h"
#include "support/x_display.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zeph::test;

namespace {

const std::string kCaption = "Zephlon 8 - Ovládací panel";

std::string findWindow(bool onlyVisible, int timeoutMs = 15000)
{
    for (int waited = 0; waited < timeoutMs; waited += 200) {
        std::vector<std::string> args = {"xdotool", "search"};
        if (onlyVisible) args.push_back("--onlyvisible");
        args.insert(args.end(), {"--name", "^" + kCaption + "$"});
        auto r = run(args);
        if (r.exitCode == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "";
}

std::string regGet(const std::string& name)
{
    auto r = run({binDir() + "/zephtool", "reg", "get", "HKCU\\Software\\Varnholt\\Zephlon8\\Control", name});
    return r.exitCode == 0 ? r.out : "";
}

// The single-instance sockets in the runtime folder.
int socketsIn(const std::string& dir)
{
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".sock";
    return n;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

}  // namespace

// Log-out, shutdown and kill end the program as "Zavřít" does: the settings are saved and the
// single-instance socket goes, so that a new copy starts at once.
TEST(WindowSmoke, TerminationSignalsCloseAsTheCloseButtonDoes)
{
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        IsolatedHome home;
        const std::string runtime = home.path() + "/run";
        ASSERT_EQ(run({binDir() + "/zephtool", "reg", "set", "HKCU\\Software\\Varnholt\\Zephlon8\\Profiles\\#d#a.di8",
                       "DataSource", "/d/a.di8"}).exitCode, 0);
        pid_t app = spawn({binDir() + "/quelder8"});
        ASSERT_TRUE(waitFor([&] { return socketsIn(runtime) == 1; })) << "the program never listened";
        kill(app, signo);
        int status = 0;
        bool ended = waitFor([&] { return waitpid(app, &status, WNOHANG) == app; });
        if (!ended) stop(app);
        ASSERT_TRUE(ended) << "the program did not end on the signal";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(regGet("FirstStart"), "0\n");
        EXPECT_EQ(regGet("ProgramFolder"), binDir() + "/\n");
        EXPECT_EQ(socketsIn(runtime), 0) << "a stale socket stayed";
        // The hive was closed as at a normal end: its log is merged and gone.
        EXPECT_FALSE(std::filesystem::exists(home.path() + "/.config/zephlon8/hkcu.db-wal"));

        // The next copy is the running one, not a caller of the one that went.
        pid_t next = spawn({binDir() + "/quelder8"});
        // Listening is what only the running copy does; a caller ends without a socket.
        EXPECT_TRUE(waitFor([&] { return socketsIn(runtime) == 1; }));
        EXPECT_EQ(waitpid(next, &status, WNOHANG), 0) << "the new copy ended";
        kill(next, SIGTERM);
        if (!waitFor([&] { return waitpid(next, &status, WNOHANG) == next; })) {
            stop(next);
            ADD_FAILURE() << "the new copy did not end on SIGTERM";
        }
    }
}

// What only transfers, databases, cabinets, help files, packages and signatures need is opened
// on first use: the first window comes up without those libraries, also when the list shows a
// dictionary.
TEST(WindowSmoke, FirstWindowComesUpWithoutTheLibrariesOpenedOnDemand)
{
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv quit("ZEPH_QUIT_AFTER_SHOW", "1");
    IsolatedHome home;
    ASSERT_EQ(run({binDir() + "/zephtool", "reg", "set", "HKCU\\Software\\Varnholt\\Zephlon8\\Profiles\\#d#a.di8",
                   "DataSource", "/d/a.di8"}).exitCode, 0);
    auto r = run({"env", "LD_DEBUG=files", binDir() + "/quelder8"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_NE(r.err.find("libQt6Widgets.so"), std::string::npos) << "no trace of the loader";
    for (const char* lib : {"libcurl.so", "libmdb", "libmspack.so", "libisal.so", "libcrypto.so"})
        EXPECT_EQ(r.err.find(lib), std::string::npos) << lib << " was loaded";
}

TEST(WindowSmoke, MinimisesIntoTheTrayAndSavesOnClose)
{
    if (!XDisplay::available())
        GTEST_SKIP() << "Xvfb, xdotool, openbox or trayer missing";
    IsolatedHome home;
    // One dictionary listed, so that no start-up question stands in front of the window.
    ASSERT_EQ(run({binDir() + "/zephtool", "reg", "set", "HKCU\\Software\\Varnholt\\Zephlon8\\Profiles\\#d#a.di8",
                   "DataSource", "/d/a.di8"}).exitCode, 0);
    XDisplay display;
    ASSERT_TRUE(display.ok());

    // First run: minimising hides the window into the tray.
    pid_t app = spawn({binDir() + "/quelder8"});
    std::string win = findWindow(true);
    ASSERT_FALSE(win.empty()) << "no window with the caption";
    run({"xdotool", "windowminimize", win});
    bool hidden = false;
    for (int i = 0; i < 50 && !hidden; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        hidden = run({"xdotool", "search", "--onlyvisible", "--name", "^" + kCaption + "$"}).out.empty();
    }
    EXPECT_TRUE(hidden) << "the window stayed visible after minimising";
    int status = 0;
    EXPECT_EQ(waitpid(app, &status, WNOHANG), 0) << "the program ended when minimised";

    // A second copy ends at once and calls the first one's window back to the front.
    auto second = run({binDir() + "/quelder8"}, "", 20000);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(findWindow(true, 10000).empty()) << "the first copy did not come to the front";
    EXPECT_EQ(waitpid(app, &status, WNOHANG), 0);
    stop(app);

    // Second run: closed from the title bar (the window manager's close), the program ends and
    // saves the section "Control".
    app = spawn({binDir() + "/quelder8"});
    win = findWindow(true);
    ASSERT_FALSE(win.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bool ended = false;
    // Under load the window manager may not have given the window the focus yet when the key
    // comes: while the window is still there, the close is asked for again. A window that went
    // away from a program that goes on running still fails below.
    for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
        if (attempt == 0 || !findWindow(false, 200).empty()) {
            run({"xdotool", "windowactivate", "--sync", win});
            run({"xdotool", "key", "alt+F4"});
        }
        for (int i = 0; i < 50 && !ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ended = waitpid(app, &status, WNOHANG) == app;
        }
    }
    if (!ended) stop(app);
    ASSERT_TRUE(ended) << "the program did not end when closed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(regGet("FirstStart"), "0\n");
    EXPECT_EQ(regGet("ProgramFolder"), binDir() + "/\n");
}

namespace {

// Presses a key on the message box with the given title once it shows.
bool answerBox(const std::string& title, const std::string& key)
{
    for (int waited = 0; waited < 30000; waited += 200) {
        auto r = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        if (r.exitCode == 0 && !r.out.empty()) {
            std::string win = r.out.substr(0, r.out.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            run({"xdotool", "windowactivate", "--sync", win});
            run({"xdotool", "key", "--clearmodifiers", key});
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

bool endsWithin(pid_t pid, int ms, int& status)
{
    for (int waited = 0; waited < ms; waited += 100) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A copy of the control panel in an application folder of its own, and an update server that
// offers a newer quelder8 (the same build, its version stamped) as an application component.
class UpdateSmoke : public ::testing::Test {
protected:
    IsolatedHome home;
    TempDir base;
    std::string app, www;
    std::unique_ptr<ServerProcess> server;
    ScopedEnv env;
    const std::string newVersion = "9.0.0.1";

    void SetUp() override
    {
        if (!XDisplay::available())
            GTEST_SKIP() << "Xvfb, xdotool, openbox or trayer missing";
        app = base / "app";
        www = base / "www";
        std::filesystem::create_directories(app);
        std::filesystem::create_directories(www + "/updates/zeph");
        std::filesystem::copy_file(binDir() + "/quelder8", app + "/quelder8");
        std::filesystem::permissions(app + "/quelder8", std::filesystem::perms(0751));
        std::filesystem::copy_file(binDir() + "/quelder8", www + "/quelder8_NEW");
        ASSERT_EQ(run({binDir() + "/zephtool", "stamp-version", www + "/quelder8_NEW", newVersion}).exitCode, 0);
        server = std::make_unique<ServerProcess>(std::vector<std::string>{"python3", supportScript("nu_http_server.py"), www});
        writeFile(www + "/updates/zeph/update.inf",
                  "[update]\nunconditional=1\n[application]\nappupdate=1\nappname=quelder8\nappcomps=quelder8_NEW\n"
                  "[files]\ncount=1\n[file1]\nurl=http://" + server->hostPort() + "/quelder8_NEW\ndescr=quelder8\nnewversion=" +
                      newVersion + "\nlocalversion={APP}\\quelder8\n");
        env.set("ZEPH_UPDATE_SERVER", server->hostPort());
        // One dictionary listed, so that no start-up question stands in front of the update.
        ASSERT_EQ(run({binDir() + "/zephtool", "reg", "set", "HKCU\\Software\\Varnholt\\Zephlon8\\Profiles\\#d#a.di8",
                       "DataSource", "/d/a.di8"}).exitCode, 0);
    }
    std::string installedVersion() { return run({binDir() + "/zephtool", "version", app + "/quelder8"}).out; }
    std::string downloaded() const { return home.path() + "/.cache/Temp/quelder8_NEW"; }
    std::string settingsFile() const { return home.path() + "/Documents/NUPDATE.INI"; }
};

}  // namespace

// The update button (started by "/runupdate"), Yes to both questions: the window closes, the
// helper puts the newer program in its place and starts it, and its window comes up.
TEST_F(UpdateSmoke, YesClosesTheWindowAndTheNewProgramComesBack)
{
    XDisplay display;
    ASSERT_TRUE(display.ok());
    pid_t old = spawn({app + "/quelder8", "/runupdate"});
    ASSERT_TRUE(answerBox("Automatický update", "Return")) << "no question before the update";
    ASSERT_TRUE(answerBox("Potvrzení", "Return")) << "no question before closing for the update";
    int status = 0;
    bool ended = endsWithin(old, 60000, status);
    if (!ended) stop(old);
    ASSERT_TRUE(ended) << "the window did not close for the update";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    for (int i = 0; i < 300 && installedVersion() != newVersion + "\n"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(installedVersion(), newVersion + "\n");
    EXPECT_EQ(int(std::filesystem::status(app + "/quelder8").permissions()) & 07777, 0751);
    std::string win = findWindow(true, 30000);
    ASSERT_FALSE(win.empty()) << "the updated program showed no window";
    auto pidOut = run({"xdotool", "getwindowpid", win}).out;
    pid_t restarted = pid_t(std::atol(pidOut.c_str()));
    EXPECT_GT(restarted, 0);
    EXPECT_NE(restarted, old);
    char exe[4096] = {};
    ssize_t n = readlink(("/proc/" + std::to_string(restarted) + "/exe").c_str(), exe, sizeof exe - 1);
    EXPECT_EQ(std::string(exe, n > 0 ? size_t(n) : 0), app + "/quelder8");
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    // The control panel leaves the log off: no log at all.
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/Documents/NUPDATE.LOG"));
    if (restarted > 0) kill(restarted, SIGKILL);
}

TEST_F(UpdateSmoke, NoKeepsTheProgramRunningAndTheComponentsFetched)
{
    XDisplay display;
    ASSERT_TRUE(display.ok());
    pid_t old = spawn({app + "/quelder8", "/runupdate"});
    ASSERT_TRUE(answerBox("Automatický update", "Return"));
    ASSERT_TRUE(answerBox("Potvrzení", "Escape"));
    int status = 0;
    EXPECT_FALSE(endsWithin(old, 3000, status)) << "the program ended after No";
    EXPECT_EQ(readFile(downloaded()), readFile(www + "/quelder8_NEW"));
    EXPECT_EQ(installedVersion(), std::string(ZEPH_PROJECT_VERSION) + "\n");
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/.cache/Temp/nusetup"));
    stop(old);
}
