// TFormControl: the control panel's main window with its three pages, tray icon and timers.
#pragma once

#include "app/qt_prompter.h"
#include "config/settings.h"

#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace zeph::app {

// Where the parts of the other subsystems plug into the window (the *_part.h files: each part
// fills in its hooks when it is made). Each hook is optional: an empty one leaves that part out,
// and the window works without it.
struct WindowHooks {
    // The dictionary list of the page "Slovníky".
    std::function<int()> dictionaryCount;
    std::function<void(bool silent)> restoreDictionaryList;
    std::function<void()> focusDictionaryList;
    // The database update with the memo's line sink and the database folder of the start-up.
    std::function<void(const std::function<void(const std::string&)>& memo, const std::string& folder)> runDatabaseUpdate;
    // Starts the threaded application update run with the control file URL; it reports back
    // through the window's NetUpdate* handlers.
    std::function<void(const std::string& url)> startApplicationUpdate;
    // The start-up entry on or off; fileName empty keeps the program name the entry holds.
    std::function<void(bool on, const std::string& fileName)> setAutorun;
    std::function<void(int context)> showHelp;
    // The text pop-up of a control's context, at that point of the screen.
    std::function<void(int context, int x, int y)> showPopupHelp;
    std::function<void()> showAbout;
    std::function<void(bool captionFont)> chooseFont;
};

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

    // State for tests and the other modules.
    bool trayAdded() const { return trayAdded_; }
    bool updateRunning() const { return updateRunning_; }
    ControlSettings collectSettings() const;
    // The pages "Aktualizace" and "Nastavení" get their controls when first shown or used;
    // these build them when they are not there yet.
    void ensureUpdatePage();
    void ensureSettingsPage();
    QPlainTextEdit* resultMemo() { ensureUpdatePage(); return ResultMemo; }
    QLabel* connectionLabel() { ensureUpdatePage(); return LabelConnectionInfo; }
    QLabel* lastCheckedLabel() { ensureSettingsPage(); return ctLastChecked; }
    QTabWidget* pages() const { return PageControl; }
    QWidget* dictPage() const { return DictPage; }
    QWidget* updatePage() const { return UpdatePage; }
    QWidget* settingsPage() const { return SettingsPage; }
    QProgressBar* progressBar() { ensureUpdatePage(); return DownloadProgressBar; }
    QMenu* trayMenu() const { return TrayPopupMenu; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QTimer* initTimer() const { return InitTimer; }
    QTimer* connectionTimer() const { return ConnectionTimer; }
    WindowHooks& hooks() { return hooks_; }
    std::string databaseFolderText() const;
    const QStringList& arguments() const { return args_; }
    static std::string webSite();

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
    void buildUpdatePage();
    void buildSettingsPage();
    void FormCreate();
    void RestoreSettingsIntoControls();
    void restorePosition();
    void fitLeastSize();
    void showSettingsInControls();
    void setLastChecked(const std::string& date);
    void addTrayIcon();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void updateConnectionTimer();
    void appendMemo(const std::string& line);
    void terminateDictionaryPrograms();
    bool firstArgIs(const char* sw) const;
    void ctChangeFolderButtonClick();
    void OtevritUmOnClick();
    void ctRunOnStartupClick();

    QStringList args_;
    WindowHooks hooks_;
    std::unique_ptr<QtPrompter> prompter_;
    Prompter* prompterOverride_ = nullptr;
    Prompter& ask() { return prompterOverride_ ? *prompterOverride_ : *prompter_; }

    QTabWidget* PageControl = nullptr;
    QWidget* DictPage = nullptr;
    QWidget* UpdatePage = nullptr;
    QWidget* SettingsPage = nullptr;
    QLabel* LabelConnectionInfo = nullptr;
    QPlainTextEdit* ResultMemo = nullptr;
    QPushButton* UpdateButton = nullptr;
    QProgressBar* DownloadProgressBar = nullptr;
    QCheckBox* ctMinimize = nullptr;
    QCheckBox* ctRunOnStartup = nullptr;
    QCheckBox* ctCheckForUpdates = nullptr;
    QSpinBox* ctCheckPeriodNumber = nullptr;
    QLabel* ctLastChecked = nullptr;
    QPushButton* ctSampleCaptionFont = nullptr;
    QPushButton* ctSampleDataFont = nullptr;
    QLabel* lblPopis = nullptr;
    QLineEdit* edData = nullptr;
    QLineEdit* ctDatabaseFolder = nullptr;
    QTimer* InitTimer = nullptr;
    QTimer* ConnectionTimer = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* TrayPopupMenu = nullptr;
    bool trayAdded_ = false;
    bool trayClicksOnly_ = false;
    QElapsedTimer lastTrayToggle_;
    bool updateRunning_ = false;   // a second press waits for the end of the run
    bool lookupInFlight_ = false;
    bool closing_ = false;
    std::string startupDatabaseFolder_;
    ControlSettings settings_;  // as restored, until the settings page shows them
};

}  // namespace zeph::app
