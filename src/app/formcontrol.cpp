#include "app/formcontrol.h"

#include "app/font_binding.h"
#include "app/help_contexts.h"
#include "app/qt_strings.h"
#include "app/window_logic.h"
#include "config/product.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/hostlookup.h"
#include "platform/process.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QHideEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QPointer>
#include <optional>
#include <algorithm>
#include <QThreadPool>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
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

const char* const kIntroLines[] = {
    "Máte-li na tomto počítači možnost připojení k Internetu, můžete automaticky ",
    "aktualizovat aplikaci Zephlon nebo slovníkové databáze na nejnovější verzi,",
    "pokud je patřičná aktualizace (update) k dispozici. ",
    "",
    "Připojte se k Internetu a stiskněte tlačítko Aktualizovat...",
    "",
    "Pokud se aktualizace nezdaří nebo nemáte možnost připojení k Internetu z ",
    "tohoto místa, pak si můžete nejnovější update stáhnout odjinud z ",
};

// The window's size at the default font: the least it ever gets.
constexpr QSize kFormSize{592, 389};

// A Wayland client is never told where its window is, nor may it place it.
bool positionKnown() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

constexpr const char* kUpdateControlPath = "/updates/zeph/update.inf";
// The reminder's period in days, as its spin box allows.
constexpr int kMinCheckPeriod = 7;
constexpr int kMaxCheckPeriod = 360;

}  // namespace

std::string TFormControl::webSite() { return "www.varnholt.cz"; }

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
    UpdatePage = new QWidget;
    UpdatePage->setObjectName("UpdatePage");
    SettingsPage = new QWidget;
    SettingsPage->setObjectName("SettingsPage");
    PageControl->addTab(DictPage, QString::fromUtf8("Slovníky"));
    PageControl->addTab(UpdatePage, QString::fromUtf8("Aktualizace"));
    PageControl->addTab(SettingsPage, QString::fromUtf8("Nastavení"));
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

    TrayPopupMenu = new QMenu(this);
    TrayPopupMenu->setObjectName("TrayPopupMenu");
    TrayPopupMenu->installEventFilter(this);

    InitTimer = new QTimer(this);
    InitTimer->setInterval(100);
    InitTimer->setSingleShot(true);
    connect(InitTimer, &QTimer::timeout, this, &TFormControl::InitTimerTimer);
    ConnectionTimer = new QTimer(this);
    ConnectionTimer->setInterval(4000);
    connect(ConnectionTimer, &QTimer::timeout, this, &TFormControl::ConnectionTimerTimer);
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (PageControl->currentWidget() == UpdatePage) ensureUpdatePage();
        if (PageControl->currentWidget() == SettingsPage) ensureSettingsPage();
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

namespace {
// Controls added to a page already on screen would show one pass of the event loop later, after
// the page was painted empty; built while the page is hidden, they show with it.
template <typename Build>
void buildOutOfSight(QWidget* page, Build build)
{
    const bool seen = page->isVisible();
    if (seen) page->hide();
    build();
    if (seen) page->show();
}
}  // namespace

void TFormControl::ensureUpdatePage()
{
    if (!ResultMemo) buildOutOfSight(UpdatePage, [this] {
        buildUpdatePage();
        fitLeastSize();
    });
}

void TFormControl::ensureSettingsPage()
{
    if (ctMinimize) return;
    buildOutOfSight(SettingsPage, [this] {
        buildSettingsPage();
        showSettingsInControls();
        fitLeastSize();
        emit settingsPageBuilt();
    });
}

