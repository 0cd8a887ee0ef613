// The page "Slovníky" in Qt: starting points, menus, buttons, rename in place, tray menu.
#include "app/dictionary_page.h"
#include "catalogue/di8_fixture.h"
#include "catalogue/profiles.h"
#include "platform/registry.h"
#include "support/qt_test_main.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace zeph;
using namespace zeph::app;

namespace {

// A program folder whose zeph8 appends its arguments, one a line, and "--" to zeph8.log.
struct RecordingProgram {
    // The folder name contains a space, so a run only logs correctly when the program path is
    // passed to the shell as one piece.
    test::TempDir dir{"zeph-prog dir"};
    RecordingProgram()
    {
        // Each argument is printed on its own line and each run ends with a "--" line, all
        // appended to "$0.log", which is zeph8.log beside the script; quoting "$@" keeps an
        // argument that has spaces, such as a path under "my dicts", on one line.
        test::writeFile(dir / "zeph8",
                        "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; } >> \"$0.log\"\n");
        // Without the execute bits the page could not start the script, and no run would ever be
        // logged.
        chmod((dir / "zeph8").c_str(), 0755);
    }
    // The runs recorded so far, once there are n of them.
    std::vector<std::string> runs(size_t n)
    {
        // Polls up to 250 times with 20 ms between tries, about five seconds, because the program
        // runs apart from the test and writes its log later. After that it returns whatever it
        // found, even fewer than n runs, so callers check the size.
        std::vector<std::string> out;
        for (int i = 0; i < 250; ++i) {
            // The whole log is parsed again on each try, so earlier results are dropped first.
            out.clear();
            std::string log = test::readFile(dir / "zeph8.log"), run;
            // Each run is the text before a "--\n" terminator, for example
            // "a.di8\nAnglicko-český\n"; pos then skips the three terminator characters.
            for (size_t pos = 0, end; (end = log.find("--\n", pos)) != std::string::npos; pos = end + 3)
                out.push_back(log.substr(pos, end - pos));
            if (out.size() >= n) break;
            QTest::qWait(20);
        }
        return out;
    }
};

}  // namespace

