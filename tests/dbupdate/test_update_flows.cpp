// Whole database update runs with real databases, the real didi and the real HTTP server:
// the questions, the space check, the purge and the installs.
#include "dbu_fixtures.h"
#include "dbupdate/dbupdate.h"
#include "dbupdate/install.h"
#include "dbupdate/package.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "support/scripted_prompter.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeph;
using namespace zeph::dbu;
using zeph::test::readFile;
using zeph::test::TempDir;
using zeph::test::writeFile;

namespace {

using dbutest::Lines;

// The catalogue strings below use this same value, and new databases are made with Date
// 2008-01-01, so after installing they count as current.
constexpr int kDay2008 = 39448;  // 1 January 2008 as a day count from 30 December 1899

TEST(SpaceMargin, HundredMillionBytesAreAddedToTheFreeSpace)
{
    // The free space plus 100,000,000 bytes, minus the summed sizes: 50,000,000 + 100,000,000 −
    // 200,000,000 = −50,000,000.
    EXPECT_EQ(SpaceMargin(50000000, {{"A", 120000000}, {"B", 80000000}}), -50000000);
    // −150,000,000 / 1,048,576 is about −143.05 and truncates to −143, so the value compared is
    // 143. Here the margin is 50,000,000 + 100,000,000 − 200,000,000 = −50,000,000, which divides
    // to −47.68 and truncates to −47, giving the 47 MB that the low-space test expects.
    EXPECT_EQ(-(SpaceMargin(50000000, {{"A", 200000000}}) / 1048576), 47);
    EXPECT_EQ(SpaceMargin(150000000, {{"A", 200000000}}), 50000000);
    // When every size is zero or negative, or the free space is unknown (−1), the check returns
    // INT64_MAX and always passes.
    EXPECT_EQ(SpaceMargin(0, {{"A", 0}, {"B", 0}}), INT64_MAX);   // sizes unknown: passes
    EXPECT_EQ(SpaceMargin(-1, {{"A", -5}}), INT64_MAX);
    // A folder that does not exist gives −1 rather than an error.
    EXPECT_EQ(DiskFreeBytes("/no/such/folder"), -1);
    TempDir d;
    EXPECT_GT(DiskFreeBytes(d.path()), 0);
}

// IsolatedHome is declared before work and download. Members initialise in declaration order, so
// WorkFolder() already sees the isolated home, as the last test checks.
class UpdateFlow : public ::testing::Test {
protected:
    test::IsolatedHome home;
    TempDir srv{"dbu-srv"}, dbs{"dbu-dbs"}, scratch{"dbu-scratch"};
    // The trailing slash lets the tests append file names directly, and it also appears in the
    // expected question text.
    std::string folder = dbs.path() + "/";
    std::string makeDi8 = test::binDir() + "/make-di8";
    std::string work = WorkFolder();
    std::string download = DownloadFolderOf(WorkFolder());
    test::ScriptedPrompter prompter;
    Lines memo;
    std::unique_ptr<dbutest::HttpServer> server;
    // This environment scope holds ZEPH_UPDATE_SERVER for the real didi downloader.
    test::ScopedEnv env;

    void SetUp() override
    {
        if (!fs::isFile(makeDi8)) GTEST_SKIP() << "make-di8 is not built";
    }