void TFormControl::buildUpdatePage()
{
    auto* lay = new QVBoxLayout(UpdatePage);
    LabelConnectionInfo = new QLabel(QString::fromUtf8("Kontrola připojení..."));
    LabelConnectionInfo->setObjectName("LabelConnectionInfo");
    ResultMemo = new QPlainTextEdit;
    ResultMemo->setObjectName("ResultMemo");
    ResultMemo->setReadOnly(true);
    ResultMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ResultMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // One layout pass for the whole introduction, not one per line.
    QStringList intro;
    for (const char* line : kIntroLines) intro << QString::fromUtf8(line);
    intro << toQ(webSite() + ", sekce download a nainstalovat dodatečně.");
    ResultMemo->setPlainText(intro.join('\n'));
    UpdateButton = new QPushButton(QString::fromUtf8("Aktualizovat"));
    UpdateButton->setObjectName("UpdateButton");
    UpdateButton->setToolTip(QString::fromUtf8("Spustit aktualizaci na novější verzi"));
    connect(UpdateButton, &QPushButton::clicked, this, &TFormControl::UpdateButtonClick);
    DownloadProgressBar = new QProgressBar;
    DownloadProgressBar->setObjectName("DownloadProgressBar");
    DownloadProgressBar->hide();
    lay->addWidget(LabelConnectionInfo);
    lay->addWidget(ResultMemo, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(DownloadProgressBar, 1);
    row->addStretch();
    row->addWidget(UpdateButton);
    lay->addLayout(row);
    UpdateButton->setEnabled(!updateRunning_);
}

void TFormControl::buildSettingsPage()
{
    auto* lay = new QGridLayout(SettingsPage);

    auto* panel = new QGroupBox(QString::fromUtf8("Ovládací panel"));
    auto* pl = new QVBoxLayout(panel);
    ctMinimize = new QCheckBox(QString::fromUtf8("Minimalizovat do systémové lišty"));
    ctMinimize->setObjectName("ctMinimize");
    ctRunOnStartup = new QCheckBox(QString::fromUtf8("Spouštět automaticky po přihlášení"));
    ctRunOnStartup->setObjectName("ctRunOnStartup");
    connect(ctRunOnStartup, &QCheckBox::clicked, this, &TFormControl::ctRunOnStartupClick);
    pl->addWidget(ctMinimize);
    pl->addWidget(ctRunOnStartup);

    auto* upd = new QGroupBox(QString::fromUtf8("Aktualizace"));
    auto* ul = new QGridLayout(upd);
    ctCheckForUpdates = new QCheckBox(QString::fromUtf8("Periodicky připomínat jednou za"));
    ctCheckForUpdates->setObjectName("ctCheckForUpdates");
    ctCheckPeriodNumber = new QSpinBox;
    ctCheckPeriodNumber->setObjectName("ctCheckPeriodNumber");
    ctCheckPeriodNumber->setRange(kMinCheckPeriod, kMaxCheckPeriod);
    ctCheckPeriodNumber->setValue(30);
    ctCheckPeriodNumber->setGroupSeparatorShown(false);
    auto* days = new QLabel(QString::fromUtf8("dní"));
    days->setObjectName("Label9");
    auto* lastLabel = new QLabel(QString::fromUtf8("Naposledy kontrolováno dne:"));
    lastLabel->setObjectName("Label8");
    ctLastChecked = new QLabel;
    ctLastChecked->setObjectName("ctLastChecked");
    auto* period = new QHBoxLayout;
    period->addSpacing(20);
    period->addWidget(ctCheckPeriodNumber);
    period->addWidget(days);
    period->addStretch();
    ul->addWidget(ctCheckForUpdates, 0, 0, 1, 2);
    ul->addLayout(period, 1, 0, 1, 2);
    ul->addWidget(lastLabel, 2, 0);
    ul->addWidget(ctLastChecked, 2, 1);

    auto* fonts = new QGroupBox(QString::fromUtf8("Písmo"));
    auto* fl = new QGridLayout(fonts);
    ctSampleCaptionFont = new QPushButton(QString::fromUtf8("Popisky"));
    ctSampleCaptionFont->setObjectName("ctSampleCaptionFont");
    ctSampleCaptionFont->setToolTip(QString::fromUtf8("Změnit písmo pro formuláře (doporučuje se ponechat základní nastavení)"));
    lblPopis = new QLabel(QString::fromUtf8("Náhled nastavení"));
    lblPopis->setObjectName("lblPopis");
    ctSampleDataFont = new QPushButton(QString::fromUtf8("Data"));
    ctSampleDataFont->setObjectName("ctSampleDataFont");
    ctSampleDataFont->setToolTip(QString::fromUtf8("Změnit písmo zobrazení výrazů v oknech slovníků"));
    QFont dataFont = availableFont("Tahoma");
    dataFont.setPointSize(8);
    dataFont.setBold(true);
    ctSampleDataFont->setFont(dataFont);
    edData = new QLineEdit(QString::fromUtf8(" Náhled nastavení "));
    edData->setObjectName("edData");
    edData->setReadOnly(true);
    edData->setFrame(false);
    edData->setFont(dataFont);
    edData->setStyleSheet("color: red;");
    fl->addWidget(ctSampleCaptionFont, 0, 0);
    fl->addWidget(lblPopis, 0, 1);
    fl->addWidget(ctSampleDataFont, 1, 0);
    fl->addWidget(edData, 1, 1);
    connect(ctSampleCaptionFont, &QPushButton::clicked, this, [this] {
        if (hooks_.chooseFont) hooks_.chooseFont(true);
    });
    connect(ctSampleDataFont, &QPushButton::clicked, this, [this] {
        if (hooks_.chooseFont) hooks_.chooseFont(false);
    });

    auto* where = new QGroupBox(QString::fromUtf8("Umístění slovníkových databází"));
    auto* wl = new QGridLayout(where);
    ctDatabaseFolder = new QLineEdit;
    ctDatabaseFolder->setObjectName("ctDatabaseFolder");
    ctDatabaseFolder->setReadOnly(true);
    auto* change = new QPushButton(QString::fromUtf8("Změnit"));
    change->setObjectName("ctChangeFolderButton");
    change->setToolTip(QString::fromUtf8(
        "Změnit složku, ve které program hledá slovníkové databáze při spuštění funkce Obnovit"));
    auto* openLabel = new QLabel(QString::fromUtf8("Otevřít umístění slovníkových databází ve správci souborů:"));
    openLabel->setObjectName("Label10");
    openLabel->setWordWrap(true);
    auto* open = new QPushButton(QString::fromUtf8("Otevřít"));
    open->setObjectName("Button8");
    open->setToolTip(QString::fromUtf8("Otevřít umístění slovníkových databází ve správci souborů"));
    connect(change, &QPushButton::clicked, this, &TFormControl::ctChangeFolderButtonClick);
    connect(open, &QPushButton::clicked, this, &TFormControl::OtevritUmOnClick);
    wl->addWidget(ctDatabaseFolder, 0, 0);
    wl->addWidget(change, 0, 1);
    wl->addWidget(openLabel, 1, 0);
    wl->addWidget(open, 1, 1);

    lay->setColumnStretch(1, 1);
    lay->addWidget(panel, 0, 0);
    lay->addWidget(upd, 0, 1);
    lay->addWidget(fonts, 1, 0);
    lay->addWidget(where, 1, 1);
}

void TFormControl::FormCreate()
{
    LoadSharedConfiguration();
    startupDatabaseFolder_ = sharedConfig().DatabaseFolder;
    RestoreSettingsIntoControls();
    QDir::setCurrent(toQ(folders::programFolder()));
    addTrayIcon();
}

void TFormControl::RestoreSettingsIntoControls()
{
    settings_ = RestoreSettings();
    settings_.CheckPeriod = std::clamp(settings_.CheckPeriod, kMinCheckPeriod, kMaxCheckPeriod);
    restorePosition();
    if (ctMinimize) showSettingsInControls();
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

void TFormControl::showSettingsInControls()
{
    ctMinimize->setChecked(settings_.MinimizeToTray);
    ctRunOnStartup->setChecked(settings_.RunOnStartup);
    ctCheckForUpdates->setChecked(settings_.CheckForUpdates);
    ctCheckPeriodNumber->setValue(settings_.CheckPeriod);
    ctLastChecked->setText(toQ(settings_.LastChecked));
    ctDatabaseFolder->setText(toQ(settings_.DatabaseFolder));
    ctDatabaseFolder->setCursorPosition(0);  // a long path shows its start
    lblPopis->setFont(ctSampleCaptionFont->font());
    edData->setFont(ctSampleDataFont->font());
}

void TFormControl::setLastChecked(const std::string& date)
{
    settings_.LastChecked = date;
    if (ctLastChecked) ctLastChecked->setText(toQ(date));
}

std::string TFormControl::databaseFolderText() const { return collectSettings().DatabaseFolder; }

ControlSettings TFormControl::collectSettings() const
{
    // Until the settings page has its controls, the settings are the ones restored.
    ControlSettings s = settings_;
    s.FormLeft = pos().x();
    s.FormTop = pos().y();
    s.PositionKnown = positionKnown();
    if (!ctMinimize) return s;
    s.MinimizeToTray = ctMinimize->isChecked();
    s.RunOnStartup = ctRunOnStartup->isChecked();
    s.CheckForUpdates = ctCheckForUpdates->isChecked();
    s.CheckPeriod = ctCheckPeriodNumber->value();
    s.LastChecked = toStd(ctLastChecked->text());
    s.DatabaseFolder = toStd(ctDatabaseFolder->text());
    return s;
}

void TFormControl::addTrayIcon()
{
    if (!trayAvailable()) return;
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
    PageControl->setCurrentWidget(UpdatePage);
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
    if (ctMinimize) {
        lblPopis->setFont(ctSampleCaptionFont->font());
        edData->setFont(ctSampleDataFont->font());
    }
}

void TFormControl::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    updateConnectionTimer();
}

// The connection check runs only while its line can be seen: no wake-ups in the tray.
void TFormControl::updateConnectionTimer()
{
    bool seen = isVisible() && !isMinimized() && !closing_ && PageControl->currentWidget() == UpdatePage;
    if (seen && !ConnectionTimer->isActive()) ConnectionTimer->start();
    if (!seen) ConnectionTimer->stop();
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
    ConnectionTimer->stop();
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
    if (PageControl->currentWidget() != UpdatePage || lookupInFlight_) return;
    std::string host = updateServerHost();
    lookupInFlight_ = true;
    // A lookup can take seconds without a network: it runs on a pool thread and its result is
    // applied on the user-interface thread, or dropped when the window is gone by then.
    QPointer<TFormControl> self(this);
    QThreadPool::globalInstance()->start([self, host] {
        std::optional<bool> resolved;
        try {
            resolved = net::resolveIPv4(host).has_value();
        } catch (...) {
            // A failed lookup (not a name that does not resolve) leaves the label as it was.
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, host, resolved] {
            if (!self) return;
            self->lookupInFlight_ = false;
            self->ensureUpdatePage();
            if (resolved)
                self->LabelConnectionInfo->setText(toQ("Připojení k " + host + (*resolved ? ": Aktivní" : ": Neaktivní")));
        }, Qt::QueuedConnection);
    });
}