// Qt runs each private slot as one test. init and cleanup around every slot give each test its own
// isolated home, and the desktop launchers land under that home.
class DictionaryPageTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function, so no test sees another's home.
    void init() { home_ = std::make_unique<test::IsolatedHome>(); }
    // Runs after every test function and drops the isolated home again.
    void cleanup() { home_.reset(); }

    void layoutActionsAndMenus()
    {
        test::ScriptedPrompter prompter;
        QMenu tray;
        // The arguments are the prompter, the tray menu that receives one action per dictionary, a
        // callback giving the default folder (empty here), and no parent widget.
        DictionaryPage page(prompter, &tray, [] { return std::string(); }, nullptr);
        QStringList buttons;
        // Each entry is objectName=text, in the order findChildren returns the buttons.
        for (auto* b : page.findChildren<QPushButton*>()) buttons << b->objectName() + "=" + b->text();
        QCOMPARE(buttons, QStringList({"Button2=Obnovit", "RunButton=Spustit!", "AddProfileButton=Přidat",
                                       "DeleteButton=Odebrat", "Button3=Vlastnosti...",
                                       "ctShortcutButton=Zástupce na plochu"}));
        QCOMPARE(page.findChild<QPushButton*>("Button2")->toolTip(),
                 QString::fromUtf8("Obnovit výchozí seznam slovníkových databází"));
        auto* menu = page.listMenu();
        QStringList items;
        // Separators are recorded as "-", so the expected list also checks where the menu is split
        // into groups.
        for (auto* a : menu->actions()) items << (a->isSeparator() ? QString("-") : a->objectName());
        QCOMPARE(items, QStringList({"RunZephlon", "-", "AddProfile", "DeleteProfile", "RenameProfile", "-", "Properties",
                                     "RestoreBackup", "CreateShortCut"}));
        QCOMPARE(page.findChild<QAction*>("RenameProfile")->text(), QString::fromUtf8("Přejmenovat"));
        QVERIFY(!page.findChild<QAction*>("RestoreBackup")->isVisible());  // only for a database with a backup
        // With nothing selected, every action that needs a dictionary must be off. Only adding one
        // is possible.
        for (const char* name : {"DeleteProfile", "Properties", "CreateShortCut", "RunZephlon", "RenameProfile"})
            QVERIFY2(!page.findChild<QAction*>(name)->isEnabled(), name);
        QVERIFY(page.findChild<QAction*>("AddProfile")->isEnabled());
        QCOMPARE(page.view()->iconSize(), QSize(32, 32));
        QSet<size_t> flags;
        // Renders the icon for each of the six language indices at 32×32 and hashes the raw
        // pixels. Six distinct hashes mean no two icons are drawn the same.
        for (int lang = 0; lang < 6; ++lang) {
            QImage img = languageIcon(lang).pixmap(32, 32).toImage();
            QCOMPARE(img.size(), QSize(32, 32));
            flags.insert(qHashBits(img.constBits(), size_t(img.sizeInBytes())));
        }
        QCOMPARE(flags.size(), 6);  // six different flags
    }

    // The cells grow with the font: a long name keeps two lines, not "BAS …".
    void cellsGrowWithTheFont()
    {
        test::ScriptedPrompter prompter;
        QMenu tray;
        DictionaryPage page(prompter, &tray, [] { return std::string(); }, nullptr);
        {
            // Shown in the font it was made with: fitted too.
            DictionaryPage plain(prompter, &tray, [] { return std::string(); }, nullptr);
            plain.show();
            // 64 is the cell height the 8 pt font yields below. The shown page must not get a
            // smaller cell.
            QVERIFY(plain.view()->gridSize().height() >= 64);
        }
        QFont font = page.font();
        // At 8 pt the grid must be exactly 120×64, the base size for the larger font to be
        // measured against.
        font.setPointSize(8);
        page.setFont(font);
        const QSize small = page.view()->gridSize();
        QCOMPARE(small, QSize(120, 64));
        font.setPointSize(14);
        page.setFont(font);
        const QSize big = page.view()->gridSize();
        const QFontMetrics fm(font);
        // The cell must be at least as wide as "BAS Anglicko-", the first line a long name wraps
        // to. Otherwise the name would be cut to "BAS …".
        QVERIFY2(big.width() >= fm.horizontalAdvance(QString::fromUtf8("BAS Anglicko-")), qPrintable(QString::number(big.width())));
        // 32 is the icon height. Below it there must be room for two full text lines at 14 pt.
        QVERIFY(big.height() >= 32 + 2 * fm.lineSpacing());
    }

    // Checks that the Spustit! button, a double click, Return, the list menu action and the tray
    // action all pass the program the same two arguments.
    void theSameStartCommandFromAllFiveStartingPoints()
    {
        test::TempDir data;
        // makeDi8 returns the path it wrote. The folder name "my dicts" has a space so that
        // quoting is tested.
        std::string db = test::makeDi8(data / "my dicts/ac.di8", {"Name=Anglicko-český", "LangCombination=0"});
        test::makeDi8(data / "my dicts/de.di8", {"Name=Německo-český", "LangCombination=1"});
        test::ScriptedPrompter prompter;
        // One scripted answer of the open dialog that returns both files, so a single click adds
        // two dictionaries.
        prompter.files = {{db, data / "my dicts/de.di8"}};
        RecordingProgram prog;
        QMenu tray;
        QWidget window;
        // The default-folder callback returns the folder with a trailing slash. The open prompt
        // below must start from exactly that text.
        DictionaryPage page(prompter, &tray, [&] { return data / "my dicts/"; }, &window);
        page.setProgramFolder(prog.dir.path());
        window.resize(600, 400);
        page.resize(600, 400);
        window.show();
        // The mouse events below are sent to viewport coordinates, which only mean something once
        // the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        page.findChild<QPushButton*>("AddProfileButton")->click();
        QCOMPARE(prompter.prompts.at(0).kind, std::string("openFiles"));
        // The prompt text is the start folder, then "|" and the filter, given as
        // description|pattern.
        QCOMPARE(prompter.prompts.at(0).text, data / "my dicts/" + "|Soubory slovníků (*.di8)|*.di8");
        QListWidget* view = page.view();
        QCOMPARE(view->count(), 2);
        // Each added dictionary gets one tray action.
        QCOMPARE(tray.actions().size(), 2);

        // Nothing selected: "Spustit!" starts nothing.
        page.RunZephlonExecute();
        view->setCurrentItem(view->item(0));
        QVERIFY(page.findChild<QAction*>("RunZephlon")->isEnabled());
        // The label shows the full path of the selected database.
        QCOMPARE(page.findChild<QLabel*>("lblDBName")->text(), QString::fromStdString(db));

        page.findChild<QPushButton*>("RunButton")->click();
        // runs(n) only waits for n runs. The exact size also shows that no extra run was started.
        QCOMPARE(prog.runs(1).size(), size_t(1));
        // A double click as the window system delivers it: press, release, double click, release.
        QPoint at = view->visualItemRect(view->item(0)).center();
        // mouseClick then mouseDClick give the press, release, double click, release order. The
        // exact count of two below shows that the sequence starts one run, not two.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(prog.runs(2).size(), size_t(2));
        view->setFocus();
        // Return goes to the list because it has the focus. The list treats it as a start.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(prog.runs(3).size(), size_t(3));
        page.findChild<QAction*>("RunZephlon")->trigger();  // the list's pop-up menu holds this action
        QCOMPARE(prog.runs(4).size(), size_t(4));
        // The first tray action belongs to Anglicko-český. The tray is sorted by caption.
        tray.actions().at(0)->trigger();
        auto runs = prog.runs(5);
        QCOMPARE(runs.size(), size_t(5));
        // Every start passes the database path and then its caption, each as its own argument.
        for (auto& r : runs) QCOMPARE(r, db + "\nAnglicko-český\n");
        QCOMPARE(tray.actions().at(0)->toolTip(), QString::fromStdString(db));
    }

    void renameInPlaceReachesTrayStartAndLauncher()
    {
        test::TempDir data;
        std::string db = test::makeDi8(data / "ru.di8", {"Name=Rusko-český", "LangCombination=3"});
        test::ScriptedPrompter prompter;
        RecordingProgram prog;
        QMenu tray;
        DictionaryPage page(prompter, &tray, [] { return std::string(); }, nullptr);
        page.setProgramFolder(prog.dir.path());
        // Adds the database straight to the list without an open dialog. It must succeed for the
        // rest of the test.
        QVERIFY(page.list().RegisterDatabase(db));
        QListWidget* view = page.view();
        view->setCurrentItem(view->item(0));
        // Setting the item text is what the in-place editor does when it commits. The page picks
        // up the new caption from there.
        view->item(0)->setText(QString::fromUtf8("Ruský & můj"));  // as the in-place editor commits
        // Lets pending events run before the tray is checked.
        QTest::qWait(0);
        QCOMPARE(tray.actions().at(0)->data().toString(), QString::fromUtf8("Ruský & můj"));
        // The action data keeps the plain caption, but the text doubles "&". A single "&" would
        // mark a keyboard shortcut in a Qt menu and not be shown.
        QCOMPARE(tray.actions().at(0)->text(), QString::fromUtf8("Ruský && můj"));
        // The renamed item stays selected, its actions usable.
        QCOMPARE(view->selectedItems().size(), 1);
        QCOMPARE(view->selectedItems().at(0)->text(), QString::fromUtf8("Ruský & můj"));
        // The rename must not clear the selection, so the actions that need a dictionary stay on.
        for (const char* name : {"RunZephlon", "DeleteProfile", "Properties", "CreateShortCut"})
            QVERIFY2(page.findChild<QAction*>(name)->isEnabled(), name);
        tray.actions().at(0)->trigger();
        // The tray start passes the new caption, "&" included, not the name stored in the file.
        QCOMPARE(prog.runs(1).at(0), db + "\nRuský & můj\n");
        view->setCurrentItem(view->item(0));
        page.findChild<QAction*>("CreateShortCut")->trigger();
        // The launcher is written to Desktop under the isolated home. It is named after the
        // caption, and its Name= line carries the caption unchanged.
        QVERIFY(test::readFile(home_->path() + "/Desktop/Ruský & můj.desktop").find("Name=Ruský & můj\n") != std::string::npos);

        // An empty caption is not kept. The item falls back to the name from the database, which
        // the next checks expect in both the list and the tray.
        view->item(0)->setText("");  // emptied: the name the database had when added
        QTest::qWait(0);
        QCOMPARE(view->item(0)->text(), QString::fromUtf8("Rusko-český"));
        QCOMPARE(tray.actions().at(0)->data().toString(), QString::fromUtf8("Rusko-český"));
    }

    // "Přejmenovat" from the list's menu opens the editor; the Enter that ends the edit starts
    // nothing, and the next Enter on the list starts the dictionary as before.
    void renameFromTheMenuAndEnterEndsOnlyTheEdit()
    {
        test::TempDir data;
        std::string db = test::makeDi8(data / "pl.di8", {"Name=Polsko-český", "LangCombination=5"});
        test::ScriptedPrompter prompter;
        RecordingProgram prog;
        QMenu tray;
        QWidget window;
        // The page needs a shown parent window, because the in-place editor only becomes visible
        // on a shown view.
        DictionaryPage page(prompter, &tray, [] { return std::string(); }, &window);
        page.setProgramFolder(prog.dir.path());
        page.resize(600, 400);
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(page.list().RegisterDatabase(db));
        QListWidget* view = page.view();
        view->setFocus();
        view->setCurrentItem(view->item(0));
        QAction* rename = page.findChild<QAction*>("RenameProfile");
        QVERIFY(rename->isEnabled());
        // Triggering the action opens the editor as a QLineEdit child of the view. The next line
        // finds it there.
        rename->trigger();
        auto* editor = view->findChild<QLineEdit*>();
        QVERIFY(editor && editor->isVisible());
        editor->setFocus();
        editor->setText(QString::fromUtf8("Můj polský"));
        // This Return must only commit the edit. It must not also reach the list as a start.
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor closes after the key is handled, so the test waits for it to disappear rather
        // than checking at once.
        QTRY_VERIFY(!view->findChild<QLineEdit*>());
        QTRY_COMPARE(view->item(0)->text(), QString::fromUtf8("Můj polský"));
        // Gives a start that the Return might have set off time to write its log. The log file
        // only exists once the program has run.
        QTest::qWait(300);
        QVERIFY2(!QFile::exists(QString::fromStdString(prog.dir / "zeph8.log")), "the Enter of the edit started the dictionary");
        view->setCurrentItem(view->item(0));
        // With the edit over, Return on the list starts the dictionary again, now with the new
        // caption.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(prog.runs(1).at(0), db + "\nMůj polský\n");
    }

    void propertiesAndRemovalFromTheButtons()
    {
        test::TempDir data;
        std::string db = test::makeDi8(data / "fr.di8", {"Name=Francouzsko-český", "Lang1ID=3", "LangCombination=2"});
        test::ScriptedPrompter prompter;
        QMenu tray;
        DictionaryPage page(prompter, &tray, [] { return std::string(); }, nullptr);
        QVERIFY(page.list().RegisterDatabase(db));
        page.view()->setCurrentItem(page.view()->item(0));
        // Button3 is "Vlastnosti..."; it shows the database details in one message through the
        // prompter.
        page.findChild<QPushButton*>("Button3")->click();
        QCOMPARE(prompter.prompts.size(), size_t(1));
        QCOMPARE(prompter.prompts[0].caption, std::string("Vlastnosti databáze"));
        // The details are handed to the prompter with "\r\n" line ends, one line per field.
        QVERIFY(prompter.prompts[0].text.find("Kombinace: Francouzsko-český\r\n") != std::string::npos);
        // The page sets a wait cursor while it reads the database and must have removed it by the
        // time the box is answered.
        QVERIFY(QApplication::overrideCursor() == nullptr);  // the hourglass is gone again

        // The scripted Yes answers the confirmation that removal asks for.
        prompter.answers = {Answer::Yes};
        page.findChild<QPushButton*>("DeleteButton")->click();
        QCOMPARE(page.view()->count(), 0);
        QCOMPARE(tray.actions().size(), 0);
        QVERIFY(!page.findChild<QAction*>("RunZephlon")->isEnabled());
        QCOMPARE(page.findChild<QLabel*>("lblDBName")->text(), QString());
        // Removal only takes the dictionary out of the list and the store, and the .di8 file stays
        // as it was.
        QVERIFY(test::readFile(db).size() > 0);  // the database file is not touched
        // A new page reads the store afresh. An empty list shows that the removal was saved, not
        // just shown.
        DictionaryPage again(prompter, &tray, [] { return std::string(); }, nullptr);
        QCOMPARE(again.view()->count(), 0);
    }

    // "Obnovit zálohu" appears once an update has kept NAME.old, in the list's menu and in the
    // properties box; each restore swaps the database with its backup.
    void restoreBackupFromTheMenuAndTheProperties()
    {
        test::TempDir data;
        const std::vector<std::string> fr = {"Name=Francouzsko-český", "Lang1ID=3", "LangCombination=2"};
        // Builds the di8 fields with a Date= line added, so the database and its backup can be
        // told apart by date.
        auto dated = [&](const char* date) {
            auto args = fr;
            args.push_back(std::string("Date=") + date);
            return args;
        };
        // The backup is fr.old beside fr.di8, the name the database has with .old in place of
        // .di8.
        const std::string db = test::makeDi8(data / "fr.di8", dated("2008-03-15T00:00:00")), old = data / "fr.old";
        // The bytes of the current database, to check later which file ended up where.
        const std::string newer = test::readFile(db);
        test::ScriptedPrompter prompter;
        QMenu tray;
        DictionaryPage page(prompter, &tray, [] { return std::string(); }, nullptr);
        QVERIFY(page.list().RegisterDatabase(db));
        page.view()->setCurrentItem(page.view()->item(0));
        auto* restore = page.findChild<QAction*>("RestoreBackup");
        auto* menu = page.listMenu();
        // Emits the context-menu request directly and waits for the menu to show. The restore
        // action's visibility is decided at that moment, so each check below opens the menu first.
        auto popUp = [&] {
            emit page.view()->customContextMenuRequested(QPoint(4, 4));
            QTRY_VERIFY(menu->isVisible());
            menu->close();
        };
        popUp();
        QVERIFY(!restore->isVisible());
        // Without a backup, properties must be the plain message box, not the one with an extra
        // button.
        page.findChild<QPushButton*>("Button3")->click();  // no backup: the plain properties box
        QCOMPARE(prompter.prompts.back().kind, std::string("message"));

        // The backup is made after the database was registered. The next pop-up must notice it
        // without a reload.
        test::makeDi8(old, dated("2007-06-01T00:00:00"));
        const std::string older = test::readFile(old);
        popUp();
        QVERIFY(restore->isVisible() && restore->isEnabled());
        QCOMPARE(restore->text(), QString::fromUtf8("Obnovit zálohu"));
        prompter.prompts.clear();
        prompter.answers = {Answer::Yes};
        restore->trigger();
        QCOMPARE(prompter.prompts.size(), size_t(1));
        QCOMPARE(prompter.prompts[0].caption, std::string("Obnovit zálohu"));
        // Dates are shown as day.month.year without leading zeros: 2008-03-15 gives 15.3.2008 for
        // the current file and 2007-06-01 gives 1.6.2007 for the backup.
        QVERIFY2(prompter.prompts[0].text.find(" z 15.3.2008 bude nahrazena zálohou z 1.6.2007 ") != std::string::npos,
                 prompter.prompts[0].text.c_str());
        // A restore swaps the files: the database now holds the old bytes and the backup holds the
        // newer ones, so a second restore can undo it.
        QVERIFY(test::readFile(db) == older && test::readFile(old) == newer);

        // From the properties box: its extra button, then the same question.
        prompter.prompts.clear();
        // The first Yes presses the extra button in the properties box and the second confirms the
        // restore.
        prompter.answers = {Answer::Yes, Answer::Yes};
        page.findChild<QPushButton*>("Button3")->click();
        QCOMPARE(prompter.prompts.size(), size_t(2));
        QCOMPARE(prompter.prompts[0].kind, std::string("action"));
        // The recorded caption carries both the box's caption and the label of its extra button.
        QCOMPARE(prompter.prompts[0].caption, std::string("Vlastnosti databáze | Obnovit zálohu"));
        // After the first swap the dates are the other way round: the current file is from
        // 1.6.2007 and the backup from 15.3.2008.
        QVERIFY(prompter.prompts[1].text.find(" z 1.6.2007 bude nahrazena zálohou z 15.3.2008 ") != std::string::npos);
        // The second swap puts both files back as they were at the start.
        QVERIFY(test::readFile(db) == newer && test::readFile(old) == older);
        QCOMPARE(page.view()->count(), 1);  // the list keeps the dictionary at its path
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Profiles from the store: sorted by caption in the view and in the tray menu, renamed in both.
    void dictionaryPageListsSortedAndFeedsTheTrayMenu()
    {
        // Three profiles are written straight into the store under the profiles key plus each
        // path's ProfileKey. The order r, a, n is deliberately not sorted.
        for (auto [path, name, lang] : {std::tuple{"/d/r.di8", "Rusko-český", "3"}, std::tuple{"/d/a.di8", "Anglicko-český", "0"},
                                        std::tuple{"/d/n.di8", "Německo-český", "1"}}) {
            auto key = reg::Key::open(reg::Root::CurrentUser, std::string(cat::kProfilesKey) + "\\" + cat::ProfileKey(path), true);
            key->setText("DataSource", path);
            key->setText("OriginalDatabaseName", name);
            key->setText("LangCombination", lang);
        }
        test::ScriptedPrompter prompter;
        QMenu tray;
        QWidget host;
        // The page is built after the store was written, so it reads these three profiles when it
        // starts.
        DictionaryPage page(prompter, &tray, [] { return std::string("/nowhere"); }, &host);
        auto* view = page.view();
        QCOMPARE(view->count(), 3);
        // The list is sorted by caption, whatever order the profiles were written in.
        QCOMPARE(view->item(0)->text(), QString::fromUtf8("Anglicko-český"));
        QCOMPARE(view->item(2)->text(), QString::fromUtf8("Rusko-český"));
        auto actions = tray.actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[1]->text(), QString::fromUtf8("Německo-český"));
        QCOMPARE(actions[1]->toolTip(), QString("/d/n.di8"));
        auto* run = page.findChild<QAction*>("RunZephlon");
        QVERIFY(!run->isEnabled());
        // setSelected alone, with no current item set, must already turn the actions on and fill
        // the path label.
        view->item(1)->setSelected(true);
        QVERIFY(run->isEnabled());
        QCOMPARE(page.findChild<QLabel*>("lblDBName")->text(), QString("/d/n.di8"));
        // Renaming row 0 (Anglicko-český) to "Můj slovník" keeps it first in Czech order, ahead of
        // Německo and Rusko, so tray action 0 is still the /d/a.di8 entry.
        page.list().Rename(0, "Můj slovník");
        QCOMPARE(tray.actions().size(), 3);
        QCOMPARE(tray.actions()[0]->text(), QString::fromUtf8("Můj slovník"));  // sorted by caption
        QCOMPARE(tray.actions()[0]->toolTip(), QString("/d/a.di8"));
        prompter.answers = {Answer::Yes};
        // The scripted Yes confirms restoring the default list. With the default folder at
        // "/nowhere" the list and the tray end up empty.
        page.RestoreDictionaryList(false);
        QCOMPARE(view->count(), 0);
        QCOMPARE(tray.actions().size(), 0);
        // Only when ZEPH_SCREENSHOT_DIR is set: fills one item per language index and saves a
        // picture of the page there.
        if (const char* out = std::getenv("ZEPH_SCREENSHOT_DIR")) {
            for (int lang = 0; lang < 6; ++lang) page.list().AddDictionaryItem("/d/" + std::to_string(lang), "Slovník " + std::to_string(lang), lang);
            page.resize(560, 300);
            page.grab().save(QString("%1/dictpage.png").arg(out));
        }
    }

    // Without zeph8 in the program folder the start says so instead of doing nothing.
    void startWithoutTheProgramSaysSo()
    {
        // An empty program folder, so no zeph8 can be found in it.
        test::TempDir empty{"zeph-prog"};
        test::ScriptedPrompter prompter;
        QMenu tray;
        DictionaryPage page(prompter, &tray, [] { return std::string(); }, nullptr);
        page.setProgramFolder(empty.path());
        page.list().AddDictionaryItem("/d/a.di8", "Anglicko-český", 0);
        page.view()->setCurrentItem(page.view()->item(0));
        page.findChild<QAction*>("RunZephlon")->trigger();
        tray.actions().at(0)->trigger();
        // Both starting points report the missing program: one prompt for the list action and one
        // for the tray action.
        QCOMPARE(prompter.prompts.size(), size_t(2));
        for (auto& p : prompter.prompts) {
            QVERIFY(p.icon == Icon::Error);
            QVERIFY2(p.text.find("chybí program zeph8") != std::string::npos, p.text.c_str());
            // The message names the folder where zeph8 was looked for.
            QVERIFY2(p.text.find(empty.path()) != std::string::npos, p.text.c_str());
        }

        // A launcher is still made (it works once the program is installed), and the user is told.
        page.findChild<QAction*>("CreateShortCut")->trigger();
        // The launcher adds a third prompt, a warning rather than an error, because it is still
        // made.
        QCOMPARE(prompter.prompts.size(), size_t(3));
        QVERIFY(prompter.prompts[2].icon == Icon::Warning);
        QCOMPARE(prompter.prompts[2].caption, std::string("Zástupce na plochu"));
        QVERIFY2(prompter.prompts[2].text.find("chybí program zeph8") != std::string::npos, prompter.prompts[2].text.c_str());
        QVERIFY(QFile::exists(QString::fromStdString(home_->path() + "/Desktop/Anglicko-český.desktop")));

        RecordingProgram prog;  // with the program there, no box
        page.setProgramFolder(prog.dir.path());
        page.findChild<QAction*>("CreateShortCut")->trigger();
        // With zeph8 present the launcher is made without any prompt, so the count stays at three.
        QCOMPARE(prompter.prompts.size(), size_t(3));
    }

    // Czech order, not character codes: "ch" after "h", accented letters beside their base letter,
    // case not first; the same in the tray menu.
    void czechOrderInListAndTray()
    {
        test::ScriptedPrompter prompter;
        QMenu tray;
        DictionaryPage page(prompter, &tray, [] { return std::string(); }, nullptr);
        // The captions are given scrambled, mixing upper and lower case, accents and the
        // two-letter "Ch".
        const QStringList captions = {"Zemský", "Šumavský", "Chorvatský", "Hebrejský", "anglický", "Čínsko-český", "Bulharský", "cizí"};
        for (int i = 0; i < captions.size(); ++i)
            page.list().AddDictionaryItem("/d/" + std::to_string(i) + ".di8", captions[i].toStdString(), 0);
        // In Czech order "Ch" comes after "H", "Č" follows "c", and a lower-case initial does not
        // come before the upper-case ones.
        const QStringList expected = {"anglický", "Bulharský", "cizí", "Čínsko-český", "Hebrejský", "Chorvatský", "Šumavský", "Zemský"};
        QStringList inView, inTray;
        for (int row = 0; row < page.view()->count(); ++row) inView << page.view()->item(row)->text();
        // The tray is compared through the action data, the plain caption, because the action text
        // may have "&" doubled.
        for (QAction* a : tray.actions()) inTray << a->data().toString();
        QCOMPARE(inView, expected);
        QCOMPARE(inTray, expected);
    }

private:
    // The isolated home for the current test, replaced in init and dropped in cleanup.
    std::unique_ptr<test::IsolatedHome> home_;
};

// Defines main for this test class.
ZEPH_QT_TEST_MAIN(DictionaryPageTest)

#include "test_dictionary_page.moc"
