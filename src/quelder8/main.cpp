// The control panel's program entry: the window, its parts, the event loop.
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
#include "app/signal_close.h"
#include "config/product.h"
#include "desktop/one_instance.h"
#include "platform/folders.h"
#include "platform/registry.h"

#include "netupdate/file_version.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

using namespace zeph;

namespace {
// Answered on the terminal before any window or display connection.
bool answeredOnTerminal(int argc, char** argv)
{
    if (argc < 2) return false;
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("quelder8 %s\n", nu::ProgramVersionText().c_str());
        return true;
    }
    if (std::strcmp(argv[1], "--help") && std::strcmp(argv[1], "-h")) return false;
    std::fputs("použití: quelder8 [/runupdate | /reload]\n"
               "\n"
               "Ovládací panel slovníků Zephlon 8: seznam slovníků (.di8), aktualizace a nastavení.\n"
               "Běží-li panel již, přivolá se jeho okno.\n"
               "\n"
               "  /runupdate  po otevření okna spustí aktualizaci bez dotazu\n"
               "  /reload     při každém zobrazení okna znovu načte seznam slovníků ze složky databází\n"
               "  --version   vypíše verzi programu\n"
               "  -h, --help  tato nápověda\n",
               stdout);
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    configurePlatform();
    if (answeredOnTerminal(argc, argv)) return 0;
    // The program works from its own folder, as the launchers of its family start it: the
    // application update installs into the current folder.
    if (::chdir(folders::programFolder().c_str()) != 0) {
        // Then it works where it was started.
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8("Zephlon 8 - ovládací panel"));
    app.setProperty("helpFile", "zeph8.chm");
    app.setQuitOnLastWindowClosed(false);  // hidden in the tray is still running
    app::loadQtTranslations(app);
    app::setAppIdentity();

    // A second copy calls the first to the front and ends without a window.
    std::optional<desk::TOneInstance> oneInstance(std::in_place, app::toStd(QApplication::applicationName()));
    if (oneInstance->Check(nullptr)) return 0;

    int rc = 0;
    {
        app::TFormControl form(app.arguments());
        app::DictionaryPart dictionaries(form);
        app::AutorunPart autorun(form);
        app::DatabaseUpdatePart databaseUpdate(form);
        app::NetUpdatePart netUpdate(form);
        app::DesktopPart desktop(form);
        app::FrontRequestPart frontRequests(form, *oneInstance);

        app::closeOnTerminationSignals(form);
        form.start();
        // For the start-up benchmark: end once the window has been shown.
        if (qEnvironmentVariableIsSet("ZEPH_QUIT_AFTER_SHOW")) QTimer::singleShot(0, &app, &QApplication::quit);
        rc = app.exec();
    }
    // The window and its parts are gone (settings saved, tray icon removed); the next copy may
    // start as soon as the lock is free.
    oneInstance.reset();
    // Nothing is left to save or release, so the process ends without tearing Qt down: that
    // only frees memory, at some 0.7 ms an end, and Qt's Wayland connection can wait for good on
    // its event thread when it is torn down. The hives are closed first, as at a normal end.
    reg::closeHives();
    std::fflush(nullptr);
    ::_exit(rc);
}
