/*
 * Builds the "Nastavení" page lazily and moves settings between ControlSettings and its controls.
 * ensureBuilt makes the controls once, fills them from the given settings and emits built; isBuilt
 * tests ctMinimize, so collect leaves the settings untouched until then. Widgets are made without
 * a parent and become the page's children when their group's layout adopts them. Only the
 * run-on-startup box, the two font buttons and the two folder buttons act at once, through the
 * window's hooks, the prompter or an external xdg-open; the other controls are read back only by
 * collect.
 */
#include "app/settings_page.h"

#include "app/font_binding.h"
#include "app/page_build.h"
#include "app/qt_strings.h"
#include "config/product.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zeph::app {

// hooks_ holds a reference, so the window's WindowHooks must outlive the page, and hooks filled in
// after construction are seen at click time. ask_ is called at each prompt, so it yields whatever
// prompter the window has at that moment.
SettingsPage::SettingsPage(std::function<Prompter&()> ask, const WindowHooks& hooks, QWidget* parent)
    : QWidget(parent), ask_(std::move(ask)), hooks_(hooks)
{
    setObjectName("SettingsPage");
}

void SettingsPage::ensureBuilt(const ControlSettings& s)
{
    // A second call keeps the existing controls and does not show s again; the build, the first
    // showSettings and the built signal all run in the callback given to buildOutOfSight.
    if (isBuilt()) return;
    buildOutOfSight(this, [this, &s] {
        build();
        showSettings(s);
        emit built();
    });
}

void SettingsPage::build()
{
    auto* lay = new QGridLayout(this);

    auto* panel = new QGroupBox(QString::fromUtf8("Ovládací panel"));
    auto* pl = new QVBoxLayout(panel);
    // ctMinimize is the field isBuilt tests, so the page counts as built from this assignment on.
    ctMinimize = new QCheckBox(QString::fromUtf8("Minimalizovat do systémové lišty"));
    ctMinimize->setObjectName("ctMinimize");
    ctRunOnStartup = new QCheckBox(QString::fromUtf8("Spouštět automaticky po přihlášení"));
    ctRunOnStartup->setObjectName("ctRunOnStartup");
    // clicked is emitted for the user's click but not for setChecked, so showSettings filling the
    // box never switches the start-up entry.
    connect(ctRunOnStartup, &QCheckBox::clicked, this, &SettingsPage::ctRunOnStartupClick);
    pl->addWidget(ctMinimize);
    pl->addWidget(ctRunOnStartup);

    auto* upd = new QGroupBox(QString::fromUtf8("Aktualizace"));
    auto* ul = new QGridLayout(upd);
    ctCheckForUpdates = new QCheckBox(QString::fromUtf8("Periodicky připomínat jednou za"));
    ctCheckForUpdates->setObjectName("ctCheckForUpdates");
    ctCheckPeriodNumber = new QSpinBox;
    ctCheckPeriodNumber->setObjectName("ctCheckPeriodNumber");
    // The spin box clamps what showSettings gives it: a CheckPeriod of 400 shows as 360, and
    // collect then writes 360 back. The 30 set here is replaced by showSettings before the page is
    // seen.
    ctCheckPeriodNumber->setRange(kMinCheckPeriod, kMaxCheckPeriod);
    ctCheckPeriodNumber->setValue(30);
    ctCheckPeriodNumber->setGroupSeparatorShown(false);
    auto* days = new QLabel(QString::fromUtf8("dní"));
    days->setObjectName("Label9");
    auto* lastLabel = new QLabel(QString::fromUtf8("Naposledy kontrolováno dne:"));
    lastLabel->setObjectName("Label8");
    ctLastChecked = new QLabel;
    ctLastChecked->setObjectName("ctLastChecked");
    auto* period = new QHBoxLayout;
    period->addSpacing(20);
    period->addWidget(ctCheckPeriodNumber);
    period->addWidget(days);
    period->addStretch();
    ul->addWidget(ctCheckForUpdates, 0, 0, 1, 2);
    ul->addLayout(period, 1, 0, 1, 2);
    ul->addWidget(lastLabel, 2, 0);
    ul->addWidget(ctLastChecked, 2, 1);

    auto* fonts = new QGroupBox(QString::fromUtf8("Písmo"));
    auto* fl = new QGridLayout(fonts);
    ctSampleCaptionFont = new QPushButton(QString::fromUtf8("Popisky"));
    ctSampleCaptionFont->setObjectName("ctSampleCaptionFont");
    ctSampleCaptionFont->setToolTip(QString::fromUtf8("Změnit písmo pro formuláře (doporučuje se ponechat základní nastavení)"));
    lblPopis = new QLabel(QString::fromUtf8("Náhled nastavení"));
    lblPopis->setObjectName("lblPopis");
    ctSampleDataFont = new QPushButton(QString::fromUtf8("Data"));
    ctSampleDataFont->setObjectName("ctSampleDataFont");
    ctSampleDataFont->setToolTip(QString::fromUtf8("Změnit písmo zobrazení výrazů v oknech slovníků"));
    QFont dataFont = availableFont("Tahoma");
    dataFont.setPointSize(8);
    dataFont.setBold(true);
    // The data button wears this 8-point bold face and the preview takes it too; refreshPreviews
    // later copies whatever font the button then has.
    ctSampleDataFont->setFont(dataFont);
    edData = new QLineEdit(QString::fromUtf8(" Náhled nastavení "));
    edData->setObjectName("edData");
    edData->setReadOnly(true);
    edData->setFrame(false);
    edData->setFont(dataFont);
    edData->setStyleSheet("color: red;");
    fl->addWidget(ctSampleCaptionFont, 0, 0);
    fl->addWidget(lblPopis, 0, 1);
    fl->addWidget(ctSampleDataFont, 1, 0);
    fl->addWidget(edData, 1, 1);
    // true picks the caption font and false the data font; an empty chooseFont hook leaves both
    // buttons doing nothing.
    connect(ctSampleCaptionFont, &QPushButton::clicked, this, [this] {
        if (hooks_.chooseFont) hooks_.chooseFont(true);
    });
    connect(ctSampleDataFont, &QPushButton::clicked, this, [this] {
        if (hooks_.chooseFont) hooks_.chooseFont(false);
    });

    auto* where = new QGroupBox(QString::fromUtf8("Umístění slovníkových databází"));
    auto* wl = new QGridLayout(where);
    ctDatabaseFolder = new QLineEdit;
    ctDatabaseFolder->setObjectName("ctDatabaseFolder");
    // Read-only, so the folder changes only through the button handled by
    // ctChangeFolderButtonClick.
    ctDatabaseFolder->setReadOnly(true);
    auto* change = new QPushButton(QString::fromUtf8("Změnit"));
    change->setObjectName("ctChangeFolderButton");
    change->setToolTip(QString::fromUtf8(
        "Změnit složku, ve které program hledá slovníkové databáze při spuštění funkce Obnovit"));
    auto* openLabel = new QLabel(QString::fromUtf8("Otevřít umístění slovníkových databází ve správci souborů:"));
    openLabel->setObjectName("Label10");
    openLabel->setWordWrap(true);
    auto* open = new QPushButton(QString::fromUtf8("Otevřít"));
    open->setObjectName("Button8");
    open->setToolTip(QString::fromUtf8("Otevřít umístění slovníkových databází ve správci souborů"));
    connect(change, &QPushButton::clicked, this, &SettingsPage::ctChangeFolderButtonClick);
    connect(open, &QPushButton::clicked, this, &SettingsPage::OtevritUmOnClick);
    wl->addWidget(ctDatabaseFolder, 0, 0);
    wl->addWidget(change, 0, 1);
    wl->addWidget(openLabel, 1, 0);
    wl->addWidget(open, 1, 1);

    // Four groups in a 2×2 grid; only the right column takes extra width.
    lay->setColumnStretch(1, 1);
    lay->addWidget(panel, 0, 0);
    lay->addWidget(upd, 0, 1);
    lay->addWidget(fonts, 1, 0);
    lay->addWidget(where, 1, 1);
}

