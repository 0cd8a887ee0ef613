// An X server of the test's own (Xvfb on a free display) with a window manager and a tray host,
// for tests of what a person sees; and the small process helpers such tests use.
#pragma once

#include "support/test_env.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace zeph::test {

// Starts a program with its standard files on /dev/null; -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv);
// Kills and reaps a program started by spawn (nothing for -1).
void stop(pid_t pid);
bool onPath(const char* program);

// DISPLAY points at it (and QT_QPA_PLATFORM is unset) while the object lives.
class XDisplay {
public:
    // Xvfb, xdotool, openbox and trayer: what a display of ours needs.
    static bool available();

    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    pid_t xvfb_ = -1, wm_ = -1, tray_ = -1;
    std::string name_;
    ScopedEnv env_;
};

}  // namespace zeph::test
