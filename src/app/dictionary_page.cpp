/*
 * Builds the dictionary page: an icon list of the profiles held by a cat::DictionaryList, its
 * buttons, a pop-up menu made on first use, and the tray menu, with painted flag icons. The model
 * owns the data. Each change it reports leads to rebuild, which refills the view in Czech caption
 * order and regenerates the tray menu from the same rows. Each item keeps its profile path and its
 * index in the model, and the actions address the model by that index, never by row. Selection
 * changes drive updateActions, which enables the actions and fills the path label.
 */
#include "app/dictionary_page.h"

#include "app/qt_strings.h"
#include "app/tray_menu.h"
#include "catalogue/launch.h"
#include "dbupdate/restore.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QtMath>
#include <QVBoxLayout>

#include <algorithm>
#include <unistd.h>

namespace zeph::app {

namespace {

// Splits r into one band per colour, top to bottom, or left to right when vertical. Each band ends
// where the next begins, so rounding leaves no gap: a width of 32 with three colours gives bands
// 10, 11 and 11 wide, starting at 0, 10 and 21.
void stripes(QPainter& p, const QRect& r, std::initializer_list<QColor> colors, bool vertical)
{
    int n = int(colors.size()), i = 0;
    for (const QColor& c : colors) {
        QRect part = vertical ? QRect(r.x() + r.width() * i / n, r.y(), r.width() * (i + 1) / n - r.width() * i / n, r.height())
                              : QRect(r.x(), r.y() + r.height() * i / n, r.width(), r.height() * (i + 1) / n - r.height() * i / n);
        p.fillRect(part, c);
        ++i;
    }
}

void czechFlag(QPainter& p, const QRect& r)
{
    stripes(p, r, {Qt::white, QColor(215, 20, 26)}, false);
    QPolygon wedge;
    // QRect places bottomLeft() on the last row, so the extra pixel lets the filled wedge reach
    // the bottom edge.
    wedge << r.topLeft() << QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2) << r.bottomLeft() + QPoint(0, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(17, 69, 126));
    p.drawPolygon(wedge);
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

// Paints a 32 by 22 flag at y 4 on a transparent 32 by 32 pixmap and frames it. It then overlays a
// 15 by 10 Czech flag at (17, 19), which reaches three rows below the flag's lower edge. Any other
// value gets a plain grey flag.
QIcon languageIcon(int lang)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QRect flag(0, 4, 32, 22);
    switch (lang) {
    case 0: {  // the United Kingdom
        p.fillRect(flag, QColor(1, 33, 105));
        // Diagonals are drawn white 5 px wide, then red 2 px wide on top; the upright cross is
        // white 6 px wide with a 4 px red bar inside it.
        p.setPen(QPen(Qt::white, 5));
        p.drawLine(flag.topLeft(), flag.bottomRight());
        p.drawLine(flag.bottomLeft(), flag.topRight());
        p.setPen(QPen(QColor(200, 16, 46), 2));
        p.drawLine(flag.topLeft(), flag.bottomRight());
        p.drawLine(flag.bottomLeft(), flag.topRight());
        p.fillRect(QRect(13, 4, 6, 22), Qt::white);
        p.fillRect(QRect(0, 12, 32, 6), Qt::white);
        p.fillRect(QRect(14, 4, 4, 22), QColor(200, 16, 46));
        p.fillRect(QRect(0, 13, 32, 4), QColor(200, 16, 46));
        break;
    }
    case 1: stripes(p, flag, {Qt::black, QColor(221, 0, 0), QColor(255, 206, 0)}, false); break;
    case 2: stripes(p, flag, {QColor(0, 85, 164), Qt::white, QColor(239, 65, 53)}, true); break;
    case 3: stripes(p, flag, {Qt::white, QColor(0, 57, 166), QColor(213, 43, 30)}, false); break;
    // The repeated colour makes a double middle band: over 22 rows the bands are 5, 6, 5 and 6
    // rows, so the middle colour spans 11.
    case 4: stripes(p, flag, {QColor(170, 21, 27), QColor(241, 191, 0), QColor(241, 191, 0), QColor(170, 21, 27)}, false); break;
    case 5: stripes(p, flag, {Qt::white, QColor(220, 20, 60)}, false); break;
    default: p.fillRect(flag, QColor(200, 200, 200));
    }
    // The frame is drawn after every case, the grey default included.
    p.setPen(QColor(80, 80, 80));
    p.drawRect(flag.adjusted(0, 0, -1, -1));
    czechFlag(p, QRect(17, 19, 15, 10));
    return QIcon(pm);
}

DictionaryPage::DictionaryPage(Prompter& prompter, QMenu* trayMenu, std::function<std::string()> databaseFolder, QWidget* parent)
    : QWidget(parent), prompter_(prompter), trayMenu_(trayMenu)
{
    // The model gets a pump that runs pending Qt events whenever the model calls it.
    list_ = std::make_unique<cat::DictionaryList>(prompter, [] { QApplication::processEvents(); });
    list_->databaseFolder = std::move(databaseFolder);
    // Qt stacks override cursors, so each busy true must be followed by a busy false, or the wait
    // cursor stays.
    list_->onBusy = [](bool busy) {
        if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    };
    // During a rename the change arrives inside the view's own itemChanged handler. Clearing the
    // view there would delete the item being reported, so the rebuild waits for the event loop.
    list_->onChanged = [this] {
        if (editing_) QTimer::singleShot(0, this, &DictionaryPage::rebuild);
        else rebuild();
    };

    DictListView = new QListWidget;
    DictListView->setObjectName("DictListView");
    DictListView->setViewMode(QListView::IconMode);
    DictListView->setIconSize(QSize(32, 32));
    DictListView->setFlow(QListView::TopToBottom);
    DictListView->setWrapping(true);
    DictListView->setResizeMode(QListView::Adjust);
    DictListView->setMovement(QListView::Static);
    DictListView->setWordWrap(true);
    // Editing starts with the edit key or a click on an item that is already selected, never with
    // a double-click, which runs the dictionary.
    DictListView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    DictListView->setContextMenuPolicy(Qt::CustomContextMenu);
    DictListView->installEventFilter(this);
    lblDBName = new QLabel;
    lblDBName->setObjectName("lblDBName");

    // An empty hint leaves the action without a tooltip.
    auto makeAction = [this](const char* name, const char* caption, const char* hint, bool enabled) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(name);
        if (*hint) a->setToolTip(QString::fromUtf8(hint));
        a->setEnabled(enabled);
        return a;
    };
    AddProfile = makeAction("AddProfile", "Přidat", "", true);
    DeleteProfile = makeAction("DeleteProfile", "Odebrat", "", false);
    Default = makeAction("Default", "Obnovit", "Obnovit výchozí seznam slovníkových databází", true);
    Properties = makeAction("Properties", "Vlastnosti...", "", false);
    CreateShortCut = makeAction("CreateShortCut", "Zástupce na plochu", "", false);
    RunZephlon = makeAction("RunZephlon", "Spustit!", "", false);
    RenameProfile = makeAction("RenameProfile", "Přejmenovat", "", false);
    RenameProfile->setShortcut(Qt::Key_F2);
    RenameProfile->setShortcutContext(Qt::WidgetShortcut);  // F2 itself stays the view's
    RestoreBackup = makeAction("RestoreBackup", "Obnovit zálohu", "Vrátit databázi zálohovanou při aktualizaci", false);
    // Hidden until updateActions finds a backup for the selected database.
    RestoreBackup->setVisible(false);
    list_->hasBackup = [](const std::string& path) { return dbu::HasBackup(path); };
    // After a restore the actions are refreshed, so the backup entry follows whether a backup
    // still exists.
    list_->restoreBackup = [this](const std::string& path) {
        dbu::RestoreBackup(path, prompter_);
        updateActions();
    };