    void makeDb(const std::string& path, const std::string& name, int lang1, const std::string& date)
    {
        auto r = test::run({makeDi8, path, "Version=8.0", "Name=" + name, "Lang1ID=" + std::to_string(lang1),
                            "Lang2ID=0", "LangCombination=0", "LangShift=0", "AvailableDicts=0", "Date=" + date,
                            "UpdateVer=1"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The catalogue, and a newer database packaged under /updates/zeph/db/<PKG>.dzp.
    void publish(const std::string& catalogue)
    {
        writeFile(scratch / "cat.txt", catalogue);
        // The catalogue is packed as updatedb.dzp with inner name updatedb.inf, at the path the
        // update requests.
        pack(scratch / "cat.txt", srv / "updates/zeph/updatedb.dzp", "updatedb.inf");
    }
    void pack(const std::string& in, const std::string& out, const std::string& name)
    {
        fs::createDirectories(fs::folderOf(out));
        PackFile(in, out, name);
    }
    std::string newDatabasePackage(const std::string& pkg, const std::string& dbName, const std::string& name, int lang1)
    {
        // The new database is dated 2008-01-01, matching the catalogue date 39448, so after
        // installing it no longer counts as outdated.
        makeDb(scratch / dbName, name, lang1, "2008-01-01T00:00:00");
        pack(scratch / dbName, srv / ("updates/zeph/db/" + pkg + ".dzp"), dbName);
        return readFile(scratch / dbName);
    }
    void run()
    {
        // The server is started on the first run and reused by later runs in the same test.
        if (!server) server = std::make_unique<dbutest::HttpServer>(srv.path());
        // The member ScopedEnv named env sets the variable for didi. The local UpdateEnvironment
        // below shadows that name and leaves server unset, so the download goes through didi.
        env.set("ZEPH_UPDATE_SERVER", server->hostPort());  // didi's server
        UpdateEnvironment env;
        env.prompter = &prompter;
        env.downloader = test::binDir() + "/didi";
        UpdateDatabases(&memo, folder, env);
    }
    std::vector<std::string> questions() const
    {
        // Only Yes/No boxes count as questions. Info boxes such as the final count are left out,
        // and the first 20 characters are enough to tell them apart.
        std::vector<std::string> out;
        for (auto& p : prompter.prompts)
            if (p.buttons == Buttons::YesNo) out.push_back(p.text.substr(0, 20));
        return out;
    }
};

// Both entries carry date 39448. The F keys give the package base name, which appears in upper
// case as ANGLBAS and NEMCPRO. Sizes of 0 make SpaceMargin pass.
const std::string kCatalogue2 = "[UDates]\r\nAB=39448\r\nABF=anglbas\r\nABS=0\r\nNP=39448\r\nNPF=nemcpro\r\nNPS=0\r\n";

TEST_F(UpdateFlow, TwoOutdatedDatabasesAreDownloadedAndReplacedThenAllIsCurrent)
{
    makeDb(folder + "angl.di8", "BAS Anglicko-český", 1, "2007-06-01T00:00:00");
    makeDb(folder + "nemc.di8", "PRO Německo-český", 2, "2007-06-01T00:00:00");
    makeDb(folder + "old2004.di8", "BAS 2004", 1, "2001-01-01T00:00:00");  // never updated
    std::string oldAngl = readFile(folder + "angl.di8");
    std::string newAngl = newDatabasePackage("ANGLBAS", "angl.di8", "BAS Anglicko-český", 1);
    std::string newNemc = newDatabasePackage("NEMCPRO", "nemc.di8", "PRO Německo-český", 2);
    publish(kCatalogue2);
    // No to question one ("stop now?") continues the run; Yes to question two starts the download.
    prompter.answers = {Answer::No, Answer::Yes};
    run();

    EXPECT_EQ(memo.lines, (std::vector<std::string>{
                              "Kontrola aktualizace databází...", "Stahování ukončeno.", "Rozbalování souborů",
                              "Rozbalování souborů", "Provedena aktualizace databáze:", folder + "angl.di8",
                              "Původní databáze je zálohována v souboru:", folder + "angl.old",
                              "Provedena aktualizace databáze:", folder + "nemc.di8",
                              "Původní databáze je zálohována v souboru:", folder + "nemc.old",
                              "Aktualizace databází ukončena.", kClosingRule}));
    EXPECT_EQ(readFile(folder + "angl.di8"), newAngl);
    EXPECT_EQ(readFile(folder + "nemc.di8"), newNemc);
    EXPECT_EQ(readFile(folder + "angl.old"), oldAngl);
    // The three boxes are the two questions and the final count of updated databases.
    ASSERT_EQ(prompter.prompts.size(), 3u);
    EXPECT_EQ(prompter.prompts[0].text.find("Byla nalezena aktualizace databáze."), 0u);
    EXPECT_NE(prompter.prompts[0].text.find(folder + "\r\nbez podadresářů.\r\n\r\nChcete nyní přerušit aktualizaci?"),
              std::string::npos);
    EXPECT_EQ(prompter.prompts[2].text, "Aktualizovaných databází: 2");
    // The job file in the work folder lists each pending package as Up_<n>, with Capt naming the
    // package and Dest the download folder.
    ini::Document job = ini::Document::load(work + kJobFileName);
    EXPECT_EQ(job.get("Up_0", "Capt", ""), "ANGLBAS");
    EXPECT_EQ(job.get("Up_1", "Capt", ""), "NEMCPRO");
    EXPECT_EQ(job.get("Up_0", "Dest", ""), download);

    memo.lines.clear();
    prompter.prompts.clear();
    // A second run finds both databases current, so it asks nothing and reports that they are up
    // to date.
    run();
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"Kontrola aktualizace databází...", "Databáze jsou aktuální.",
                                                    "Aktualizace databází ukončena.", kClosingRule}));
    EXPECT_TRUE(prompter.prompts.empty());
}

TEST_F(UpdateFlow, StoppingAtQuestionOneStillInstallsWhatAnEarlierRunFetched)
{
    makeDb(folder + "angl.di8", "BAS Anglicko-český", 1, "2007-06-01T00:00:00");
    makeDb(folder + "nemc.di8", "PRO Německo-český", 2, "2007-06-01T00:00:00");
    std::string newAngl = newDatabasePackage("ANGLBAS", "angl.di8", "BAS Anglicko-český", 1);
    publish(kCatalogue2);
    fs::createDirectories(download);
    fs::copyFile(srv / "updates/zeph/db/ANGLBAS.dzp", download + "ANGLBAS.dzp", true);  // earlier download
    // This package belongs to no pending update, so the purge deletes it.
    writeFile(download + "STALE.dzp", "belongs to nothing pending");
    // Stopping at question one skips the download, yet ANGLBAS is already in the download folder
    // and gets installed. nemc is never fetched, so no nemc.old appears.
    prompter.answers = {Answer::Yes};
    run();
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_FALSE(fs::exists(work + kJobFileName));
    EXPECT_FALSE(fs::exists(download + "STALE.dzp"));  // purged
    EXPECT_FALSE(memo.has("Stahování ukončeno."));
    EXPECT_EQ(readFile(folder + "angl.di8"), newAngl);
    EXPECT_TRUE(fs::exists(folder + "angl.old"));
    EXPECT_FALSE(fs::exists(folder + "nemc.old"));
}

TEST_F(UpdateFlow, NoToQuestionTwoWritesTheJobButDownloadsNothing)
{
    makeDb(folder + "angl.di8", "BAS Anglicko-český", 1, "2007-06-01T00:00:00");
    newDatabasePackage("ANGLBAS", "angl.di8", "BAS Anglicko-český", 1);
    publish(kCatalogue2);
    // No then No writes the job but stops before downloading, so nothing is installed.
    prompter.answers = {Answer::No, Answer::No};
    run();
    EXPECT_EQ(questions().size(), 2u);
    EXPECT_TRUE(fs::exists(work + kJobFileName));
    EXPECT_FALSE(fs::exists(download + "ANGLBAS.dzp"));
    EXPECT_FALSE(memo.has("Stahování ukončeno."));
    EXPECT_FALSE(fs::exists(folder + "angl.old"));
}

TEST_F(UpdateFlow, EverythingAlreadyDownloadedInstallsWithoutAQuestion)
{
    makeDb(folder + "angl.di8", "BAS Anglicko-český", 1, "2007-06-01T00:00:00");
    std::string newAngl = newDatabasePackage("ANGLBAS", "angl.di8", "BAS Anglicko-český", 1);
    publish(kCatalogue2);
    fs::createDirectories(download);
    // With every pending package already downloaded, the run installs without asking anything.
    fs::copyFile(srv / "updates/zeph/db/ANGLBAS.dzp", download + "ANGLBAS.dzp", true);
    run();
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(readFile(folder + "angl.di8"), newAngl);
}

// A damaged package left in the download folder (here one whose checksum differs) is set aside by
// the first run and fetched again by the second, which installs the database. The runs are
// killed at each step of the way; after every run, killed or not, the installed path holds the
// working database, the new verified one, or that new one complete beside it.
TEST_F(UpdateFlow, BadPackageInTheDownloadFolderIsReplacedByTheNextRunEvenWhenKilledOnTheWay)
{
    const std::string oldDbName = "BAS Anglicko-český";
    // An empty string means no kill; every other entry is the step where the first run is killed.
    for (const char* step : {"", "unpack", "quarantined", "unpacked", "staged", "backed-up", "installed"}) {
        SCOPED_TRACE(*step ? step : "no kill");
        // Each step starts from scratch: databases, work folder and the server's packages are all
        // removed and rebuilt.
        fs::removeTree(folder);
        fs::removeTree(work);
        fs::removeTree(srv.path() + "/updates");
        fs::createDirectories(folder);
        fs::createDirectories(download);
        makeDb(folder + "angl.di8", oldDbName, 1, "2007-06-01T00:00:00");
        const std::string oldDb = readFile(folder + "angl.di8");
        const std::string newDb = newDatabasePackage("ANGLBAS", "angl.di8", oldDbName, 1);
        publish(kCatalogue2);
        writeFile(scratch / "new.di8", newDb);
        // The package holds the right database under a wrong checksum, so the first run must set
        // it aside.
        dbutest::pyPackage(scratch / "new.di8", download + "ANGLBAS.dzp", "angl.di8", {"--checksum", "12345"});
        if (!server) server = std::make_unique<dbutest::HttpServer>(srv.path());
        env.set("ZEPH_UPDATE_SERVER", server->hostPort());

        bool killed = false;
        int finished = 0;
        std::vector<std::vector<std::string>> memos;
        // At most 6 runs. The loop stops once two runs have finished normally and the new database
        // is installed: the first finishing run quarantines the package and the second fetches and
        // installs it.
        for (int runs = 0; runs < 6 && !(finished >= 2 && readFile(folder + "angl.di8") == newDb); ++runs) {
            int pipeFds[2];
            ASSERT_EQ(pipe(pipeFds), 0);
            pid_t pid = fork();
            if (pid == 0) {
                close(pipeFds[0]);
                // killed is set in the parent, and each forked child gets its current value. So
                // only runs up to the first kill get the kill variable, and later runs go through.
                if (*step && !killed) setenv("ZEPH_DBU_KILL_AT", step, 1);
                test::ScriptedPrompter answers;
                answers.answers = {Answer::No, Answer::Yes};
                Lines lines;
                UpdateEnvironment env;
                env.prompter = &answers;
                env.downloader = test::binDir() + "/didi";
                env.downloaderOnConsole = true;
                UpdateDatabases(&lines, folder, env);
                std::string all;
                for (auto& l : lines.lines) all += l + "\n";
                (void)!write(pipeFds[1], all.data(), all.size());
                _exit(0);
            }
            // The parent closes its write end, so that read returns end-of-file once the child
            // exits or is killed.
            close(pipeFds[1]);
            std::string out;
            char buf[4096];
            for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
            close(pipeFds[0]);
            int status = 0;
            waitpid(pid, &status, 0);
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
                killed = true;
            } else {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                ++finished;
                std::vector<std::string> lines;
                // The memo text is split back into lines. Each line ended with '\n', so no
                // trailing piece is lost.
                for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
                    lines.push_back(out.substr(at, nl - at));
                memos.push_back(lines);
            }
            const std::string at = fs::exists(folder + "angl.di8") ? readFile(folder + "angl.di8") : "";
            const std::string staged = fs::exists(folder + "angl.di8" + kNewSuffix) ? readFile(folder + "angl.di8" + kNewSuffix) : "";
            // After every run, killed or not, the name holds the old or new database, or it is
            // missing while the complete new one is staged beside it.
            EXPECT_TRUE(at == oldDb || at == newDb || (at.empty() && staged == newDb)) << "after run " << runs;
        }
        EXPECT_EQ(killed, *step != '\0');
        EXPECT_EQ(readFile(folder + "angl.di8"), newDb);
        EXPECT_EQ(readFile(folder + "angl.old"), oldDb);
        if (!*step) {
            // The no-kill case needs exactly two finishing runs: the quarantine run and the
            // install run.
            ASSERT_EQ(memos.size(), 2u);
            const std::string quarantine = QuarantineFolderOf(work);
            EXPECT_EQ(memos[0], (std::vector<std::string>{
                                    "Kontrola aktualizace databází...", "Rozbalování souborů",
                                    "Balíček ANGLBAS.dzp je poškozený; byl odložen do složky " + quarantine +
                                        " a při příští aktualizaci se stáhne znovu.",
                                    "Aktualizace databází ukončena.", kClosingRule}));
            EXPECT_EQ(memos[1], (std::vector<std::string>{
                                    "Kontrola aktualizace databází...", "Stahování ukončeno.", "Rozbalování souborů",
                                    "Provedena aktualizace databáze:", folder + "angl.di8",
                                    "Původní databáze je zálohována v souboru:", folder + "angl.old",
                                    "Aktualizace databází ukončena.", kClosingRule}));
        }
    }
}

