#include "app/formcontrol.h"

#include "app/font_binding.h"
#include "app/help_contexts.h"
#include "app/qt_strings.h"
#include "app/settings_page.h"
#include "app/update_page.h"
#include "app/window_logic.h"
#include "platform/folders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QHideEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <algorithm>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace zeph::app {

std::function<bool()> trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

// Qt talks to a StatusNotifier host whenever the watcher is on the session bus, and such a host
// sends one activation per click; an XEmbed tray sends the double click itself.
std::function<bool()> trayHostSendsOnlyClicks = [] {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
};

namespace {

// The window's size at the default font: the least it ever gets.
constexpr QSize kFormSize{592, 389};

// A Wayland client is never told where its window is, nor may it place it.
bool positionKnown() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }


}  // namespace

TFormControl::TFormControl(QStringList args, WindowHooks hooks, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), hooks_(std::move(hooks)), prompter_(std::make_unique<QtPrompter>(this))
{
    buildUi();
    FormCreate();
}

TFormControl::~TFormControl()
{
    // FormDestroy: the tray icon goes with the window.
    if (tray_) tray_->hide();
}

bool TFormControl::firstArgIs(const char* sw) const { return args_.size() > 1 && args_[1] == QLatin1String(sw); }

void TFormControl::buildUi()
{
    setObjectName("FormControl");
    setWindowTitle(QString::fromUtf8("Zephlon 8 - Ovládací panel"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kFormSize);
    QFont font = availableFont("Tahoma");
    font.setPointSize(8);
    setFont(font);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    DictPage = new QWidget;
    DictPage->setObjectName("DictPage");
    // The pages behind the first tab get their controls when they are first needed: a panel
    // that mostly waits in the tray never pays for them.
    auto asker = [this]() -> Prompter& { return ask(); };
    updatePage_ = new UpdatePage(asker, hooks_);
    settingsPage_ = new SettingsPage(asker, hooks_);
    connect(updatePage_, &UpdatePage::built, this, &TFormControl::fitLeastSize);
    connect(updatePage_, &UpdatePage::checked, this, [this] { setLastChecked(dt::formatShortDate(dt::today())); });
    connect(settingsPage_, &SettingsPage::built, this, [this] {
        fitLeastSize();
        emit settingsPageBuilt();
    });
    PageControl->addTab(DictPage, QString::fromUtf8("Slovníky"));
    PageControl->addTab(updatePage_, QString::fromUtf8("Aktualizace"));
    PageControl->addTab(settingsPage_, QString::fromUtf8("Nastavení"));
    root->addWidget(PageControl);

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton(QString::fromUtf8("Nápověda"));
    help->setObjectName("Button6");
    auto* about = new QPushButton(QString::fromUtf8("O aplikaci..."));
    about->setObjectName("Button4");
    auto* close = new QPushButton(QString::fromUtf8("Zavřít"));
    close->setObjectName("Button7");
    close->setToolTip(QString::fromUtf8("Uložit nastavení a ukončit aplikaci"));
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(about);
    buttons->addWidget(close);
    root->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(help, &QPushButton::clicked, this, [this] {
        // The topic of the page showing.
        if (hooks_.showHelp) hooks_.showHelp(kPageHelpContexts[std::max(0, PageControl->currentIndex())]);
    });
    // F1 asks for the page's topic as the button does; Shift+F1 for the text pop-up of the
    // control that has the focus (or the nearest control around it that has one), beside it.
    connect(new QShortcut(Qt::Key_F1, this), &QShortcut::activated, help, &QPushButton::click);
    connect(new QShortcut(Qt::SHIFT | Qt::Key_F1, this), &QShortcut::activated, this, [this] {
        for (QWidget* w = focusWidget(); w && w != this; w = w->parentWidget())
            if (int context = popupHelpContext(w->objectName().toStdString()); context && hooks_.showPopupHelp) {
                // Right of what the control shows (a check box is as wide as its group).
                QPoint at = w->mapToGlobal(QPoint(std::min(w->width(), w->sizeHint().width()) + 4, 0));
                hooks_.showPopupHelp(context, at.x(), at.y());
                return;
            }
    });
    connect(about, &QPushButton::clicked, this, [this] {
        if (hooks_.showAbout) hooks_.showAbout();
    });

    InitTimer = new QTimer(this);
    InitTimer->setObjectName("InitTimer");
    InitTimer->setInterval(100);
    InitTimer->setSingleShot(true);
    connect(InitTimer, &QTimer::timeout, this, &TFormControl::InitTimerTimer);
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (PageControl->currentWidget() == updatePage_) ensureUpdatePage();
        if (PageControl->currentWidget() == settingsPage_) ensureSettingsPage();
    });
    connect(PageControl, &QTabWidget::currentChanged, this, &TFormControl::updateConnectionTimer);
    fitLeastSize();
}