// Dereferences every control unchecked, so it must follow build. The previews are refreshed last,
// after the button fonts may have been changed elsewhere.
void SettingsPage::showSettings(const ControlSettings& s)
{
    ctMinimize->setChecked(s.MinimizeToTray);
    ctRunOnStartup->setChecked(s.RunOnStartup);
    ctCheckForUpdates->setChecked(s.CheckForUpdates);
    ctCheckPeriodNumber->setValue(s.CheckPeriod);
    ctLastChecked->setText(toQ(s.LastChecked));
    ctDatabaseFolder->setText(toQ(s.DatabaseFolder));
    ctDatabaseFolder->setCursorPosition(0);  // a long path shows its start
    refreshPreviews();
}

// Like showSettings, needs the built page: both pointers are used unchecked.
void SettingsPage::refreshPreviews()
{
    lblPopis->setFont(ctSampleCaptionFont->font());
    edData->setFont(ctSampleDataFont->font());
}

void SettingsPage::setLastChecked(const std::string& date)
{
    // Before the build the date is dropped; the label shows s.LastChecked from ensureBuilt
    // instead.
    if (ctLastChecked) ctLastChecked->setText(toQ(date));
}

// LastChecked round-trips through the label text, so a date set by setLastChecked reaches the
// settings here.
void SettingsPage::collect(ControlSettings& s) const
{
    if (!isBuilt()) return;
    s.MinimizeToTray = ctMinimize->isChecked();
    s.RunOnStartup = ctRunOnStartup->isChecked();
    s.CheckForUpdates = ctCheckForUpdates->isChecked();
    s.CheckPeriod = ctCheckPeriodNumber->value();
    s.LastChecked = toStd(ctLastChecked->text());
    s.DatabaseFolder = toStd(ctDatabaseFolder->text());
}

void SettingsPage::ctChangeFolderButtonClick()
{
    // The current field text is the dialog's starting folder; an empty answer means the choice was
    // abandoned and the field keeps its value.
    std::string folder = ask_().chooseFolder("Vybrat složku slovníků", toStd(ctDatabaseFolder->text()));
    if (folder.empty()) return;
    ctDatabaseFolder->setText(toQ(fs::withTrailingSlash(folder)));
    ctDatabaseFolder->setCursorPosition(0);  // a long path shows its start
}

void SettingsPage::OtevritUmOnClick()
{
    // The text goes through fs::withoutTrailingSlash before the directory test; an empty or
    // missing folder falls back to commonDocuments.
    std::string folder = fs::withoutTrailingSlash(toStd(ctDatabaseFolder->text()));
    if (!fs::isDirectory(folder)) folder = commonDocuments();
    proc::startArgs({"xdg-open", folder}, {"", true, true});
}

void SettingsPage::ctRunOnStartupClick()
{
    // Sends the box's state after the click with the program's path; an empty setAutorun hook
    // makes the box change only the setting collect reads.
    if (hooks_.setAutorun) hooks_.setAutorun(ctRunOnStartup->isChecked(), folders::programPath());
}

}  // namespace zeph::app