void TFormControl::appendMemo(const std::string& line)
{
    ensureUpdatePage();
    ResultMemo->appendPlainText(toQ(line));
}

void TFormControl::UpdateButtonClick()
{
    if (updateRunning_) return;  // no second run while one is in progress
    ensureUpdatePage();
    updateRunning_ = true;         // also while the database update pumps messages
    UpdateButton->setEnabled(false);
    // Once the application update has started, the button stays off until the engine reports
    // the end of the run: a press before would do nothing.
    struct EndUnlessStarted {
        bool& running;
        QPushButton* button;
        bool started = false;
        ~EndUnlessStarted()
        {
            if (started) return;
            running = false;
            button->setEnabled(true);
        }
    } run{updateRunning_, UpdateButton};
    if (ask().message("Automatický update", "Opravdu chcete zahájit aktualizaci?", Icon::Question, Buttons::YesNo) !=
        Answer::Yes)
        return;
    ResultMemo->clear();
    ResultMemo->repaint();
    try {
        if (hooks_.runDatabaseUpdate)
            hooks_.runDatabaseUpdate([this](const std::string& l) { appendMemo(l); }, startupDatabaseFolder_);
    } catch (const std::exception& ex) {
        ask().showError(ex.what());
        return;
    }
    if (hooks_.startApplicationUpdate) {
        hooks_.startApplicationUpdate("http://" + updateServer() + kUpdateControlPath);
        run.started = true;  // the engine ends the run with NetUpdateThreadUpdateDone
    }
    setLastChecked(dt::formatShortDate(dt::today()));
}

