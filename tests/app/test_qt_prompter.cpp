// The window's one prompter with Qt: message boxes, the font dialog and the update engine's
// login, text and information page dialogs, each answered as a user would.
#include "app/qt_prompter.h"
#include "app/qt_translation.h"
#include "support/qt_test_main.h"
#include "support/server_process.h"
#include "support/test_env.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTimer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QtTest>

using namespace zeph;
using namespace zeph::app;

// Registering the zeph enums as metatypes lets them be QTest data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(zeph::Icon)
Q_DECLARE_METATYPE(zeph::Buttons)
Q_DECLARE_METATYPE(zeph::Answer)

namespace {

// Runs act on the next modal dialog once it is open (the caller then blocks in its exec()).
void whenModal(std::function<void(QDialog*)> act)
{
    // The timer has no parent and fires every 10 ms. The caller's exec() runs its own event loop,
    // so the timer keeps firing while the caller is blocked. whenModal must therefore be called
    // before the call that opens the dialog.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // Other modal widgets are ignored. Only a QDialog ends the polling.
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            // The timer is stopped before act runs, so act runs only once even if it opens another
            // dialog or spins the event loop.
            poll->stop();
            poll->deleteLater();
            act(d);
        }
    });
    poll->start(10);
}

}  // namespace

class QtPrompterTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the prompter's input, the button to press, and what Qt must show and return.
    void messageBox_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<zeph::Icon>("icon");
        QTest::addColumn<zeph::Buttons>("buttons");
        QTest::addColumn<int>("press");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("qtIcon");
        QTest::addColumn<zeph::Answer>("answer");
        QTest::addColumn<QStringList>("labels");  // Czech whatever translations are installed
        // "\n\r" is one line break. It is shown as a single "\n", not as two lines.
        QTest::newRow("line feed then carriage return, No")
            << "Obnovit" << "první\n\rdruhý" << Icon::Question << Buttons::YesNo << int(QMessageBox::No) << "Obnovit"
            << "první\ndruhý" << int(QMessageBox::Question) << Answer::No << QStringList{"Ano", "Ne"};
        // "\r\n\r\n" is two line breaks, so the empty line between "a" and "b" is kept.
        QTest::newRow("carriage return then line feed, Yes")
            << "Dotaz" << "a\r\n\r\nb" << Icon::Question << Buttons::YesNoCancel << int(QMessageBox::Yes) << "Dotaz"
            << "a\n\nb" << int(QMessageBox::Question) << Answer::Yes << QStringList{"Ano", "Ne", "Storno"};
        QTest::newRow("engine's lone carriage return, Cancel")
            << "NetUpdate" << "one\rtwo" << Icon::Warning << Buttons::RetryCancel << int(QMessageBox::Cancel) << "NetUpdate"
            << "one\ntwo" << int(QMessageBox::Warning) << Answer::Cancel << QStringList{"Opakovat", "Storno"};
        // An empty caption is replaced by the application name. Icon::Error is shown as
        // QMessageBox::Critical.
        QTest::newRow("no caption: the program's name, Ignore")
            << "" << "chyba" << Icon::Error << Buttons::AbortRetryIgnore << int(QMessageBox::Ignore)
            << QApplication::applicationName() << "chyba" << int(QMessageBox::Critical) << Answer::Ignore
            << QStringList{"Přerušit", "Opakovat", "Ignorovat"};
        QTest::newRow("information, Ok")
            << "Info" << "hotovo" << Icon::Information << Buttons::Ok << int(QMessageBox::Ok) << "Info" << "hotovo"
            << int(QMessageBox::Information) << Answer::Ok << QStringList{"OK"};
        QTest::newRow("OK and Storno")
            << "Dotaz" << "pokračovat?" << Icon::Question << Buttons::OkCancel << int(QMessageBox::Ok) << "Dotaz"
            << "pokračovat?" << int(QMessageBox::Question) << Answer::Ok << QStringList{"OK", "Storno"};
    }

    void messageBox()
    {
        QFETCH(QString, caption); QFETCH(QString, text); QFETCH(zeph::Icon, icon); QFETCH(zeph::Buttons, buttons);
        QFETCH(int, press); QFETCH(QString, title); QFETCH(QString, shown); QFETCH(int, qtIcon); QFETCH(zeph::Answer, answer);
        QFETCH(QStringList, labels);
        QWidget owner;
        QtPrompter prompter(&owner);
        QString seenTitle, seenText;
        QStringList seenLabels;
        int seenIcon = -1;
        // Registered before message() is called, because that call blocks until the box is closed.
        whenModal([&](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            // Anything but a message box is rejected, so the test cannot hang on an unexpected
            // dialog.
            if (!box) return d->reject();
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = int(box->icon());
            // "&" is removed because a translation may mark a keyboard shortcut in the label.
            for (QAbstractButton* b : box->buttons()) seenLabels << b->text().remove('&');
            // The row's int is turned back into the standard button. That button must exist among
            // those the box offers.
            box->button(QMessageBox::StandardButton(press))->click();
        });
        QCOMPARE(prompter.message(caption.toStdString(), text.toStdString(), icon, buttons), answer);
        QCOMPARE(seenTitle, title);
        QCOMPARE(seenText, shown);
        QCOMPARE(seenIcon, qtIcon);
        // Both lists are sorted because the button order follows the platform style, not the order
        // in which buttons were asked for.
        seenLabels.sort();
        labels.sort();
        QCOMPARE(seenLabels, labels);
    }

    // A box with one more button: true only when that one is pressed, false for OK.
    void messageWithAction()
    {
        QWidget owner;
        QtPrompter prompter(&owner);
        for (bool pressAction : {true, false}) {
            QStringList seenLabels;
            QString seenText;
            whenModal([&](QDialog* d) {
                auto* box = qobject_cast<QMessageBox*>(d);
                if (!box) return d->reject();
                seenText = box->text();
                for (QAbstractButton* b : box->buttons()) seenLabels << b->text().remove('&');
                (pressAction ? box->findChild<QAbstractButton*>("action") : box->button(QMessageBox::Ok))->click();
            });
            // The result is true only when the extra button, named "action", is pressed. The
            // "\r\n" in the text is shown as "\n".
            QCOMPARE(prompter.messageWithAction("Vlastnosti databáze", "Soubor: a.di8\r\nVerze: 8.0", Icon::Information,
                                                "Obnovit zálohu"),
                     pressAction);
            QCOMPARE(seenText, QString("Soubor: a.di8\nVerze: 8.0"));
            seenLabels.sort();
            // The box has only OK and the extra button, with nothing else added.
            QCOMPARE(seenLabels, QStringList({"OK", QString::fromUtf8("Obnovit zálohu")}));
        }
    }

    // A file dialog without a title of its own gets a Czech one.
    void fileDialogTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("multiSelect");
        QTest::addColumn<QString>("shown");
        // An empty title gets "Otevřít soubor" for one file and "Otevřít soubory" when several may
        // be picked.
        QTest::newRow("one file") << "" << false << QString::fromUtf8("Otevřít soubor");
        QTest::newRow("several files") << "" << true << QString::fromUtf8("Otevřít soubory");
        QTest::newRow("the caller's own") << QString::fromUtf8("Přidat slovníky") << true << QString::fromUtf8("Přidat slovníky");
    }

    void fileDialogTitle()
    {
        QFETCH(QString, title); QFETCH(bool, multiSelect); QFETCH(QString, shown);
        QWidget owner;
        QtPrompter prompter(&owner);
        QString seen;
        // Rejecting the dialog stands for the user cancelling, so openFiles must return no files.
        whenModal([&seen](QDialog* d) {
            seen = d->windowTitle();
            d->reject();
        });
        FileDialogRequest r;
        r.title = title.toStdString();
        r.multiSelect = multiSelect;
        r.filter = "Soubory slovníků (*.di8)|*.di8";
        QVERIFY(prompter.openFiles(r).empty());
        QCOMPARE(seen, shown);
    }

    // The folder chooser offers folders only, with the caller's title, from the folder given.
    void folderChooser()
    {
        QWidget owner;
        QtPrompter prompter(&owner);
        test::TempDir dir("folder chooser");
        QString title;
        bool foldersOnly = false;
        QString start;
        whenModal([&](QDialog* d) {
            if (auto* f = qobject_cast<QFileDialog*>(d)) {
                title = f->windowTitle();
                // Directory mode is the one in which the dialog lets the user pick folders only.
                foldersOnly = f->fileMode() == QFileDialog::Directory;
                start = f->directory().absolutePath();
            }
            d->reject();
        });
        // A rejected chooser returns an empty path.
        QCOMPARE(prompter.chooseFolder("Vybrat složku slovníků", dir.path()), std::string());
        QCOMPARE(title, QString::fromUtf8("Vybrat složku slovníků"));
        QVERIFY(foldersOnly);
        QCOMPARE(start, QString::fromStdString(dir.path()));
    }

    // Qt's own texts (file and font dialogs) are Czech like the panel, whatever the locale.
    void qtTranslations()
    {
        for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Czech, QLocale::Czechia)}) {
            QLocale::setDefault(locale);
            // Loading must succeed for each default locale, including the C locale and English.
            QVERIFY2(loadQtTranslations(*QCoreApplication::instance()), qPrintable(locale.name()));
        }
        // After loading, Qt's own strings differ from the English source text, so they have been
        // translated.
        QCOMPARE_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("Look in:"));
        QCOMPARE_NE(QCoreApplication::translate("QFontDialog", "Select Font"), QString("Select Font"));
        // Sets the default locale back so that later tests do not run in the last locale of the
        // loop.
        QLocale::setDefault(QLocale::c());
    }

    // The font dialog starts from the stored font and colour; what it does not offer (character
    // set, pitch) stays as stored.
    void fontDialog()
    {
        QWidget owner;
        QtPrompter prompter(&owner);
        FontSpec stored;
        stored.name = "DejaVu Sans";
        stored.sizePt = 9;
        // The stored value has red in its lowest byte: 0x0000FF is offered as "Červená", and
        // picking "Modrá" returns 0xFF0000.
        stored.color = 0x0000FF;
        // A value the dialog does not offer. It must come back exactly as stored.
        stored.charset = 238;
        QFont picked;
        int offeredSize = 0;
        QString offeredColour, cancelText;
        whenModal([&](QDialog* d) {
            // The QFontDialog sits inside the outer dialog, and the colour choice is a separate
            // combo box named FontColour beside it.
            auto* dialog = d->findChild<QFontDialog*>();
            auto* colour = d->findChild<QComboBox*>("FontColour");
            if (!dialog || !colour) return d->reject();
            offeredSize = dialog->currentFont().pointSize();
            offeredColour = colour->currentText();
            if (auto* box = d->findChild<QDialogButtonBox*>()) cancelText = box->button(QDialogButtonBox::Cancel)->text();
            QFont f = dialog->currentFont();
            // Size and bold are changed, and the font the dialog then really holds is read back. A
            // family without a bold style may refuse the bold, so the result is compared with
            // picked, not with true.
            f.setPointSize(14);
            f.setBold(true);
            dialog->setCurrentFont(f);
            picked = dialog->currentFont();
            colour->setCurrentIndex(colour->findText(QString::fromUtf8("Modrá")));
            d->accept();
        });
        auto chosen = prompter.chooseFont(stored);
        QCOMPARE(offeredSize, 9);
        QCOMPARE(offeredColour, QString::fromUtf8("Červená"));
        QCOMPARE(cancelText, QString("Storno"));
        QVERIFY(chosen.has_value());
        QCOMPARE(chosen->sizePt, 14);
        QCOMPARE(QString::fromStdString(chosen->name), picked.family());
        QCOMPARE(chosen->bold, picked.bold());  // as the families installed offer it
        QCOMPARE(chosen->color, 0xFF0000u);
        QCOMPARE(chosen->charset, 238);

        // The window text colour (a system colour) is offered as it is and kept when not changed.
        stored.color = 0x80000008u;
        whenModal([&](QDialog* d) {
            auto* colour = d->findChild<QComboBox*>("FontColour");
            offeredColour = colour ? colour->currentText() : QString();
            d->accept();
        });
        chosen = prompter.chooseFont(stored);
        QCOMPARE(offeredColour, QString::fromUtf8("Automatická"));
        QVERIFY(chosen.has_value());
        QCOMPARE(chosen->color, 0x80000008u);

        // A bold font is offered bold also with Qt's Czech texts, which name the styles in Czech.
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
        QVERIFY(loadQtTranslations(*QCoreApplication::instance()));
        stored.bold = true;
        bool offeredBold = false;
        whenModal([&](QDialog* d) {
            if (auto* dialog = d->findChild<QFontDialog*>()) offeredBold = dialog->currentFont().bold();
            d->reject();
        });
        QVERIFY(!prompter.chooseFont(stored).has_value());
        // The locale is reset before the check, so a failing QVERIFY, which leaves the test at
        // once, does not leave the Czech locale behind.
        QLocale::setDefault(QLocale::c());
        QVERIFY(offeredBold);

        // Rejecting the font dialog returns no font at all, not the stored one.
        whenModal([](QDialog* d) { d->reject(); });
        QVERIFY(!prompter.chooseFont(stored).has_value());
    }

    void loginForm()
    {
        QWidget owner;
        QtPrompter dialogs(&owner);
        LoginRequest login{"Connect to example", "", ""};
        whenModal([](QDialog* d) {
            // The login form has a fixed size of 328×223.
            QCOMPARE(d->size(), QSize(328, 223));
            d->findChild<QLineEdit*>("Edit1")->setText("jana");
            // The password field must hide what is typed.
            QCOMPARE(d->findChild<QLineEdit*>("Edit2")->echoMode(), QLineEdit::Password);
            d->findChild<QLineEdit*>("Edit2")->setText("tajne");
            d->findChild<QPushButton*>("Button1")->click();
        });
        // Button1 accepts the form. login returns true and writes the user and password back into
        // the request.
        QVERIFY(dialogs.login(login));
        QCOMPARE(login.user + ":" + login.password, std::string("jana:tajne"));
        // Button2 cancels, and login returns false.
        whenModal([](QDialog* d) { d->findChild<QPushButton*>("Button2")->click(); });
        QVERIFY(!dialogs.login(login));
    }

    void whatsNewText()
    {
        QWidget owner;
        QtPrompter dialogs(&owner);
        // The text mixes "\r\n" and a lone "\r". Both must be shown as "\n".
        TextDialogRequest news{"What's new", "line one\r\nline two\rline three"};
        whenModal([](QDialog* d) {
            QCOMPARE(d->size(), QSize(400, 400));
            auto* memo = d->findChild<QPlainTextEdit*>();
            QVERIFY(memo->isReadOnly());
            QCOMPARE(memo->toPlainText(), QString("line one\nline two\nline three"));
            // The dialog has two buttons, and pressing Cancel makes showText return false.
            QCOMPARE(d->findChildren<QPushButton*>().size(), 2);
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->text() == "Cancel") b->click();
        });
        QVERIFY(!dialogs.showText(news));
    }

    void licenceText()
    {
        QWidget owner;
        QtPrompter dialogs(&owner);
        TextDialogRequest licence{"Licence", "terms", true};
        // Closed as it opens: the second choice is the one selected at first.
        whenModal([](QDialog* d) { d->findChild<QPushButton*>()->click(); });
        QVERIFY(!dialogs.showText(licence));
        whenModal([](QDialog* d) {
            for (auto* r : d->findChildren<QRadioButton*>())
                if (r->text() == "I accept") r->setChecked(true);
            d->findChild<QPushButton*>()->click();
        });
        QVERIFY(dialogs.showText(licence));
    }

    void informationPage()
    {
        QWidget owner;
        QtPrompter dialogs(&owner);
        test::TempDir dir;
        test::writeFile(dir / "info.html", "<html><body><p>Nová verze je připravena.</p></body></html>");
        QString shown;
        whenModal([&shown](QDialog* d) {
            shown = d->findChild<QTextBrowser*>()->toPlainText();
            d->accept();
        });
        // Accepting the dialog returns true, and the browser holds the page as text without its
        // markup.
        QVERIFY(dialogs.showHtml("file://" + dir / "info.html", ""));
        QCOMPARE(shown, QString::fromUtf8("Nová verze je připravena."));
        // No whenModal is armed here, so the call must return false without opening a dialog;
        // otherwise it would block.
        QVERIFY(!dialogs.showHtml(dir / "missing.html", ""));
        // From a web server, fetched while the window keeps handling its events.
        test::ServerProcess server({"python3", test::supportScript("nu_http_server.py"), dir.path()});
        shown.clear();
        whenModal([&shown](QDialog* d) {
            shown = d->findChild<QTextBrowser*>()->toPlainText();
            d->accept();
        });
        QVERIFY(dialogs.showHtml("http://" + server.hostPort() + "/info.html", ""));
        QCOMPARE(shown, QString::fromUtf8("Nová verze je připravena."));
        // A page missing on the server returns false, again without any dialog to answer.
        QVERIFY(!dialogs.showHtml("http://" + server.hostPort() + "/missing.html", ""));
    }

    // The window that stands while a program runs: not modal, so the program's own windows and
    // the main window go on; gone with its notice.
    void busyWindow()
    {
        QWidget owner;
        QtPrompter dialogs(&owner);
        // showBusy returns a notice handle. The window lasts as long as the handle does.
        auto notice = dialogs.showBusy("Aktualizace", "Probíhá úprava programu");
        QVERIFY(notice);
        auto* d = owner.findChild<QDialog*>("BusyWindow");
        QVERIFY(d);
        QVERIFY(d->isVisible());
        QVERIFY(!d->isModal());
        // No modal widget is active, so the rest of the application keeps taking input while the
        // window stands.
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(d->windowTitle(), QString("Aktualizace"));
        QCOMPARE(d->size(), QSize(300, 170));
        // The window has no close button, so the user cannot dismiss it while the program runs.
        QVERIFY(!(d->windowFlags() & Qt::WindowCloseButtonHint));
        auto* animation = d->findChild<QProgressBar*>("Animate1");
        QVERIFY(animation);
        QCOMPARE(animation->pos(), QPoint(10, 10));
        QCOMPARE(animation->maximum(), 0);  // runs without an end
        auto* label = d->findChild<QLabel*>("StatusLabel");
        QVERIFY(label);
        QCOMPARE(label->text(), QString::fromUtf8("Probíhá úprava programu"));
        // The label sits 8 px below the bar. geometry().bottom() is the bar's last pixel row,
        // hence the added 1.
        QCOMPARE(label->pos(), QPoint(10, animation->geometry().bottom() + 1 + 8));
        // A QPointer becomes null once its object is destroyed. The check right after reset shows
        // the window is destroyed at once, not later.
        QPointer<QDialog> alive(d);
        notice.reset();
        QVERIFY(!alive);
    }
};

// Defines main for this test class.
ZEPH_QT_TEST_MAIN(QtPrompterTest)

#include "test_qt_prompter.moc"
