/*
 * Shows pages of a compiled help file in a window built on first need, with a contents tree, a
 * keyword index and a browser, plus a pop-up label for the short texts of controls. htmlHelp
 * resolves each request through resolveHelpPage, reopens the file when its path changes, and then
 * closes everything, shows the pop-up, or hands the topic to showTopic. Clicks on links, tree
 * entries and index keywords all go through linkClicked, which resolves the path against the
 * current topic and shows only what the open file can read. The browser takes its pictures and
 * style sheets from the same open file through its fetch callback. winHelp shows no page: it
 * reports an error unless asked to quit.
 */
#include "app/help_viewer.h"

#include "app/qt_strings.h"
#include "platform/process.h"
#include "platform/textcodec.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

namespace zeph::app {

namespace {

// Holds the topic path of a contents or index item, the sitemap's local name.
constexpr int kTopicRole = Qt::UserRole + 1;

// A browser whose pictures and style sheets come from the help file.
class ChmBrowser : public QTextBrowser {
public:
    std::function<std::optional<std::string>(const std::string&)> fetch;
    std::string topic;
    // Only names without a scheme are read from the help file, resolved against the current page;
    // what the file lacks falls back to QTextBrowser's own loading.
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (fetch && name.scheme().isEmpty()) {
            std::string path = desk::resolveInside(topic, toStd(name.path()));
            if (auto data = fetch(path)) return QByteArray(data->data(), qsizetype(data->size()));
        }
        return QTextBrowser::loadResource(type, name);
    }
};

}  // namespace

// The window and the pop-up have no parent, so the viewer deletes them itself; either may still be
// null.
ChmHelpViewer::~ChmHelpViewer()
{
    delete window_;
    delete popup_;
}

QWidget* ChmHelpViewer::window() const { return window_; }
// The browser, tree and list exist only once the window has been built.
QTextBrowser* ChmHelpViewer::browser() const { return window_ ? browser_ : nullptr; }
QTreeWidget* ChmHelpViewer::contents() const { return window_ ? contents_ : nullptr; }
QListWidget* ChmHelpViewer::index() const { return window_ ? index_ : nullptr; }
QWidget* ChmHelpViewer::popup() const { return popup_; }

// True only when a pop-up or a topic was shown; closing all, an error, or a file that fails to
// open give false.
bool ChmHelpViewer::htmlHelp(const std::string& file, unsigned command, const desk::HelpData& data,
                             const desk::HHPopup* popup)
{
    desk::HelpPage page = desk::resolveHelpPage(file, command, data, popup);
    if (page.closeAll) {
        if (window_) window_->close();
        if (popup_) popup_->close();
        return false;
    }
    if (!page.error.empty()) {
        if (errors_) errors_->message("Nápověda", page.error, Icon::Error, Buttons::Ok);
        return false;
    }
    // A new path, or an earlier failed open, reopens the file; the navigation is refilled here
    // only when the window exists, since ensureWindow fills it when it makes it.
    if (page.chmPath != chmPath_ || !chm_) {
        chm_ = desk::ChmFile::open(page.chmPath);
        chmPath_ = page.chmPath;
        topic_.clear();  // the same topic path in another file is another page
        if (!chm_) return false;
        if (window_) fillNavigation();
    }
    if (!page.popupText.empty()) {
        if (!popup_) {
            // A pop-up closes on the next click or key, as a pop-up menu does.
            popup_ = new QLabel;
            popup_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
            popup_->setWordWrap(true);
            popup_->setMargin(8);
            popup_->setFrameShape(QFrame::Box);
            popup_->setStyleSheet("QLabel { background: #ffffe1; color: black; }");
            popup_->setObjectName("helpPopup");
        }
        popup_->setText(toQ(page.popupText));
        // One line when it is short, else lines of a readable width.
        int natural = popup_->fontMetrics().horizontalAdvance(popup_->text()) + 2 * popup_->margin() + 4;
        popup_->setFixedWidth(std::min(natural, 340));
        // With the width fixed, this sets the height the wrapped text needs.
        popup_->adjustSize();
        // Beside the control, but wholly on its screen.
        QPoint at(page.popupAt.x, page.popupAt.y);
        if (QScreen* screen = QGuiApplication::screenAt(at)) {
            QRect room = screen->availableGeometry();
            // The right and bottom edges are kept inside the screen, but the left and top win when
            // the pop-up is larger than it; with no screen at the point it stays unmoved.
            at.setX(std::max(room.left(), std::min(at.x(), room.right() - popup_->width())));
            at.setY(std::max(room.top(), std::min(at.y(), room.bottom() - popup_->height())));
        }
        popup_->move(at);
        popup_->show();
        return true;
    }
    // Tab 1 is the index and tab 0 the contents; a keyword goes into the filter, which selects the
    // first matching entry.
    if (command == desk::HH_DISPLAY_INDEX) {
        ensureWindow();
        tabs_->setCurrentIndex(1);
        if (!data.keyword.empty()) indexFilter_->setText(toQ(data.keyword));
    } else if (command == desk::HH_DISPLAY_TOC) {
        ensureWindow();
        tabs_->setCurrentIndex(0);
    }
    showTopic(page.topic);
    return true;
}

