// zephtool publish-databases run as a program: the site it writes, read back by the python
// package reader and a plain reading of the catalogue lines, and the database update of a
// client against that site.
#include "catalogue/di8_fixture.h"
#include "dbu_fixtures.h"
#include "config/product.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "signing/signing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

using namespace zeph;
using zeph::test::readFile;
using zeph::test::run;
using zeph::test::TempDir;

namespace {

std::string zephtool() { return test::binDir() + "/zephtool"; }

test::RunResult publish(const std::string& site, const std::vector<std::string>& databases)
{
    // Arguments are the command, the site folder, then each database path in order; the result
    // carries the exit code and the output and error text.
    std::vector<std::string> argv = {zephtool(), "publish-databases", site};
    argv.insert(argv.end(), databases.begin(), databases.end());
    return run(argv);
}

// The catalogue's lines as key -> value, and their order.
struct Catalogue {
    // Every key in file order, repeats included, so its size counts the value lines.
    std::vector<std::string> keys;
    // One value per key; a repeated key keeps its last value.
    std::map<std::string, std::string> values;
    std::string text;
};
Catalogue readCatalogue(const std::string& site, const TempDir& scratch)
{
    Catalogue c;
    // The catalogue is the package updatedb.dzp, read by the Python reader; the first
    // tab-separated field of its report is the stored name.
    std::string info = dbutest::pyReadPackage(site + "/updates/zeph/updatedb.dzp", scratch / "catalogue.txt");
    EXPECT_EQ(info.substr(0, info.find('\t')), "updatedb.inf");
    c.text = readFile(scratch / "catalogue.txt");
    std::istringstream lines(c.text);
    std::string line;
    // getline splits at LF only, so each line still ends in CR: the header is compared with it,
    // and each value line is checked for it and has it dropped.
    std::getline(lines, line);
    EXPECT_EQ(line, "[UDates]\r");
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.back(), '\r');
        line.pop_back();
        // The key is everything before the first '='; the value is the rest.
        size_t eq = line.find('=');
        c.keys.push_back(line.substr(0, eq));
        c.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return c;
}

// Every file below a folder with its bytes: what "nothing was written" compares.
std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    // Folders get a marker instead of bytes, so comparing two snapshots also catches a folder
    // added or removed.
    for (auto& e : std::filesystem::recursive_directory_iterator(folder))
        files[e.path().string()] = e.is_regular_file() ? readFile(e.path().string()) : "<folder>";
    return files;
}

struct Db {
    std::string file;  // in the databases folder
    std::string name;  // descriptor Name
    int lang1;
    std::string date;  // descriptor Date
};

std::string makeDb(const std::string& folder, const Db& d)
{
    // The cell is read from Name and Lang1ID, and the package name from the file name, as the
    // tests below show.
    return test::makeDi8(folder + "/" + d.file, {"Name=" + d.name, "Lang1ID=" + std::to_string(d.lang1),
                                                 "Date=" + d.date});
}

