// UpdateDatabases and the helpers around the download: folders, purge, space, the downloader.
#include "dbupdate/dbupdate.h"

#include "config/product.h"
#include "config/updatesite.h"
#include "dbupdate/fetch.h"
#include "dbupdate/folderlist.h"
#include "dbupdate/install.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/textcodec.h"
#include "signing/trust.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

namespace zeph::dbu {

namespace {

// The second question is asked only once the space check has passed; only the answer Yes starts
// the downloader.
const char* const kQuestion2 =
    "Chcete spustit stahování aktualizace databáze? \r\n\r\nTento proces může trvat dlouhou dobu v závislosti "
    "\r\nna velikosti stahovaného souboru a rychlosti připojení.\r\nStahování lze přerušit a později znovu "
    "obnovit.\r\n\r\nBěhem stahování doporučujeme nepoužívat počítač.";

// This first question names the database folder. Only the answer No lets the download go ahead;
// any other answer goes straight to installing what is already downloaded.
std::string question1(const std::string& databaseFolder)
{
    return std::string("Byla nalezena aktualizace databáze.\r\nPokud používáte uživatelský slovník, zálohujte si "
                       "jej\r\npro pozdější import do aktualizované databáze.\r\nAktualizují se pouze databáze "
                       "umístěné v: \r\n") +
           databaseFolder + "\r\n" + "bez podadresářů." + "\r\n" + "\r\n" + "Chcete nyní přerušit aktualizaci?";
}

// Name without its last extension (".dzp" of "X.dzp").
std::string withoutExtension(const std::string& name)
{
    // Only the last dot counts: "A.B.dzp" gives "A.B", and a name with no dot comes back whole.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// ChangeFileExt of the last path component.
std::string withExtension(const std::string& name, const std::string& ext)
{
    return withoutExtension(fs::fileName(name)) + ext;
}

// Upper-cases the pending names in place, which the later steps rely on. Any file whose
// upper-cased stem is not pending is deleted. For example, "name.dzp.part" becomes
// "NAME.DZP.PART", is cut by 5 to "NAME.DZP" and keeps the stem "NAME".
void PurgeDownloadFolder(const std::string& downloadFolder, PendingList& pending)
{
    std::vector<std::string> files = FilesIn(downloadFolder, "*.*");
    std::set<std::string> wanted;
    for (PendingEntry& e : pending) {
        e.name = text::upperAscii(e.name);
        wanted.insert(e.name);
    }
    for (const std::string& path : files) {
        std::string name = text::upperAscii(fs::fileName(path));
        // didi's partial download of a pending package stays, so the next run resumes it.
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".DZP.PART") == 0) name.resize(name.size() - 5);
        std::string stem = withoutExtension(name);
        if (!wanted.count(stem)) fs::removeFile(path);
    }
}

void DropPresentFiles(const std::string& folder, const std::string& extension, PendingList& pending)
{
    std::set<std::string> present;
    // The comparison is on whole upper-cased paths, so FilesIn's paths and base + name must spell
    // the folder the same way.
    for (const std::string& path : FilesIn(folder, "*.*")) present.insert(text::upperAscii(path));
    for (PendingEntry& e : pending) e.name = text::upperAscii(e.name);
    std::string base = fs::withTrailingSlash(folder);
    // Walking backwards means an erase shifts only entries already visited.
    for (size_t i = pending.size(); i-- > 0;) {
        if (present.count(text::upperAscii(base + withExtension(pending[i].name, extension))))
            pending.erase(pending.begin() + std::ptrdiff_t(i));
    }
}

void RunAndWait(const std::string& commandLine, int timeoutMs, const Pump& pump)
{
    // When the process does not start, nothing is waited for; the missing packages then show up
    // afterwards through missingPackages.
    std::optional<pid_t> pid = proc::start(commandLine);
    if (!pid) return;
    proc::wait(*pid, timeoutMs, pump);
}

// Pending packages that are not in the download folder, each name once.
std::vector<std::string> missingPackages(const std::string& downloadFolder, const PendingList& pending)
{
    std::vector<std::string> missing;
    // The names are already upper-case here, while the extension checked is ".dzp" in lower case.
    for (const PendingEntry& e : pending)
        if (!fs::isFile(fs::withTrailingSlash(downloadFolder) + e.name + ".dzp") &&
            std::find(missing.begin(), missing.end(), e.name) == missing.end())
            missing.push_back(e.name);
    return missing;
}

// The downloader fetches from the server this run resolved, never resolving it again.
std::string downloaderCommand(const UpdateEnvironment& env, const std::string& server, const std::string& jobFile)
{
    // The program path is quoted when it has a space, and the job file is always quoted.
    std::string program = env.downloader.empty() ? folders::programFolder() + "didi" : env.downloader;
    if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
    program += " --server " + proc::quoteArgument(server);
    if (env.downloaderOnConsole) program += " --console";
    return program + " \"" + jobFile + "\"";
}

UpdateOutcome runUpdate(Memo* memo, const std::string& databaseFolder, const UpdateEnvironment& env)
{
    auto say = [&](const std::string& line) {
        if (memo) memo->append(line);
    };
    Prompter& prompter = *env.prompter;

    DateArray table;
    ResetDateArray(table);
    // Runs before the catalogue is fetched, so a new update never starts on top of a half-finished
    // install.
    RecoverInterruptedInstalls(databaseFolder);

    std::string work;
    try {
        // A refused temporary folder throws; it is reported as LocalFailure rather than escaping.
        work = WorkFolder();
    } catch (const folders::FolderError& e) {
        say(e.what());
        return UpdateOutcome::LocalFailure;
    }
    if (!fs::createDirectories(work)) {
        say("Nepodařilo se uložit informace o aktualizacích.");
        return UpdateOutcome::LocalFailure;
    }

    // With a trust anchor the catalogue must be signed, not older than the last one accepted, and
    // every package must match the digest it gives.
    const sign::TrustAnchor anchor = sign::updateTrustAnchor();
    // A trust anchor that is configured but whose key did not load refuses the whole run, reported
    // as Unreachable.
    if (anchor.configured && !anchor.key) {
        say(anchor.unreadable.empty()
                ? "Veřejný klíč pro ověření aktualizací (" + anchor.source + ") je neplatný; aktualizace databází byla odmítnuta."
                : anchor.unreadable + " Aktualizace databází byla odmítnuta.");
        return UpdateOutcome::Unreachable;
    }
    MemoryStream catalogue;
    std::string error;
    const std::string server = env.server.empty() ? updateServer() : env.server;
    DownloadPackage(catalogue, site::catalogueUrl(server), error, anchor.key ? &*anchor.key : nullptr);
    if (!error.empty()) {
        say(error);
        return UpdateOutcome::Unreachable;
    }
    std::optional<CatalogueRelease> release;
    if (anchor.configured) {
        release = ReadCatalogueRelease(catalogue.bytes());
        // Rollback check: with last accepted 7, a catalogue serial of 6 is refused and 7 is
        // accepted again. The serial is recorded before any package is installed.
        const uint32_t last = sign::lastAcceptedSerial(sign::Channel::Databases);
        if (release->serial < last) {
            say("Katalog aktualizací je starší než naposledy přijatý (vydání " + std::to_string(release->serial) + ", přijato " +
                std::to_string(last) + "); aktualizace databází byla odmítnuta.");
            return UpdateOutcome::Unreachable;
        }
        sign::acceptSerial(sign::Channel::Databases, release->serial);
    }
    ReadUpdateDates(catalogue.bytes(), table);

    PendingList pending;
    std::vector<std::string> installed;
    SelectPendingUpdates(databaseFolder, table, &pending, installed);
    if (pending.empty()) {
        say("Databáze jsou aktuální.");
        return UpdateOutcome::Done;
    }

    std::string download = DownloadFolderOf(work);
    if (!fs::createDirectories(download)) {
        say("Nepodařilo se uložit aktualizace.");
        return UpdateOutcome::LocalFailure;
    }
    // The order matters: the purge upper-cases the names that the two drops compare. Packages
    // already in the download folder (.dzp) or the work folder (.di8) leave the pending list, so
    // they are not fetched again.
    PurgeDownloadFolder(download, pending);
    DropPresentFiles(download, ".dzp", pending);
    DropPresentFiles(work, ".di8", pending);

    bool fetchFailed = false;
    // The two drops may have emptied the list; then no question is asked and the run goes straight
    // to applying.
    if (!pending.empty() &&
        prompter.stopQuestion("Potvrdit", question1(databaseFolder), Icon::Warning) == Answer::No) {
        std::string jobFile = work + kJobFileName;
        WriteDownloadJob(pending, download, jobFile);
        int64_t freeBytes = env.diskFree ? env.diskFree(download) : DiskFreeBytes(download);
        // For example, 50,000,000 bytes free and 200,000,000 pending give a margin of -50,000,000.
        // The memo then asks for 47 MB, since the division truncates.
        int64_t margin = SpaceMargin(freeBytes, pending);
        if (margin >= 0) {
            if (prompter.message("Potvrdit", kQuestion2, Icon::Warning, Buttons::YesNo) == Answer::Yes) {
                // A timeout of -1 waits for didi to finish while the pump keeps the window alive.
                RunAndWait(downloaderCommand(env, server, jobFile), -1, env.pump);
                say("Stahování ukončeno.");
                // The downloader's own report is its window or terminal; the memo names what is missing.
                for (const std::string& name : missingPackages(download, pending)) {
                    say("Balíček " + name + " se nepodařilo stáhnout; stáhne se při příští aktualizaci.");
                    fetchFailed = true;
                }
            }
        } else {
            say("Nedostatek místa na disku " + DriveLabel(download) + ":.");
            say("Je třeba uvolnit alespoň " + std::to_string(-(margin / 1048576)) + " MB.");
            fetchFailed = true;
        }
    }

    // Always runs, even after the No answer or a failed fetch, so packages from earlier runs still
    // get installed. Digests are checked only when a signed release was read.
    ApplyResult applied = ApplyDatabaseUpdates(download, installed, memo, prompter, env.pump, release ? &release->digests : nullptr);
    // The worst result wins: InstallFailed, then FetchFailed, then Done.
    if (applied.failed > 0) return UpdateOutcome::InstallFailed;
    if (fetchFailed || applied.setAside > 0) return UpdateOutcome::FetchFailed;
    return UpdateOutcome::Done;
}

}  // namespace

