/*
 * Gives the web update engine its dialogs and wires the engine into the window. NetUpdateDialogs
 * is the prompter the engine calls: message only rewrites line breaks and passes everything else
 * to a base prompter, while login, showHtml and showText build their own modal Qt dialogs.
 * NetUpdatePart builds a TNetUpdate engine, points its prompter at those dialogs, connects its
 * events to the form's handlers and registers the form's startApplicationUpdate hook, which sets
 * the URL and starts a threaded run. Worker-thread calls reach the GUI thread through
 * runOnMainThread, which blocks the worker until the call has run.
 */
#include "app/netupdate_hook.h"

#include "app/formcontrol.h"
#include "dbupdate/fetch.h"
#include "dbupdate/stream.h"
#include "platform/files.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <thread>

namespace zeph::app {

namespace {

// Decodes the std::string as UTF-8 into a QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

// An information page is a few kilobytes; a larger reply is not held in memory.
constexpr int64_t kMaxPageBytes = 8 << 20;

// Puts the widget's centre on the centre of the primary screen's free area, so it must run after
// the size is set. With no primary screen the position is left unchanged.
void centreOnScreen(QWidget* w)
{
    if (QScreen* s = QGuiApplication::primaryScreen()) w->move(s->availableGeometry().center() - w->rect().center());
}

// Engine texts break lines with a carriage return; Qt's plain text wants line feeds.
std::string forDisplay(std::string text)
{
    // Each '\r' becomes '\n' and a '\n' right after it is skipped: "a\r\nb" gives "a\nb", not a
    // blank line. A lone '\n' is copied, so "a\n\rb" gives two line feeds.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One button size for every dialog built here, so rows of buttons line up.
constexpr int kButtonWidth = 75, kButtonHeight = 25;

}  // namespace

Answer NetUpdateDialogs::message(const std::string& caption, const std::string& text, Icon icon, Buttons buttons)
{
    // Only the text is rewritten; caption, icon, buttons and the answer pass through to base_
    // unchanged.
    return base_.message(caption, forDisplay(text), icon, buttons);
}

// TLoginForm: 328 by 223, banner, user name and password, OK and Cancel.
bool NetUpdateDialogs::login(LoginRequest& r)
{
    // Every control below is a child of d, so all of them go when d leaves scope at the end of the
    // call.
    QDialog d(owner_, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    d.setWindowTitle(q(r.caption));
    d.resize(328, 223);
    auto* banner = new QFrame(&d);
    banner->setGeometry(0, 0, 320, 60);
    banner->setFrameShape(QFrame::NoFrame);
    banner->setStyleSheet("background: palette(highlight);");
    auto* userLabel = new QLabel("&User name: ", &d);
    userLabel->move(16, 80);
    auto* edit1 = new QLineEdit(&d);
    // Fixed object names let findChild locate each control by name.
    edit1->setObjectName("Edit1");
    edit1->setGeometry(104, 80, 193, 21);
    // The '&' in the label becomes a shortcut that moves focus to its buddy edit.
    userLabel->setBuddy(edit1);
    auto* passLabel = new QLabel("&Password:", &d);
    passLabel->move(16, 112);
    auto* edit2 = new QLineEdit(&d);
    edit2->setObjectName("Edit2");
    edit2->setGeometry(104, 112, 193, 21);
    edit2->setEchoMode(QLineEdit::Password);
    passLabel->setBuddy(edit2);
    auto* ok = new QPushButton("OK", &d);
    ok->setObjectName("Button1");
    ok->setGeometry(144, 152, kButtonWidth, kButtonHeight);
    // As the default button, OK is pressed by Enter from either edit.
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", &d);
    cancel->setObjectName("Button2");
    cancel->setGeometry(224, 152, kButtonWidth, kButtonHeight);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    centreOnScreen(&d);
    edit1->setFocus();
    // Cancel, Escape or the close button return false and leave r untouched.
    if (d.exec() != QDialog::Accepted) return false;
    r.user = edit1->text().toStdString();
    r.password = edit2->text().toStdString();
    return true;
}

// The page in a modal window; false when it cannot be fetched.
bool NetUpdateDialogs::showHtml(const std::string& url, const std::string&)
{
    QString html;
    // rfind with position 0 can only match at the start, so this is a starts-with test for either
    // scheme.
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
        // Fetched beside the event loop, so that a slow server leaves the window responsive.
        zeph::dbu::MemoryStream page;
        std::string error;
        QEventLoop loop;
        // The lambda captures page, error and loop by reference; they stay alive because join
        // comes before the function leaves. quit is posted as a queued event, so even a fetch that
        // ends before loop.exec starts still ends the loop.
        std::thread fetch([&] {
            zeph::dbu::FetchUrl(url, page, error, kMaxPageBytes);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        // page and error are read only after join, once the worker can no longer write them.
        fetch.join();
        // An empty error string is the only success test; the decoded body is thrown away on
        // failure.
        bool ok = error.empty();
        html = QString::fromUtf8(page.bytes());
        if (!ok) return false;
    } else {
        std::string content;
        if (!fs::readFile(fs::toNative(url.rfind("file://", 0) == 0 ? url.substr(7) : url), content)) return false;
        html = QString::fromUtf8(content);
    }
    QDialog d(owner_);
    d.setWindowTitle(q(url));
    d.resize(640, 480);
    auto* view = new QTextBrowser(&d);
    view->setHtml(html);
    auto* lay = new QVBoxLayout(&d);
    lay->addWidget(view);
    centreOnScreen(&d);
    // Returns true however the window was closed.
    d.exec();
    return true;
}

// What's new and licence: 400 by 400, a read-only memo, and below it OK/Cancel or OK with the
// two choices.
bool NetUpdateDialogs::showText(const TextDialogRequest& r)
{
    // Without a parent the dialog is a top-level window not tied to owner_.
    QDialog d(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    d.setWindowTitle(q(r.caption));
    d.setFixedSize(400, 400);
    auto* memo = new QPlainTextEdit(&d);
    // The memo is 380 by 340 at (10, 10), leaving 50 pixels below it for the buttons.
    memo->setGeometry(10, 10, d.width() - 20, d.height() - 60);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setPlainText(q(forDisplay(r.text)));
    // The memo's bottom is 10 + 340 - 1 = 349, so top = 360; right = 10 + 380 = 390, the memo's
    // right edge.
    const int top = memo->geometry().bottom() + 1 + 10;
    const int right = memo->geometry().right() + 1;
    auto* ok = new QPushButton(q(r.okButton), &d);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    if (!r.licence) {
        // OK at 390 - 150 - 10 = 230 and Cancel at 390 - 75 = 315, 10 pixels apart and flush with
        // the memo's right edge.
        ok->setGeometry(right - 2 * kButtonWidth - 10, top, kButtonWidth, kButtonHeight);
        auto* cancel = new QPushButton(q(r.cancelButton), &d);
        cancel->setGeometry(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
        QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
        QWidget::setTabOrder(ok, cancel);
        ok->setDefault(true);
        centreOnScreen(&d);
        // Only OK accepts; Escape or closing the window counts as reject.
        return d.exec() == QDialog::Accepted;
    }
    // With a licence the lone OK sits flush right, at 315.
    ok->setGeometry(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
    auto* accept = new QRadioButton(q(r.acceptText), &d);
    accept->adjustSize();
    accept->move(10, top);
    auto* notAccept = new QRadioButton(q(r.notAcceptText), &d);
    notAccept->adjustSize();
    // The second choice starts 20 pixels past the first one's width, which itself starts at 10,
    // leaving a 10-pixel gap between them.
    notAccept->move(accept->width() + 20, top);
    // Radio buttons with the same parent are exclusive, so not accepting is selected until the
    // user picks the other.
    notAccept->setChecked(true);
    QWidget::setTabOrder(ok, accept);
    QWidget::setTabOrder(accept, notAccept);
    centreOnScreen(&d);
    d.exec();  // however it was closed, the choice decides
    return accept->isChecked();
}

NetUpdatePart::NetUpdatePart(TFormControl& form)
    : dialogs_(std::make_unique<NetUpdateDialogs>(form.prompter(), &form)), nu_(std::make_unique<nu::TNetUpdate>())
{
    nu::TNetUpdate& nu = *nu_;
    // The panel settings go in first; the assignments below then replace any prompter or callbacks
    // those settings hold.
    nu::ApplyControlPanelSettings(nu);
    nu.prompter = dialogs_.get();
    // Lets loops the engine runs on the GUI thread process pending events, so the window keeps
    // repainting.
    nu.pump = [] { QCoreApplication::processEvents(); };
    // The worker of a threaded run hands each call to the window's thread and waits for it.
    // Calls still queued when the application ends are dropped, which also releases the worker.
    nu.runOnMainThread = [](const std::function<void()>& call) {
        // With no application object the call is skipped and the worker goes on at once. A
        // blocking queued call from the GUI thread itself would deadlock, so this is only for the
        // worker.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
    };
    // Each handler keeps a reference to form, so the form must outlive the engine.
    nu.OnStatus = [&form](nu::TNetUpdate&, const std::string& text, int32_t code, int32_t err) { form.NetUpdateStatus(text, code, err); };
    nu.OnFileProgress = [&form](nu::TNetUpdate&, const std::string& f, int64_t pos, int64_t size) { form.NetUpdateFileProgress(f, pos, size); };
    nu.OnThreadUpdateDone = [&form](nu::TNetUpdate&) { form.NetUpdateThreadUpdateDone(); };
    nu.OnAppRestart = [&form](nu::TNetUpdate&, bool& allow) { form.NetUpdateAppRestart(allow); };
    nu.OnAppDoClose = [&form](nu::TNetUpdate&) { form.NetUpdateAppDoClose(); };
    // The hook captures this, so it must not be called after this part is destroyed.
    form.hooks().startApplicationUpdate = [this](const std::string& url) {
        nu_->URL = url;
        nu_->StartThreadedUpdate();
    };
}

NetUpdatePart::~NetUpdatePart() = default;

}  // namespace zeph::app