void TFormControl::NetUpdateStatus(const std::string& text, int statusCode, int)
{
    if (auto line = filterStatus(text, statusCode)) appendMemo(*line);
}

void TFormControl::NetUpdateFileProgress(const std::string&, int64_t pos, int64_t size)
{
    // A progress bar counts in int: scale large files down.
    ensureUpdatePage();
    int shift = 0;
    while ((size >> shift) > INT32_MAX) ++shift;
    DownloadProgressBar->setMaximum(int(size >> shift));
    DownloadProgressBar->setValue(int(pos >> shift));
    DownloadProgressBar->show();
}

void TFormControl::NetUpdateThreadUpdateDone()
{
    updateRunning_ = false;
    if (!UpdateButton) return;
    UpdateButton->setEnabled(true);
    DownloadProgressBar->hide();
}

void TFormControl::NetUpdateAppRestart(bool& allow)
{
    allow = ask().message("Potvrzení", "Některé aplikace je nutno před aktualizací uzavřít. Pokračovat?", Icon::Question,
                          Buttons::YesNo) == Answer::Yes;
    // Ending the user's dictionary programs after a "No" would lose their work for nothing:
    // the run does not restart then.
    if (allow) terminateDictionaryPrograms();
}

void TFormControl::NetUpdateAppDoClose()
{
    updateRunning_ = false;
    if (UpdateButton) {
        UpdateButton->setEnabled(true);
        DownloadProgressBar->hide();
    }
    close();
}

void TFormControl::terminateDictionaryPrograms()
{
    for (auto& p : proc::list())
        if (isDictionaryProgram(p.exePath)) proc::terminate(p.pid);  // failures are ignored
}

void TFormControl::ctChangeFolderButtonClick()
{
    std::string folder = ask().chooseFolder("Vybrat složku slovníků", toStd(ctDatabaseFolder->text()));
    if (folder.empty()) return;
    ctDatabaseFolder->setText(toQ(fs::withTrailingSlash(folder)));
    ctDatabaseFolder->setCursorPosition(0);  // a long path shows its start
}

void TFormControl::OtevritUmOnClick()
{
    std::string folder = fs::withoutTrailingSlash(toStd(ctDatabaseFolder->text()));
    if (!fs::isDirectory(folder)) folder = commonDocuments();
    proc::startArgs({"xdg-open", folder}, {"", true, true});
}

void TFormControl::ctRunOnStartupClick()
{
    if (hooks_.setAutorun) hooks_.setAutorun(ctRunOnStartup->isChecked(), folders::programPath());
}

}  // namespace zeph::app
