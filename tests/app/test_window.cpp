// The main window on the offscreen platform, with a scripted prompter; its parts plugged in.
#include "app/app_identity.h"
#include "app/autorun_part.h"
#include "app/dbupdate_part.h"
#include "app/dictionary_part.h"
#include "app/formcontrol.h"
#include "app/netupdate_part.h"
#include "app/window_logic.h"
#include "catalogue/profiles.h"
#include "config/settings.h"
#include "dbupdate/dbupdate.h"
#include "dbupdate/package.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/regini.h"
#include "support/desktop_entry_reader.h"
#include "support/nginx_server.h"
#include "support/qt_test_main.h"
#include "support/scripted_prompter.h"
#include "support/server_process.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

using namespace zeph;
using namespace zeph::app;

namespace {

// Bundles a form with a scripted prompter and hook lambdas that only count or record their calls,
// so a test reads updates, restores and urls to see what the window asked for instead of running
// real updates or list reloads.
struct Window {
    // Declared before form, so it is built first and destroyed after form; the form keeps only the
    // pointer given by setPrompter, and this order keeps that pointer valid for the form's whole
    // life.
    test::ScriptedPrompter prompter;
    std::unique_ptr<TFormControl> form;
    // What the dictionaryCount hook reports. It defaults to 1, so a window starts as with a
    // non-empty list; startupDecision changes it after construction and before start(), which is
    // when it is read.
    int dictionaries = 1;
    // updates counts calls of the runDatabaseUpdate hook; restores counts calls of
    // restoreDictionaryList, whose bool argument is ignored.
    int updates = 0, restores = 0;
    // Every URL handed to the startApplicationUpdate hook, in call order;
    // dueReminderAndRunUpdateMakeOneRun expects exactly one.
    std::vector<std::string> urls;
    // args default to the bare program name with no switches; tray sets what the global
    // trayAvailable hook reports for this and every later window until something sets the hook
    // again.
    explicit Window(QStringList args = {"quelder8"}, bool tray = true)
    {
        // Set before the form is constructed, because the form is built below and consults the
        // hook; the lambda copies tray, so it stays valid after this constructor returns.
        trayAvailable = [tray] { return tray; };
        WindowHooks h;
        // The hooks capture this, so they read and bump the counters of this Window object.
        h.dictionaryCount = [this] { return dictionaries; };
        h.restoreDictionaryList = [this](bool) { ++restores; };
        // Counts the run and writes one line through the memo callback, as a finished database run
        // would; the second argument is ignored.
        h.runDatabaseUpdate = [this](const std::function<void(const std::string&)>& memo, const std::string&) {
            ++updates;
            memo("Databáze jsou aktuální.");
        };
        h.startApplicationUpdate = [this](const std::string& url) { urls.push_back(url); };
        // Built only after every hook in h is set, since the hooks are handed over at
        // construction.
        form = std::make_unique<TFormControl>(args, h);
        form->setPrompter(&prompter);
    }
    // A control of any page, as once the user has opened them all.
    template <typename T> T* find(const char* name)
    {
        // Both lazily built pages are made first, so findChild also reaches controls on the update
        // and settings pages; the result is null if no child has that name and type.
        form->ensureUpdatePage();
        form->ensureSettingsPage();
        return form->findChild<T*>(name);
    }
    QTabWidget* pages() { return form->findChild<QTabWidget*>("PageControl"); }
    QWidget* page(const char* name) { return form->findChild<QWidget*>(name); }
};

// Shorthand for comparing a label's text with a std::string.
std::string text(QLabel* l) { return l->text().toStdString(); }

// One dictionary profile in the store.
void addProfile(const std::string& path, const std::string& name, const std::string& lang)
{
    // The key path is the profiles key, a backslash and cat::ProfileKey(path), opened with its
    // third argument true; the three text values are what a stored profile holds here.
    auto key = reg::Key::open(reg::Root::CurrentUser, std::string(cat::kProfilesKey) + "\\" + cat::ProfileKey(path), true);
    key->setText("DataSource", path);
    key->setText("OriginalDatabaseName", name);
    key->setText("LangCombination", lang);
}

}  // namespace

