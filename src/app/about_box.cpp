#include "app/about_box.h"

#include "app/font_binding.h"
#include "app/qt_strings.h"
#include "netupdate/file_version.h"
#include "platform/process.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace zeph::app {

const char* const kMakerCopyright = "© 1998-2013 Varnholt s.r.o.";
const char* const kMakerEmail = "podpora@varnholt.cz";
const char* const kMakerWeb = "http://www.varnholt.cz";

namespace {

constexpr const char* kTitle = "Zephlon - Překladové slovníky";

// The owner's font (the caption font the user chose), else Tahoma 8 pt or the desktop's own.
QFont bodyFont(const QWidget* owner)
{
    // With no owner the dialog falls back to Tahoma at 8 pt.
    if (owner) return owner->font();
    QFont f = availableFont("Tahoma");
    f.setPointSize(8);
    return f;
}

QLabel* label(const char* name, const QString& text)
{
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

QFrame* line(const char* name)
{
    auto* f = new QFrame;
    f->setObjectName(name);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

void fill(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Blue and underlined in the box's own font.
QLabel* link(const char* name, const char* text, const QFont& boxFont)
{
    QLabel* l = label(name, QString::fromUtf8(text));
    QFont f = boxFont;
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

// The title drawn a second time in white one pixel lower right, under the text: it looks embossed.
class EmbossedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // One extra pixel each way leaves room for the white copy drawn one pixel lower right, so it
    // is not clipped.
    QSize sizeHint() const override { return QLabel::sizeHint() + QSize(1, 1); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        // Shrinking by one pixel keeps both the plain copy and the shifted copy inside the
        // contents rectangle.
        QRect r = contentsRect().adjusted(0, 0, -1, -1);
        p.setPen(Qt::white);
        // The white copy is drawn first so the copy in the text colour is painted over it.
        p.drawText(r.translated(1, 1), int(alignment()), text());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, int(alignment()), text());
    }
};

// A panel with a grey shadow four pixels lower right, leaving rightGap free beside it. It fills
// its column: a word-wrapped text inside gets the height for the width it really has.
class ShadowPanel : public QWidget {
public:
    ShadowPanel(QWidget* content, int rightGap) : rightGap_(rightGap)
    {
        shadow_ = new QFrame(this);
        shadow_->setObjectName("Shape2");
        fill(shadow_, QColor(0x80, 0x80, 0x80));
        auto* lay = new QVBoxLayout(this);
        // The right and bottom margins reserve the four shadow pixels plus rightGap, so the
        // content never covers that strip.
        lay->setContentsMargins(0, 0, kShadow + rightGap, kShadow);
        lay->addWidget(content);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // The shadow starts four pixels in from the top left and ends rightGap short of the right
        // edge, so it shows only below and to the right of the content.
        shadow_->setGeometry(kShadow, kShadow, width() - kShadow - rightGap_, height() - kShadow);
        // Keeps the shadow beneath the laid-out content after each resize.
        shadow_->lower();
    }

private:
    static constexpr int kShadow = 4;
    int rightGap_;
    QFrame* shadow_;
};

}  // namespace

TFrmAbout2::TFrmAbout2(QWidget* owner) : QDialog(owner)
{
    // FormCreate: the program's icon; both strings empty until the creator sets them.
    setObjectName("FrmAbout2");
    setWindowTitle(QString::fromUtf8("O aplikaci"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(bodyFont(owner));

    // The Windows layout in pixels at 96 dpi, kept as the least size; it grows with the font and
    // the dots per inch, so that no text is cut.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 14, 9);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, 37);
    grid->setColumnMinimumWidth(1, 322);
    // With SetFixedSize the dialog takes the layout's size hint, so the minimum widths act only as
    // floors for larger fonts or dpi.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    auto* image = new QLabel;
    image->setObjectName("Image1");
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    image->setPixmap(icon.pixmap(32, 32));
    image->setFixedSize(32, 32);
    grid->addWidget(image, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);

    QFont titleFont = availableFont("Arial");
    // pointSizeF is -1 when the font is set in pixels, and then the title falls back to 12 pt.
    titleFont.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 1.5 : 12);
    titleFont.setBold(true);
    auto* title = new EmbossedLabel(QString::fromUtf8(kTitle));
    title->setObjectName("Label1");
    title->setFont(titleFont);
    title->setContentsMargins(20, 3, 0, 0);
    grid->addWidget(title, 0, 1);

    auto* info = new QGridLayout;
    info->setContentsMargins(4, 0, 0, 0);
    info->setHorizontalSpacing(6);
    info->setVerticalSpacing(0);
    info->setColumnMinimumWidth(0, 50);
    info->setColumnStretch(1, 1);
    Label9 = label("Label9", "Verze");
    lblVersion = label("lblVersion", "");
    Label3 = label("Label3", "Copyright");
    lblCopyRight = label("lblCopyRight", "");
    info->addWidget(Label9, 0, 0);
    info->addWidget(lblVersion, 0, 1);
    info->addWidget(Label3, 1, 0);
    info->addWidget(lblCopyRight, 1, 1);
    grid->addLayout(info, 1, 1);
    grid->addWidget(line("Bevel1"), 2, 1);

    auto* panel = new QFrame;
    panel->setObjectName("Panel1");
    fill(panel, Qt::white);
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(13, 4, 14, 6);
    QLabel* l4 = label("Label4", QString::fromUtf8("Oboustranné odborné překladové slovníky (angličtina, němčina, "
                                                   "francouzština, ruština, španělština). Největší databáze "
                                                   "odborných výrazů!"));
    l4->setWordWrap(true);
    pl->addWidget(l4);
    // The right gap is 322 - 305 - 4 = 13 pixels: a 305-pixel panel plus its 4-pixel shadow inside
    // the 322-pixel column.
    grid->addWidget(new ShadowPanel(panel, 322 - 305 - 4), 3, 1);
    grid->addWidget(line("Bevel2"), 4, 1);

    auto* links = new QGridLayout;
    links->setContentsMargins(4, 0, 0, 0);
    links->setHorizontalSpacing(0);
    links->setVerticalSpacing(3);
    links->setColumnMinimumWidth(0, 40);
    links->setColumnStretch(1, 1);
    links->addWidget(label("Label5", "E-Mail: "), 0, 0);
    Label7 = link("Label7", kMakerEmail, font());
    links->addWidget(Label7, 0, 1, Qt::AlignLeft);
    links->addWidget(label("Label6", "WWW: "), 1, 0);
    Label8 = link("Label8", kMakerWeb, font());
    links->addWidget(Label8, 1, 1, Qt::AlignLeft);
    grid->addLayout(links, 5, 1);
    // QLabel has no click signal, so clicks on the two labels are caught by this dialog's
    // eventFilter.
    Label7->installEventFilter(this);
    Label8->installEventFilter(this);

    auto* ok = new QPushButton("OK");
    ok->setObjectName("Button1");
    ok->setMinimumSize(75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 6, 0, 1, 2, Qt::AlignHCenter);

    // This is the default opener, assigned after the layout is built. Code that creates the dialog
    // may replace it before the dialog is shown.
    openAddress = [](const std::string& address) { proc::startArgs({"xdg-open", address}, {"", true, true}); };
}

void TFrmAbout2::showEvent(QShowEvent* e)
{
    lblVersion->setText(toQ(versionText));
    lblCopyRight->setText(toQ(copyrightText));
    Label9->setVisible(!versionText.empty());
    Label3->setVisible(!copyrightText.empty());
    // Activating the layout first makes rect() hold the size the new texts need; otherwise the
    // dialog would be centred by its earlier size.
    layout()->activate();  // the size the texts need, before centring
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(e);
}

bool TFrmAbout2::eventFilter(QObject* watched, QEvent* e)
{
    // A click counts on release of the left button only.
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (watched == Label7) Label7Click();
        else if (watched == Label8) Label8Click();
    }
    // The event is always passed on, so the labels still receive it.
    return QDialog::eventFilter(watched, e);
}

std::string TFrmAbout2::mailAddress() const
{
    // The subject goes in unchanged, without escaping.
    std::string subject = kTitle;
    // For example, a version of 8.0 gives the title followed by ", ver. 8.0". An empty version
    // leaves the title alone.
    if (!versionText.empty()) subject += ", ver. " + versionText;
    // The address comes from the label's text, so the mail goes to the address that is shown.
    return "mailto:" + toStd(Label7->text()) + "?subject=" + subject + "&body=";
}

void TFrmAbout2::Label7Click()
{
    // Does nothing when openAddress has been cleared.
    if (openAddress) openAddress(mailAddress());
}

void TFrmAbout2::Label8Click()
{
    if (openAddress) openAddress(toStd(Label8->text()));
}

void showAboutBox(QWidget* owner)
{
    // The box lives on the stack, and exec blocks until OK or the close button ends it.
    TFrmAbout2 box(owner);
    box.versionText = nu::ProgramVersionText();
    box.copyrightText = kMakerCopyright;
    box.exec();
}

}  // namespace zeph::app
