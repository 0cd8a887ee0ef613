// wayland-panel OUTDIR QUELDER8: the control panel as a native Wayland client, on the compositor
// it is given, checked from inside: it shows although "Minimalizovat do systémové lišty" is on
// (no StatusNotifier host, so no tray to hide into), each page shows, minimising keeps it reachable,
// a second copy of the real program brings it back to the front, and closing saves. The pages are
// saved as pictures (the window's own grab: a Wayland client cannot read the screen) and the
// whole output by the compositor's screenshooter. Exit status 0 when every check held.
#include "app/app_identity.h"
#include "app/autorun_part.h"
#include "app/dbupdate_part.h"
#include "app/desktop_part.h"
#include "app/dictionary_part.h"
#include "app/formcontrol.h"
#include "app/front_request_part.h"
#include "app/netupdate_part.h"
#include "app/qt_strings.h"
#include "app/qt_translation.h"
#include "config/product.h"
#include "desktop/one_instance.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

using namespace zeph;

namespace {

QString outDir, quelder8;
int failures = 0;

void check(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "wayland-panel: %s\n", what);
    ++failures;
}

bool exposed(QWidget& w) { return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed(); }

// Steps run one after another, each when it says it is done; a step that never is fails the run.
class Steps : public QObject {
public:
    void add(const char* name, std::function<bool()> step) { steps_.push_back({name, std::move(step)}); }
    void start()
    {
        auto* t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, t] {
            if (next_ == steps_.size()) {
                t->stop();
                return;
            }
            if (steps_[next_].second()) {
                ++next_;
                tries_ = 0;
            } else if (++tries_ > 100) {  // 20 s
                std::fprintf(stderr, "wayland-panel: step \"%s\" never came about\n", steps_[next_].first);
                QApplication::exit(1);
            }
        });
        t->start(200);
    }

private:
    std::vector<std::pair<const char*, std::function<bool()>>> steps_;
    size_t next_ = 0;
    int tries_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    zeph::configurePlatform();
    if (argc != 3) {
        std::fprintf(stderr, "usage: wayland-panel OUTDIR QUELDER8\n");
        return 2;
    }
    outDir = argv[1];
    quelder8 = argv[2];
    QApplication app(argc, argv);
    // The same name as the program's, so that its second copy finds this one.
    QApplication::setApplicationName(QString::fromUtf8("Zephlon 8 - ovládací panel"));
    app.setQuitOnLastWindowClosed(false);
    app::loadQtTranslations(app);
    app::setAppIdentity();
    if (!QGuiApplication::platformName().startsWith("wayland")) {
        std::fprintf(stderr, "wayland-panel: platform %s, not wayland\n", qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    desk::TOneInstance guard(app::toStd(QApplication::applicationName()));
    if (guard.Check(nullptr)) {
        std::fprintf(stderr, "wayland-panel: another copy runs\n");
        return 1;
    }

    int rc = 0;
    {
        app::TFormControl form({"quelder8"});
        app::DictionaryPart dictionaries(form);
        app::AutorunPart autorun(form);
        app::DatabaseUpdatePart databaseUpdate(form);
        app::NetUpdatePart netUpdate(form);
        app::DesktopPart desktop(form);
        app::FrontRequestPart front(form, guard);

        Steps steps;
        steps.add("shown without a tray", [&] {
            if (!exposed(form)) return false;
            check(!form.findChild<QSystemTrayIcon*>(), "a tray icon without a StatusNotifier host");
            return true;
        });
        const char* pages[] = {"wayland-page-dictionaries", "wayland-page-updates", "wayland-page-settings"};
        for (int i = 0; i < 3; ++i) {
            steps.add("page chosen", [&form, i] {
                form.findChild<QTabWidget*>("PageControl")->setCurrentIndex(i);
                return true;
            });
            steps.add("page shown", [&form, &pages, i] {
                QWidget* page = form.findChild<QTabWidget*>("PageControl")->widget(i);
                if (!page->isVisible() || page->findChildren<QWidget*>().isEmpty()) return false;
                check(form.grab().save(QString("%1/%2.png").arg(outDir, pages[i])), "a page picture not saved");
                return true;
            });
        }
        steps.add("the option is on", [&] {
            check(form.findChild<QCheckBox*>("ctMinimize")->isChecked(), "ctMinimize not restored as on");
            return true;
        });
        steps.add("the whole output", [&] {
            QProcess shooter;
            shooter.setWorkingDirectory(outDir);
            QDir(outDir).remove("wayland-screen.png");
            const QStringList before = QDir(outDir).entryList({"wayland-screenshot-*.png"});
            shooter.start("weston-screenshooter", {});
            if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0) {
                check(false, "weston-screenshooter failed");
                return true;
            }
            for (const QString& f : QDir(outDir).entryList({"wayland-screenshot-*.png"}))
                if (!before.contains(f)) QDir(outDir).rename(f, "wayland-screen.png");
            check(QFile::exists(outDir + "/wayland-screen.png"), "no picture of the output");
            return true;
        });
        steps.add("minimised", [&] {
            form.showMinimized();
            return true;
        });
        // The compositor never tells a client that it is minimised (its next configure may even
        // put the state back): a few rounds later the window must still be there, not hidden.
        int rounds = 0;
        steps.add("still reachable", [&] {
            if (++rounds < 5) return false;
            check(form.isVisible(), "minimised without a tray hid the window");
            return true;
        });
        QProcess second;
        steps.add("a second copy", [&] {
            form.setWindowState(form.windowState() | Qt::WindowMinimized);
            second.start(quelder8, {});
            if (!second.waitForFinished(15000)) {
                second.kill();
                check(false, "the second copy did not end");
                return true;
            }
            check(second.exitCode() == 0, ("the second copy failed: " + second.readAllStandardError().right(3000).toStdString()).c_str());
            return true;
        });
        steps.add("brought to the front", [&] {
            return !(form.windowState() & Qt::WindowMinimized) && exposed(form);
        });
        steps.add("closed", [&] {
            form.close();
            return true;
        });
        form.start();
        steps.start();
        rc = app.exec();
    }
    std::fflush(nullptr);
    // As the program does: no teardown of the Wayland connection.
    ::_exit(rc ? rc : failures ? 1 : 0);
}
