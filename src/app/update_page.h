// The page "Aktualizace": the connection line, the result memo, the update button and the
// download progress, with the update run's handlers and the connection check.
#pragma once

#include "app/window_hooks.h"
#include "platform/prompter.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zeph::app {

class UpdatePage : public QWidget {
    Q_OBJECT
public:
    // ask: the window's prompter at the time of asking; hooks: the window's, filled by its parts.
    UpdatePage(std::function<Prompter&()> ask, const WindowHooks& hooks, QWidget* parent = nullptr);

    // The controls, made when first shown or used.
    void ensureBuilt();
    // The database folder the update works on: the one of the start-up.
    void setDatabaseFolder(const std::string& folder) { databaseFolder_ = folder; }

    void UpdateButtonClick();
    // One lookup of the update server at a time; its result goes to the connection line.
    void ConnectionTimerTimer();
    // The connection check runs only while its line can be seen: no wake-ups in the tray.
    void watchConnection(bool seen);

    // The engine's events.
    void NetUpdateStatus(const std::string& text, int statusCode, int errCode);
    void NetUpdateFileProgress(const std::string& fileName, int64_t pos, int64_t size);
    void NetUpdateAppRestart(bool& allow);
    // The run has ended: the button takes presses again.
    void endRun();

signals:
    void built();
    // A check was started: the last check is today.
    void checked();

private:
    void build();
    void appendMemo(const std::string& line);
    void terminateDictionaryPrograms();

    std::function<Prompter&()> ask_;
    const WindowHooks& hooks_;
    std::string databaseFolder_;
    QLabel* LabelConnectionInfo = nullptr;
    QPlainTextEdit* ResultMemo = nullptr;
    QPushButton* UpdateButton = nullptr;
    QProgressBar* DownloadProgressBar = nullptr;
    QTimer* ConnectionTimer = nullptr;
    bool updateRunning_ = false;  // a second press waits for the end of the run
    bool lookupInFlight_ = false;
};

}  // namespace zeph::app
