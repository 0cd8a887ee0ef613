/*
 * Turns SIGTERM, SIGINT and SIGHUP into a window close on the event loop: the handler writes one
 * byte into a socket pair and a QSocketNotifier on the other end drains it and calls close.
 */
#include "app/signal_close.h"

#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zeph::app {

namespace {

int signalPipe[2] = {-1, -1};

// Only an async-signal-safe write here; the event loop does the closing.
extern "C" void onTerminationSignal(int signo)
{
    int saved = errno;
    char c = char(signo);
    (void)!::write(signalPipe[1], &c, 1);
    errno = saved;
}

}  // namespace

void closeOnTerminationSignals(QWidget& window)
{
    // Non-blocking ends the drain loop once empty, and a full buffer drops the handler's byte
    // instead of blocking it. If socketpair fails, the signals keep their default action.
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char buf[16];
        // Draining every byte folds several signals into one close.
        while (::read(signalPipe[0], buf, sizeof buf) > 0) {}
        window.close();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &sa, nullptr);
}

}  // namespace zeph::app
