/*
 * Shows every dialog of the window with Qt: message boxes, file, folder and font choices, the
 * update login, an HTML page, a text or licence memo and a busy notice. Each modal dialog is built
 * on the stack, run with exec and read back once it closes; showBusy instead returns a non-modal
 * window owned by the returned notice. forDisplay turns the product's line breaks into line feeds,
 * centreOnScreen places the hand-sized dialogs, and qtFilter turns a bar-separated filter into
 * Qt's form for openFiles. Dialogs are parented to owner_, except the text dialog, which is top
 * level.
 */
#include "app/qt_prompter.h"

#include "app/font_binding.h"
#include "app/qt_strings.h"
#include "netlib/transfer.h"
#include "platform/files.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <thread>

namespace zeph::app {

namespace {

// An information page is a few kilobytes; a larger reply is not held in memory.
constexpr int64_t kMaxPageBytes = 8 << 20;

// One button size for every hand-placed dialog here, so rows of buttons line up.
constexpr int kButtonWidth = 75, kButtonHeight = 25;

// Product texts break lines with "\n\r", "\r\n" or a lone "\r": one line break each for Qt.
QString forDisplay(const std::string& text)
{
    QString t = toQ(text);
    // Order matters: "\r\n" and "\n\r" are folded before lone carriage returns, so
    // "a\n\rb\r\nc\rd" becomes "a\nb\nc\nd". Replacing '\r' first would turn each pair into two
    // breaks.
    t.replace("\r\n", "\n").replace("\n\r", "\n").replace('\r', '\n');
    return t;
}

void centreOnScreen(QWidget* w)
{
    // Needs the final size, since the widget's own centre is placed on the centre of the primary
    // screen's free area; with no primary screen nothing moves.
    if (QScreen* s = QGuiApplication::primaryScreen()) w->move(s->availableGeometry().center() - w->rect().center());
}

}  // namespace

Answer QtPrompter::message(const std::string& caption, const std::string& text, Icon icon, Buttons buttons)
{
    QMessageBox box(owner_);
    // An empty caption falls back to the application's name.
    box.setWindowTitle(caption.empty() ? QApplication::applicationName() : toQ(caption));
    box.setText(forDisplay(text));
    switch (icon) {
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::None: break;
    }
    // Each Buttons value sets its own button set; Icon::None above leaves the box without an icon.
    QMessageBox::StandardButtons set;
    switch (buttons) {
    case Buttons::Ok: set = QMessageBox::Ok; break;
    case Buttons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case Buttons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case Buttons::YesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case Buttons::RetryCancel: set = QMessageBox::Retry | QMessageBox::Cancel; break;
    case Buttons::AbortRetryIgnore: set = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; break;
    }
    box.setStandardButtons(set);
    // Czech also where Qt's translations are not installed.
    static const std::pair<QMessageBox::StandardButton, const char*> czech[] = {
        {QMessageBox::Ok, "OK"},         {QMessageBox::Cancel, "Storno"},   {QMessageBox::Yes, "Ano"},
        {QMessageBox::No, "Ne"},         {QMessageBox::Retry, "Opakovat"}, {QMessageBox::Abort, "Přerušit"},
        {QMessageBox::Ignore, "Ignorovat"}};
    // button returns null for a button not in the set, so only the buttons present get a Czech
    // label.
    for (auto& [id, label] : czech)
        if (QAbstractButton* b = box.button(id)) b->setText(QString::fromUtf8(label));
    // exec returns the standard button pressed; anything not listed, such as Cancel or closing the
    // box, is read as Cancel.
    switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Ignore: return Answer::Ignore;
    default: return Answer::Cancel;
    }
}

bool QtPrompter::messageWithAction(const std::string& caption, const std::string& text, Icon icon, const std::string& action)
{
    QMessageBox box(owner_);
    box.setWindowTitle(caption.empty() ? QApplication::applicationName() : toQ(caption));
    box.setText(forDisplay(text));
    // Icon::None and Icon::Information both give the information icon here.
    box.setIcon(icon == Icon::Error ? QMessageBox::Critical : icon == Icon::Warning ? QMessageBox::Warning
                : icon == Icon::Question ? QMessageBox::Question : QMessageBox::Information);
    // The action button is added before OK; only a click on it returns true, and OK or closing the
    // box returns false.
    QPushButton* extra = box.addButton(toQ(action), QMessageBox::ActionRole);
    extra->setObjectName("action");
    box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
    return box.clickedButton() == extra;
}

