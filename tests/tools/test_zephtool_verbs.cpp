// zephtool pack, unpack, verify, checksum --package and update-databases, run as programs.
#include "dbu_fixtures.h"

#include "platform/files.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeph;
using zeph::test::readFile;
using zeph::test::run;
using zeph::test::TempDir;
using zeph::test::writeFile;

namespace {

// Path of the binary under test, built again on each call.
const std::string zephtool() { return zeph::test::binDir() + "/zephtool"; }

// Builds a database with make-di8 from header fields given as key=value. The ASSERT inside a void
// helper only leaves the helper, so the calling test goes on after a failure.
void makeDb(const std::string& path, const std::string& name, int lang1, const std::string& date)
{
    auto r = run({test::binDir() + "/make-di8", path, "Version=8.0", "Name=" + name, "Lang1ID=" + std::to_string(lang1),
                  "Lang2ID=0", "LangCombination=0", "LangShift=0", "AvailableDicts=0", "Date=" + date, "UpdateVer=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST(ZephtoolPackageVerbs, PackUnpackVerifyAndTheirExitCodes)
{
    TempDir dir{"dbu-zt"};
    // 100000 bytes of one letter and a short tail, so the packed file is much smaller and the
    // round trip covers real compression.
    writeFile(dir / "angl.di8", std::string(100000, 'a') + "end");
    // pack with no -o writes angl.dzp beside the input, which the verify below depends on.
    auto packed = run({zephtool(), "pack", dir / "angl.di8"});
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(run({zephtool(), "verify", dir / "angl.dzp"}).exitCode, 0);
    fs::createDirectories(dir / "out");
    auto unpacked = run({zephtool(), "unpack", dir / "angl.dzp", dir / "out"});
    EXPECT_EQ(unpacked.exitCode, 0);
    // unpack prints the path of each file it wrote.
    EXPECT_EQ(unpacked.out, dir / "out/angl.di8\n");
    EXPECT_EQ(readFile(dir / "out/angl.di8"), readFile(dir / "angl.di8"));

    // Wrong checksum: 1; not inflatable: 3 with a message; missing: 3.
    dbutest::pyPackage(dir / "angl.di8", dir / "bad.dzp", "bad.di8", {"--checksum", "3"});
    EXPECT_EQ(run({zephtool(), "verify", dir / "bad.dzp"}).exitCode, 1);
    EXPECT_EQ(run({zephtool(), "unpack", dir / "bad.dzp", dir / "out"}).exitCode, 1);
    // The body bytes are not compressed data, so inflating fails with exit 3 and a "zephtool: "
    // message.
    dbutest::pyPackage(dir / "angl.di8", dir / "corrupt.dzp", "c.di8", {"--body-hex", "0102030405060708"});
    auto corrupt = run({zephtool(), "verify", dir / "corrupt.dzp"});
    EXPECT_EQ(corrupt.exitCode, 3);
    EXPECT_NE(corrupt.err.find("zephtool: "), std::string::npos);
    EXPECT_EQ(run({zephtool(), "verify", dir / "none.dzp"}).exitCode, 3);

    writeFile(dir / "abc", "abc");
    // checksum --package prints the package checksum of the file in decimal.
    EXPECT_EQ(run({zephtool(), "checksum", "--package", dir / "abc"}).out, "295\n");
}

TEST(ZephtoolPackageVerbs, StoredNameWithParentFolderIsRefused)
{
    TempDir dir{"dbu-zt"};
    fs::createDirectories(dir / "a/b");
    writeFile(dir / "in.bin", "payload");
    // The stored name "../x.di8" would put the output in a/, above the chosen folder a/b.
    dbutest::pyPackage(dir / "in.bin", dir / "a/evil.dzp", "../x.di8");
    auto r = run({zephtool(), "unpack", dir / "a/evil.dzp", dir / "a/b"});
    EXPECT_EQ(r.exitCode, 1);
    // Neither the parent folder nor the target folder gets a file.
    EXPECT_FALSE(fs::exists(dir / "a/x.di8"));
    EXPECT_TRUE(dbutest::entries(dir / "a/b").empty());
    // pack refuses such a name as well, so no such package can be made with zephtool.
    EXPECT_NE(run({zephtool(), "pack", dir / "in.bin", "--name", "../x.di8"}).exitCode, 0);
}

// A stored name is code page 1250 text: a name it cannot hold is refused instead of being
// stored with "?" in place of its letters; one it can hold comes back unchanged.
TEST(ZephtoolPackageVerbs, StoredNameOutsideCodePage1250IsRefused)
{
    TempDir dir{"dbu-zt"};
    writeFile(dir / "in.bin", "payload");
    struct Case {
        const char* name;
        bool fits;
    };
    const Case cases[] = {
        {"русский.di8", false},
        {"日本.di8", false},
        {"angl\xC3.di8", false},  // not UTF-8 at all
        {"Německo-český €.di8", true},
        {"Łódź ő ű ß.di8", true},
        {"why?.di8", true},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        SCOPED_TRACE(c.name);
        fs::removeFile(dir / "out.dzp");
        auto r = run({zephtool(), "pack", dir / "in.bin", "--name", name, "-o", dir / "out.dzp"});
        if (c.fits) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // The read-back starts with the stored name, converted back to UTF-8, followed by a
            // tab; comparing name.size() + 1 bytes checks the name exactly.
            EXPECT_EQ(dbutest::pyReadPackage(dir / "out.dzp", dir / "check.bin").substr(0, name.size() + 1), name + "\t");
        } else {
            // A name that does not fit is a usage error, 2, and no package is written.
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_NE(r.err.find("code page 1250"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir / "out.dzp"));
        }
    }
    fs::removeFile(dir / "out.dzp");
    // Only the check file and the input remain: a refused pack leaves no temporary behind.
    EXPECT_EQ(dbutest::entries(dir.path()), (std::vector<std::string>{"check.bin", "in.bin"}));  // no temporary left
}

TEST(ZephtoolUpdateDatabases, MemoOnStdoutForCurrentAndUnreachable)
{
    test::IsolatedHome home;
    TempDir srv{"dbu-zt-srv"}, db{"dbu-zt-db"};
    // The catalogue has no [UDates] section, so there is nothing to update.
    writeFile(srv / "cat.txt", "[Other]\r\nAB=1\r\n");
    fs::createDirectories(srv / "updates/zeph");
    // The catalogue is a package stored under the name updatedb.inf at the path the client asks
    // for.
    dbutest::pyPackage(srv / "cat.txt", srv / "updates/zeph/updatedb.dzp", "updatedb.inf");
    dbutest::HttpServer server(srv.path());
    auto current = run({zephtool(), "update-databases", "--server", server.hostPort(), "--folder", db.path()});
    EXPECT_EQ(current.exitCode, 0);  // up to date is a success
    EXPECT_EQ(current.out, "Kontrola aktualizace databází...\nDatabáze jsou aktuální.\nAktualizace databází ukončena.\n"
                           "-----------------------------------\n");
    // A closed port gives the connection-error memo and exit 3.
    auto down = run({zephtool(), "update-databases", "--server", "127.0.0.1:" + std::to_string(dbutest::closedPort()),
                     "--folder", db.path()});
    EXPECT_EQ(down.out, "Kontrola aktualizace databází...\nDošlo k chybě při spojení.\nAktualizace databází ukončena.\n"
                        "-----------------------------------\n");
    EXPECT_EQ(down.exitCode, 3);
    // An address under which the catalogue is missing gets a 404, reported as the same connection
    // error.
    auto html = run({zephtool(), "update-databases", "--server", server.hostPort() + "/nothing", "--folder", db.path()});
    EXPECT_NE(html.out.find("\nDošlo k chybě při spojení.\n"), std::string::npos) << html.out;  // 404
    EXPECT_EQ(html.exitCode, 3);

    TempDir page{"dbu-zt-page"};
    // A server that answers with a page in place of the package gives the read error, not the
    // connection error.
    writeFile(page / "updates/zeph/updatedb.dzp", "<html><body>Maintenance</body></html>\n");
    dbutest::HttpServer pageServer(page.path());
    auto notPackage = run({zephtool(), "update-databases", "--server", pageServer.hostPort(), "--folder", db.path()});
    EXPECT_NE(notPackage.out.find("\nChyba načtení.\nAktualizace databází ukončena.\n"), std::string::npos)
        << notPackage.out;
    EXPECT_EQ(notPackage.exitCode, 3);
}

// The whole run as an administrator starts it: only --server names the server (nothing in the
// environment), so the downloader must be given the same one.
TEST(ZephtoolUpdateDatabases, ReplacesTwoOutdatedDatabasesKeepsBackupsThenAllIsCurrent)
{
    test::IsolatedHome home;
    // With ZEPH_UPDATE_SERVER unset, the run can only get its server from --server.
    unsetenv("ZEPH_UPDATE_SERVER");
    TempDir srv{"dbu-zt-srv"}, db{"dbu-zt-db"}, scratch{"dbu-zt-new"};
    struct Db { const char* file; const char* name; int lang1; const char* package; };
    const Db dbs[] = {{"angl.di8", "BAS Anglicko-český", 1, "ANGLBAS"}, {"nemc.di8", "PRO Německo-český", 2, "NEMCPRO"}};
    fs::createDirectories(srv / "updates/zeph/db");
    for (auto& d : dbs) {
        // The local databases are dated before the ones packed for the server, which makes both
        // outdated.
        makeDb(db / d.file, d.name, d.lang1, "2007-06-01T00:00:00");
        makeDb(scratch / d.file, d.name, d.lang1, "2008-01-01T00:00:00");
        ASSERT_EQ(run({zephtool(), "pack", scratch / d.file, "-o", srv / ("updates/zeph/db/" + std::string(d.package) + ".dzp")}).exitCode, 0);
    }
    // The catalogue names the packages in lower case, while the server's files are in upper case;
    // the request log shows the upper-case names are what gets fetched.
    writeFile(scratch / "cat.txt", "[UDates]\r\nAB=39448\r\nABF=anglbas\r\nABS=0\r\nNP=39448\r\nNPF=nemcpro\r\nNPS=0\r\n");
    dbutest::pyPackage(scratch / "cat.txt", srv / "updates/zeph/updatedb.dzp", "updatedb.inf");
    // The server records each request and each connection, for the checks on reuse below.
    dbutest::HttpServer server(srv.path(), {"--log", scratch / "requests.log", "--connections", scratch / "connections.log"});
    // The memo prints the folder with a trailing slash before each file name.
    const std::string folder = db.path() + "/";

    auto first = run({zephtool(), "update-databases", "--server", server.hostPort(), "--folder", db.path()});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // One "Rozbalování souborů" line per package, then for each database the replaced file and its
    // .old backup, in catalogue order.
    EXPECT_EQ(first.out, "Kontrola aktualizace databází...\nStahování ukončeno.\nRozbalování souborů\nRozbalování souborů\n"
                         "Provedena aktualizace databáze:\n" + folder + "angl.di8\n"
                         "Původní databáze je zálohována v souboru:\n" + folder + "angl.old\n"
                         "Provedena aktualizace databáze:\n" + folder + "nemc.di8\n"
                         "Původní databáze je zálohována v souboru:\n" + folder + "nemc.old\n"
                         "Aktualizace databází ukončena.\n-----------------------------------\n") << first.err;
    for (auto& d : dbs) EXPECT_EQ(readFile(db / d.file), readFile(scratch / d.file)) << d.file;
    EXPECT_TRUE(fs::isFile(db / "angl.old"));
    EXPECT_TRUE(fs::isFile(db / "nemc.old"));
    // The catalogue's HEAD and GET share a connection, and so do the downloader's packages.
    EXPECT_EQ(readFile(scratch / "requests.log"), "HEAD /updates/zeph/updatedb.dzp -\nGET /updates/zeph/updatedb.dzp -\n"
                                                  "GET /updates/zeph/db/ANGLBAS.dzp -\nGET /updates/zeph/db/NEMCPRO.dzp -\n");
    const std::string connections = readFile(scratch / "connections.log");
    // Two connections in all: one for the catalogue's HEAD and GET, one for both packages.
    EXPECT_EQ(std::count(connections.begin(), connections.end(), '\n'), 2) << connections;

    // The installed databases now carry the newer dates, so the second run finds nothing to do.
    auto second = run({zephtool(), "update-databases", "--server", server.hostPort(), "--folder", db.path()});
    EXPECT_EQ(second.out, "Kontrola aktualizace databází...\nDatabáze jsou aktuální.\nAktualizace databází ukončena.\n"
                          "-----------------------------------\n");
}

// The flags answer by the kind of question: --abort the one whether to stop, --no-download the
// one whether to download. Every question is printed on stderr with the answer it got.
TEST(ZephtoolUpdateDatabases, FlagsAnswerTheStopQuestionAndTheDownloadQuestion)
{
    test::IsolatedHome home;
    TempDir srv{"dbu-zt-srv"}, db{"dbu-zt-db"}, scratch{"dbu-zt-new"};
    // A local version with a fixed name and language, shadowing the helper above.
    auto makeDb = [](const std::string& path, const std::string& date) {
        auto r = run({test::binDir() + "/make-di8", path, "Version=8.0", "Name=BAS Anglicko-český", "Lang1ID=1",
                      "Lang2ID=0", "LangCombination=0", "LangShift=0", "AvailableDicts=0", "Date=" + date, "UpdateVer=1"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    makeDb(db / "angl.di8", "2007-06-01T00:00:00");
    makeDb(scratch / "angl.di8", "2008-01-01T00:00:00");
    fs::createDirectories(srv / "updates/zeph/db");
    ASSERT_EQ(run({zephtool(), "pack", scratch / "angl.di8", "-o", srv / "updates/zeph/db/ANGLBAS.dzp"}).exitCode, 0);
    writeFile(scratch / "cat.txt", "[UDates]\r\nAB=39448\r\nABF=anglbas\r\nABS=0\r\n");
    dbutest::pyPackage(scratch / "cat.txt", srv / "updates/zeph/updatedb.dzp", "updatedb.inf");
    dbutest::HttpServer server(srv.path());
    const std::string old = readFile(db / "angl.di8");

    struct Case { std::vector<std::string> flags; std::vector<std::string> answers; bool replaced; };
    const Case cases[] = {  // in this order: only the last one downloads
        {{"--abort"}, {"Ano"}, false},
        {{"--no-download"}, {"Ne", "Ne"}, false},
        {{"--abort", "--continue", "--download"}, {"Ne", "Ano"}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {zephtool(), "update-databases", "--server", server.hostPort(), "--folder",
                                         db.path()};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        auto r = run(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string tag = "(odpověď: ";
        std::vector<std::string> answers;
        // Collects each answer that follows the tag on stderr, up to the closing parenthesis.
        for (size_t at = r.err.find(tag); at != std::string::npos; at = r.err.find(tag, at + 1))
            answers.push_back(r.err.substr(at + tag.size(), r.err.find(')', at) - at - tag.size()));
        EXPECT_EQ(answers, c.answers) << c.flags[0] << "\n" << r.err;
        // The first question asked is always the one whether to stop.
        EXPECT_NE(r.err.find("Chcete nyní přerušit aktualizaci?\n(odpověď: " + c.answers[0] + ")"), std::string::npos)
            << r.err;
        // Only the third case replaces the database and leaves an .old backup; the first two leave
        // it unchanged, so the third still has an update to make.
        EXPECT_EQ(readFile(db / "angl.di8") != old, c.replaced) << c.flags[0];
        EXPECT_EQ(fs::isFile(db / "angl.old"), c.replaced) << c.flags[0];
    }
}

// Scripts tell by the exit code whether the run could not reach the server (3), could not fetch a
// package (4) or could not install a database (5); the help names the codes.
TEST(ZephtoolUpdateDatabases, ExitCodesTellWhatFailed)
{
    test::IsolatedHome home;
    // ScopedEnv restores ZEPH_UPDATE_SERVER when the test ends, unlike the plain unsetenv used
    // above.
    test::ScopedEnv env;
    env.unset("ZEPH_UPDATE_SERVER");
    TempDir srv{"dbu-zt-srv"}, db{"dbu-zt-db"}, scratch{"dbu-zt-new"};
    makeDb(db / "angl.di8", "BAS Anglicko-český", 1, "2007-06-01T00:00:00");
    makeDb(scratch / "angl.di8", "BAS Anglicko-český", 1, "2008-01-01T00:00:00");
    writeFile(scratch / "cat.txt", "[UDates]\r\nAB=39448\r\nABF=anglbas\r\nABS=0\r\n");
    fs::createDirectories(srv / "updates/zeph/db");
    // The catalogue names ANGLBAS, but no package is on the server yet.
    dbutest::pyPackage(scratch / "cat.txt", srv / "updates/zeph/updatedb.dzp", "updatedb.inf");
    dbutest::HttpServer server(srv.path());
    auto update = [&] { return run({zephtool(), "update-databases", "--server", server.hostPort(), "--folder", db.path()}); };
    const std::string old = readFile(db / "angl.di8");

    auto missing = update();  // the package is not on the server
    EXPECT_EQ(missing.exitCode, 4) << missing.out << missing.err;
    EXPECT_NE(missing.out.find("\nBalíček ANGLBAS se nepodařilo stáhnout; stáhne se při příští aktualizaci.\n"),
              std::string::npos) << missing.out;
    // The failed download leaves the database untouched.
    EXPECT_EQ(readFile(db / "angl.di8"), old);

    // With the package in place, the next failure can only come from installing it.
    ASSERT_EQ(run({zephtool(), "pack", scratch / "angl.di8", "-o", srv / "updates/zeph/db/ANGLBAS.dzp"}).exitCode, 0);
    // The child opens the database and waits until it is killed, holding the file open.
    pid_t holder = fork();  // the dictionary program with the database open
    if (holder == 0) {
        int fd = open((db / "angl.di8").c_str(), O_RDONLY);
        if (fd < 0) _exit(1);
        pause();
        _exit(0);
    }
    // Waits up to 5 s (1000 × 5 ms) until the child has descriptor 3, the first one free after the
    // standard three, which means the open has happened.
    for (int i = 0; i < 1000 && !fs::exists("/proc/" + std::to_string(holder) + "/fd/3"); ++i) usleep(5000);
    auto inUse = update();
    // Killed and reaped whatever the result, so no child outlives the test.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // An open database cannot be replaced: exit 5, a hint on stderr, and the old file stays.
    EXPECT_EQ(inUse.exitCode, 5) << inUse.out << inUse.err;
    EXPECT_NE(inUse.err.find("Ověřte, zda není spuštěný slovník."), std::string::npos) << inUse.err;
    EXPECT_EQ(readFile(db / "angl.di8"), old);

    auto installed = update();  // closed now
    EXPECT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    EXPECT_EQ(readFile(db / "angl.di8"), readFile(scratch / "angl.di8"));

    auto help = run({zephtool(), "update-databases", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The help lists each code at the start of an indented line.
    for (const char* code : {"0 ", "2 ", "3 ", "4 ", "5 "})
        EXPECT_NE(help.out.find(std::string("\n  ") + code), std::string::npos) << code << "\n" << help.out;
}

}  // namespace