// Qt Test runs these private slots as test functions; each name_data slot supplies the rows for
// the slot called name, which is run once per row.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // A fresh IsolatedHome before every test function and dropped after it, so settings and
    // profiles written by one test are kept apart from the next; layoutAndCaptions relies on this
    // for its default date.
    void init() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() { home_.reset(); }

    void layoutAndCaptions()
    {
        Window w;
        QCOMPARE(w.form->windowTitle(), QString::fromUtf8("Zephlon 8 - Ovládací panel"));
        // The form's size at the default font; leastSizeFollowsTheFont checks that it comes back
        // after a larger font is removed.
        QCOMPARE(w.form->size(), QSize(592, 389));
        QVERIFY(!(w.form->windowFlags() & Qt::WindowMaximizeButtonHint));  // a fixed size: nothing to maximise
        auto* pages = w.pages();
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->tabText(0), QString::fromUtf8("Slovníky"));
        QCOMPARE(pages->tabText(1), QString::fromUtf8("Aktualizace"));
        QCOMPARE(pages->tabText(2), QString::fromUtf8("Nastavení"));
        QCOMPARE(w.find<QPushButton>("Button7")->toolTip(), QString::fromUtf8("Uložit nastavení a ukončit aplikaci"));
        // The Windows mechanisms by their Linux names: the login session and the file manager.
        QCOMPARE(w.find<QCheckBox>("ctRunOnStartup")->text(), QString::fromUtf8("Spouštět automaticky po přihlášení"));
        QCOMPARE(w.find<QLabel>("Label10")->text(),
                 QString::fromUtf8("Otevřít umístění slovníkových databází ve správci souborů:"));
        QCOMPARE(w.find<QPushButton>("Button8")->toolTip(),
                 QString::fromUtf8("Otevřít umístění slovníkových databází ve správci souborů"));
        // Every widget's tooltip is checked, and the failure message names the widget, so a new
        // control with an unsuitable tooltip is reported by name.
        for (QWidget* child : w.form->findChildren<QWidget*>())
            QVERIFY2(!child->toolTip().contains("Windows") && !child->toolTip().contains(QString::fromUtf8("průzkumník")),
                     qPrintable(child->objectName()));
        auto lines = w.find<QPlainTextEdit>("ResultMemo")->toPlainText().split('\n');
        // The memo starts with a fixed note of nine lines; the last one ends with the text
        // compared below.
        QCOMPARE(lines.size(), 9);
        QVERIFY(lines[8].endsWith(QString::fromUtf8(", sekce download a nainstalovat dodatečně.")));
        // The download bar stays hidden until a file download reports progress.
        QVERIFY(w.find<QProgressBar>("DownloadProgressBar")->isHidden());
        QCOMPARE(w.find<QSpinBox>("ctCheckPeriodNumber")->minimum(), 7);
        QCOMPARE(w.find<QSpinBox>("ctCheckPeriodNumber")->maximum(), 360);
        // With no saved settings the last-checked label shows the date from the default settings.
        QCOMPARE(text(w.find<QLabel>("ctLastChecked")), std::string("1.12.2013"));
        // Screenshots are taken only when this environment variable names a folder: one PNG per
        // page index, 0 to 2.
        if (const char* out = std::getenv("ZEPH_SCREENSHOT_DIR")) {
            for (int i = 0; i < 3; ++i) {
                pages->setCurrentIndex(i);
                w.form->grab().save(QString("%1/page%2.png").arg(out).arg(i));
            }
        }
    }

    // The program's own icon for the window, tray and About box, and the desktop entry that
    // matches the window to its launcher. The window system is offered the sizes up to 64 (it
    // copies each into the window); a larger one asked for by size is still drawn sharp.
    void appIdentity()
    {
        // Must run first: it installs the application-wide icon and desktop file name that the
        // checks below read.
        app::setAppIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), QString("cz.zephlon8.quelder8"));
        const auto sizes = QApplication::windowIcon().availableSizes();
        // The icon offers exactly these six sizes, from 16 to 64.
        QCOMPARE(sizes, (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
        // 16 and 48 are offered sizes; 256 is not among them, yet asking for it yields an image
        // equal to the 256 resource, pixel for pixel.
        for (int size : {16, 48, 256}) {
            const QImage image = QApplication::windowIcon().pixmap(size).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            QCOMPARE(image, QImage(QString(":/icons/%1/%2.png").arg(zeph::kAppId).arg(size)).convertToFormat(image.format()));
        }
        // 40 is not offered, so the pixmap is made from the 48 image and scaled down to exactly 40
        // by 40.
        QCOMPARE(QApplication::windowIcon().pixmap(40).size(), QSize(40, 40));  // from the 48, never larger
        // The disabled mode still gives the size asked for.
        QCOMPARE(QApplication::windowIcon().pixmap(QSize(32, 32), QIcon::Disabled).size(), QSize(32, 32));
    }

    // A larger "Popisky" font (the window's own) grows the window until nothing is cut; the
    // default font keeps the form's size.
    void leastSizeFollowsTheFont()
    {
        Window w;
        w.form->show();
        // Shown and exposed first, so layouts run against real window geometry.
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        // Opening the settings page also builds its controls.
        w.pages()->setCurrentWidget(w.page("SettingsPage"));
        // A zero wait lets queued layout events run before the size is read.
        QTest::qWait(0);
        QCOMPARE(w.form->size(), QSize(592, 389));
        QFont big = w.form->font();
        big.setPointSize(14);
        // At 14 points the controls need more room than the fixed 592 by 389.
        w.form->setFont(big);
        QTest::qWait(0);
        QApplication::processEvents();
        QVERIFY(w.form->width() > 592);
        // The minimum size equals the grown size, so the user cannot shrink the window below what
        // the enlarged controls need.
        QCOMPARE(w.form->minimumSize(), w.form->size());
        // Each visible control must be at least as large as its minimumSizeHint; line edits and
        // Label10 are left out because their hint is not a lower bound for what they show.
        for (QWidget* c : w.page("SettingsPage")->findChildren<QWidget*>()) {
            if (!c->isVisible() || c->inherits("QLineEdit") || c->objectName() == "Label10") continue;  // elides or wraps
            const QSize least = c->minimumSizeHint();
            QVERIFY2(c->width() >= least.width() && c->height() >= least.height(),
                     qPrintable(QString("%1 %2: %3x%4 < %5x%6").arg(c->metaObject()->className(), c->objectName())
                                    .arg(c->width()).arg(c->height()).arg(least.width()).arg(least.height())));
        }
        if (const char* out = std::getenv("ZEPH_SCREENSHOT_DIR")) w.form->grab().save(QString("%1/settings-14pt.png").arg(out));
        // Going down to 8 points, the window is expected back at 592 by 389, so the grown size is
        // not kept as a floor.
        big.setPointSize(8);
        w.form->setFont(big);
        QTest::qWait(0);
        QApplication::processEvents();
        QCOMPARE(w.form->size(), QSize(592, 389));
    }

    // The two screens are the left one at x 0 to 1000 with its usable top at y 30, and the right
    // one at x 1000 to 1920, y 0 to 1080, which is primary.
    void placement_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("placed");
        // Two screens side by side, the right one primary; a panel takes the top 30 of the left.
        QTest::newRow("wholly on a screen: kept") << QRect(100, 100, 592, 389) << QRect(100, 100, 592, 389);
        // The top left at -3,-30 is above and left of the usable area of the left screen, so it is
        // moved to that area's corner, 0,30.
        QTest::newRow("title bar above the screen (Wayland's -3,-30)") << QRect(-3, -30, 592, 389) << QRect(0, 30, 592, 389);
        // y 10 lies inside the panel's 30 rows, so only y moves, to 30.
        QTest::newRow("under the panel") << QRect(50, 10, 592, 389) << QRect(50, 30, 592, 389);
        // The right edge 1900 + 592 = 2492 passes 1920, so x becomes 1920 - 592 = 1328 and y stays
        // 500.
        QTest::newRow("off the right edge of the right screen") << QRect(1900, 500, 592, 389) << QRect(1328, 500, 592, 389);
        // x 900 to 1492 puts 100 columns on the left screen and 492 on the right, so the window
        // goes to the right screen, at its left edge 1000.
        QTest::newRow("mostly on the right screen") << QRect(900, 100, 592, 389) << QRect(1000, 100, 592, 389);
        // Centred on the primary: x = 1000 + (920 - 592) / 2 = 1164, y = (1080 - 389) / 2 = 345.5,
        // which comes out as 345.
        QTest::newRow("on no screen: centred on the primary") << QRect(5000, 5000, 592, 389) << QRect(1164, 345, 592, 389);
        // A window 1200 tall fits on neither screen, so its top left goes to the usable corner of
        // the left screen, 0,30.
        QTest::newRow("larger than the screen: its top left shows") << QRect(-50, -50, 1200, 1200) << QRect(0, 30, 1200, 1200);
    }

    void placement()
    {
        QFETCH(QRect, window);
        QFETCH(QRect, placed);
        // Each ScreenRect is x, y, width, height; the last argument of placeOnScreen, 1, picks the
        // right screen as primary.
        const std::vector<ScreenRect> screens = {{0, 30, 1000, 750}, {1000, 0, 920, 1080}};
        const ScreenRect got = placeOnScreen({window.x(), window.y(), window.width(), window.height()}, screens, 1);
        QCOMPARE(QRect(got.x, got.y, got.width, got.height), placed);
    }

    // A position saved where it could not be told comes back onto the screen.
    void restoredPositionIsOnTheScreen()
    {
        // The off-screen position is stored before the window is built, so the constructor
        // restores it.
        RegIniFile(kProductKey).writeInteger(kControlSection, "FormLeft", -3);
        RegIniFile(kProductKey).writeInteger(kControlSection, "FormTop", -30);
        Window w;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(QRect(w.form->pos(), w.form->size())),
                 qPrintable(QString("%1,%2").arg(w.form->pos().x()).arg(w.form->pos().y())));
        // The -3,-30 position ends at the available area's top left, as in the placement row for
        // the same position.
        QCOMPARE(w.form->pos(), screen.topLeft());
    }

    // dicts, reminder and daysAgo shape the stored state, runUpdate adds the switch, minimize and
    // tray decide hiding; timer and shown are what start() must leave.
    void startupDecision_data()
    {
        QTest::addColumn<int>("dicts");
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("runUpdate");
        QTest::addColumn<bool>("minimize");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("timer");
        QTest::addColumn<bool>("shown");
        // An empty list starts the init timer and shows the window even though minimise to tray is
        // on.
        QTest::newRow("empty list") << 0 << false << 0 << false << true << true << true << true;
        // CheckPeriod is 30, so a last check 30 days ago is due: the timer starts and the window
        // is shown in spite of minimise.
        QTest::newRow("reminder due at exactly 30 days") << 2 << true << 30 << false << true << true << true << true;
        // At 29 days nothing is due, minimise is off, and the timer stays off.
        QTest::newRow("reminder not yet due") << 2 << true << 29 << false << false << true << false << true;
        // A last check 31 days in the future still starts the timer.
        QTest::newRow("last check in the future") << 2 << true << -31 << false << false << true << true << true;
        QTest::newRow("runupdate with tray minimise") << 2 << false << 0 << true << true << true << true << true;
        // Minimise with a tray and nothing due: the window starts hidden and no timer runs.
        QTest::newRow("minimise to tray") << 2 << false << 0 << false << true << true << false << false;
        // Without a tray icon the window shows even with minimise on.
        QTest::newRow("no tray: never hidden") << 2 << false << 0 << false << true << false << false << true;
    }

    void startupDecision()
    {
        QFETCH(int, dicts); QFETCH(bool, reminder); QFETCH(int, daysAgo); QFETCH(bool, runUpdate);
        QFETCH(bool, minimize); QFETCH(bool, tray); QFETCH(bool, timer); QFETCH(bool, shown);
        // Settings are written before the Window is built, because the form reads them then.
        ControlSettings s = RestoreSettings();
        s.CheckForUpdates = reminder;
        s.MinimizeToTray = minimize;
        s.CheckPeriod = 30;
        auto last = QDate::currentDate().addDays(-daysAgo);
        // Written as day.month.year without zero padding, the same shape as the default 1.12.2013.
        s.LastChecked = QString("%1.%2.%3").arg(last.day()).arg(last.month()).arg(last.year()).toStdString();
        SaveSettings(s);
        QStringList args{"quelder8"};
        if (runUpdate) args << "/runupdate";
        Window w(args, tray);
        // Set after construction and before start(), which is when the count decides the
        // empty-list case.
        w.dictionaries = dicts;
        w.form->start();
        QCOMPARE(w.form->findChild<QTimer*>("InitTimer")->isActive(), timer);
        QCOMPARE(w.form->isVisible(), shown);
        // Stopped so the timer does not fire once the test function has returned.
        w.form->findChild<QTimer*>("InitTimer")->stop();
    }

    void dueReminderAndRunUpdateMakeOneRun()
    {
        ControlSettings s = RestoreSettings();
        s.CheckForUpdates = true;
        // A last check in 2000 makes the reminder due, and /runupdate asks for a run too; both
        // reasons meet in one run.
        s.LastChecked = "1.1.2000";
        SaveSettings(s);
        Window w({"quelder8", "/runupdate"});
        w.form->start();
        // The timer's slot is called directly instead of waiting for the timer.
        w.form->InitTimerTimer();
        QCOMPARE(w.updates, 1);
        // The application update was asked for once, with a URL that includes the update.inf path.
        QCOMPARE(w.urls.size(), size_t(1));
        QVERIFY(w.urls[0].find("/updates/zeph/update.inf") != std::string::npos);
        // Only the confirmation was asked, no reminder question.
        QCOMPARE(w.prompter.texts(), std::vector<std::string>{"Opravdu chcete zahájit aktualizaci?"});
        QCOMPARE(w.pages()->currentWidget(), w.page("UpdatePage"));
        // The last-checked label now shows today's date in the short date format.
        QCOMPARE(text(w.find<QLabel>("ctLastChecked")), dt::formatShortDate(dt::today()));
        // The button stays off while the application update runs, and a press then starts
        // nothing, until the engine reports the end of the run.
        auto* button = w.find<QPushButton>("UpdateButton");
        QVERIFY(!button->isEnabled());
        w.form->UpdateButtonClick();
        QCOMPARE(w.updates, 1);
        // Reporting the end of the engine's thread enables the button again.
        w.form->NetUpdateThreadUpdateDone();
        QVERIFY(button->isEnabled());
        w.form->UpdateButtonClick();
        QCOMPARE(w.updates, 2);
        // A second accepted press runs the database update again and disables the button once
        // more.
        QVERIFY(!button->isEnabled());
        w.form->NetUpdateAppDoClose();  // the hand-off ends the run too
        QVERIFY(button->isEnabled());
    }

    void answeringNoRunsNothing()
    {
        Window w;
        // The one scripted answer declines the confirmation question.
        w.prompter.answers = {Answer::No};
        w.find<QPlainTextEdit>("ResultMemo")->setPlainText("keep");
        w.form->UpdateButtonClick();
        QCOMPARE(w.updates, 0);
        // The memo keeps its text, so it is only cleared once the run is confirmed.
        QCOMPARE(w.find<QPlainTextEdit>("ResultMemo")->toPlainText(), QString("keep"));
        QVERIFY(w.find<QPushButton>("UpdateButton")->isEnabled());
        // The declined run does not block the next one.
        w.prompter.answers = {Answer::Yes};
        w.form->UpdateButtonClick();
        QCOMPARE(w.updates, 1);
    }

    void statusFilter_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("compiler") << "Compiler : gcc" << 0 << "";
        QTest::newRow("closed") << "Closed Internet connection" << 0 << "";
        QTest::newRow("version found") << "Version based update found" << 0 << "";
        QTest::newRow("vista") << "OS version : Linux (Vista) x (Vista)" << 0 << "OS version : Linux  x ";
        QTest::newRow("start") << "Start update : Threaded update" << 0 << "Kontrola aktualizace aplikace:";
        QTest::newRow("done") << "Threaded update execution done" << 0 << "Konec aktualizace aplikace.";
        QTest::newRow("code 4") << "anything else" << 4 << QString::fromUtf8("Žádná nová aktualizace není momentálně k dispozici.");
        QTest::newRow("code 4 hidden text") << "IE version : 6" << 4 << "";
        QTest::newRow("plain") << "Downloading file" << 1 << "Downloading file";
    }

    void statusFilter()
    {
        QFETCH(QString, status); QFETCH(int, code); QFETCH(QString, shown);
        auto line = filterStatus(status.toStdString(), code);
        QCOMPARE(line.has_value(), !shown.isEmpty());
        if (line) QCOMPARE(QString::fromStdString(*line), shown);
    }

    void progressAndDone()
    {
        Window w;
        // 5 and 10 thousand million bytes exceed the int range of a progress bar, so the check
        // compares value times two with the maximum: whatever scaling the form uses, the bar must
        // read half.
        w.form->NetUpdateFileProgress("a", 5000000000LL, 10000000000LL);
        QVERIFY(!w.find<QProgressBar>("DownloadProgressBar")->isHidden());
        QCOMPARE(w.find<QProgressBar>("DownloadProgressBar")->value() * 2, w.find<QProgressBar>("DownloadProgressBar")->maximum());
        w.form->NetUpdateThreadUpdateDone();
        // The end of the engine's thread hides the bar again.
        QVERIFY(w.find<QProgressBar>("DownloadProgressBar")->isHidden());
    }

    void minimiseHidesOnlyWithTray_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray icon: hidden, toggled from the tray") << true;
        QTest::newRow("no tray icon: minimised as usual") << false;
    }

    void minimiseHidesOnlyWithTray()
    {
        QFETCH(bool, tray);
        Window w({"quelder8"}, tray);
        w.form->show();
        // Minimising a shown window; the 50 ms wait lets the state change reach the form.
        w.form->showMinimized();
        QTest::qWait(50);
        // With a tray the window hides; without one it stays visible, minimised.
        QCOMPARE(w.form->isVisible(), !tray);
        if (tray) {
            // Each tray toggle flips visibility: shown, then hidden again.
            w.form->toggleFromTray();
            QVERIFY(w.form->isVisible());
            w.form->toggleFromTray();
            QVERIFY(!w.form->isVisible());
        }
    }

    // What each kind of tray host sends for the user's clicks, and whether the window (shown at
    // first) ends up hidden. A StatusNotifier host never sends a double click.
    void trayActivationByHost_data()
    {
        QTest::addColumn<bool>("clicksOnly");
        QTest::addColumn<QString>("events");  // T click, D double click, M middle click, C context
        QTest::addColumn<bool>("hidden");
        QTest::newRow("XEmbed: double click") << false << "TD" << true;
        QTest::newRow("XEmbed: a single click does nothing") << false << "T" << false;
        QTest::newRow("XEmbed: context menu does nothing") << false << "C" << false;
        QTest::newRow("StatusNotifier: a click") << true << "T" << true;
        QTest::newRow("StatusNotifier: two clicks of a double click toggle once") << true << "TT" << true;
        QTest::newRow("StatusNotifier: middle click does nothing") << true << "M" << false;
        QTest::newRow("StatusNotifier: context menu does nothing") << true << "C" << false;
    }

    void trayActivationByHost()
    {
        QFETCH(bool, clicksOnly);
        QFETCH(QString, events);
        QFETCH(bool, hidden);
        // Set before the Window is built and reset right after it; the later activations still
        // follow the chosen host kind, so the form takes this from the hook at construction, and
        // the reset leaves the default for later tests.
        trayHostSendsOnlyClicks = [clicksOnly] { return clicksOnly; };
        Window w;
        trayHostSendsOnlyClicks = [] { return false; };
        w.form->show();
        // The Window is built with tray on by default, so the form has a tray icon to emit from.
        QVERIFY(w.form->findChild<QSystemTrayIcon*>());
        // Turns the letters of a row into activated signals, one per letter, in order.
        auto send = [&](const QString& seq) {
            for (QChar c : seq) {
                auto reason = c == 'T' ? QSystemTrayIcon::Trigger
                              : c == 'D' ? QSystemTrayIcon::DoubleClick
                              : c == 'M' ? QSystemTrayIcon::MiddleClick
                                         : QSystemTrayIcon::Context;
                // Emitting the icon's activated signal stands in for the tray host.
                emit w.form->findChild<QSystemTrayIcon*>()->activated(reason);
            }
        };
        send(events);
        QCOMPARE(w.form->isHidden(), hidden);
        if (!hidden) return;
        // A later activation of the same kind brings the window back.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        send(events);
        QVERIFY(w.form->isVisible());
    }

    // "Změnit" chooses a folder (kept with a trailing separator, a cancel keeps the old one); the
    // field shows the start of a long path, where the folder's own name is.
    void databaseFolderChooser()
    {
        // Long enough to pass the field's width, and ending with the separator that stored folders
        // keep.
        const std::string deep = "/home/uzivatel/Dokumenty/Slovníky Zephlon/velmi dlouhá cesta/k databázím/"
                                 "ještě delší/podsložka s databázemi/";
        ControlSettings s = RestoreSettings();
        s.DatabaseFolder = deep;
        SaveSettings(s);
        Window w;
        w.form->show();
        auto* field = w.find<QLineEdit>("ctDatabaseFolder");
        QCOMPARE(field->text().toStdString(), deep);
        // The cursor at 0 keeps the start of the path in view.
        QCOMPARE(field->cursorPosition(), 0);

        // The first chooser call answers a folder without a trailing separator; the second answers
        // an empty string, a cancel.
        w.prompter.folders = {"/data/Slovníky", ""};
        auto* change = w.find<QPushButton>("ctChangeFolderButton");
        change->click();
        // The chooser was called as a folder prompt, starting at the path the field holds.
        QCOMPARE(w.prompter.prompts.back().kind, std::string("folder"));
        QCOMPARE(w.prompter.prompts.back().text, deep);  // starts where the field points
        // The chosen folder gains the trailing separator.
        QCOMPARE(w.form->databaseFolderText(), std::string("/data/Slovníky/"));
        QCOMPARE(field->cursorPosition(), 0);
        change->click();  // cancelled
        QCOMPARE(w.form->databaseFolderText(), std::string("/data/Slovníky/"));
    }

    void settingsSavedOnClose_data()
    {
        QTest::addColumn<QString>("path");
        // Each row ends the window by a different path; all must save the same settings.
        QTest::newRow("window close") << "close";
        QTest::newRow("Zavřít button") << "button";
        QTest::newRow("update engine, hidden in the tray") << "engine";
    }

    void settingsSavedOnClose()
    {
        QFETCH(QString, path);
        {
            Window w;
            // Changed through the controls; find builds the pages first.
            w.find<QCheckBox>("ctMinimize")->setChecked(true);
            w.find<QSpinBox>("ctCheckPeriodNumber")->setValue(45);
            w.form->show();
            if (path == "close") w.form->close();
            if (path == "button") w.find<QPushButton>("Button7")->click();
            if (path == "engine") {
                // With a tray the window hides on minimise, then the engine closes it while it is
                // hidden.
                w.form->showMinimized();
                QTest::qWait(50);
                QVERIFY(!w.form->isVisible());
                w.form->NetUpdateAppDoClose();
            }
        }
        // The stored key is read directly, so the check sees the raw text values the window wrote.
        auto key = reg::Key::open(reg::Root::CurrentUser, "Software\\Varnholt\\Zephlon8\\Control");
        QVERIFY(key.has_value());
        // FirstStart is stored as 0 after a close, and MinimizeToTray as 1 for the checked box.
        QCOMPARE(key->getText("FirstStart").value_or(""), std::string("0"));
        QCOMPARE(key->getText("MinimizeToTray").value_or(""), std::string("1"));
        QCOMPARE(key->getText("ctCheckPeriodNumber").value_or(""), std::string("45"));
        // The program folder is written as well, with some non-empty value.
        QVERIFY(!key->getText("ProgramFolder").value_or("").empty());
    }

    // The pages behind the first tab get their controls only when opened; until then the
    // restored settings are what the window decides by and saves, unchanged.
    void pagesBuiltWhenFirstOpenedKeepTheSettings()
    {
        ControlSettings stored = RestoreSettings();
        stored.MinimizeToTray = true;
        stored.CheckForUpdates = true;
        // 500 is above the spin box's maximum of 360.
        stored.CheckPeriod = 500;  // beyond what the spin box allows
        stored.LastChecked = "3.2.2026";
        stored.DatabaseFolder = "/data/Slovníky/";
        SaveSettings(stored);
        {
            Window w;
            // The update and settings pages have no controls yet.
            QVERIFY(!w.page("UpdatePage")->findChild<QPlainTextEdit*>());
            QVERIFY(!w.page("SettingsPage")->findChild<QCheckBox*>());
            // Before its page exists, the folder text is answered from the restored settings.
            QCOMPARE(w.form->databaseFolderText(), stored.DatabaseFolder);
            w.form->show();
            w.form->close();
        }
        ControlSettings saved = RestoreSettings();
        QCOMPARE(saved.MinimizeToTray, true);
        QCOMPARE(saved.CheckForUpdates, true);
        // Saved as 360 though the settings page was never built, so the period is kept to the spin
        // box's range when saved.
        QCOMPARE(saved.CheckPeriod, 360);
        QCOMPARE(saved.LastChecked, stored.LastChecked);
        QCOMPARE(saved.DatabaseFolder, stored.DatabaseFolder);

        // A second window opens the settings page and must fill the new controls from what the
        // first one saved.
        Window w;
        w.form->show();
        w.pages()->setCurrentWidget(w.page("SettingsPage"));
        QVERIFY(w.form->findChild<QCheckBox*>("ctMinimize")->isChecked());
        QVERIFY(w.form->findChild<QCheckBox*>("ctCheckForUpdates")->isChecked());
        QCOMPARE(w.form->findChild<QSpinBox*>("ctCheckPeriodNumber")->value(), 360);
        QCOMPARE(w.form->findChild<QLabel*>("ctLastChecked")->text(), QString("3.2.2026"));
        QCOMPARE(w.form->findChild<QLineEdit*>("ctDatabaseFolder")->text(), QString::fromUtf8("/data/Slovníky/"));
        // Shown with the page, not one pass later after an empty page.
        QVERIFY(w.form->findChild<QCheckBox*>("ctMinimize")->isVisible());
        w.pages()->setCurrentWidget(w.page("UpdatePage"));
        QVERIFY(w.form->findChild<QPushButton*>("UpdateButton")->isVisible());
        // The download bar is built hidden with the update page.
        QVERIFY(!w.find<QProgressBar>("DownloadProgressBar")->isVisible());
        // Switching to the update page hides the settings page.
        QVERIFY(w.page("SettingsPage")->isHidden());
        // The update memo shows its default note.
        QVERIFY(w.find<QPlainTextEdit>("ResultMemo")->toPlainText().startsWith(QString::fromUtf8("Máte-li")));
    }

    void connectionIndicatorOnlyOnTheUpdatePage()
    {
        // The update server is set for this function's scope only; the label is expected to name
        // its host, 127.0.0.1.
        test::ScopedEnv server("ZEPH_UPDATE_SERVER", "127.0.0.1:8080");
        Window w;
        w.form->show();
        const QString before = w.find<QLabel>("LabelConnectionInfo")->text();
        w.pages()->setCurrentWidget(w.page("SettingsPage"));
        // The timer's slot is called directly while the settings page is showing; the 200 ms wait
        // gives any check time to finish, and the label must stay as it was.
        w.form->ConnectionTimerTimer();
        QTest::qWait(200);
        QCOMPARE(w.find<QLabel>("LabelConnectionInfo")->text(), before);
        w.pages()->setCurrentWidget(w.page("UpdatePage"));
        w.form->ConnectionTimerTimer();
        // On the update page the same call runs the check; the label is polled for up to 5
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(w.find<QLabel>("LabelConnectionInfo")->text(), QString::fromUtf8("Připojení k 127.0.0.1: Aktivní"), 5000);
    }

    // The check wakes the program only while its line can be seen: not in the tray, not on
    // another page.
    void connectionTimerOnlyWhileSeen()
    {
        Window w;
        QTimer* timer = w.form->findChild<QTimer*>("ConnectionTimer");
        // Not running before the window is shown.
        QVERIFY(!timer->isActive());
        w.form->show();
        QVERIFY(!timer->isActive());  // the window opens on "Slovníky"
        w.pages()->setCurrentWidget(w.page("UpdatePage"));
        // Only the update page starts the connection timer, and leaving it stops the timer.
        QVERIFY(timer->isActive());
        w.pages()->setCurrentWidget(w.page("SettingsPage"));
        QVERIFY(!timer->isActive());
        w.pages()->setCurrentWidget(w.page("UpdatePage"));
        w.form->hide();  // into the tray
        QVERIFY(!timer->isActive());
    }

    void reloadRebuildsOnEveryShow()
    {
        // With /reload, restoreDictionaryList runs on each show, twice for two shows; a window
        // without the switch never calls it.
        Window w({"quelder8", "/reload"});
        w.form->show();
        w.form->hide();
        w.form->show();
        QCOMPARE(w.restores, 2);
        Window plain;
        plain.form->show();
        QCOMPARE(plain.restores, 0);
    }

    void restartEndsDictionaryProgramsOnlyWhenAllowed()
    {
        test::TempDir dir;
        // A copy of sleep under the dictionary program's name, so isDictionaryProgram matches the
        // running process.
        const std::string exe = dir / "zeph8";
        QVERIFY(QFile::copy("/bin/sleep", QString::fromStdString(exe)));
        // Owner read and execute, so the copy can be started.
        QFile(QString::fromStdString(exe)).setPermissions(QFile::ExeOwner | QFile::ReadOwner);
        QProcess dictionary;
        // It sleeps 30 seconds, far longer than the test takes, so only the window can end it
        // early.
        dictionary.start(QString::fromStdString(exe), {"30"});
        QVERIFY(dictionary.waitForStarted(5000));
        Window w;
        bool allow = true;
        w.prompter.answers = {Answer::No};
        // Declining the question sets allow to false, and the process is still running 300 ms
        // later.
        w.form->NetUpdateAppRestart(allow);
        QVERIFY(!allow);
        QVERIFY(!dictionary.waitForFinished(300));
        w.prompter.answers = {Answer::Yes};
        // Accepting sets allow to true and ends the process within 5 seconds.
        w.form->NetUpdateAppRestart(allow);
        QVERIFY(allow);
        QVERIFY(dictionary.waitForFinished(5000));
    }

    void dictionaryProgramsByName_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<bool>("matches");
        QTest::newRow("program") << "/opt/zephlon/zeph8" << true;
        QTest::newRow("Windows name, any case") << "/opt/zephlon/ZEPH8.exe" << true;
        // The file name must match as a whole: a longer name is no match, while an .exe suffix and
        // upper case are accepted.
        QTest::newRow("longer name") << "/opt/zephlon/zeph8x" << false;
        QTest::newRow("the control panel") << "/usr/bin/quelder8" << false;
    }

    void dictionaryProgramsByName()
    {
        QFETCH(QString, exe);
        QFETCH(bool, matches);
        QCOMPARE(isDictionaryProgram(exe.toStdString()), matches);
    }

    // The dictionary list and the start-up entry as main() plugs them in: the list's size
    // decides the start, the page and the tray menu show the profiles, and the option sets the
    // entry with the bare program name first and with the program's path once clicked.
    void partsPlugIntoTheWindow_data()
    {
        QTest::addColumn<bool>("withProfile");
        QTest::newRow("one dictionary") << true;
        QTest::newRow("empty list") << false;
    }

    void partsPlugIntoTheWindow()
    {
        QFETCH(bool, withProfile);
        // The profile is stored before the parts are built, since the list is filled from the
        // store.
        if (withProfile) addProfile("/d/a.di8", "Anglicko-český", "0");
        ControlSettings s = RestoreSettings();
        // RunOnStartup on, so the autorun part writes the start-up entry.
        s.RunOnStartup = true;
        SaveSettings(s);

        // Set directly because this test builds a plain form without the Window helper.
        trayAvailable = [] { return true; };
        test::ScriptedPrompter prompter;
        TFormControl form({"quelder8"});
        form.setPrompter(&prompter);
        // Both parts are built after the form and before start(), as main() plugs them in.
        DictionaryPart dictionaries(form);
        AutorunPart autorun(form);
        form.start();

        // The init timer runs only with an empty list, as in the empty-list row of
        // startupDecision.
        QCOMPARE(form.findChild<QTimer*>("InitTimer")->isActive(), !withProfile);
        form.findChild<QTimer*>("InitTimer")->stop();
        auto* view = form.dictPage()->findChild<QListWidget*>("DictListView");
        QVERIFY(view);
        QCOMPARE(view->count(), withProfile ? 1 : 0);
        // The tray menu holds one action per profile.
        QCOMPARE(form.trayMenu()->actions().size(), withProfile ? 1 : 0);
        // No empty pop-up from the tray: it offers the menu only while the menu has items.
        QVERIFY(form.findChild<QSystemTrayIcon*>());
        QCOMPARE(form.findChild<QSystemTrayIcon*>()->contextMenu(), withProfile ? form.trayMenu() : nullptr);
        // The icon's context menu follows the menu's content: cleared means no menu, one item
        // added means the menu again.
        form.trayMenu()->clear();
        QCOMPARE(form.findChild<QSystemTrayIcon*>()->contextMenu(), nullptr);
        form.trayMenu()->addAction("Anglicko-český");
        QCOMPARE(form.findChild<QSystemTrayIcon*>()->contextMenu(), form.trayMenu());

        // The start-up entry names the running program by its full path, so that it works also
        // where the program is not on PATH.
        const std::string autostart = folders::configHome() + "autostart/";
        // The entry is named after the running program's file name plus .desktop, not after the
        // bare name quelder8.
        const std::string entry = autostart + fs::fileName(folders::programPath()) + ".desktop";
        const std::string exec = "Exec=\"" + folders::programPath() + "\"\n";
        QVERIFY2(test::readFile(entry).find(exec) != std::string::npos, entry.c_str());
        // No second entry under the bare program name.
        QVERIFY(!fs::exists(autostart + "quelder8.desktop"));
        form.findChild<QTabWidget*>("PageControl")->setCurrentWidget(form.findChild<QWidget*>("SettingsPage"));
        auto* option = form.findChild<QCheckBox*>("ctRunOnStartup");
        option->click();  // off
        // Unchecking the option removes the entry file.
        QVERIFY(!fs::exists(entry));
        option->click();  // on again
        QVERIFY2(test::readFile(entry).find(exec) != std::string::npos, entry.c_str());
        QVERIFY(!fs::exists(autostart + "quelder8.desktop"));
        // The desktop lists it by the program's name and icon, and accepts it.
        const std::string text = test::readFile(entry);
        // The entry's Name, a non-empty Comment and the Icon are checked; desktopEntryProblems
        // returns an empty string when it finds none.
        QCOMPARE(test::keyValue(text, "Name"), std::optional<std::string>("Zephlon 8 - ovládací panel"));
        QVERIFY(test::keyValue(text, "Comment").value_or("").size() > 0);
        QCOMPARE(test::keyValue(text, "Icon"), std::optional<std::string>("cz.zephlon8.quelder8"));
        QCOMPARE(test::desktopEntryProblems(entry), std::string());
    }

    // Without a tray icon there is no tray menu to keep (none is made): the list fills all the same.
    void withoutATrayTheListFillsAndNoTrayMenuIsMade()
    {
        addProfile("/d/a.di8", "Anglicko-český", "0");
        // No tray for this form, which is built without the Window helper.
        trayAvailable = [] { return false; };
        test::ScriptedPrompter prompter;
        TFormControl form({"quelder8"});
        form.setPrompter(&prompter);
        DictionaryPart dictionaries(form);
        form.start();
        // No tray menu, icon or popup menu object is made at all.
        QCOMPARE(form.trayMenu(), nullptr);
        QVERIFY(!form.findChild<QSystemTrayIcon*>());
        QVERIFY(!form.findChild<QMenu*>("TrayPopupMenu"));
        // The one stored profile still reaches the list view.
        QCOMPARE(form.dictPage()->findChild<QListWidget*>("DictListView")->count(), 1);
    }

    // The update button with the real database update, didi and the update engine, against one
    // local server that holds both the database catalogue and the engine's control file: a
    // healthy one, one that misbehaves as real servers and networks do, and nginx. A press either
    // installs the new database or leaves the old one untouched with a Czech memo line; either
    // way the application update runs after it, and the next press against a healthy server
    // installs the database.
    void updateButtonRunsTheDatabaseUpdateThenTheApplicationUpdate_data()
    {
        // The package's path on the server, used in the misbehaviour options below.
        const QString package = "/updates/zeph/db/ANGLBAS.dzp";
        // The memo line expected when the package could not be fetched on the first press.
        const QString notFetched = QString::fromUtf8("Balíček ANGLBAS se nepodařilo stáhnout; stáhne se při příští aktualizaci.");
        QTest::addColumn<bool>("nginx");
        QTest::addColumn<QStringList>("options");  // the python server's misbehaviour; for nginx a path prefix
        QTest::addColumn<QString>("before");       // "partial" or "damaged" download of an earlier run
        QTest::addColumn<int>("catalogueSize");    // -1: the package's own
        QTest::addColumn<QString>("memoLine");     // "": installed by the first press
        // The healthy row writes a catalogue size of 0 and expects the database installed by the
        // first press.
        QTest::newRow("healthy") << false << QStringList() << "" << 0 << "";
        // The options are arguments for the python server; @half is replaced below by half the
        // package length.
        QTest::newRow("web page for the package") << false << QStringList{"--page", package} << "" << -1 << notFetched;
        QTest::newRow("connection reset") << false << QStringList{"--reset", package + "=@half"} << "" << -1 << notFetched;
        QTest::newRow("stall") << false << QStringList{"--stall", package + "=@half"} << "" << -1 << notFetched;
        // A partial download from an earlier run, served by a server that ignores ranges.
        QTest::newRow("ranges ignored") << false << QStringList{"--no-ranges"} << "partial" << -1 << "";
        // The catalogue names 1000 bytes, which differs from the package, and the first press
        // still installs it.
        QTest::newRow("catalogue size wrong") << false << QStringList() << "" << 1000 << "";
        QTest::newRow("package redirected") << false << QStringList{"--redirect", package + "=/mirror/ANGLBAS.dzp"} << ""
                                            << -1 << "";
        // A damaged download left by an earlier run; @quarantine is replaced below by the real
        // quarantine folder.
        QTest::newRow("damaged package downloaded") << false << QStringList() << "damaged" << -1
                                                    << QString::fromUtf8("Balíček ANGLBAS.dzp je poškozený; byl odložen do složky @quarantine a při příští aktualizaci se stáhne znovu.");
        QTest::newRow("nginx") << true << QStringList() << "" << -1 << "";
        // For nginx the first option is a path prefix added after the host.
        QTest::newRow("nginx, site moved") << true << QStringList{"/moved"} << "" << -1 << "";
        QTest::newRow("nginx, partial download resumed") << true << QStringList() << "partial" << -1 << "";
    }

    void updateButtonRunsTheDatabaseUpdateThenTheApplicationUpdate()
    {
        QFETCH(bool, nginx);
        QFETCH(QStringList, options);
        QFETCH(QString, before);
        QFETCH(int, catalogueSize);
        QFETCH(QString, memoLine);

        test::TempDir base;
        const std::string www = base / "www", dbs = base / "dbs", scratch = base / "new", app = base / "app";
        // Any directory that cannot be made fails the test at once.
        for (auto& d : {www + "/updates/zeph/db", www + "/mirror", dbs, scratch, app}) QVERIFY(fs::createDirectories(d));
        // Runs the make-di8 helper with the given header fields and date, and reports true only on
        // exit code 0.
        auto makeDb = [](const std::string& path, const std::string& date) {
            return test::run({test::binDir() + "/make-di8", path, "Version=8.0", "Name=BAS Anglicko-český", "Lang1ID=1",
                              "Lang2ID=0", "LangCombination=0", "LangShift=0", "AvailableDicts=0", "Date=" + date})
                       .exitCode == 0;
        };
        // The installed database is dated 2007 and the scratch one 2008, so the scratch one is the
        // newer copy.
        QVERIFY(makeDb(dbs + "/angl.di8", "2007-06-01T00:00:00"));
        QVERIFY(makeDb(scratch + "/angl.di8", "2008-01-01T00:00:00"));
        const std::string oldDb = test::readFile(dbs + "/angl.di8");
        // The newer database is packed as ANGLBAS.dzp under the entry name angl.di8.
        dbu::PackFile(scratch + "/angl.di8", www + "/updates/zeph/db/ANGLBAS.dzp", "angl.di8");
        const std::string package = test::readFile(www + "/updates/zeph/db/ANGLBAS.dzp");
        // A copy under /mirror for the redirect row.
        fs::copyFile(www + "/updates/zeph/db/ANGLBAS.dzp", www + "/mirror/ANGLBAS.dzp", false);
        // A negative catalogueSize writes the package's real length; other values go in as they
        // are, 0 for healthy and 1000 for the wrong-size row.
        const int size = catalogueSize < 0 ? int(package.size()) : catalogueSize;
        // The catalogue text uses CRLF line ends and is packed below as updatedb.inf inside
        // updatedb.dzp.
        test::writeFile(scratch + "/cat.txt", "[UDates]\r\nAB=39448\r\nABF=anglbas\r\nABS=" + std::to_string(size) + "\r\n");
        dbu::PackFile(scratch + "/cat.txt", www + "/updates/zeph/updatedb.dzp", "updatedb.inf");
        // 300000 bytes for the application update to fetch, big enough that press sees several
        // progress values.
        test::writeFile(www + "/big.bin", std::string(300000, 'z'));
        // The download folder where files of an earlier run would be left.
        const std::string download = dbu::DownloadFolderOf(dbu::WorkFolder());
        // A .part file with the first half of the package.
        if (before == "partial") test::writeFile(download + "ANGLBAS.dzp.part", package.substr(0, package.size() / 2));
        // Same length as the package, with its last 8 bytes replaced.
        if (before == "damaged") test::writeFile(download + "ANGLBAS.dzp", package.substr(0, package.size() - 8) + "damaged!");
        // The @half marker becomes the byte count of half the package.
        for (QString& o : options) o.replace("@half", QString::number(package.size() / 2));
        memoLine.replace("@quarantine", QString::fromStdString(dbu::QuarantineFolderOf(dbu::WorkFolder())));
        RegIniFile(kProductKey).writeString(kControlSection, "DatabaseFolder", dbs);
        // env is kept so that serve can also set the update server on it.
        test::ScopedEnv env("ZEPH_NET_STALL_SECONDS", "2");  // a stalled connection is given up soon

        // Serves www and points the control panel and the control file at it.
        std::unique_ptr<test::ServerProcess> python;
        std::unique_ptr<test::NginxServer> nginxServer;
        // Drops any earlier python server first; nginx is started once and reused by later calls.
        auto serve = [&](bool misbehave) {
            python.reset();
            std::string host;
            if (nginx) {
                if (!nginxServer) nginxServer = std::make_unique<test::NginxServer>(www);
                host = nginxServer->hostPort() + (options.isEmpty() ? "" : options[0].toStdString());
            } else {
                std::vector<std::string> argv = {"python3", test::supportScript("dbu_http_server.py"), www};
                // The misbehaviour options are passed only when misbehave is true; serve(false)
                // gives a healthy server.
                if (misbehave)
                    for (const QString& o : options) argv.push_back(o.toStdString());
                python = std::make_unique<test::ServerProcess>(argv);
                host = python->hostPort();
            }
            // The control panel reads the server from this variable.
            env.set("ZEPH_UPDATE_SERVER", host);
            // Written after the host is known, because the control file names big.bin on that same
            // host; localversion points at the didi binary, and the one file is fetched
            // unconditionally into app.
            test::writeFile(www + "/updates/zeph/update.inf", "[update]\nnewversion=99.0.0.0\nlocalversion=" + test::binDir() +
                                                               "/didi\n[files]\ncount=1\n[file1]\nurl=http://" + host +
                                                               "/big.bin\ntargetdir=" + app + "\ndescr=big\nunconditional=1\n");
        };

        Window w;
        // Both parts are plugged into the Window's form after it is built.
        DatabaseUpdatePart databaseUpdate(*w.form);
        NetUpdatePart netUpdate(*w.form);
        QList<int> progress;
        // Only values reported while the bar is visible count as download progress.
        QObject::connect(w.find<QProgressBar>("DownloadProgressBar"), &QProgressBar::valueChanged, [&](int v) {
            if (!w.find<QProgressBar>("DownloadProgressBar")->isHidden()) progress << v;
        });
        // One press; the memo it leaves, checked for what every press shows.
        auto press = [&](std::deque<Answer> answers) {
            w.prompter.answers = answers;
            w.prompter.prompts.clear();
            progress.clear();
            // big.bin is removed so each press has to fetch it again for the size check.
            fs::removeFile(app + "/big.bin");
            w.form->UpdateButtonClick();
            const QString end = QString::fromUtf8("Konec aktualizace aplikace.");
            // The QTRY and QVERIFY macros return from the enclosing function on failure, so they
            // sit in void lambdas that are called at once, letting press still return the memo;
            // callers check currentTestFailed afterwards.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(w.find<QPlainTextEdit>("ResultMemo")->toPlainText().contains(end), 60000); }();
            const QStringList memo = w.find<QPlainTextEdit>("ResultMemo")->toPlainText().split('\n');
            // The database part must open the memo, end before the application part starts, and
            // come before it.
            const int dbStart = memo.indexOf(QString::fromUtf8("Kontrola aktualizace databází...")),
                      dbEnd = memo.indexOf(QString::fromUtf8("Aktualizace databází ukončena.")),
                      appStart = memo.indexOf(QString::fromUtf8("Kontrola aktualizace aplikace:"));
            [&] {
                QVERIFY2(dbStart == 0 && dbStart < dbEnd && dbEnd < appStart, qPrintable(memo.join(" | ")));
                // The filter keeps the engine's own bookkeeping out of the memo.
                for (const QString& line : memo)
                    QVERIFY2(!line.contains("Compiler :") && !line.contains("Closed Internet"), qPrintable(line));
                QCOMPARE(test::readFile(app + "/big.bin").size(), size_t(300000));
                // More than two progress values, the last higher than the first, so the bar moved
                // during the download.
                QVERIFY2(progress.size() > 2 && progress.first() < progress.last(), qPrintable(QString::number(progress.size())));
                QVERIFY(w.find<QProgressBar>("DownloadProgressBar")->isHidden());
                QVERIFY(w.find<QPushButton>("UpdateButton")->isEnabled());
            }();
            return memo;
        };
        // Installed means the memo names the angl.old backup, the new file equals the scratch
        // copy, the backup holds the old database, and a summary box reported one database.
        auto installed = [&](const QStringList& memo) {
            QVERIFY2(memo.contains(QString::fromStdString(dbs + "/angl.old")), qPrintable(memo.join(" | ")));
            QCOMPARE(test::readFile(dbs + "/angl.di8"), test::readFile(scratch + "/angl.di8"));
            QCOMPARE(test::readFile(dbs + "/angl.old"), oldDb);
            const std::vector<std::string> texts = w.prompter.texts();
            QVERIFY(std::find(texts.begin(), texts.end(), "Aktualizovaných databází: 1") != texts.end());
        };
        // Yes to start, No to stopping at the found update, Yes to the download, then the boxes;
        // a package already downloaded asks no question.
        const std::deque<Answer> questions = {Answer::Yes, Answer::No, Answer::Yes};

        serve(true);
        // A damaged package already on disk skips the download question, so only the confirmation
        // is answered.
        const QStringList first = press(before == "damaged" ? std::deque<Answer>{Answer::Yes} : questions);
        // Stops here if press failed, since the memo would not be reliable.
        if (QTest::currentTestFailed()) return;
        if (memoLine.isEmpty()) {
            installed(first);
            return;
        }
        QVERIFY2(first.contains(memoLine), qPrintable(first.join(" | ")));
        // A failed first press leaves the old database as it was and makes no backup.
        QCOMPARE(test::readFile(dbs + "/angl.di8"), oldDb);
        QVERIFY(!fs::exists(dbs + "/angl.old"));

        // The second press runs against a healthy server and must install the database.
        serve(false);
        const QStringList second = press(questions);
        if (QTest::currentTestFailed()) return;
        installed(second);
    }

private:
    // Made in init and dropped in cleanup for every test function.
    std::unique_ptr<test::IsolatedHome> home_;
};

// Expands to the main function that runs WindowTest's slots.
ZEPH_QT_TEST_MAIN(WindowTest)

#include "test_window.moc"