// The local application data's "Temp" is the private temporary folder, made 0700 by the one
// function that makes it.
std::string WorkFolder() { return folders::temp() + "Varnsoft/"; }

std::string DownloadFolderOf(const std::string& workFolder) { return fs::withTrailingSlash(workFolder) + "upd/"; }

std::string QuarantineFolderOf(const std::string& workFolder) { return fs::withTrailingSlash(workFolder) + "quarantine/"; }

// The closing lines go to the memo whether the run returns or throws; an exception is then
// rethrown unchanged.
UpdateOutcome UpdateDatabases(Memo* memo, const std::string& databaseFolder, const UpdateEnvironment& env)
{
    auto close = [&] {
        if (!memo) return;
        memo->append("Aktualizace databází ukončena.");
        memo->append(kClosingRule);
    };
    if (memo) {
        memo->append("Kontrola aktualizace databází...");
        // Pumping once lets the first line show before the network work blocks.
        if (env.pump) env.pump();
    }
    UpdateOutcome outcome;
    try {
        outcome = runUpdate(memo, databaseFolder, env);
    } catch (...) {
        close();
        throw;
    }
    close();
    return outcome;
}

int64_t DiskFreeBytes(const std::string& folder)
{
    if (!fs::isDirectory(folder)) return -1;
    std::optional<uint64_t> bytes = fs::freeBytes(folder);
    // A size beyond INT64_MAX cannot be returned signed, so it is reported as a failed query.
    if (!bytes || *bytes > uint64_t(INT64_MAX)) return -1;
    return int64_t(*bytes);
}

int64_t SpaceMargin(int64_t freeBytes, const PendingList& pending)
{
    int64_t sum = 0;
    // Summing through unsigned wraps instead of overflowing signed. A sum of 0 or less means the
    // sizes are unknown, and then the space check never blocks.
    for (const PendingEntry& e : pending) sum = int64_t(uint64_t(sum) + uint64_t(e.size));
    if (sum <= 0) return INT64_MAX;
    // The download may exceed the free space by up to 100,000,000 bytes. For example, 0 free with
    // 100,000,000 pending gives a margin of 0, which still passes.
    return freeBytes + 100000000 - sum;
}

std::string DriveLabel(const std::string& folder)
{
    std::string mount = fs::mountPoint(folder);
    // The root keeps "/" so the label is never empty; any other mount point loses its trailing
    // slash.
    return mount == "/" ? mount : fs::withoutTrailingSlash(mount);
}

}  // namespace zeph::dbu
