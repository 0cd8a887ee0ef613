// A Wayland compositor of the test's own: weston on its headless backend, in a private runtime
// folder, with the debug extension so that its screenshooter may take pictures.
#pragma once

#include "support/test_env.h"

#include <string>
#include <sys/types.h>

namespace zeph::test {

// WAYLAND_DISPLAY, XDG_RUNTIME_DIR and QT_QPA_PLATFORM=wayland point at it while the object lives;
// DISPLAY is unset and the session bus points at nothing (no StatusNotifier host).
class WaylandDisplay {
public:
    // weston and Qt's Wayland platform plugin.
    static bool available();

    WaylandDisplay();
    ~WaylandDisplay();
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    bool ok() const { return ok_; }
    const std::string& runtimeDir() const { return runtime_.path(); }

private:
    TempDir runtime_{"zeph-wayland"};
    pid_t weston_ = -1;
    bool ok_ = false;
    ScopedEnv env_;
};

}  // namespace zeph::test