// The size follows the layout (a larger "Popisky" font, a page built later), never below the
// size the window has at the default font; it stays fixed otherwise, as the form always was.
void TFormControl::fitLeastSize()
{
    QLayout* root = layout();
    if (!root) return;
    root->activate();
    const QSize least = kFormSize.expandedTo(root->totalMinimumSize());
    if (least != minimumSize() || least != maximumSize()) setFixedSize(least);
}

bool TFormControl::event(QEvent* e)
{
    const bool done = QWidget::event(e);
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::FontChange) fitLeastSize();
    return done;
}

void TFormControl::ensureUpdatePage() { updatePage_->ensureBuilt(); }

void TFormControl::ensureSettingsPage() { settingsPage_->ensureBuilt(settings_); }

void TFormControl::FormCreate()
{
    LoadSharedConfiguration();
    updatePage_->setDatabaseFolder(sharedConfig().DatabaseFolder);
    RestoreSettingsIntoControls();
    QDir::setCurrent(toQ(folders::programFolder()));
    addTrayIcon();
}

void TFormControl::RestoreSettingsIntoControls()
{
    settings_ = RestoreSettings();
    settings_.CheckPeriod = std::clamp(settings_.CheckPeriod, SettingsPage::kMinCheckPeriod, SettingsPage::kMaxCheckPeriod);
    restorePosition();
    if (settingsPage_->isBuilt()) settingsPage_->showSettings(settings_);
}

// A stored position may come from another screen layout, or from a session that could not tell
// it: the window goes wholly onto a screen.
void TFormControl::restorePosition()
{
    if (!positionKnown()) return;
    std::vector<ScreenRect> available;
    size_t primary = 0;
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen == QGuiApplication::primaryScreen()) primary = available.size();
        const QRect r = screen->availableGeometry();
        available.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    const ScreenRect placed = placeOnScreen({settings_.FormLeft, settings_.FormTop, width(), height()}, available, primary);
    move(placed.x, placed.y);
}

void TFormControl::setLastChecked(const std::string& date)
{
    settings_.LastChecked = date;
    settingsPage_->setLastChecked(date);
}

std::string TFormControl::databaseFolderText() const { return collectSettings().DatabaseFolder; }

ControlSettings TFormControl::collectSettings() const
{
    // Until the settings page has its controls, the settings are the ones restored.
    ControlSettings s = settings_;
    s.FormLeft = pos().x();
    s.FormTop = pos().y();
    s.PositionKnown = positionKnown();
    settingsPage_->collect(s);
    return s;
}

void TFormControl::addTrayIcon()
{
    if (!trayAvailable()) return;
    // Only a tray icon shows this menu: without one it is never made (a window's first menu
    // costs the program some 120 KiB of memory).
    TrayPopupMenu = new QMenu(this);
    TrayPopupMenu->setObjectName("TrayPopupMenu");
    TrayPopupMenu->installEventFilter(this);
    tray_ = new QSystemTrayIcon(this);
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    tray_->setIcon(icon);
    tray_->setToolTip(QString::fromUtf8("Zephlon 8 - ovládací panel"));
    if (!TrayPopupMenu->isEmpty()) tray_->setContextMenu(TrayPopupMenu);
    connect(tray_, &QSystemTrayIcon::activated, this, &TFormControl::trayActivated);
    tray_->show();
    trayAdded_ = true;
    trayClicksOnly_ = trayHostSendsOnlyClicks();
}

void TFormControl::start()
{
    const ControlSettings s = collectSettings();
    StartupFacts f;
    f.listEmpty = hooks_.dictionaryCount ? hooks_.dictionaryCount() == 0 : false;
    f.reminderOn = s.CheckForUpdates;
    f.checkPeriod = s.CheckPeriod;
    f.lastChecked = s.LastChecked;
    f.today = dt::today();
    f.runUpdateSwitch = firstArgIs(kRunUpdateSwitch);
    f.minimizeToTray = s.MinimizeToTray;
    f.trayAdded = trayAdded_;
    StartMode mode = decideStart(f);
    if (mode == StartMode::ShowWithInitTimer) InitTimer->start();
    if (mode != StartMode::StartHidden) show();
    // The full path: a bare name stops working once the program is not on PATH.
    if (hooks_.setAutorun) hooks_.setAutorun(s.RunOnStartup, folders::programPath());
}