TEST(PublishDatabases, EachDatabaseTakesItsCellWithItsPackage)
{
    TempDir site{"pub-site"}, dbs{"pub-db"}, scratch{"pub-x"};
    // One per language, the four editions among them; times of day are dropped from the date.
    const Db all[] = {
        {"anglbas.di8", "BAS Anglicko-český", 1, "2008-01-01T00:00:00"},
        {"nemcsta.di8", "STA Německo-český", 2, "2008-02-03T15:30:00"},
        {"fran.di8", "Francouzsko-český", 3, "2007-12-31T00:00:00"},
        {"rusk_pro.di8", "PRO Rusko-český", 4, "2008-05-06T23:59:00"},
        {"spanel.di8", "pro Španělsko-český", 5, "2008-01-01T00:00:00"},  // lower-case "pro": column T
    };
    std::vector<std::string> paths;
    for (const Db& d : all) paths.push_back(makeDb(dbs.path(), d));
    auto r = publish(site.path(), paths);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const Catalogue c = readCatalogue(site.path(), scratch);
    // All sixty keys, row by row.
    ASSERT_EQ(c.keys.size(), 60u);
    // Each cell gives three keys in turn: its day, F for its package name and S for its size;
    // sixty keys make twenty cells, four for each of the five languages.
    EXPECT_EQ(std::vector<std::string>(c.keys.begin(), c.keys.begin() + 6),
              (std::vector<std::string>{"AB", "ABF", "ABS", "AS", "ASF", "ASS"}));
    EXPECT_EQ(c.keys.back(), "SPS");
    struct Cell { const char* key; const char* package; int day; const char* stored; };
    // Days are counted: 2008-02-03 is 33 days after 2008-01-01, so 39448 + 33 = 39481; 2007-12-31
    // is one day before, 39447; 2008-05-06 is 126 days after (31 + 29 + 31 + 30 + 5), 39574, its
    // 23:59 dropped.
    const Cell cells[] = {{"AB", "ANGLBAS", 39448, "anglbas.di8"},
                          {"NS", "NEMCSTA", 39481, "nemcsta.di8"},
                          {"FT", "FRAN", 39447, "fran.di8"},
                          {"RP", "RUSK_PRO", 39574, "rusk_pro.di8"},
                          {"ST", "SPANEL", 39448, "spanel.di8"}};
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.key);
        // Packages sit under updates/zeph/db, named after the database file in upper case, without
        // its extension.
        const std::string key = cell.key, package = site / ("updates/zeph/db/" + std::string(cell.package) + ".dzp");
        EXPECT_EQ(c.values.at(key), std::to_string(cell.day));
        EXPECT_EQ(c.values.at(key + "F"), cell.package);
        // S is the size of the package on the site, not of the database.
        EXPECT_EQ(c.values.at(key + "S"), std::to_string(std::filesystem::file_size(package)));
        // The package carries the database under its file name, byte for byte.
        std::string info = dbutest::pyReadPackage(package, scratch / "unpacked");
        // Inside, the database keeps its file name as given, lower case included.
        EXPECT_EQ(info.substr(0, info.find('\t')), cell.stored);
        EXPECT_TRUE(readFile(scratch / "unpacked") == readFile(dbs / cell.stored));
        // The web server reads what we write, whoever it runs as.
        struct stat st {};
        ::stat(package.c_str(), &st);
        // S_IROTH: readable by users outside the owner and the group.
        EXPECT_TRUE(st.st_mode & S_IROTH);
    }
    for (auto& [key, value] : c.values) {
        bool published = false;
        // Every key starts with its two-letter cell, so the first two characters tell whether it
        // belongs to a published cell.
        for (const Cell& cell : cells) published = published || key.substr(0, 2) == cell.key;
        if (!published) {
            // Unpublished cells hold a day of 0, or an empty package name or size.
            EXPECT_TRUE(value == "0" || value.empty()) << key << "=" << value;
        }
    }
    // Nothing else: the packages, the catalogue, no temporary leftovers.
    EXPECT_EQ(dbutest::entries(site / "updates/zeph"), (std::vector<std::string>{"db", "updatedb.dzp"}));
    EXPECT_EQ(dbutest::entries(site / "updates/zeph/db"),
              (std::vector<std::string>{"ANGLBAS.dzp", "FRAN.dzp", "NEMCSTA.dzp", "RUSK_PRO.dzp", "SPANEL.dzp"}));
}

TEST(PublishDatabases, PublishingOneNewerDatabaseChangesOnlyItsCellAndPackage)
{
    TempDir site{"pub-site"}, dbs{"pub-db"}, scratch{"pub-x"};
    const std::string angl = makeDb(dbs.path(), {"angl.di8", "BAS Anglicko-český", 1, "2008-01-01T00:00:00"});
    const std::string nemc = makeDb(dbs.path(), {"nemc.di8", "PRO Německo-český", 2, "2008-01-01T00:00:00"});
    // Both are published first; NEMC.dzp's inode and modification time are kept to show later that
    // it was left alone.
    ASSERT_EQ(publish(site.path(), {angl, nemc}).exitCode, 0);
    const Catalogue before = readCatalogue(site.path(), scratch);
    const std::string kept = site / "updates/zeph/db/NEMC.dzp";
    struct stat keptBefore {};
    ::stat(kept.c_str(), &keptBefore);

    TempDir newer{"pub-new"};
    // The same file name in another folder, so the same package ANGL.dzp and cell AB; 2008-06-01
    // is 152 days after 2008-01-01 (31 + 29 + 31 + 30 + 31), giving 39600.
    const std::string angl2 = makeDb(newer.path(), {"angl.di8", "BAS Anglicko-český 2", 1, "2008-06-01T00:00:00"});
    auto r = publish(site.path(), {angl2});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Catalogue after = readCatalogue(site.path(), scratch);
    std::vector<std::string> changed;
    for (auto& [key, value] : after.values)
        if (before.values.at(key) != value) changed.push_back(key);
    EXPECT_EQ(changed, (std::vector<std::string>{"AB", "ABS"}));  // same package name, new size
    EXPECT_EQ(after.values.at("AB"), "39600");
    EXPECT_EQ(after.values.at("ABS"), std::to_string(std::filesystem::file_size(site / "updates/zeph/db/ANGL.dzp")));
    dbutest::pyReadPackage(site / "updates/zeph/db/ANGL.dzp", scratch / "angl.di8");
    EXPECT_TRUE(readFile(scratch / "angl.di8") == readFile(angl2));
    struct stat keptAfter {};
    ::stat(kept.c_str(), &keptAfter);
    EXPECT_EQ(keptAfter.st_ino, keptBefore.st_ino);  // the other package was not written again
    EXPECT_EQ(keptAfter.st_mtim.tv_nsec, keptBefore.st_mtim.tv_nsec);
}