bool ChmHelpViewer::winHelp(const std::string& file, unsigned command, const desk::HelpData&)
{
    // Quit is silent; any other command gets the error message and fails.
    if (command == desk::HELP_QUIT) return false;
    if (errors_)
        errors_->message("Nápověda", "Nápovědu ve formátu " + file + " nelze na tomto systému zobrazit.", Icon::Error,
                         Buttons::Ok);
    return false;
}

void ChmHelpViewer::ensureWindow()
{
    if (window_) return;
    auto* w = new QWidget;
    w->setObjectName("helpWindow");
    w->resize(900, 620);
    // Caps the 900 by 620 default at 90% of the primary screen's free area: e.g. 1000 by 600 free
    // gives 900 by 540.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w->resize(w->size().boundedTo(screen->availableGeometry().size() * 0.9));

    auto* b = new ChmBrowser;
    b->setObjectName("helpBrowser");
    // anchorClicked sends every link through linkClicked, so paths inside the file are resolved
    // and other schemes open outside.
    b->setOpenLinks(false);
    // Reads from whichever file is open when asked, so it follows a later switch of file; with
    // none, nothing is fetched.
    b->fetch = [this](const std::string& path) { return chm_ ? chm_->read(path) : std::nullopt; };
    QObject::connect(b, &QTextBrowser::anchorClicked, b, [this](const QUrl& url) { linkClicked(url); });

    contents_ = new QTreeWidget;
    contents_->setObjectName("helpContents");
    contents_->setHeaderHidden(true);
    QObject::connect(contents_, &QTreeWidget::itemClicked, contents_, [this](QTreeWidgetItem* item) {
        linkClicked(QUrl(item->data(0, kTopicRole).toString()));
    });

    auto* indexPage = new QWidget;
    indexFilter_ = new QLineEdit;
    indexFilter_->setObjectName("helpIndexFilter");
    indexFilter_->setPlaceholderText(QString::fromUtf8("Hledané slovo"));
    index_ = new QListWidget;
    index_->setObjectName("helpIndex");
    auto* indexLayout = new QVBoxLayout(indexPage);
    indexLayout->setContentsMargins(4, 4, 4, 4);
    indexLayout->addWidget(indexFilter_);
    indexLayout->addWidget(index_, 1);
    // Typing selects the first keyword that begins with the text, as the index of help files does.
    QObject::connect(indexFilter_, &QLineEdit::textChanged, index_, [this](const QString& typed) {
        // An empty text matches the first keyword, as every string begins with it.
        for (int i = 0; i < index_->count(); ++i)
            if (index_->item(i)->text().startsWith(typed, Qt::CaseInsensitive)) {
                index_->setCurrentRow(i);
                index_->scrollToItem(index_->item(i), QAbstractItemView::PositionAtTop);
                return;
            }
    });
    auto openKeyword = [this](QListWidgetItem* item) {
        if (item) linkClicked(QUrl(item->data(kTopicRole).toString()));
    };
    // A click or activation opens a keyword; Return in the filter opens the row the typing
    // selected.
    QObject::connect(index_, &QListWidget::itemActivated, index_, openKeyword);
    QObject::connect(index_, &QListWidget::itemClicked, index_, openKeyword);
    QObject::connect(indexFilter_, &QLineEdit::returnPressed, index_, [this, openKeyword] { openKeyword(index_->currentItem()); });

    tabs_ = new QTabWidget;
    tabs_->setObjectName("helpNavigation");
    tabs_->addTab(contents_, QString::fromUtf8("Obsah"));
    tabs_->addTab(indexPage, QString::fromUtf8("Rejstřík"));

    auto* split = new QSplitter;
    split->addWidget(tabs_);
    split->addWidget(b);
    split->setStretchFactor(1, 1);
    // The navigation starts at 260 px; the browser, with stretch factor 1, takes the rest and any
    // added width.
    split->setSizes({260, 640});
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addWidget(split);

    browser_ = b;
    window_ = w;
    fillNavigation();
}