    connect(AddProfile, &QAction::triggered, this, [this] { list_->AddProfileExecute(); });
    connect(DeleteProfile, &QAction::triggered, this, [this] {
        // selectedIndex gives the model index stored in the item, not its row, because the view is
        // sorted.
        if (int i = selectedIndex(); i >= 0) list_->DeleteProfile(size_t(i));
    });
    connect(Default, &QAction::triggered, this, [this] { list_->RestoreDictionaryList(false); });
    connect(Properties, &QAction::triggered, this, [this] {
        if (int i = selectedIndex(); i >= 0) list_->ShowProperties(size_t(i));
    });
    connect(RestoreBackup, &QAction::triggered, this, [this] {
        if (int i = selectedIndex(); i >= 0) list_->restoreBackup(list_->items()[size_t(i)].path);
    });
    connect(CreateShortCut, &QAction::triggered, this, &DictionaryPage::CreateShortCutExecute);
    connect(RunZephlon, &QAction::triggered, this, &DictionaryPage::RunZephlonExecute);
    connect(RenameProfile, &QAction::triggered, this, [this] {
        if (auto sel = DictListView->selectedItems(); !sel.isEmpty()) DictListView->editItem(sel.first());
    });

    connect(DictListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        updateActions();  // a backup may have come or gone since the selection changed
        listMenu()->popup(DictListView->viewport()->mapToGlobal(pos));
    });
    connect(DictListView, &QListWidget::itemSelectionChanged, this, &DictionaryPage::updateActions);
    connect(DictListView, &QListWidget::itemDoubleClicked, this, [this] { RunZephlonExecute(); });
    // itemChanged also fires for changes made while rebuild fills the view. rebuilding_ filters
    // those out, so only user edits reach Rename, and editing_ makes the resulting onChanged wait.
    connect(DictListView, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (rebuilding_) return;
        int index = item->data(Qt::UserRole + 1).toInt();
        editing_ = true;
        list_->Rename(size_t(index), toStd(item->text()));
        editing_ = false;
    });

    auto* buttons = new QVBoxLayout;
    // Each button forwards its clicks to its action and follows the action's enabled state through
    // QAction::changed; text and tooltip are copied only once.
    auto button = [&](const char* name, QAction* action) {
        auto* b = new QPushButton(action->text());
        b->setObjectName(name);
        b->setToolTip(action->toolTip());
        b->setEnabled(action->isEnabled());
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
        buttons->addWidget(b);
    };
    button("Button2", Default);
    button("RunButton", RunZephlon);
    button("AddProfileButton", AddProfile);
    button("DeleteButton", DeleteProfile);
    button("Button3", Properties);
    button("ctShortcutButton", CreateShortCut);
    // The stretch keeps the buttons together at the top.
    buttons->addStretch();

    auto* left = new QVBoxLayout;
    left->addWidget(DictListView, 1);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QString::fromUtf8("Databáze:"));
    label->setObjectName("Label11");
    row->addWidget(label);
    row->addWidget(lblDBName, 1);
    left->addLayout(row);
    auto* lay = new QHBoxLayout(this);
    lay->addLayout(left, 1);
    lay->addLayout(buttons);

    // Loading ends in rebuild, through onChanged, and rebuild uses the view, the label and every
    // action, so it has to come last.
    list_->LoadFromStore();
}

