// TFormControl: the control panel's main window with its three pages, tray icon and timers.
#pragma once

#include "app/qt_prompter.h"
#include "app/window_hooks.h"
#include "config/settings.h"

#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QTabWidget;
class QTimer;

namespace zeph::app {

class SettingsPage;
class UpdatePage;

// Whether a tray can take the icon; replaceable in tests.
extern std::function<bool()> trayAvailable;
// Whether the tray host reports a click as an activation and never a double click (the
// StatusNotifier hosts); replaceable in tests.
extern std::function<bool()> trayHostSendsOnlyClicks;

class TFormControl : public QWidget {
    Q_OBJECT
public:
    TFormControl(QStringList args, WindowHooks hooks = {}, QWidget* parent = nullptr);
    ~TFormControl() override;

    // FormCreate's last steps: the start-up decision; shows the window unless it starts hidden.
    void start();

    // Every message box and dialog of the window and of the parts it hosts. Parts take it when
    // they are made, so a test puts its scripted one in before making them.
    Prompter& prompter() { return ask(); }
    void setPrompter(Prompter* p) { prompterOverride_ = p; }

    // The engine's events (host side).
    void NetUpdateStatus(const std::string& text, int statusCode, int errCode);
    void NetUpdateFileProgress(const std::string& fileName, int64_t pos, int64_t size);
    void NetUpdateThreadUpdateDone();
    void NetUpdateAppRestart(bool& allow);
    void NetUpdateAppDoClose();

    void UpdateButtonClick();
    void InitTimerTimer();
    void ConnectionTimerTimer();
    void toggleFromTray();
    // Shows the window (also from the tray), restores it when minimised and raises it.
    void comeToFront();

    // For the parts the window hosts.
    QWidget* dictPage() const { return DictPage; }
    QMenu* trayMenu() const { return TrayPopupMenu; }  // none without a tray icon
    WindowHooks& hooks() { return hooks_; }
    std::string databaseFolderText() const;
    // The pages "Aktualizace" and "Nastavení" get their controls when first shown or used;
    // these make them when they are not there yet.
    void ensureUpdatePage();
    void ensureSettingsPage();

signals:
    // The settings page has just got its controls: the font previews take their fonts.
    void settingsPageBuilt();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void buildUi();
    ControlSettings collectSettings() const;
    void FormCreate();
    void RestoreSettingsIntoControls();
    void restorePosition();
    void fitLeastSize();
    void setLastChecked(const std::string& date);
    void addTrayIcon();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void updateConnectionTimer();
    bool firstArgIs(const char* sw) const;

    QStringList args_;
    WindowHooks hooks_;
    std::unique_ptr<QtPrompter> prompter_;
    Prompter* prompterOverride_ = nullptr;
    Prompter& ask() { return prompterOverride_ ? *prompterOverride_ : *prompter_; }

    QTabWidget* PageControl = nullptr;
    QWidget* DictPage = nullptr;
    UpdatePage* updatePage_ = nullptr;
    SettingsPage* settingsPage_ = nullptr;
    QTimer* InitTimer = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* TrayPopupMenu = nullptr;
    bool trayAdded_ = false;
    bool trayClicksOnly_ = false;
    QElapsedTimer lastTrayToggle_;
    bool closing_ = false;
    ControlSettings settings_;  // as restored, until the settings page shows them
};

}  // namespace zeph::app
