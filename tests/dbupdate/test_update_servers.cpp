// Whole database updates (zephtool update-databases with the real didi) against servers that
// misbehave as real ones and the networks in front of them do, and against nginx as a publisher
// deploys the update site. Each run ends with the new database installed, or with the old one
// untouched and a Czech memo line; then the next run against a healthy server installs it.
#include "dbu_fixtures.h"
#include "dbupdate/package.h"
#include "platform/files.h"
#include "support/nginx_server.h"

#include <gtest/gtest.h>

using namespace zeph;
using zeph::test::readFile;
using zeph::test::RunResult;
using zeph::test::TempDir;
using zeph::test::writeFile;

namespace {

const std::string kPackage = "/updates/zeph/db/ANGLBAS.dzp";
const std::string kNotFetched = "Balíček ANGLBAS se nepodařilo stáhnout; stáhne se při příští aktualizaci.";

// Fixture that builds an old and a new database, packs the new one into the site tree as the
// package, and publishes a catalogue carrying the package's size. Each test then runs zephtool
// against some server and judges the database folder with installed() or untouched().
class ServerRuns : public ::testing::Test {
protected:
    // Declared before download, and members are initialised in declaration order, so home already
    // exists when download is computed from dbu::WorkFolder().
    test::IsolatedHome home;
    // site is the web root the servers publish; db holds the installed database; scratch holds the
    // new database and the catalogue text before they are packed.
    TempDir site{"dbu-site"}, db{"dbu-db"}, scratch{"dbu-new"};
    std::string oldDb, newDb, package;
    // Folder of the resumable download; partialDownload() and the nginx test append file names to
    // it directly, so it is used as a prefix.
    const std::string download = dbu::DownloadFolderOf(dbu::WorkFolder());
    test::ScopedEnv env;