TEST(PublishDatabases, RefusesWithAMessageAndWritesNothing)
{
    TempDir dbs{"pub-db"}, scratch{"pub-x"};
    // Every database here has the same date, so cases differ only in file name, Name and Lang1ID.
    auto db = [&](const std::string& file, const std::string& name, int lang1) {
        return makeDb(dbs.path(), {file, name, lang1, "2008-01-01T00:00:00"});
    };
    const std::string angl = db("angl.di8", "BAS Anglicko-český", 1);
    test::writeFile(dbs / "broken.di8", "not a database at all");
    test::writeFile(dbs / "damaged.dzp", "<html>not a package</html>");
    struct Case {
        const char* what;
        std::vector<std::string> databases;
        const char* message;
        int exit = 2;  // 3: a file cannot be read
        bool damagedCatalogue = false;
    } cases[] = {
        {"two databases for one cell", {angl, db("angl2.di8", "BAS jiný", 1)}, "are for one cell AB"},
        {"the same database twice", {angl, angl}, "are for one cell AB"},
        {"one package name for two cells", {angl, db("sub/ANGL.di8", "PRO Anglicko-český", 1)}, "one package ANGL.dzp"},
        {"Lang1ID 0", {db("nula.di8", "BAS x", 0)}, "has Lang1ID 0"},
        {"Lang1ID 6 (Polish)", {angl, db("polsky.di8", "BAS Polsko-český", 6)}, "has Lang1ID 6"},
        {"an unreadable database", {angl, dbs / "broken.di8"}, "cannot read the database", 3},
        {"a missing database", {dbs / "none.di8"}, "cannot read", 3},
        {"a 2004 database", {db("stary.di8", "PRO 2004", 2)}, "\"2004\""},
        {"not a .di8 file", {test::makeDi8(dbs / "angl.mdb", {"Name=BAS x"})}, "extension .di8"},
        {"a name that is no package name", {db("francouzský.di8", "BAS Francouzsko-český", 3)}, "cannot name a package"},
        {"a damaged catalogue on the site", {angl}, "cannot read the site's catalogue", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir site{"pub-site"};
        // A site with something on it already.
        const std::string nemc = db("nemc.di8", "PRO Německo-český", 2);
        // The site already holds a package and a catalogue, so a refusal is checked against
        // content it must keep.
        ASSERT_EQ(publish(site.path(), {nemc}).exitCode, 0);
        // In that case the catalogue is overwritten with an HTML page the run cannot read.
        if (c.damagedCatalogue) std::filesystem::copy_file(dbs / "damaged.dzp", site / "updates/zeph/updatedb.dzp",
                                                            std::filesystem::copy_options::overwrite_existing);
        // Taken after any damage, so the comparison sees only what the refused run might write.
        const auto before = snapshot(site.path());
        auto r = publish(site.path(), c.databases);
        EXPECT_EQ(r.exitCode, c.exit);
        // Every refusal names its cause and says nothing was written; the exit code tells a
        // refused input (2) from an unreadable file (3).
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_TRUE(snapshot(site.path()) == before);
    }
    // A package name that another cell of the site already carries.
    TempDir site{"pub-site"};
    ASSERT_EQ(publish(site.path(), {db("nemc.di8", "PRO Německo-český", 2)}).exitCode, 0);
    TempDir other{"pub-other"};
    // A BAS database named nemc.di8 would also be packed as NEMC.dzp, a package name the site
    // already gives to the PRO cell NP.
    auto r = publish(site.path(), {makeDb(other.path(), {"nemc.di8", "BAS Německo-český", 2, "2008-01-01T00:00:00"})});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("already carries the cell NP"), std::string::npos) << r.err;
}

