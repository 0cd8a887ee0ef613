// didi [--console] [--server HOST[:PORT]] JOBFILE
// Downloads the packages listed in the database update's job file (see dbupdate/downloader.h
// for the server layout). Exit 0 when every package arrived, 1 when some did not, 2 on a usage
// or job file error, 3 when stopped by the user (the next run resumes), 4 when the machine's key
// for signed updates cannot be read.
#include "didi_window.h"

#include "dbupdate/downloader.h"
#include "platform/files.h"
#include "config/product.h"
#include "config/updatesite.h"
#include "signing/trust.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace zeph::dbu;

namespace {

// The downloader that onInterrupt stops. main sets it before runConsole installs the signal
// handlers, so the handlers never run while it is null.
PackageDownloader* gDownloader = nullptr;

// The handler only raises the abort flag. run() then returns on its own with
// DownloadResult::Aborted, which exitCode turns into 3.
void onInterrupt(int) { gDownloader->abort = true; }

// Complete gives 0 and Aborted gives 3. Every other DownloadResult gives 1, so a new result value
// counts as a partial failure.
int exitCode(DownloadResult r)
{
    switch (r) {
    case DownloadResult::Complete: return 0;
    case DownloadResult::Aborted: return 3;
    default: return 1;
    }
}

// Runs the whole job in this thread. Progress and messages go to stderr through the downloader's
// callbacks, and a one-line summary follows the result.
int runConsole(PackageDownloader& d, const std::vector<DownloadJobEntry>& job)
{
    // The handlers are installed only here. The window path does not set them.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::time_t last = 0;
    // SIZE_MAX is no real package index, so the first progress report is printed even if it
    // arrives in the same second as time 0.
    size_t lastIndex = SIZE_MAX;
    d.onProgress = [&](const DownloadProgress& p) {
        std::time_t now = std::time(nullptr);
        // A report is dropped only when it is for the same package within the same wall-clock
        // second. For example, two reports for index 2 at second t print once, but a report for
        // index 3 at t still prints, so each new package shows up.
        if (p.index == lastIndex && now == last) return;  // about once a second
        last = now;
        lastIndex = p.index;
        // An integer percentage that is 0 when the total is unknown (0 or less). For example, 512
        // of 2048 gives 25.
        auto pct = [](int64_t a, int64_t b) { return b > 0 ? int(a * 100 / b) : 0; };
        std::fprintf(stderr, "%s: %lld B (%d %%), celkem %d %%\n", p.name.c_str(), (long long)p.packageDone,
                     pct(p.packageDone, p.packageTotal), pct(p.allDone, p.allTotal));
    };
    d.onMessage = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    DownloadResult r = d.run(job);
    // The three messages tell apart a finished, a stopped and a partly failed download.
    std::fprintf(stderr, "%s\n", r == DownloadResult::Complete ? "Stahování dokončeno."
                                 : r == DownloadResult::Aborted ? "Stahování přerušeno."
                                                                : "Některé balíčky se nepodařilo stáhnout.");
    return exitCode(r);
}

const char kHelp[] =
    "použití: didi [--console] [--server HOST[:PORT]] ÚLOHA\n"
    "\n"
    "Stáhne balíčky databází vypsané v souboru úlohy, který připraví aktualizace databází\n"
    "(upddb.inf). Soubor úlohy má oddíly Up_0, Up_1, … až po první chybějící; každý oddíl\n"
    "popisuje jeden balíček:\n"
    "\n"
    "  [Up_0]\n"
    "  Capt=ANGLBAS           jméno balíčku; stahuje se http://SERVER/" ZEPH_UPDATE_SITE_FOLDER "/db/ANGLBAS.dzp\n"
    "  Dest=/cesta/ke/složce  kam se balíček uloží (nejprve jako ANGLBAS.dzp.part)\n"
    "  Size=123456            očekávaná velikost v bajtech (0 = neznámá)\n"
    "\n"
    "Přerušené stahování pokračuje při dalším spuštění od místa, kde skončilo.\n"
    "\n"
    "  --console             bez okna, průběh na standardní chybový výstup (také bez displeje)\n"
    "  --server HOST[:PORT]  server aktualizací místo nastaveného\n"
    "  -h, --help            tato nápověda\n"
    "\n"
    "S klíčem pro ověření aktualizací (podepsaný katalog) je Size přesná velikost balíčku:\n"
    "delší odpověď serveru se přeruší a zahodí.\n"
    "\n"
    "Návratový kód: 0 vše staženo, 1 některé balíčky se nepodařilo stáhnout,\n"
    "2 chybné argumenty nebo nečitelný soubor úlohy, 3 přerušeno uživatelem,\n"
    "4 klíč pro ověření aktualizací nelze načíst.\n";

// Only the presence of a variable is checked, so even an empty value counts. With none of the
// three set, main falls back to console mode without --console.
bool haveDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv)
{
    zeph::configurePlatform();
    bool console = false;
    std::string server, jobFile;
    // Arguments are read in order. --help anywhere prints help and returns 0 at once. The first
    // argument not starting with '-' is the job file, and a second one is an error.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // When --server is the last argument, it has no value and fails every branch, so it ends
        // as an unknown argument with exit 2.
        if (a == "--console") console = true;
        else if (a == "--server" && i + 1 < argc) server = argv[++i];
        else if (jobFile.empty() && !a.empty() && a[0] != '-') jobFile = a;
        else {
            std::fprintf(stderr, "didi: neznámý argument %s\npoužití: didi [--console] [--server HOST[:PORT]] ÚLOHA (více: didi --help)\n", a.c_str());
            return 2;
        }
    }
    // Without a job file, the message prints an empty name.
    if (jobFile.empty() || !zeph::fs::isFile(jobFile)) {
        std::fprintf(stderr, "didi: soubor úlohy %s nelze přečíst\n", jobFile.c_str());
        return 2;
    }
    // The job's sizes come from the catalogue, which is signed when the machine has a key.
    const zeph::sign::TrustAnchor anchor = zeph::sign::updateTrustAnchor();
    // An unreadable key stops the run with 4 before the job file is even parsed.
    if (!anchor.unreadable.empty()) {
        std::fprintf(stderr, "didi: %s Stahování bylo odmítnuto.\n", anchor.unreadable.c_str());
        return 4;
    }
    std::vector<DownloadJobEntry> job = ReadDownloadJob(jobFile);
    PackageDownloader downloader(server.empty() ? zeph::updateServer() : server);
    // With a configured key, the downloader treats each Size as exact, and a longer response is
    // cut off and discarded.
    downloader.sizeIsSigned = anchor.configured;
    // Set before runConsole, because the signal handler reaches the downloader only through this
    // pointer.
    gDownloader = &downloader;
    if (console || !haveDisplay()) return runConsole(downloader, job);

    // QApplication is created only on the window path, so console mode works on a machine without
    // a display.
    QApplication app(argc, argv);
    DidiWindow window(downloader, job);
    window.exec();
    return exitCode(window.result());
}