    void SetUp() override
    {
        // Drops any ZEPH_UPDATE_SERVER inherited from the outer environment; every run names its
        // server with --server instead.
        env.unset("ZEPH_UPDATE_SERVER");
        // The two databases differ only in Date, so installed() and untouched() can tell old from
        // new by content alone.
        makeDb(db / "angl.di8", "2007-06-01T00:00:00");
        makeDb(scratch / "angl.di8", "2008-01-01T00:00:00");
        oldDb = readFile(db / "angl.di8");
        newDb = readFile(scratch / "angl.di8");
        // The package's directory must exist under the site root before PackFile writes into it.
        fs::createDirectories(site / "updates/zeph/db");
        // Packed under the entry name angl.di8, the same name as the installed file it replaces.
        dbu::PackFile(scratch / "angl.di8", site.path() + kPackage, "angl.di8");
        package = readFile(site.path() + kPackage);
        // Published with the package's real size here; the misbehaving-server cases republish with
        // a wrong size where needed.
        publishCatalogue((long long)package.size());
    }
    // ASSERT_EQ in a void helper returns only from the helper, so SetUp carries on after a failed
    // make-di8 with the failure recorded.
    static void makeDb(const std::string& path, const std::string& date)
    {
        auto r = test::run({test::binDir() + "/make-di8", path, "Version=8.0", "Name=BAS Anglicko-český", "Lang1ID=1",
                            "Lang2ID=0", "LangCombination=0", "LangShift=0", "AvailableDicts=0", "Date=" + date});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    void publishCatalogue(long long size)
    {
        // CRLF lines; only ABS changes between publications and carries the package size, the
        // other fields stay fixed.
        writeFile(scratch / "cat.txt", "[UDates]\r\nAB=39448\r\nABF=anglbas\r\nABS=" + std::to_string(size) + "\r\n");
        dbu::PackFile(scratch / "cat.txt", site / "updates/zeph/updatedb.dzp", "updatedb.inf");
    }
    RunResult update(const std::string& server)
    {
        return test::run({test::binDir() + "/zephtool", "update-databases", "--server", server, "--folder", db.path()});
    }
    // The partial file of an earlier run cut off in the middle.
    void partialDownload()
    {
        fs::createDirectories(download);
        writeFile(download + "ANGLBAS.dzp.part", package.substr(0, package.size() / 2));
    }
    // Installed means exit 0, the new content in angl.di8, the previous content kept as angl.old,
    // and the database path listed under the output header line.
    bool installed(const RunResult& r) const
    {
        return r.exitCode == 0 && readFile(db / "angl.di8") == newDb && readFile(db / "angl.old") == oldDb &&
               r.out.find("Provedena aktualizace databáze:\n" + db / "angl.di8\n") != std::string::npos;
    }
    // Untouched means exit 4, the old content, no angl.old, and memoLine as a whole output line,
    // which is why it is searched between newlines.
    bool untouched(const RunResult& r, const std::string& memoLine) const
    {
        return r.exitCode == 4 && readFile(db / "angl.di8") == oldDb && !fs::exists(db / "angl.old") &&
               r.out.find("\n" + memoLine + "\n") != std::string::npos;
    }
};

// Each case starts a server with its own options; it either installs at once, or leaves the
// database untouched with the memo line, after which one run against a healthy server must
// install.
TEST_F(ServerRuns, MisbehavingServerEndsInstalledOrUntouchedAndTheNextRunInstalls)
{
    // Same offset as the .part file: integer halving, so a 2001-byte package cuts at byte 1000.
    const std::string half = std::to_string(package.size() / 2);
    struct Case {
        const char* what;
        std::vector<std::string> options;  // of the python server's misbehaving mode
        bool partialBefore;                // a partial download from an earlier run
        long long catalogueSize;           // -1: the package's own
        bool installedAtOnce;
    };
    const Case cases[] = {
        {"a web page for the package", {"--page", kPackage}, false, -1, false},
        {"connection reset in the middle", {"--reset", kPackage + "=" + half}, false, -1, false},
        {"stall in the middle", {"--stall", kPackage + "=" + half}, false, -1, false},
        {"ranges ignored", {"--no-ranges"}, true, -1, true},
        {"catalogue size too small", {}, false, 1000, true},
        {"catalogue size too large", {}, true, 3000000, true},
        {"package redirected", {"--redirect", kPackage + "=/mirror/ANGLBAS.dzp"}, false, -1, true},
        {"catalogue redirected", {"--redirect", "/updates/zeph/updatedb.dzp=/mirror/updatedb.dzp"}, false, -1, true},
    };
    // The mirror is the target of both redirect cases; the package copy is made once because the
    // package never changes between cases.
    fs::createDirectories(site / "mirror");
    fs::copyFile(site.path() + kPackage, site / "mirror/ANGLBAS.dzp", false);
    env.set("ZEPH_NET_STALL_SECONDS", "2");  // the stalled connection is given up soon
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the starting state for each case: old database back, no angl.old, and the whole
        // work folder (downloads included) gone, so no case sees another's leftovers.
        writeFile(db / "angl.di8", oldDb);
        fs::removeFile(db / "angl.old");
        fs::removeTree(dbu::WorkFolder());
        publishCatalogue(c.catalogueSize < 0 ? (long long)package.size() : c.catalogueSize);
        // Recopied after republishing so the redirected catalogue carries the same size as this
        // case's direct one.
        fs::copyFile(site / "updates/zeph/updatedb.dzp", site / "mirror/updatedb.dzp", false);
        if (c.partialBefore) partialDownload();

        RunResult first;
        {
            // Scoped so the misbehaving server is stopped before a healthy one is started for the
            // same site.
            dbutest::HttpServer odd(site.path(), c.options);
            first = update(odd.hostPort());
        }
        if (c.installedAtOnce) {
            EXPECT_TRUE(installed(first)) << first.exitCode << "\n" << first.out << first.err;
            continue;
        }
        EXPECT_TRUE(untouched(first, kNotFetched)) << first.exitCode << "\n" << first.out << first.err;
        dbutest::HttpServer healthy(site.path());
        RunResult second = update(healthy.hostPort());
        EXPECT_TRUE(installed(second)) << second.exitCode << "\n" << second.out << second.err;
    }
}

TEST_F(ServerRuns, AgainstNginx)
{
    // One nginx instance serves every case; its access log grows across them, so each case reads
    // only the part written after logBefore.
    test::NginxServer nginx(site.path());
    struct Case {
        const char* what;
        std::string server;
        bool partialBefore;
        bool damagedBefore;   // a damaged package in the download folder
        bool missingAtFirst;  // the package is published only after the first run
    };
    const Case cases[] = {
        {"healthy", nginx.hostPort(), false, false, false},
        {"site moved: every request redirected", nginx.hostPort() + "/moved", false, false, false},
        {"partial download resumed", nginx.hostPort(), true, false, false},
        {"damaged package in the download folder", nginx.hostPort(), false, true, false},
        {"package not yet on the server", nginx.hostPort(), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(db / "angl.di8", oldDb);
        fs::removeFile(db / "angl.old");
        fs::removeTree(dbu::WorkFolder());
        if (c.partialBefore) partialDownload();
        if (c.damagedBefore) {
            fs::createDirectories(download);
            // Same length as the real package but its last 100 bytes are overwritten, so only a
            // check of the content can tell it is damaged.
            writeFile(download + "ANGLBAS.dzp", package.substr(0, package.size() - 100) + std::string(100, 'x'));
        }
        // Held back outside the published path and moved back after the first run, before the
        // second one.
        if (c.missingAtFirst) fs::moveFile(site.path() + kPackage, site / "held-back.dzp");
        const std::string logBefore = nginx.accessLog();

        RunResult first = update(c.server);
        if (c.partialBefore) {
            EXPECT_TRUE(installed(first)) << first.out << first.err;
            // The resumed request must ask for the range from the .part file's length and get 206,
            // showing the run continued instead of starting over.
            const std::string log = nginx.accessLog().substr(logBefore.size());
            EXPECT_NE(log.find("GET " + kPackage + " bytes=" + std::to_string(package.size() / 2) + "- 206"),
                      std::string::npos) << log;
            continue;
        }
        if (!c.damagedBefore && !c.missingAtFirst) {
            EXPECT_TRUE(installed(first)) << first.out << first.err;
            continue;
        }
        // A damaged package gets its own memo line naming the quarantine folder; the missing
        // package gets the same one as a failed fetch.
        const std::string line = c.damagedBefore ? "Balíček ANGLBAS.dzp je poškozený; byl odložen do složky " +
                                                       dbu::QuarantineFolderOf(dbu::WorkFolder()) +
                                                       " a při příští aktualizaci se stáhne znovu."
                                                 : kNotFetched;
        EXPECT_TRUE(untouched(first, line)) << first.exitCode << "\n" << first.out << first.err;
        if (c.missingAtFirst) fs::moveFile(site / "held-back.dzp", site.path() + kPackage);
        RunResult second = update(c.server);
        EXPECT_TRUE(installed(second)) << second.out << second.err;
    }
}

}  // namespace