// The acceptance path: a client with older databases updates from the published site.
TEST(PublishDatabases, AClientUpdatesItsOlderDatabasesFromTheSite)
{
    test::IsolatedHome home;
    // Without the variable, only --server decides where the client downloads from.
    unsetenv("ZEPH_UPDATE_SERVER");
    TempDir site{"pub-site"}, installed{"pub-inst"}, newer{"pub-new"};
    const Db older[] = {{"angl.di8", "BAS Anglicko-český", 1, "2007-06-01T00:00:00"},
                        {"nemc.di8", "PRO Německo-český", 2, "2007-06-01T00:00:00"},
                        {"fran.di8", "STA Francouzsko-český", 3, "2008-03-01T00:00:00"}};
    std::vector<std::string> published;
    for (const Db& d : older) {
        makeDb(installed.path(), d);
        Db n = d;
        // Published copies are dated noon on 2008-03-01; the time is dropped, so fran's published
        // day equals its installed day.
        n.date = "2008-03-01T12:00:00";
        published.push_back(makeDb(newer.path(), n));
    }
    ASSERT_EQ(publish(site.path(), published).exitCode, 0);
    dbutest::HttpServer server(site.path());
    const std::string franBefore = readFile(installed / "fran.di8");

    auto r = run({zephtool(), "update-databases", "--server", server.hostPort(), "--folder", installed.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The tool prints each memo line on a line of its own, so the heading is followed directly by
    // the path.
    EXPECT_NE(r.out.find("Provedena aktualizace databáze:\n" + installed / "angl.di8"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Provedena aktualizace databáze:\n" + installed / "nemc.di8"), std::string::npos) << r.out;
    EXPECT_TRUE(readFile(installed / "angl.di8") == readFile(newer / "angl.di8"));
    EXPECT_TRUE(readFile(installed / "nemc.di8") == readFile(newer / "nemc.di8"));
    EXPECT_TRUE(fs::isFile(installed / "angl.old"));
    // Published the same day: its cell is not later, so it stays.
    EXPECT_TRUE(readFile(installed / "fran.di8") == franBefore);

    auto again = run({zephtool(), "update-databases", "--server", server.hostPort(), "--folder", installed.path()});
    // A second run finds no published day later than the installed one.
    EXPECT_NE(again.out.find("Databáze jsou aktuální."), std::string::npos) << again.out;
}

// A site published with --key, and clients that trust the key (in the machine hive) or trust no
// key: each forgery is refused by the first with a memo line and passes the second as before.
TEST(PublishDatabases, ASignedSiteIsCheckedByAClientThatTrustsTheKey)
{
    unsetenv("ZEPH_UPDATE_SERVER");
    TempDir keys{"pub-keys"}, site{"pub-site"}, older{"pub-old"}, newer{"pub-new"}, forged{"pub-forged"}, unsigned_{"pub-unsigned"};
    ASSERT_EQ(run({zephtool(), "keygen", keys / "k.pem", keys / "k.pub"}).exitCode, 0);
    const Db dbs[] = {{"angl.di8", "BAS Anglicko-český", 1, "2007-06-01T00:00:00"},
                      {"nemc.di8", "PRO Německo-český", 2, "2007-06-01T00:00:00"}};
    std::vector<std::string> published;
    for (const Db& d : dbs) {
        makeDb(older.path(), d);
        Db n = d;
        n.date = "2008-03-01T00:00:00";
        published.push_back(makeDb(newer.path(), n));
    }
    // A database of the same name and cell that the publisher never signed, and an unsigned
    // catalogue for the same databases.
    const std::string fake = makeDb(forged.path(), {"angl.di8", "BAS Podvrh", 1, "2008-03-01T00:00:00"});
    // The forged site is published without a key; its ANGL.dzp has the honest package name but
    // other content.
    ASSERT_EQ(publish(forged.path(), {fake}).exitCode, 0);
    // An unsigned site with the honest databases, whose catalogue the catalogue-replaced case
    // copies over the signed one.
    ASSERT_EQ(publish(unsigned_.path(), published).exitCode, 0);

    std::vector<std::string> argv = {zephtool(), "publish-databases", site.path()};
    argv.insert(argv.end(), published.begin(), published.end());
    argv.insert(argv.end(), {"--key", keys / "k.pem"});
    auto signedRun = run(argv);
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.err;
    const std::string catalogue = site / "updates/zeph/updatedb.dzp";
    EXPECT_EQ(run({zephtool(), "verify-signature", "--key", keys / "k.pub", catalogue}).exitCode, 0);
    dbutest::pyReadPackage(catalogue, site / "catalogue.txt");
    const std::string text = readFile(site / "catalogue.txt");
    // The signed catalogue holds a Release section with a serial, and a line per package with the
    // SHA-256 of its file on the site.
    EXPECT_NE(text.find("\r\n[Release]\r\nSerial="), std::string::npos) << text;
    EXPECT_NE(text.find("ANGL=" + *sign::fileSha256Hex(site / "updates/zeph/db/ANGL.dzp") + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("NEMC=" + *sign::fileSha256Hex(site / "updates/zeph/db/NEMC.dzp") + "\r\n"), std::string::npos) << text;
    const auto honest = snapshot(site.path());

    auto restore = [&] {
        // Every file of the snapshot is written back, a removed signature included; folders are
        // skipped.
        for (const auto& [path, bytes] : honest)
            if (bytes != "<folder>") test::writeFile(path, bytes);
    };
    struct Case {
        const char* what;
        std::function<void()> spoil;
        bool anglTrusted;  // angl.di8 replaced by the newer one when the key is trusted
        bool nemcTrusted;
        const char* memo;  // what the trusting client's memo says
        bool forgedAngl;   // the client trusting no key installs the forged angl.di8
    };
    const Case cases[] = {
        {"honest site", [] {}, true, true, "Provedena aktualizace databáze:", false},
        {"a package replaced after signing",
         [&] { test::writeFile(site / "updates/zeph/db/ANGL.dzp", readFile(forged / "updates/zeph/db/ANGL.dzp")); }, false, true,
         "Balíček ANGL.dzp neodpovídá podepsanému katalogu aktualizací; byl odložen do složky", true},
        {"signature missing", [&] { std::filesystem::remove(catalogue + ".sig"); }, false, false,
         "Katalog aktualizací není podepsán (nelze načíst", false},
        {"catalogue replaced",
         [&] { test::writeFile(catalogue, readFile(unsigned_ / "updates/zeph/updatedb.dzp")); }, false, false,
         "Podpis katalogu aktualizací neplatí; aktualizace databází byla odmítnuta.", false},
        {"older than the last accepted",
         [] { reg::Key::open(reg::Root::CurrentUser, productSubkey("Update"), true)->setDWord("DatabaseReleaseSerial", 4000000000u); },
         false, false, "Katalog aktualizací je starší než naposledy přijatý (vydání ", false},
    };
    // Each case runs twice: with the public key written into the machine hive, and with no key.
    for (const Case& c : cases) {
        for (bool trusted : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (trusted ? " (key trusted)" : " (no key)"));
            // The home comes first, so the key and any registry write of the spoil step follow it.
            test::IsolatedHome home;
            if (trusted) reg::Key::open(reg::Root::LocalMachine, kProductKey, true)->setText("UpdatePublicKey", readFile(keys / "k.pub"));
            // Undoes the previous case's damage before this one is applied.
            restore();
            c.spoil();
            TempDir installed{"pub-inst"};
            for (const Db& d : dbs) std::filesystem::copy_file(older / d.file, installed / d.file);
            dbutest::HttpServer server(site.path());
            auto r = run({zephtool(), "update-databases", "--server", server.hostPort(), "--folder", installed.path()});
            // True when the installed file equals the file of the same name in the given folder.
            auto is = [&](const std::string& file, const std::string& folder) { return readFile(installed / file) == readFile(folder + "/" + file); };
            if (trusted) {
                EXPECT_NE(r.out.find(c.memo), std::string::npos) << r.out;
                EXPECT_TRUE(is("angl.di8", c.anglTrusted ? newer.path() : older.path())) << r.out;
                EXPECT_TRUE(is("nemc.di8", c.nemcTrusted ? newer.path() : older.path())) << r.out;
            } else {
                // The client with no key takes whatever the site serves: the forged angl.di8 where
                // the package was replaced, otherwise the newer databases, even from the unsigned
                // catalogue.
                EXPECT_TRUE(is("angl.di8", c.forgedAngl ? forged.path() : newer.path())) << r.out;
                EXPECT_TRUE(is("nemc.di8", newer.path())) << r.out;
            }
        }
    }
}

}  // namespace
