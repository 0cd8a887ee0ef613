#include "support/wayland_display.h"

#include "support/x_display.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zeph::test {

namespace {
constexpr const char* kSocket = "wayland-zeph";
}

bool WaylandDisplay::available()
{
    return onPath("weston") &&
           run({"sh", "-c", "ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"}).exitCode == 0;
}

WaylandDisplay::WaylandDisplay()
{
    // The runtime folder must be the user's alone, or clients refuse it.
    chmod(runtime_.path().c_str(), 0700);
    // The socket by its full path: a test's isolated home may point XDG_RUNTIME_DIR elsewhere.
    env_.set("XDG_RUNTIME_DIR", runtime_.path())
        .set("WAYLAND_DISPLAY", runtime_.path() + "/" + kSocket)
        .set("QT_QPA_PLATFORM", "wayland")
        .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime_.path() + "/no-bus")
        .unset("DISPLAY");
    weston_ = spawn({"weston", "--backend=headless-backend.so", "--use-pixman", "--width=1024", "--height=768",
                     std::string("--socket=") + kSocket, "--idle-time=0", "--debug", "--log=" + runtime_.path() + "/weston.log"});
    if (weston_ < 0) return;
    for (int i = 0; i < 100 && !ok_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        struct stat st {};
        ok_ = stat((runtime_.path() + "/" + kSocket).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    // The shell's own clients come up after the socket.
    if (ok_) std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

WaylandDisplay::~WaylandDisplay() { stop(weston_); }

}  // namespace zeph::test
