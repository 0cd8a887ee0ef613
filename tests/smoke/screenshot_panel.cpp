// screenshot-panel OUTDIR SUFFIX: the control panel as a new user first meets it, on the X
// display it is given, saved as pictures for a person to look at: the message box about the empty
// list, the three pages after the list was restored, the About box, the font dialog, and the whole
// screen with the tray. Each picture is the window with its frame, as the window manager draws it.
#include "app/app_identity.h"
#include "app/autorun_part.h"
#include "app/dbupdate_part.h"
#include "app/desktop_part.h"
#include "app/dictionary_part.h"
#include "app/formcontrol.h"
#include "app/netupdate_part.h"
#include "app/qt_translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

using namespace zeph;

namespace {

QString outDir, suffix;
int failures = 0;

// The window with the frame its window manager drew around it; false while it cannot be taken
// yet (the window not on the screen), so that the step is tried again.
bool save(QWidget* w, const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (w && !(w->windowHandle() && w->windowHandle()->isExposed())) return false;
    QRect r = w ? w->frameGeometry() : screen->geometry();
    QPixmap shot = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    if (shot.isNull()) return false;
    QString file = QString("%1/%2%3.png").arg(outDir, name, suffix);
    if (!shot.save(file)) {
        std::fprintf(stderr, "screenshot-panel: cannot save %s\n", qPrintable(file));
        ++failures;
    }
    return true;
}

// Runs the steps one after another, each once the window system has drawn what the last one did.
class Steps : public QObject {
public:
    void add(std::function<bool()> step) { steps_.push_back(std::move(step)); }
    void start()
    {
        auto* t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, t] {
            if (next_ == steps_.size()) {
                t->stop();
                QApplication::exit(failures ? 1 : 0);
                return;
            }
            if (steps_[next_]()) {
                ++next_;
                tries_ = 0;
            } else if (++tries_ > 75) {  // a step that returns false is tried again, for 30 s
                QWidget* m = QApplication::activeModalWidget();
                std::fprintf(stderr, "screenshot-panel: step %zu never came about (dialog up: %s \"%s\", %s)\n", next_ + 1,
                             m ? m->metaObject()->className() : "none", m ? qPrintable(m->windowTitle()) : "",
                             m && m->windowHandle() && m->windowHandle()->isExposed() ? "shown" : "not shown");
                QApplication::exit(1);
            }
        });
        t->start(400);
    }

private:
    std::vector<std::function<bool()>> steps_;
    size_t next_ = 0;
    int tries_ = 0;
};

// The modal dialog of that kind once it has been up for a step, so that it has been drawn.
template <typename T> T* modal()
{
    static QWidget* seen = nullptr;
    QWidget* w = QApplication::activeModalWidget();
    if (w != seen) {
        seen = w;
        return nullptr;
    }
    return qobject_cast<T*>(w);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: screenshot-panel OUTDIR SUFFIX\n");
        return 2;
    }
    outDir = argv[1];
    suffix = argv[2];
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8("Zephlon 8 - ovládací panel"));
    app.setQuitOnLastWindowClosed(false);
    app::loadQtTranslations(app);
    app::setAppIdentity();

    app::TFormControl form({"quelder8"});
    app::DictionaryPart dictionaries(form);
    app::AutorunPart autorun(form);
    app::DatabaseUpdatePart databaseUpdate(form);
    app::NetUpdatePart netUpdate(form);
    app::DesktopPart desktop(form);

    Steps steps;
    // The list is empty at the first start: the window says so, then asks to restore it.
    steps.add([] {
        auto* box = modal<QMessageBox>();
        if (!box || !box->text().contains(QString::fromUtf8("prázdný")) || !save(box, "message-box")) return false;
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        return true;
    });
    steps.add([] {
        auto* box = modal<QMessageBox>();
        if (!box || !box->button(QMessageBox::Yes) || !save(box, "question")) return false;
        box->button(QMessageBox::Yes)->click();
        return true;
    });
    const char* pages[] = {"page-dictionaries", "page-updates", "page-settings"};
    for (int i = 0; i < 3; ++i) {
        steps.add([&form, i] {
            if (QApplication::activeModalWidget() || !form.isVisible()) return false;
            form.pages()->setCurrentIndex(i);
            return true;
        });
        steps.add([&form, &pages, i] { return save(&form, pages[i]); });
    }
    steps.add([&form] {
        if (!save(nullptr, "screen")) return false;
        // The About box is modal: opened from the event loop, so that the steps go on meanwhile.
        QTimer::singleShot(0, &form, [&form] { form.findChild<QPushButton*>("Button4")->click(); });
        return true;
    });
    steps.add([&form] {
        auto* box = modal<QDialog>();
        if (!box || box->objectName() != "FrmAbout2" || !save(box, "about")) return false;
        box->accept();
        QTimer::singleShot(0, &form, [&form] { form.findChild<QPushButton*>("ctSampleDataFont")->click(); });
        return true;
    });
    // The font dialog with the colour, in Czech.
    steps.add([] {
        auto* box = modal<QDialog>();
        if (!box || box->windowTitle() != QString::fromUtf8("Písmo") || !save(box, "font-dialog")) return false;
        box->reject();
        return true;
    });
    form.start();
    steps.start();
    int rc = app.exec();
    return rc;
}
