// The panel as a native Wayland client under weston's headless backend: the window, its pages, a
// second copy, the fallback without a tray host and the saved settings (wayland-panel checks
// them from inside); and the real program ending under the compositor, many times in a row.
#include "catalogue/profiles.h"
#include "config/product.h"
#include "config/settings.h"
#include "platform/registry.h"
#include "platform/regini.h"
#include "support/test_env.h"
#include "support/wayland_display.h"
#include "support/x_display.h"

#include <QImage>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace zeph;
using namespace zeph::test;

namespace {

// One dictionary in the list, so that the panel does not start by asking to restore it.
void storeWindowSettings(const std::string& db)
{
    auto key = reg::Key::open(reg::Root::CurrentUser, std::string(cat::kProfilesKey) + "\\" + cat::ProfileKey(db), true);
    key->setText("DataSource", db);
    key->setText("OriginalDatabaseName", "Anglicko-český");
    key->setText("LangCombination", "0");
    RegIniFile ini(kProductKey);
    ini.writeInteger(kControlSection, "FormLeft", 300);
    ini.writeInteger(kControlSection, "FormTop", 200);
    ini.writeBool(kControlSection, "MinimizeToTray", true);
}

// The program's listening socket in the runtime folder: it is up and past its single-instance check.
bool listening(const std::string& runtimeDir)
{
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(runtimeDir, ec))
        if (e.is_socket(ec) && e.path().filename().string().find("OneInstance") != std::string::npos) return true;
    return false;
}

// Waits for the child to end for at most ms; its wait status, or -1 (still running).
int waitFor(pid_t pid, int ms)
{
    for (int i = 0; i < ms / 20; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace

TEST(Wayland, ShowsPagesComesToTheFrontAndSavesNoPosition)
{
    if (!WaylandDisplay::available()) GTEST_SKIP() << "weston or qt6-wayland missing";
    IsolatedHome home;
    WaylandDisplay display;
    ASSERT_TRUE(display.ok());
    TempDir data;
    auto made = run({binDir() + "/make-di8", data / "angl.di8"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    storeWindowSettings(data / "angl.di8");
    const std::string out = binDir() + "/../screenshots";
    std::filesystem::create_directories(out);
    auto r = run({binDir() + "/wayland-panel", out, binDir() + "/quelder8"}, "", 120000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"wayland-page-dictionaries", "wayland-page-updates", "wayland-page-settings", "wayland-screen"}) {
        QImage image(QString::fromStdString(out + "/" + name + ".png"));
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_GE(image.width(), 200) << name;
    }
    // Closing saved the settings, but not a position the window could not know.
    RegIniFile ini(kProductKey);
    EXPECT_EQ(ini.readString(kControlSection, "FirstStart", ""), "0");
    EXPECT_EQ(ini.readInteger(kControlSection, "FormLeft", 0), 300);
    EXPECT_EQ(ini.readInteger(kControlSection, "FormTop", 0), 200);
    EXPECT_TRUE(ini.readBool(kControlSection, "MinimizeToTray", false));
}

// Qt's Wayland teardown could wait for good; the program must end every time, saving first.
TEST(Wayland, EndsEveryTimeItIsToldTo)
{
    if (!WaylandDisplay::available()) GTEST_SKIP() << "weston or qt6-wayland missing";
    IsolatedHome home;
    WaylandDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    constexpr int kRuns = 40;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    for (int n = 0; n < kRuns && std::chrono::steady_clock::now() < deadline; ++n) {
        SCOPED_TRACE(n);
        RegIniFile(kProductKey).writeString(kControlSection, "FirstStart", "1");
        const bool quitAfterShow = n % 2;  // the start-up benchmark's end, or a termination signal
        ScopedEnv quit;
        if (quitAfterShow) quit.set("ZEPH_QUIT_AFTER_SHOW", "1");
        else quit.unset("ZEPH_QUIT_AFTER_SHOW");
        pid_t pid = spawn({binDir() + "/quelder8"});
        ASSERT_GT(pid, 0);
        if (!quitAfterShow) {
            for (int i = 0; i < 500 && !listening(runtime); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(pid, SIGTERM);
        }
        int status = waitFor(pid, 20000);
        if (status == -1) {
            stop(pid);
            FAIL() << "the panel did not end within 20 s";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (!quitAfterShow) {
            EXPECT_EQ(RegIniFile(kProductKey).readString(kControlSection, "FirstStart", ""), "0");
        }
        EXPECT_FALSE(listening(runtime)) << "the socket outlived the program";
    }
}
