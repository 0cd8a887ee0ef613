// A tray program lives as long as the login: log-out, shutdown and kill end it as the window's
// close does, so that the settings are saved and the single-instance socket is released.
#pragma once

class QWidget;

namespace zeph::app {

// SIGTERM, SIGINT and SIGHUP close window from the event loop.
void closeOnTerminationSignals(QWidget& window);

}  // namespace zeph::app
