#include "app/update_page.h"

#include "app/page_build.h"
#include "app/qt_strings.h"
#include "app/window_logic.h"
#include "config/product.h"
#include "config/updatesite.h"
#include "platform/hostlookup.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <optional>

namespace zeph::app {

namespace {

const char* const kIntroLines[] = {
    "Máte-li na tomto počítači možnost připojení k Internetu, můžete automaticky ",
    "aktualizovat aplikaci Zephlon nebo slovníkové databáze na nejnovější verzi,",
    "pokud je patřičná aktualizace (update) k dispozici. ",
    "",
    "Připojte se k Internetu a stiskněte tlačítko Aktualizovat...",
    "",
    "Pokud se aktualizace nezdaří nebo nemáte možnost připojení k Internetu z ",
    "tohoto místa, pak si můžete nejnovější update stáhnout odjinud z ",
};

constexpr const char* kWebSite = "www.varnholt.cz";

}  // namespace

UpdatePage::UpdatePage(std::function<Prompter&()> ask, const WindowHooks& hooks, QWidget* parent)
    : QWidget(parent), ask_(std::move(ask)), hooks_(hooks)
{
    setObjectName("UpdatePage");
    ConnectionTimer = new QTimer(this);
    ConnectionTimer->setObjectName("ConnectionTimer");
    ConnectionTimer->setInterval(4000);
    connect(ConnectionTimer, &QTimer::timeout, this, &UpdatePage::ConnectionTimerTimer);
}

void UpdatePage::ensureBuilt()
{
    if (ResultMemo) return;
    buildOutOfSight(this, [this] {
        build();
        emit built();
    });
}

void UpdatePage::build()
{
    auto* lay = new QVBoxLayout(this);
    LabelConnectionInfo = new QLabel(QString::fromUtf8("Kontrola připojení..."));
    LabelConnectionInfo->setObjectName("LabelConnectionInfo");
    ResultMemo = new QPlainTextEdit;
    ResultMemo->setObjectName("ResultMemo");
    ResultMemo->setReadOnly(true);
    ResultMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ResultMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // One layout pass for the whole introduction, not one per line.
    QStringList intro;
    for (const char* line : kIntroLines) intro << QString::fromUtf8(line);
    intro << toQ(std::string(kWebSite) + ", sekce download a nainstalovat dodatečně.");
    ResultMemo->setPlainText(intro.join('\n'));
    UpdateButton = new QPushButton(QString::fromUtf8("Aktualizovat"));
    UpdateButton->setObjectName("UpdateButton");
    UpdateButton->setToolTip(QString::fromUtf8("Spustit aktualizaci na novější verzi"));
    connect(UpdateButton, &QPushButton::clicked, this, &UpdatePage::UpdateButtonClick);
    DownloadProgressBar = new QProgressBar;
    DownloadProgressBar->setObjectName("DownloadProgressBar");
    DownloadProgressBar->hide();
    lay->addWidget(LabelConnectionInfo);
    lay->addWidget(ResultMemo, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(DownloadProgressBar, 1);
    row->addStretch();
    row->addWidget(UpdateButton);
    lay->addLayout(row);
    UpdateButton->setEnabled(!updateRunning_);
}

void UpdatePage::watchConnection(bool seen)
{
    if (seen && !ConnectionTimer->isActive()) ConnectionTimer->start();
    if (!seen) ConnectionTimer->stop();
}

void UpdatePage::ConnectionTimerTimer()
{
    if (lookupInFlight_) return;
    std::string host = updateServerHost();
    lookupInFlight_ = true;
    // A lookup can take seconds without a network: it runs on a pool thread and its result is
    // applied on the user-interface thread, or dropped when the window is gone by then.
    QPointer<UpdatePage> self(this);
    QThreadPool::globalInstance()->start([self, host] {
        std::optional<bool> resolved;
        try {
            resolved = net::resolveIPv4(host).has_value();
        } catch (...) {
            // A failed lookup (not a name that does not resolve) leaves the label as it was.
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, host, resolved] {
            if (!self) return;
            self->lookupInFlight_ = false;
            self->ensureBuilt();
            if (resolved)
                self->LabelConnectionInfo->setText(toQ("Připojení k " + host + (*resolved ? ": Aktivní" : ": Neaktivní")));
        }, Qt::QueuedConnection);
    });
}

void UpdatePage::appendMemo(const std::string& line)
{
    ensureBuilt();
    ResultMemo->appendPlainText(toQ(line));
}

void UpdatePage::UpdateButtonClick()
{
    if (updateRunning_) return;  // no second run while one is in progress
    ensureBuilt();
    updateRunning_ = true;         // also while the database update pumps messages
    UpdateButton->setEnabled(false);
    // Once the application update has started, the button stays off until the engine reports
    // the end of the run: a press before would do nothing.
    struct EndUnlessStarted {
        bool& running;
        QPushButton* button;
        bool started = false;
        ~EndUnlessStarted()
        {
            if (started) return;
            running = false;
            button->setEnabled(true);
        }
    } run{updateRunning_, UpdateButton};
    if (ask_().message("Automatický update", "Opravdu chcete zahájit aktualizaci?", Icon::Question, Buttons::YesNo) !=
        Answer::Yes)
        return;
    ResultMemo->clear();
    ResultMemo->repaint();
    try {
        if (hooks_.runDatabaseUpdate)
            hooks_.runDatabaseUpdate([this](const std::string& l) { appendMemo(l); }, databaseFolder_);
    } catch (const std::exception& ex) {
        ask_().showError(ex.what());
        return;
    }
    if (hooks_.startApplicationUpdate) {
        hooks_.startApplicationUpdate(site::controlFileUrl(updateServer()));
        run.started = true;  // the engine ends the run with NetUpdateThreadUpdateDone
    }
    emit checked();
}

void UpdatePage::NetUpdateStatus(const std::string& text, int statusCode, int)
{
    if (auto line = filterStatus(text, statusCode)) appendMemo(*line);
}

void UpdatePage::NetUpdateFileProgress(const std::string&, int64_t pos, int64_t size)
{
    // A progress bar counts in int: scale large files down.
    ensureBuilt();
    int shift = 0;
    while ((size >> shift) > INT32_MAX) ++shift;
    DownloadProgressBar->setMaximum(int(size >> shift));
    DownloadProgressBar->setValue(int(pos >> shift));
    DownloadProgressBar->show();
}

void UpdatePage::endRun()
{
    updateRunning_ = false;
    if (!UpdateButton) return;
    UpdateButton->setEnabled(true);
    DownloadProgressBar->hide();
}

void UpdatePage::NetUpdateAppRestart(bool& allow)
{
    allow = ask_().message("Potvrzení", "Některé aplikace je nutno před aktualizací uzavřít. Pokračovat?", Icon::Question,
                           Buttons::YesNo) == Answer::Yes;
    // Ending the user's dictionary programs after a "No" would lose their work for nothing:
    // the run does not restart then.
    if (allow) terminateDictionaryPrograms();
}

void UpdatePage::terminateDictionaryPrograms()
{
    for (auto& p : proc::list())
        if (isDictionaryProgram(p.exePath)) proc::terminate(p.pid);  // failures are ignored
}

}  // namespace zeph::app