void ChmHelpViewer::fillNavigation()
{
    // Cleared first, so a switch of file leaves no entries of the old one.
    contents_->clear();
    index_->clear();
    if (!chm_) return;
    std::vector<QTreeWidgetItem*> parents;
    for (const desk::SitemapEntry& e : chm_->contents()) {
        // The depth is capped at the current nesting, so a jump deeper hangs under the last item.
        // E.g. levels 0, 1, 1, 0: the second and third go under the first, the fourth back to the
        // top.
        size_t level = std::min<size_t>(size_t(e.level), parents.size());
        parents.resize(level);
        auto* item = parents.empty() ? new QTreeWidgetItem(contents_) : new QTreeWidgetItem(parents.back());
        item->setText(0, toQ(e.name));
        item->setData(0, kTopicRole, toQ(e.local));
        parents.push_back(item);
    }
    // Only the top level is opened.
    contents_->expandToDepth(0);
    for (const desk::SitemapEntry& e : chm_->index()) {
        auto* item = new QListWidgetItem(toQ(e.name), index_);
        item->setData(kTopicRole, toQ(e.local));
    }
    // Sorted by name, whatever the file's order.
    index_->sortItems();
}

void ChmHelpViewer::showTopic(const std::string& topic)
{
    ensureWindow();
    // Splits at the first '#': "a/b.htm#sec" gives page "a/b.htm" and fragment "sec"; without '#'
    // the page is the whole topic and the fragment empty.
    const std::string page = topic.substr(0, topic.find('#'));
    const std::string fragment = page.size() < topic.size() ? topic.substr(page.size() + 1) : "";
    auto* b = static_cast<ChmBrowser*>(browser_);
    // Reloads only for another page, fragments ignored, or an empty browser, so a jump within the
    // page only scrolls; a page the file lacks shows empty.
    if (page != topic_.substr(0, topic_.find('#')) || b->toPlainText().isEmpty()) {
        auto html = chm_->read(page);
        // Set before setHtml, as the page's pictures and style sheets are resolved against it
        // while it loads.
        b->topic = page;
        b->setHtml(toQ(text::fromAnsi(html.value_or(""))));
    }
    topic_ = topic;
    // The contents follow the page: its entry is the current one.
    for (QTreeWidgetItemIterator it(contents_); *it; ++it)
        if (toStd((*it)->data(0, kTopicRole).toString()) == topic || toStd((*it)->data(0, kTopicRole).toString()) == page) {
            contents_->setCurrentItem(*it);
            if (toStd((*it)->data(0, kTopicRole).toString()) == topic) break;
        }
    if (!fragment.empty()) b->scrollToAnchor(toQ(fragment));
    else b->verticalScrollBar()->setValue(0);
    std::string title = chm_->title();
    // The file's title converted from ANSI, else "Nápověda".
    window_->setWindowTitle(toQ(title.empty() ? "Nápověda" : text::fromAnsi(title)));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ChmHelpViewer::linkClicked(const QUrl& url)
{
    // Any scheme other than none, ms-its or mk goes to the desktop's opener through xdg-open.
    if (!url.scheme().isEmpty() && url.scheme() != "ms-its" && url.scheme() != "mk") {
        proc::startArgs({"xdg-open", toStd(url.toString())}, {"", true, true});
        return;
    }
    std::string path = toStd(url.path());
    // Of "file.chm::/topic.htm" only the part after "::" is kept and read from the open file,
    // whichever file the link names.
    if (size_t sep = path.find("::"); sep != std::string::npos) path = path.substr(sep + 2);
    // An empty path, as with a bare "#top", stays on the current page.
    std::string target = path.empty() ? topic_.substr(0, topic_.find('#')) : desk::resolveInside(topic_, path);
    if (url.hasFragment()) target += "#" + toStd(url.fragment());
    // Only a target the file can read is shown; other links do nothing.
    if (chm_ && chm_->read(target.substr(0, target.find('#')))) showTopic(target);
}

}  // namespace zeph::app
