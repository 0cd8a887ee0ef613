/*
 * Starts and stops the helper programs that display tests use, and builds a private X display from
 * three of them. The constructor has Xvfb pick a free display and report its number through a
 * pipe. Only once a number arrives does it point DISPLAY at that display and start openbox and
 * then trayer. The destructor stops them in reverse order of start.
 */
#include "support/x_display.h"

#include "platform/process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zeph::test {

// A helper program of the display with no input and its output thrown away; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv)
{
    proc::StartOptions o;
    o.quiet = true;
    o.noInput = true;
    // A failed start becomes -1, which stop then skips.
    return proc::startArgs(argv, o).value_or(-1);
}

void stop(pid_t pid)
{
    // Zero and negative pids, such as the -1 of a failed spawn, are left alone.
    if (pid <= 0) return;
    proc::terminate(pid);
    proc::wait(pid);
}

bool onPath(const char* program) { return run({"sh", "-c", std::string("command -v ") + program}).exitCode == 0; }

bool XDisplay::available() { return onPath("Xvfb") && onPath("xdotool") && onPath("trayer") && onPath("openbox"); }

XDisplay::XDisplay()
{
    int fds[2];
    // If the pipe fails, name_ stays empty and ok() reports false.
    if (pipe(fds) != 0) return;
    // The server writes its display number into the pipe's end it inherits.
    proc::StartOptions quiet;
    quiet.quiet = true;
    xvfb_ = proc::startArgs({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, quiet)
                .value_or(-1);
    // The parent drops its write end, so a read sees end of file if Xvfb exits without writing.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // Empty when 10 seconds pass with no byte, or the pipe closes first; DISPLAY is then
    // untouched.
    if (number.empty()) return;
    name_ = ":" + number;
    env_.set("DISPLAY", name_).unset("QT_QPA_PLATFORM");
    wm_ = spawn({"openbox", "--sm-disable"});
    // Fixed pauses, with no readiness check, let openbox come up before trayer, and trayer before
    // the constructor returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tray_ = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

XDisplay::~XDisplay()
{
    stop(tray_);
    stop(wm_);
    stop(xvfb_);
}

}  // namespace zeph::test