TEST_F(UpdateFlow, NotEnoughSpaceShowsTheMountPointAndTheMegabytesToFree)
{
    makeDb(folder + "angl.di8", "BAS Anglicko-český", 1, "2007-06-01T00:00:00");
    // A 200,000,000-byte package against the faked 50,000,000 free bytes gives a margin of
    // −50,000,000, which is 47 MB to free.
    publish("[UDates]\r\nAB=39448\r\nABF=anglbas\r\nABS=200000000\r\n");
    prompter.answers = {Answer::No};
    server = std::make_unique<dbutest::HttpServer>(srv.path());
    UpdateEnvironment env;
    env.prompter = &prompter;
    env.server = server->hostPort();
    env.diskFree = [](const std::string&) { return int64_t(50000000); };
    UpdateDatabases(&memo, folder, env);
    EXPECT_TRUE(memo.has("Nedostatek místa na disku " + DriveLabel(download) + ":.")) << memo.lines[1];
    EXPECT_TRUE(memo.has("Je třeba uvolnit alespoň 47 MB."));
    // The space check comes after question one and stops the run before question two. The job file
    // is still written.
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_TRUE(fs::exists(work + kJobFileName));
}

}  // namespace

TEST_F(UpdateFlow, WorkFolderLiesInThePrivateTemporaryFolder)
{
    // The work folder lies under the isolated home, so the mode checks touch only this test's
    // folder.
    const std::string temp = home.path() + "/.cache/Temp";
    EXPECT_EQ(work, temp + "/Varnsoft/");
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);  // the application update takes it after us

    // Left open to others by the user (mkdir -p, a restored backup): closed, and the update runs.
    makeDb(folder + "angl.di8", "BAS Anglicko-český", 1, "2007-06-01T00:00:00");
    std::string newAngl = newDatabasePackage("ANGLBAS", "angl.di8", "BAS Anglicko-český", 1);
    publish("[UDates]\r\nAB=39448\r\nABF=anglbas\r\nABS=0\r\n");
    ::chmod(temp.c_str(), 0755);
    prompter.answers = {Answer::No, Answer::Yes};
    run();
    EXPECT_EQ(readFile(folder + "angl.di8"), newAngl);
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A link or another user's folder is not used: the memo says which and nothing is fetched.
    struct Case { const char* what; std::function<bool()> make; std::string says; };
    const std::string own = " Program si pak vytvoří vlastní složku.";
    // Each case builds an unusable temporary folder. The chown case needs root, so without root
    // make returns false.
    const Case cases[] = {
        {"a link", [&] { return std::filesystem::create_directories(scratch / "elsewhere") && ::symlink((scratch / "elsewhere").c_str(), temp.c_str()) == 0; },
         " je odkaz na jiné místo; nebude použita. Smažte odkaz." + own},
        {"another user's", [&] { return ::geteuid() == 0 && ::mkdir(temp.c_str(), 0700) == 0 && ::chown(temp.c_str(), 65534, 65534) == 0; },
         " patří jinému uživateli; nebude použita. Požádejte správce systému, aby ji smazal nebo vám ji předal." + own},
    };
    for (const auto& c : cases) {
        // Both calls are needed, because the previous case may have left either a folder or a
        // link.
        fs::removeTree(temp);
        fs::removeFile(temp);
        if (!c.make()) {
            std::printf("[  SKIPPED ] %s: needs root\n", c.what);
            continue;
        }
        memo.lines.clear();
        prompter.prompts.clear();
        run();
        EXPECT_EQ(memo.lines, (std::vector<std::string>{"Kontrola aktualizace databází...", "Dočasná složka " + temp + c.says,
                                                        "Aktualizace databází ukončena.", kClosingRule}))
            << c.what;
        EXPECT_TRUE(prompter.prompts.empty()) << c.what;
        // Nothing is written through the link into its target folder.
        EXPECT_TRUE(fs::list(scratch / "elsewhere").empty()) << c.what;
    }
}