// Made when first asked for: a window's first menu costs its program some 120 KiB of memory.
QMenu* DictionaryPage::listMenu()
{
    if (listMenu_) return listMenu_;
    // The menu shares its QAction objects with the buttons, so enabling or hiding an action
    // affects both.
    listMenu_ = new QMenu(this);
    listMenu_->setObjectName("ListViewMenu");
    listMenu_->addAction(RunZephlon);
    listMenu_->addSeparator();
    listMenu_->addAction(AddProfile);
    listMenu_->addAction(DeleteProfile);
    listMenu_->addAction(RenameProfile);
    listMenu_->addSeparator();
    listMenu_->addAction(Properties);
    listMenu_->addAction(RestoreBackup);
    listMenu_->addAction(CreateShortCut);
    return listMenu_;
}

// The cells grow with the font, so that a larger "Popisky" font does not cut the names.
// Fitted when the font changes, or when the page is first shown in the font it was given: the
// window's own font usually arrives before that, and measuring the one before costs a font load.
void DictionaryPage::fitGrid()
{
    // Set first, so that showEvent does not fit the grid a second time.
    gridFitted_ = true;
    const QFont font = DictListView->font();
    QFont base = font;
    base.setPointSize(8);  // the cells' size was made for the default 8 pt
    const QFontMetricsF fm(font);
    // The ratio is the font's height over the same family at 8 pt, never below 1: a height 1.5
    // times the 8 pt one gives cells 180 wide.
    const qreal ratio = std::max<qreal>(1.0, fm.height() / QFontMetricsF(base).height());
    // The height holds the 32-pixel icon, two text lines and 6 pixels, and is at least 64: a line
    // spacing of 14 gives 32 + 28 + 6 = 66.
    DictListView->setGridSize(QSize(qCeil(120 * ratio), std::max(64, 32 + 2 * qCeil(fm.lineSpacing()) + 6)));
}

void DictionaryPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitGrid();
}

void DictionaryPage::showEvent(QShowEvent* event)
{
    // Fitting before the base class shows the page means the first layout already uses the right
    // grid.
    if (!gridFitted_) fitGrid();
    QWidget::showEvent(event);
}

bool DictionaryPage::eventFilter(QObject* watched, QEvent* event)
{
    // The Enter that ends editing a caption reaches the view too, once the editor let it pass:
    // it ends the edit only.
    QWidget* focus = QApplication::focusWidget();
    // An inline caption editor is a descendant of the view, so this is true only while one has
    // focus.
    const bool editing = focus && focus != DictListView && DictListView->isAncestorOf(focus);
    if (watched == DictListView && event->type() == QEvent::KeyPress && !editing) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunZephlonExecute();
            // Returning true consumes the key, so the view does not act on Enter as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Returns -1 when nothing is selected; otherwise the model index of the first selected item, which
// differs from its row once the list is sorted.
int DictionaryPage::selectedIndex() const
{
    auto sel = DictListView->selectedItems();
    if (sel.isEmpty()) return -1;
    return sel.first()->data(Qt::UserRole + 1).toInt();
}

void DictionaryPage::rebuild()
{
    rebuilding_ = true;
    // The selected database stays selected (after a rename in place, say).
    QString selectedPath;
    // The selection is remembered by path, because sorting can move the item to another row.
    if (auto sel = DictListView->selectedItems(); !sel.isEmpty()) selectedPath = sel.first()->data(Qt::UserRole).toString();
    DictListView->clear();
    const auto& items = list_->items();
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    QCollator czech{QLocale(QLocale::Czech, QLocale::Czechia)};
    // A stable sort keeps profiles with equal captions in model order: two equal captions at model
    // indices 2 and 5 stay in the order 2, then 5.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return czech.compare(toQ(items[a].caption), toQ(items[b].caption)) < 0; });
    for (size_t i : order) {
        auto* it = new QListWidgetItem(languageIcon(items[i].image), toQ(items[i].caption));
        it->setData(Qt::UserRole, toQ(items[i].path));
        // The model index travels with the item, so selectedIndex and Rename can address the model
        // whatever the row.
        it->setData(Qt::UserRole + 1, int(i));
        it->setToolTip(toQ(items[i].path));
        it->setFlags(it->flags() | Qt::ItemIsEditable);
        DictListView->addItem(it);
        // When no item has the remembered path, nothing is selected after the rebuild.
        if (!selectedPath.isEmpty() && it->data(Qt::UserRole).toString() == selectedPath) DictListView->setCurrentItem(it);
    }
    rebuilding_ = false;
    // The tray menu is built from the finished view, so it shows the same order, icons and
    // captions, and its entries run through runDictionary with the same check for zeph8.
    std::vector<TrayItem> tray;
    for (int row = 0; row < DictListView->count(); ++row) {
        auto* it = DictListView->item(row);
        tray.push_back({it->icon(), it->text(), it->data(Qt::UserRole).toString()});
    }
    RebuildTrayMenu(trayMenu_, tray, [this](const std::string& path, const std::string& name) { runDictionary(path, name); });
    // The rebuild may have changed the selection, so the actions and the label are refreshed.
    updateActions();
}

void DictionaryPage::updateActions()
{
    int i = selectedIndex();
    // All five of these actions need a selected database.
    for (QAction* a : {DeleteProfile, Properties, CreateShortCut, RunZephlon, RenameProfile}) a->setEnabled(i >= 0);
    // The backup is looked up again on each call, so the entry follows files that appear or
    // vanish.
    const bool backup = i >= 0 && dbu::HasBackup(list_->items()[size_t(i)].path);
    RestoreBackup->setEnabled(backup);
    RestoreBackup->setVisible(backup);
    lblDBName->setText(i >= 0 ? toQ(list_->items()[size_t(i)].path) : QString());
}

void DictionaryPage::RunZephlonExecute()
{
    if (int i = selectedIndex(); i >= 0) runDictionary(list_->items()[size_t(i)].path, list_->items()[size_t(i)].caption);
}

std::string DictionaryPage::dictionaryProgramFolder() const
{
    // The result is joined directly with "zeph8" below, so it has to end in a separator; an empty
    // programFolder_ falls back to the program's own folder.
    return fs::withTrailingSlash(programFolder_.empty() ? folders::programFolder() : programFolder_);
}

void DictionaryPage::runDictionary(const std::string& path, const std::string& name)
{
    std::string folder = dictionaryProgramFolder();
    // access with X_OK needs the file to exist and to be executable; otherwise the user is told
    // why and nothing is started.
    if (::access((folder + "zeph8").c_str(), X_OK) != 0) {
        prompter_.message("Spustit!", "Slovník nelze spustit: ve složce programu " + folder + " chybí program zeph8.", Icon::Error,
                          Buttons::Ok);
        return;
    }
    // programFolder_ is passed as it is, even when empty.
    cat::RunDictionary(path, name, programFolder_);
}

void DictionaryPage::CreateShortCutExecute()
{
    int i = selectedIndex();
    if (i < 0) return;
    // The shortcut is made first in every case; the warning follows only when the result is
    // non-empty and zeph8 cannot be executed.
    const std::string made = cat::CreateDesktopShortcut(list_->items()[size_t(i)].path, list_->items()[size_t(i)].caption, programFolder_);
    // The launcher is kept (the desktop shows it once the program is installed), but the user
    // learns now why it does nothing yet.
    const std::string folder = dictionaryProgramFolder();
    if (!made.empty() && ::access((folder + "zeph8").c_str(), X_OK) != 0)
        prompter_.message("Zástupce na plochu",
                          "Zástupce byl vytvořen, ale slovník jím zatím nelze spustit: ve složce programu " + folder +
                              " chybí program zeph8.",
                          Icon::Warning, Buttons::Ok);
}

void DictionaryPage::focusList()
{
    DictListView->setFocus();
    // NoUpdate moves the current item to the first one without selecting it, so keyboard
    // navigation starts there while the actions that need a selection stay disabled.
    if (DictListView->count() > 0) DictListView->setCurrentItem(DictListView->item(0), QItemSelectionModel::NoUpdate);
}

}  // namespace zeph::app
