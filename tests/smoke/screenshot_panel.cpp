// screenshot-panel OUTDIR SUFFIX: the control panel as a new user first meets it, on the X
// display it is given, saved as pictures for a person to look at: the message box about the empty
// list, the three pages after the list was restored, the help topic of each page ("Nápověda") and
// a control's text pop-up (Shift+F1), the About box, the font dialog, and the whole screen with
// the tray. Each picture is the window with its frame, as the window manager draws it.
#include "app/app_identity.h"
#include "app/autorun_part.h"
#include "app/dbupdate_part.h"
#include "app/desktop_part.h"
#include "app/dictionary_part.h"
#include "app/formcontrol.h"
#include "app/netupdate_part.h"
#include "app/qt_translation.h"
#include "config/product.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

using namespace zeph;

namespace {

QString outDir, suffix;
int failures = 0;
std::string lastRefusal;  // why the last picture could not be taken yet

// The frame the window manager drew around the window, in device pixels, as it tells it
// (_NET_FRAME_EXTENTS). Qt's own frame geometry of a dialog is now and then left at a size of
// nothing when the window manager framed the dialog while Qt looked.
std::optional<QMargins> frameExtents(QWidget* w)
{
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(w->winId()), "_NET_FRAME_EXTENTS"});
    if (!xprop.waitForFinished(5000)) return std::nullopt;
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    const QStringList parts = out.section('=', 1).split(',');
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
    }
    return QMargins(v[0], v[2], v[1], v[3]);  // left, right, top, bottom as the property lists them
}

// The window with its frame out of a picture of the whole screen; a part off the screen is left
// out. Null when the window is not wholly on the screen.
QPixmap framePart(const QPixmap& screenShot, QWidget* w, QScreen* screen)
{
    const qreal ratio = screenShot.devicePixelRatio();
    const QRect r = w->geometry().translated(-screen->geometry().topLeft());
    QRect device(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)), QSize(qRound(r.width() * ratio), qRound(r.height() * ratio)));
    const QRect inner = device;
    device = device.marginsAdded(frameExtents(w).value_or(QMargins())) & QRect(QPoint(0, 0), screenShot.size());
    return device.contains(inner) ? screenShot.copy(device) : QPixmap();
}

// The window with the frame its window manager drew around it (the whole screen for nullptr);
// false while it cannot be taken yet (the window not on the screen), so that the step is tried
// again.
bool save(QWidget* w, const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Not before the window is on the screen at its laid-out size (under load the first frames
    // can come before the layout).
    auto refuse = [](const QString& why) {
        lastRefusal = why.toStdString();
        return false;
    };
    if (w) {
        const QRect frame = w->frameGeometry(), inner = w->geometry();
        const QSize least = w->minimumSizeHint();
        const QString where = QString("frame %1,%2 %3x%4, window %5,%6 %7x%8, least %9x%10")
                                  .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                                  .arg(inner.x()).arg(inner.y()).arg(inner.width()).arg(inner.height())
                                  .arg(least.width()).arg(least.height());
        if (!(w->windowHandle() && w->windowHandle()->isExposed())) return refuse("not exposed, " + where);
        if (inner.width() < least.width() || inner.height() < least.height()) return refuse("not laid out, " + where);
    }
    QPixmap shot = screen->grabWindow(0);
    if (w && !shot.isNull()) shot = framePart(shot, w, screen);
    // Where the screen cannot be read: the window alone, without its frame.
    if (w && shot.isNull()) shot = w->grab();
    if (shot.isNull()) return refuse("no picture");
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
                std::fprintf(stderr, "screenshot-panel: step %zu never came about (dialog up: %s \"%s\"; last refusal: %s)\n",
                             next_ + 1, m ? m->metaObject()->className() : "none", m ? qPrintable(m->windowTitle()) : "",
                             lastRefusal.c_str());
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
    zeph::configurePlatform();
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
            form.findChild<QTabWidget*>("PageControl")->setCurrentIndex(i);
            return true;
        });
        steps.add([&form, &pages, i] { return save(&form, pages[i]); });
    }
    // "Nápověda" on each page opens its topic in the help window, beside the panel.
    const char* helpPages[] = {"help-dictionaries", "help-updates", "help-settings"};
    auto helpWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "helpWindow" && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    for (int i = 0; i < 3; ++i) {
        steps.add([&form, i] {
            if (QApplication::activeModalWidget()) return false;
            form.findChild<QTabWidget*>("PageControl")->setCurrentIndex(i);
            form.findChild<QPushButton*>("Button6")->click();
            return true;
        });
        steps.add([&helpPages, helpWindow, i] {
            QWidget* w = helpWindow();
            return w && save(w, helpPages[i]);
        });
    }
    // Shift+F1 on "Minimalizovat do systémové lišty": its text pop-up beside it.
    steps.add([&form, helpWindow] {
        if (QWidget* w = helpWindow()) w->close();
        form.activateWindow();
        form.findChild<QWidget*>("ctMinimize")->setFocus();
        for (QShortcut* s : form.findChildren<QShortcut*>())
            if (s->key() == QKeySequence(Qt::SHIFT | Qt::Key_F1)) emit s->activated();
        return true;
    });
    steps.add([&form] {
        QWidget* popup = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "helpPopup" && w->isVisible()) popup = w;
        if (!popup || !save(nullptr, "help-popup")) return false;
        popup->close();
        return true;
    });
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