void TFormControl::InitTimerTimer()
{
    InitTimer->stop();
    for (int i = 0; i < 500 && !isVisible() && !isMinimized(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (hooks_.dictionaryCount && hooks_.dictionaryCount() == 0) {
        ask().message("Inicializace slovníkových databází", "Seznam slovníků je prázdný. Je nutno jej obnovit!",
                      Icon::Information, Buttons::Ok);
        if (hooks_.restoreDictionaryList) hooks_.restoreDictionaryList(false);
    }
    bool runUpdate = firstArgIs(kRunUpdateSwitch);
    const ControlSettings s = collectSettings();
    if (!s.CheckForUpdates && !runUpdate) return;
    StartupFacts f;
    f.checkPeriod = s.CheckPeriod;
    f.lastChecked = s.LastChecked;
    f.today = dt::today();
    if (!reminderDue(f) && !runUpdate) return;
    if (!runUpdate &&
        ask().message("Periodická kontrola update",
                      "Je možné, že je k dispozici aktualizace databází nebo programu Zephlon, přejete si spustit kontrolu?",
                      Icon::Question, Buttons::YesNo) != Answer::Yes)
        return;
    PageControl->setCurrentWidget(updatePage_);
    UpdateButtonClick();
    setLastChecked(dt::formatShortDate(dt::today()));
}

void TFormControl::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    updateConnectionTimer();
    if (e->spontaneous()) return;
    if (firstArgIs(kReloadSwitch) && hooks_.restoreDictionaryList) hooks_.restoreDictionaryList(true);
    PageControl->setCurrentWidget(DictPage);
    if (hooks_.focusDictionaryList) hooks_.focusDictionaryList();
    if (settingsPage_->isBuilt()) settingsPage_->refreshPreviews();
}

void TFormControl::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    updateConnectionTimer();
}

// The connection check runs only while its line can be seen: no wake-ups in the tray.
void TFormControl::updateConnectionTimer()
{
    updatePage_->watchConnection(isVisible() && !isMinimized() && !closing_ && PageControl->currentWidget() == updatePage_);
}

void TFormControl::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) updateConnectionTimer();
    // With the tray icon, minimising hides the window whatever ctMinimize says.
    if (e->type() == QEvent::WindowStateChange && trayAdded_ && isMinimized()) {
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
}

void TFormControl::comeToFront()
{
    // A Wayland client can neither learn that its window was minimised nor undo it, and not
    // every compositor offers activation: the window mapped anew comes back in front anyway.
    if (!positionKnown() && isVisible()) hide();
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TFormControl::toggleFromTray()
{
    if (isVisible()) hide();
    else comeToFront();
}

void TFormControl::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (!trayClicksOnly_) {
        if (reason == QSystemTrayIcon::DoubleClick) toggleFromTray();
        return;
    }
    // The host's activation stands for the double click. A double click arrives there as two
    // activations: the second one is the same request, not a second toggle.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
    if (lastTrayToggle_.isValid() && lastTrayToggle_.elapsed() < QApplication::doubleClickInterval()) return;
    lastTrayToggle_.start();
    toggleFromTray();
}

bool TFormControl::eventFilter(QObject* watched, QEvent* e)
{
    // An empty menu would open invisible and swallow the next click: the tray offers none then.
    if (watched == TrayPopupMenu && tray_ && (e->type() == QEvent::ActionAdded || e->type() == QEvent::ActionRemoved)) {
        QMenu* wanted = TrayPopupMenu->isEmpty() ? nullptr : TrayPopupMenu;
        if (tray_->contextMenu() != wanted) tray_->setContextMenu(wanted);
    }
    return QWidget::eventFilter(watched, e);
}

void TFormControl::closeEvent(QCloseEvent* e)
{
    // FormClose: on every close path the settings are saved.
    updatePage_->watchConnection(false);
    try {
        SaveSettings(collectSettings());
    } catch (const std::exception& ex) {
        ask().showError(ex.what());
    }
    closing_ = true;
    e->accept();
    QApplication::quit();
}

void TFormControl::ConnectionTimerTimer()
{
    if (PageControl->currentWidget() == updatePage_) updatePage_->ConnectionTimerTimer();
}

void TFormControl::UpdateButtonClick() { updatePage_->UpdateButtonClick(); }

void TFormControl::NetUpdateStatus(const std::string& text, int statusCode, int errCode)
{
    updatePage_->NetUpdateStatus(text, statusCode, errCode);
}

void TFormControl::NetUpdateFileProgress(const std::string& fileName, int64_t pos, int64_t size)
{
    updatePage_->NetUpdateFileProgress(fileName, pos, size);
}

void TFormControl::NetUpdateThreadUpdateDone() { updatePage_->endRun(); }

void TFormControl::NetUpdateAppRestart(bool& allow) { updatePage_->NetUpdateAppRestart(allow); }

void TFormControl::NetUpdateAppDoClose()
{
    updatePage_->endRun();
    close();
}

}  // namespace zeph::app
