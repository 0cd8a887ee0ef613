// The desktop components in the real main window on the offscreen platform: the stored fonts,
// help and the About box.
#include "app/about_box.h"
#include "app/desktop_part.h"
#include "app/font_binding.h"
#include "app/formcontrol.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "support/qt_test_main.h"
#include "support/scripted_prompter.h"
#include "support/server_process.h"
#include "support/test_env.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QListWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest>

using namespace zeph;
using namespace zeph::app;

namespace {

// One help request as RecordingViewer saw it: the file, the command and the number from the help
// data, which for a context request is the topic's context number.
struct Call {
    std::string file;
    unsigned command;
    int64_t number;
};

// A help viewer that only records, so help requests can be checked without any window opening;
// both of its entry points report success.
class RecordingViewer : public desk::HelpViewer {
public:
    std::vector<Call> calls;
    bool htmlHelp(const std::string& file, unsigned command, const desk::HelpData& data, const desk::HHPopup*) override
    {
        calls.push_back({file, command, data.number});
        return true;
    }
    bool winHelp(const std::string& file, unsigned command, const desk::HelpData& data) override
    {
        calls.push_back({file, command, data.number});
        return true;
    }
};

// The main window with its desktop part, built as at start-up, but with prompts answered by a
// script. Unless recordHelp is false, help goes to the recording viewer; with false, the part gets
// no viewer.
struct Window {
    test::ScriptedPrompter prompter;
    RecordingViewer viewer;
    std::unique_ptr<TFormControl> form;
    std::unique_ptr<DesktopPart> part;
    explicit Window(bool recordHelp = true)
    {
        // trayAvailable is set before the form is built, so the form sees no tray, whatever the
        // test desktop offers.
        trayAvailable = [] { return false; };
        form = std::make_unique<TFormControl>(QStringList{"quelder8"});
        form->setPrompter(&prompter);
        // The part is built last, over a form that already has its prompter.
        part = std::make_unique<DesktopPart>(*form, recordHelp ? &viewer : nullptr);
    }
    // A control of any page, as once the user has opened them all.
    template <typename T> T* find(const char* name)
    {
        // The update and settings pages are built on demand; without these calls, findChild could
        // not find their controls.
        form->ensureUpdatePage();
        form->ensureSettingsPage();
        return form->findChild<T*>(name);
    }
};

// The key in the user's hive where the font choices appear; exportGeneral reads it back with the
// program's command-line tool, in the text form of a registry export.
const char* const kGeneralKey = "Software\\Varnholt\\Zephlon8\\general";

std::string exportGeneral()
{
    return test::run({test::binDir() + "/zephtool", "reg", "export", std::string("HKCU\\") + kGeneralKey}).out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

class DesktopPartTest : public QObject {
    Q_OBJECT
private slots:
    // Each test function, and each data row, gets a home of its own, so fonts and other settings
    // written by one do not reach the next.
    void init() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() { home_.reset(); }

    void chosenFontIsAppliedSavedAndRestored()
    {
        {
            Window w;
            auto* caption = w.find<QPushButton>("ctSampleCaptionFont");
            auto* data = w.find<QPushButton>("ctSampleDataFont");
            QCOMPARE(caption->font().family(), availableFont("Tahoma").family());  // Tahoma, or the desktop's own
            QVERIFY(data->font().bold());
            // Default fonts are applied without being written, so the key stays absent until the
            // user chooses a font.
            QVERIFY(!reg::Key::exists(reg::Root::CurrentUser, kGeneralKey));  // first start: nothing written

            std::vector<FontSpec> offered;
            // The scripted dialog records the font it was offered; on the first call it answers
            // with another face at 12 pt, bold and italic.
            w.prompter.fontChoice = [&](const FontSpec& current) -> std::optional<FontSpec> {
                offered.push_back(current);
                if (offered.size() == 2) return std::nullopt;  // the data font dialog is cancelled
                FontSpec f = current;
                f.name = "DejaVu Sans";
                f.sizePt = 12;
                f.bold = f.italic = true;
                return f;
            };
            caption->click();
            QCOMPARE(offered.size(), size_t(1));
            QCOMPARE(offered[0].name, std::string("Tahoma"));
            QCOMPARE(offered[0].charset, 238);
            QVERIFY(caption->font().bold() && caption->font().italic());
            QCOMPARE(caption->font().family(), QString("DejaVu Sans"));
            QCOMPARE(w.find<QLabel>("lblPopis")->font().family(), QString("DejaVu Sans"));
            // The caption font is also the window's font, so choosing it changes every control,
            // not only the sample button.
            QCOMPARE(w.form->font().family(), QString("DejaVu Sans"));  // the whole window
            QCOMPARE(w.form->font().pointSize(), 12);
            std::string out = exportGeneral();
            QVERIFY2(contains(out, "\"ctSampleCaptionFont.Font.Style\"=\"[fsBold,fsItalic]\""), out.c_str());
            // The height is stored as a signed 32-bit value: fffffff0 is -16, for the 12 pt
            // chosen.
            QVERIFY2(contains(out, "\"ctSampleCaptionFont.Font.Height\"=dword:fffffff0"), out.c_str());
            QVERIFY2(contains(out, "\"ctSampleCaptionFont.Font.Name\"=\"DejaVu Sans\""), out.c_str());

            data->click();
            QCOMPARE(offered.size(), size_t(2));
            // The cancelled dialog leaves the data font as it was, still bold, and raises no
            // message.
            QVERIFY(data->font().bold());
            QVERIFY(w.prompter.texts("message").empty());
            QVERIFY(w.prompter.texts("error").empty());
        }
        {
            // A new window over the same home reads back what the first window saved.
            Window w;  // the next start
            QCOMPARE(w.find<QPushButton>("ctSampleCaptionFont")->font().family(), QString("DejaVu Sans"));
            QVERIFY(w.find<QPushButton>("ctSampleCaptionFont")->font().italic());
            QCOMPARE(w.form->font().family(), QString("DejaVu Sans"));
            QVERIFY(w.find<QLineEdit>("edData")->font().bold());
            // The data field's red colour comes from the design, not from the stored font, and it
            // survives the restore.
            QVERIFY(w.find<QLineEdit>("edData")->styleSheet().indexOf("#ff0000") != -1);  // red, as designed

            w.prompter.fontChoice = [](const FontSpec& current) -> std::optional<FontSpec> {
                FontSpec f = current;
                f.bold = false;
                return f;
            };
            w.find<QPushButton>("ctSampleDataFont")->click();
            QVERIFY(!w.find<QLineEdit>("edData")->font().bold());
            // Clearing the only style stores an empty style set.
            QVERIFY(contains(exportGeneral(), "\"ctSampleDataFont.Font.Style\"=\"[]\""));
        }
    }

    // A stored face the system lacks becomes the desktop's own sans-serif or monospace, with the
    // stored size and styles; a face it has stays.
    void missingFacesBecomeTheDesktopsOwn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<QString>("face");
        // Both fallbacks are resolved through QFontInfo, so the expected names are the faces the
        // system actually gives, not the names asked for.
        const QString sans = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
        const QString mono = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        // The first installed family stands for a face the system has, so it is expected to stay
        // unchanged; value(0) gives an empty name when there is none.
        const QString present = QFontDatabase::families().value(0);
        // The rows show that the fallback follows the stored name as well as the pitch: a missing
        // monospace name with pitch 0 still lands on the monospace face.
        QTest::newRow("Tahoma missing") << "Tahoma Zeph Missing" << 0 << sans;
        QTest::newRow("Arial missing") << "Arial Zeph Missing" << 1 << sans;
        QTest::newRow("Courier New missing") << "Courier New Zeph Missing" << 0 << mono;
        QTest::newRow("a fixed pitch face missing") << "Zeph Missing" << 2 << mono;
        QTest::newRow("a face the system has") << present << 0 << present;
    }

    void missingFacesBecomeTheDesktopsOwn()
    {
        QFETCH(QString, name);
        QFETCH(int, pitch);
        QFETCH(QString, face);
        FontSpec stored;
        stored.name = name.toStdString();
        stored.pitch = pitch;
        stored.sizePt = 11;
        stored.italic = true;
        // Only the face changes; the stored size and italic carry over to whichever face is
        // chosen.
        QFont f = toQFont(stored);
        QCOMPARE(f.family(), face);
        QCOMPARE(f.pointSize(), 11);
        QVERIFY(f.italic());
        // Tahoma and Arial by their own names: the face the system has, else the desktop's.
        for (const char* own : {"Tahoma", "Arial"})
            QCOMPARE(availableFont(own).family(), QFontDatabase::hasFamily(own) ? QString(own) : QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
    }

    // Each tab has its own context number for the help button.
    void helpButtonAsksForTheTopicOfThePageShowing_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("context");
        QTest::newRow("Slovníky") << 0 << 50;
        QTest::newRow("Aktualizace") << 1 << 80;
        QTest::newRow("Nastavení") << 2 << 60;
    }

    void helpButtonAsksForTheTopicOfThePageShowing()
    {
        QFETCH(int, page);
        QFETCH(int, context);
        Window w;
        // The tab is switched before the click, and the request must carry the context of the page
        // being shown, in the help file beside the program.
        w.form->findChild<QTabWidget*>("PageControl")->setCurrentIndex(page);
        w.find<QPushButton>("Button6")->click();
        QCOMPARE(w.viewer.calls.size(), size_t(1));
        QCOMPARE(w.viewer.calls.back().file, folders::programFolder() + "zeph8.chm");
        QCOMPARE(w.viewer.calls.back().command, unsigned(desk::HH_HELP_CONTEXT));
        QCOMPARE(w.viewer.calls.back().number, int64_t(context));
    }

    void helpWindowShowsTheTopicsOfARealHelpFile()
    {
        test::TempDir dir;
        test::writeFile(dir / "a.htm", "<html><head><title>Slovníky</title></head><body><p>Seznam slovníků</p></body></html>");
        test::writeFile(dir / "start.htm", "<html><head><title>Úvod</title></head><body>Start</body></html>");
        test::writeFile(dir / "cs.txt", ".topic 100\r\nKrátká nápověda.\r\n");
        const std::string chm = dir / "zeph8.chm";
        // A small help file is built by a support script: two pages, a text file of popup topics,
        // a default start page and a map from context 50 to the dictionary page.
        auto written = test::run({"python3", test::supportScript("desk_chm_writer.py"), chm, "/slovniky.htm=" + dir / "a.htm",
                                  "/start.htm=" + dir / "start.htm", "/CSHelp.txt=" + dir / "cs.txt", "@default=start.htm",
                                  "@title=Zephlon 8", "@map=50:slovniky.htm"});
        QVERIFY2(written.exitCode == 0, written.err.c_str());
        test::ScriptedPrompter prompter;
        ChmHelpViewer viewer(&prompter);

        // Context 50 opens the mapped page in a visible window, which takes its title from the
        // file.
        QVERIFY(viewer.htmlHelp(chm, desk::HH_HELP_CONTEXT, {50, {}, {}}, nullptr));
        QVERIFY(viewer.window());
        QVERIFY(viewer.window()->isVisible());
        QCOMPARE(viewer.currentTopic(), std::string("/slovniky.htm"));
        QVERIFY(viewer.browser()->toPlainText().contains(QString::fromUtf8("Seznam slovníků")));
        QCOMPARE(viewer.window()->windowTitle(), QString("Zephlon 8"));

        desk::HHPopup popup;
        popup.idString = 100;
        popup.pt = {30, 40};
        // A popup request names the text file inside the help file after the ::, and topic 100 is
        // shown at the given point.
        QVERIFY(viewer.htmlHelp(chm + "::/CSHelp.txt", desk::HH_DISPLAY_TEXT_POPUP, {100, {}, {}}, &popup));
        QVERIFY(viewer.popup());
        QCOMPARE(static_cast<QLabel*>(viewer.popup())->text(), QString::fromUtf8("Krátká nápověda."));
        QCOMPARE(viewer.popup()->pos(), QPoint(30, 40));

        // Closing all help reports false, yet it hides the window and raises no prompt.
        QVERIFY(!viewer.htmlHelp("", desk::HH_CLOSE_ALL, {}, nullptr));
        QVERIFY(!viewer.window()->isVisible());
        QVERIFY(prompter.prompts.empty());

        // A help file that does not exist gives false and exactly one message, which names the
        // path.
        QVERIFY(!viewer.htmlHelp(dir / "none.chm", desk::HH_HELP_CONTEXT, {50, {}, {}}, nullptr));
        QCOMPARE(prompter.prompts.size(), size_t(1));
        QCOMPARE(prompter.prompts[0].caption, std::string("Nápověda"));
        QCOMPARE(prompter.prompts[0].text, "Soubor nápovědy " + dir / "none.chm" + " nebyl nalezen.");
    }

    // The help file as the build compiles it, beside this program as beside the panel: F1 and
    // "Nápověda" open each page's topic with its picture and style sheet, the contents and the
    // index are there, a link and a keyword lead to their topic, and Shift+F1 shows a control's
    // text beside it.
    void helpWindowOverTheBuiltHelpFile()
    {
        // This test needs the help file that the build places beside the test program; without it,
        // the test fails at once with this message.
        QVERIFY2(QFileInfo::exists(QString::fromStdString(folders::programFolder() + "zeph8.chm")), "zeph8.chm not built");
        // Built without the recording viewer, so F1 and the button reach a real help window.
        Window w(false);
        w.form->show();
        w.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        // Finds the help window among the top-level widgets by its object name, or gives null when
        // none has been made.
        auto helpWindow = [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == "helpWindow") return top;
            return static_cast<QWidget*>(nullptr);
        };
        const char* headings[] = {"Stránka Slovníky", "Stránka Aktualizace", "Stránka Nastavení"};
        for (int page = 0; page < 3; ++page) {
            w.form->findChild<QTabWidget*>("PageControl")->setCurrentIndex(page);
            // The form is activated again for each page, so the key press goes to the form and not
            // to the help window shown for the previous page.
            w.form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
            // The middle page uses the button and the others use F1, so both ways in are checked
            // against the same help window.
            if (page == 1) w.find<QPushButton>("Button6")->click();
            else QTest::keyClick(w.form.get(), Qt::Key_F1);
            QWidget* help = helpWindow();
            QVERIFY(help);
            QVERIFY(help->isVisible());
            auto* browser = help->findChild<QTextBrowser*>("helpBrowser");
            QVERIFY(browser->toPlainText().contains(QString::fromUtf8(headings[page])));
            // Each page's picture must also be found as a resource of the page.
            QVERIFY(!browser->document()->resource(QTextDocument::ImageResource, QUrl("images/zeph8.png")).isNull());
        }
        QVERIFY(w.prompter.prompts.empty());
        QWidget* help = helpWindow();
        auto* browser = help->findChild<QTextBrowser*>("helpBrowser");
        // The style sheet reached the page: headings take its colour.
        QTextCursor at = browser->document()->find(QString::fromUtf8("Stránka Nastavení"));
        QVERIFY(!at.isNull());
        // The heading can only get this colour from the help file's style sheet, so the check
        // proves the sheet was applied.
        QCOMPARE(at.charFormat().foreground().color(), QColor("#20406a"));

        auto* contents = help->findChild<QTreeWidget*>("helpContents");
        // The contents hold one top-level item, with a child for each of the three pages.
        QCOMPARE(contents->topLevelItemCount(), 1);
        QCOMPARE(contents->topLevelItem(0)->childCount(), 3);
        // The signal is emitted directly, as a click on a link would emit it, with a fragment that
        // names a section of the page.
        emit browser->anchorClicked(QUrl("slovniky.htm#zaloha"));
        QVERIFY(browser->toPlainText().contains(QString::fromUtf8("Obnovit zálohu")));
        QVERIFY(browser->toPlainText().contains(QString::fromUtf8("Stránka Slovníky")));

        auto* index = help->findChild<QListWidget*>("helpIndex");
        QVERIFY(index->count() >= 20);
        auto* filter = help->findChild<QLineEdit*>("helpIndexFilter");
        filter->setText(QString::fromUtf8("hesl"));
        // Typing part of a word selects the first index entry that matches it; Return then opens
        // that entry's topic.
        QCOMPARE(index->currentItem()->text(), QString::fromUtf8("heslo správce"));
        emit filter->returnPressed();
        QVERIFY(browser->toPlainText().contains(QString::fromUtf8("Stránka Aktualizace")));
        help->close();

        // Shift+F1 on a check box of the settings page.
        w.form->findChild<QTabWidget*>("PageControl")->setCurrentIndex(2);
        w.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        auto* minimize = w.find<QWidget>("ctMinimize");
        minimize->setFocus();
        // Shift+F1 asks for the popup text of the focused control.
        QTest::keyClick(w.form.get(), Qt::Key_F1, Qt::ShiftModifier);
        QWidget* popup = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "helpPopup" && top->isVisible()) popup = top;
        QVERIFY(popup);
        QVERIFY(static_cast<QLabel*>(popup)->text().contains(QString::fromUtf8("systémové lišty")));
        // The popup must lie to the right of the control and within 40 pixels of its top.
        const QPoint control = minimize->mapToGlobal(QPoint(0, 0));
        QVERIFY(popup->x() > control.x());
        QVERIFY(qAbs(popup->y() - control.y()) < 40);
        popup->close();
        QVERIFY(w.prompter.prompts.empty());
    }

    void helpWithoutAHelpFileSaysSo()
    {
        Window w(false);  // our own help window, asked for a help file that is not there
        test::TempDir dir;
        // The help bridge is pointed at a path in an empty temporary folder, so the button asks
        // for a file that is not there.
        desk::THelpBridge::instance()->Helpfile = dir / "zeph8.chm";
        w.find<QPushButton>("Button6")->click();
        QCOMPARE(w.prompter.prompts.size(), size_t(1));
        QCOMPARE(w.prompter.prompts[0].caption, std::string("Nápověda"));
        QCOMPARE(w.prompter.prompts[0].text, "Soubor nápovědy " + dir / "zeph8.chm nebyl nalezen.");
    }

    // The mail link carries the version in its subject only when a version is set.
    void aboutBoxWithAndWithoutAVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("mail");
        QTest::newRow("with a version")
            << "8.0.3.12" << QString::fromUtf8("mailto:podpora@varnholt.cz?subject=Zephlon - Překladové slovníky, ver. 8.0.3.12&body=");
        QTest::newRow("without a version")
            << "" << QString::fromUtf8("mailto:podpora@varnholt.cz?subject=Zephlon - Překladové slovníky&body=");
    }

    void aboutBoxWithAndWithoutAVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, mail);
        TFrmAbout2 box;
        std::vector<std::string> opened;
        // Addresses are handed to this hook instead of being opened, so the two clicks can be
        // checked.
        box.openAddress = [&](const std::string& a) { opened.push_back(a); };
        box.versionText = version.toStdString();
        box.copyrightText = kMakerCopyright;
        box.show();
        // The box may grow with its texts, but it must not be smaller than 381 by 198.
        QVERIFY2(box.width() >= 381 && box.height() >= 198, qPrintable(QString("%1x%2").arg(box.width()).arg(box.height())));
        QCOMPARE(box.windowTitle(), QString("O aplikaci"));
        // The version caption shows only when there is a version to show.
        QCOMPARE(box.Label9->isVisible(), !version.isEmpty());
        QCOMPARE(box.lblVersion->text(), version);
        QVERIFY(box.Label3->isVisible());
        QCOMPARE(box.lblCopyRight->text(), QString::fromUtf8(kMakerCopyright));
        auto* ok = box.findChild<QPushButton*>("Button1");
        QVERIFY(ok->width() >= 75 && ok->height() >= 25);
        QVERIFY(qAbs(ok->geometry().center().x() - box.width() / 2) <= 4);  // centred under the texts
        QTest::mouseClick(box.Label7, Qt::LeftButton);
        QTest::mouseClick(box.Label8, Qt::LeftButton);
        QCOMPARE(opened.size(), size_t(2));
        QCOMPARE(QString::fromStdString(opened[0]), mail);
        QCOMPARE(opened[1], std::string(kMakerWeb));
        box.findChild<QPushButton*>("Button1")->click();
        QCOMPARE(box.result(), int(QDialog::Accepted));

        // A box shown with none of its texts set.
        TFrmAbout2 bare;  // without a copyright text "Copyright" hides too
        bare.show();
        QVERIFY(!bare.Label3->isVisible());
    }

    // At the usual font sizes (the caption font the user chose; 8 pt at 120 dpi is about 10 pt
    // at 96) every text of the About box shows whole: no label is shorter or narrower than its
    // text needs, none overlaps another, and all lie inside the box above the OK button.
    void aboutBoxCutsNothing_data()
    {
        QTest::addColumn<int>("pointSize");
        for (int pt : {8, 9, 10, 11, 12, 14}) QTest::newRow(qPrintable(QString("%1 pt").arg(pt))) << pt;
    }

    void aboutBoxCutsNothing()
    {
        QFETCH(int, pointSize);
        // The owner carries the font size under test, and the box is made with the owner as its
        // parent.
        QWidget owner;
        QFont f = availableFont("Tahoma");
        f.setPointSize(pointSize);
        owner.setFont(f);
        TFrmAbout2 box(&owner);
        box.versionText = "8.0.3.12";
        box.copyrightText = kMakerCopyright;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QRect okRect = box.findChild<QPushButton*>("Button1")->geometry();
        QVERIFY(box.rect().contains(okRect));
        std::vector<std::pair<QString, QRect>> shown;
        for (QLabel* l : box.findChildren<QLabel*>()) {
            // Hidden labels, and empty labels without a picture, take no room and are skipped.
            if (!l->isVisible() || (l->text().isEmpty() && l->pixmap().isNull())) continue;
            const QRect r(l->mapTo(&box, QPoint(0, 0)), l->size());
            const QString name = l->objectName();
            QVERIFY2(box.rect().contains(r), qPrintable(name));
            // A wrapping label may be narrow, but it must be tall enough for its wrapped text; any
            // other label must reach its size hint in both width and height.
            if (l->wordWrap())
                QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(name));
            else
                QVERIFY2(l->width() >= l->sizeHint().width() && l->height() >= l->sizeHint().height(), qPrintable(name));
            QVERIFY2(r.bottom() < okRect.top(), qPrintable(name));
            // Each label is checked against every label shown before it, so each pair is compared
            // once.
            for (auto& [other, o] : shown) QVERIFY2(!r.intersects(o), qPrintable(name + " overlaps " + other));
            shown.emplace_back(name, r);
        }
        // At least 10 labels must have been checked, so a box that failed to fill cannot pass with
        // nothing to compare.
        QVERIFY(shown.size() >= 10);
        // Setting ZEPH_SCREENSHOT_DIR keeps an image of the box at each point size.
        if (const char* out = std::getenv("ZEPH_SCREENSHOT_DIR"))
            box.grab().save(QString("%1/about-%2pt.png").arg(out).arg(pointSize));
    }

private:
    std::unique_ptr<test::IsolatedHome> home_;
};

ZEPH_QT_TEST_MAIN(DesktopPartTest)

#include "test_desktop_part.moc"