void QtPrompter::showError(const std::string& text)
{
    // Titled with the application's name; the text is passed without line-break rewriting.
    QMessageBox::critical(owner_, QApplication::applicationName(), toQ(text));
}

// "A (*.a)|*.a|B (*.b)|*.b" gives "A (*.a);;B (*.b)": every other part is a pattern and is
// dropped. Empty descriptions are skipped, and an empty filter gives an empty string.
std::string qtFilter(const std::string& windowsFilter)
{
    // Pairs "description|pattern|description|pattern": Qt takes the descriptions, which carry the patterns.
    std::string out;
    size_t start = 0;
    bool description = true;
    // The <= lets a trailing '|' yield one last empty part, which is then skipped; the loop ends
    // at the first part with no bar after it.
    while (start <= windowsFilter.size()) {
        size_t bar = windowsFilter.find('|', start);
        std::string part = windowsFilter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (description && !part.empty()) out += (out.empty() ? "" : ";;") + part;
        // Descriptions and patterns alternate, so each part flips which kind the next one is.
        description = !description;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

std::vector<std::string> QtPrompter::openFiles(const FileDialogRequest& r)
{
    std::vector<std::string> out;
    QString filter = toQ(qtFilter(r.filter));
    // With no title given, a Czech default is picked by whether one or more files can be chosen.
    QString title = r.title.empty() ? QString::fromUtf8(r.multiSelect ? "Otevřít soubory" : "Otevřít soubor") : toQ(r.title);
    if (r.multiSelect) {
        // Cancelling returns an empty list, so out stays empty.
        for (auto& f : QFileDialog::getOpenFileNames(owner_, title, toQ(r.folder), filter)) out.push_back(toStd(f));
    } else {
        QString f = QFileDialog::getOpenFileName(owner_, title, toQ(r.folder), filter);
        // A cancelled dialog returns an empty name, which is not added.
        if (!f.isEmpty()) out.push_back(toStd(f));
    }
    return out;
}

std::string QtPrompter::chooseFolder(const std::string& title, const std::string& folder)
{
    // Empty when the user cancels.
    return toStd(QFileDialog::getExistingDirectory(owner_, toQ(title), toQ(folder)));
}

namespace {

// The sixteen colours a font dialog with effects offers, as 0x00BBGGRR.
const std::pair<uint32_t, const char*> kFontColours[] = {
    {0x000000, "Černá"},     {0x000080, "Kaštanová"}, {0x008000, "Zelená"},     {0x008080, "Olivová"},
    {0x800000, "Námořnická"}, {0x800080, "Purpurová"}, {0x808000, "Šedozelená"}, {0x808080, "Šedá"},
    {0xC0C0C0, "Stříbrná"},  {0x0000FF, "Červená"},   {0x00FF00, "Limetková"},  {0x00FFFF, "Žlutá"},
    {0xFF0000, "Modrá"},     {0xFF00FF, "Fuchsiová"}, {0xFFFF00, "Akvamarínová"}, {0xFFFFFF, "Bílá"},
};

// A 16 by 12 solid block of the colour, shown as the combo entry's icon.
QIcon colourSwatch(const QColor& c)
{
    QPixmap p(16, 12);
    p.fill(c);
    return QIcon(p);
}

}  // namespace

// Qt's font dialog with the colour beside it, as the font dialog with effects has it.
std::optional<FontSpec> QtPrompter::chooseFont(const FontSpec& current)
{
    // One dialog holds Qt's font panel, a colour row and OK/Cancel, so font and colour are
    // accepted together.
    QDialog d(owner_);
    d.setWindowTitle(QString::fromUtf8("Písmo"));
    auto* lay = new QVBoxLayout(&d);
    // The style by the face's own name: the dialog would look up "Bold" under its translated
    // name ("Tučné") among the face's styles, miss it and select the first style instead.
    QFont start = toQFont(current);
    start.setStyleName(QFontInfo(start).styleName());
    auto* fonts = new QFontDialog(start, &d);
    // NoButtons because the outer dialog's buttons decide; a native dialog could not be embedded,
    // and the Qt::Widget flag turns the panel into an ordinary child laid out in d.
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    fonts->setWindowFlags(Qt::Widget);
    fonts->setSizeGripEnabled(false);
    lay->addWidget(fonts);

    auto* row = new QHBoxLayout;
    auto* colourLabel = new QLabel(QString::fromUtf8("&Barva:"));
    auto* colour = new QComboBox;
    colour->setObjectName("FontColour");
    colourLabel->setBuddy(colour);
    // A colour outside the sixteen (a system colour or one set elsewhere) stays on offer as it is.
    bool listed = false;
    // listed becomes true only if the current colour equals one of the table's values.
    for (auto& [value, name] : kFontColours) listed = listed || value == current.color;
    if (!listed) {
        // The high bit marks the colour as automatic; any other unlisted value is offered as
        // custom, first in the list, with its own value as item data so it can be kept.
        const char* name = (current.color & 0x80000000u) ? "Automatická" : "Vlastní";
        colour->addItem(colourSwatch(fontColor(current, owner_)), QString::fromUtf8(name), uint(current.color));
    }
    for (auto& [value, name] : kFontColours) {
        FontSpec sample;
        sample.color = value;
        // The table's swatches are worked out with no owner widget; only the current colour uses
        // owner_.
        colour->addItem(colourSwatch(fontColor(sample, nullptr)), QString::fromUtf8(name), uint(value));
    }
    // The current colour is either in the table or was added above, so findData always finds an
    // entry; with a duplicate value it takes the first.
    colour->setCurrentIndex(colour->findData(uint(current.color)));
    row->addWidget(colourLabel);
    row->addWidget(colour);
    row->addStretch();
    lay->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Only Cancel is relabelled; OK keeps Qt's own text.
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("Storno"));  // also without Qt's translations
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    lay->addWidget(buttons);

    // Cancelling returns nullopt and leaves the caller's font as it was.
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    // The chosen QFont is turned back into a FontSpec with current passed in, and the colour is
    // then taken from the combo's item data.
    FontSpec chosen = fromQFont(fonts->currentFont(), current);
    chosen.color = colour->currentData().toUInt();
    return chosen;
}

// TLoginForm: 328 by 223, banner, user name and password, OK and Cancel.
bool QtPrompter::login(LoginRequest& r)
{
    // Built by hand at fixed pixel positions; every control is a child of d and goes with it.
    QDialog d(owner_, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    d.setWindowTitle(toQ(r.caption));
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
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", &d);
    cancel->setObjectName("Button2");
    cancel->setGeometry(224, 152, kButtonWidth, kButtonHeight);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    centreOnScreen(&d);
    edit1->setFocus();
    // Cancel, Escape or closing give false and leave r untouched.
    if (d.exec() != QDialog::Accepted) return false;
    r.user = toStd(edit1->text());
    r.password = toStd(edit2->text());
    return true;
}

// The page in a modal window; false when it cannot be fetched.
bool QtPrompter::showHtml(const std::string& url, const std::string&)
{
    QString html;
    // rfind at position 0 is a starts-with test for either scheme.
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
        // Fetched beside the event loop, so that a slow server leaves the window responsive.
        net::StringSink page;
        net::Limits limits;
        // Caps the reply at kMaxPageBytes (8 MiB), so a runaway server cannot fill memory.
        limits.maxBytes = kMaxPageBytes;
        bool ok = false;
        QEventLoop loop;
        // The worker writes ok and page by reference; both are read only after join. quit is
        // queued, so a fetch that ends before loop.exec starts still ends the loop.
        std::thread fetch([&] {
            ok = net::get(url, page, limits).ok();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        fetch.join();
        if (!ok) return false;
        // The body is decoded as UTF-8 only when the fetch succeeded.
        html = QString::fromUtf8(page.body);
    } else {
        std::string content;
        if (!fs::readFile(fs::toNative(url.rfind("file://", 0) == 0 ? url.substr(7) : url), content)) return false;
        html = QString::fromUtf8(content);
    }
    QDialog d(owner_);
    d.setWindowTitle(toQ(url));
    d.resize(640, 480);
    auto* view = new QTextBrowser(&d);
    view->setHtml(html);
    auto* lay = new QVBoxLayout(&d);
    lay->addWidget(view);
    centreOnScreen(&d);
    d.exec();
    // True however the window was closed; only a failed fetch or read gives false.
    return true;
}

// What's new and licence: 400 by 400, a read-only memo, and below it OK/Cancel or OK with the
// two choices.
bool QtPrompter::showText(const TextDialogRequest& r)
{
    // Without a parent the dialog is a top-level window, not tied to owner_.
    QDialog d(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    d.setWindowTitle(toQ(r.caption));
    d.setFixedSize(400, 400);
    auto* memo = new QPlainTextEdit(&d);
    memo->setGeometry(10, 10, d.width() - 20, d.height() - 60);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setPlainText(forDisplay(r.text));
    // The memo spans 10 to 349 down and 10 to 389 across, so top = 360 and right = 390.
    const int top = memo->geometry().bottom() + 1 + 10;
    const int right = memo->geometry().right() + 1;
    auto* ok = new QPushButton(toQ(r.okButton), &d);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    if (!r.licence) {
        // OK at 230 and Cancel at 315 leave a 10-pixel gap and end flush with the memo.
        ok->setGeometry(right - 2 * kButtonWidth - 10, top, kButtonWidth, kButtonHeight);
        auto* cancel = new QPushButton(toQ(r.cancelButton), &d);
        cancel->setGeometry(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
        QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
        QWidget::setTabOrder(ok, cancel);
        ok->setDefault(true);
        centreOnScreen(&d);
        // Only OK accepts; Escape and closing count as reject.
        return d.exec() == QDialog::Accepted;
    }
    ok->setGeometry(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
    auto* accept = new QRadioButton(toQ(r.acceptText), &d);
    accept->adjustSize();
    accept->move(10, top);
    auto* notAccept = new QRadioButton(toQ(r.notAcceptText), &d);
    notAccept->adjustSize();
    notAccept->move(accept->width() + 20, top);
    // The two radio buttons share a parent, so they are exclusive; not accepting is preselected.
    notAccept->setChecked(true);
    QWidget::setTabOrder(ok, accept);
    QWidget::setTabOrder(accept, notAccept);
    centreOnScreen(&d);
    d.exec();  // however it was closed, the choice decides
    return accept->isChecked();
}

namespace {

// The window goes with the notice, unless the application has taken it down already.
struct BusyWindow : BusyNotice {
    // QPointer becomes null when the dialog is deleted elsewhere, for example with owner_, so the
    // destructor then deletes nothing.
    QPointer<QDialog> window;
    ~BusyWindow() override { delete window.data(); }
};

}  // namespace

std::unique_ptr<BusyNotice> QtPrompter::showBusy(const std::string& caption, const std::string& message)
{
    // CustomizeWindowHint with only the title hint gives a title bar with no close button, so the
    // user cannot dismiss the notice.
    auto* d = new QDialog(owner_, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    d->setObjectName("BusyWindow");
    d->setWindowTitle(toQ(caption));
    d->setFixedSize(300, 170);
    d->setModal(false);
    // A bar that runs to and fro stands for the copying animation.
    auto* animation = new QProgressBar(d);
    animation->setObjectName("Animate1");
    // A 0..0 range makes Qt show an endless busy bar instead of a percentage.
    animation->setRange(0, 0);
    animation->setTextVisible(false);
    animation->setGeometry(10, 10, 272, 20);
    auto* label = new QLabel(forDisplay(message), d);
    label->setObjectName("StatusLabel");
    label->setWordWrap(true);
    // The label starts at 10 + 20 + 8 = 38 and is 170 - 38 - 10 = 122 high, keeping a 10-pixel
    // bottom margin.
    label->setGeometry(10, animation->geometry().bottom() + 1 + 8, 272, 170 - (animation->geometry().bottom() + 1 + 8) - 10);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    centreOnScreen(d);
    d->show();
    // Painted once before the program starts; the wait's pump keeps it going.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The returned notice owns the window: the caller keeps it for the length of the work, and
    // dropping it closes the window.
    auto notice = std::make_unique<BusyWindow>();
    notice->window = d;
    return notice;
}

}  // namespace zeph::app
