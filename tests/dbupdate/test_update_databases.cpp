// Whole runs of the database update against a real HTTP server.
#include "dbu_fixtures.h"
#include "dbupdate/dbupdate.h"
#include "dbupdate/fetch.h"
#include "dbupdate/updatecatalogue.h"
#include "platform/files.h"
#include "platform/regini.h"
#include "support/scripted_prompter.h"

#include <gtest/gtest.h>


using namespace zeph;

namespace {

using dbutest::Lines;

const std::string kCataloguePath = "/updates/zeph/updatedb.dzp";

// A server root whose catalogue package holds the given text.
void publishCatalogue(const test::TempDir& root, const std::string& text)
{
    test::writeFile(root / "catalogue.txt", text);
    fs::createDirectories(root / "updates/zeph");
    dbutest::pyPackage(root / "catalogue.txt", root.path() + kCataloguePath, "updatedb.inf");
}

const std::string kCatalogueText = "[UDates]\r\nAB=39000\r\n";

}  // namespace

// The catalogue's address answers with redirects: followed across paths and servers, but not
// for ever and never to a local file.
TEST(CatalogueFetch, RedirectsAreFollowedWithinBounds)
{
    test::TempDir root, elsewhere;
    publishCatalogue(root, kCatalogueText);
    publishCatalogue(elsewhere, kCatalogueText);
    dbutest::HttpServer other(elsewhere.path());
    struct Case {
        std::string address, location;  // the address answers with a redirect to the location
        bool fetched;
    };
    const Case cases[] = {
        {"/same", kCataloguePath, true},
        {"/two-hops", "/same", true},
        {"/other-server", "http://" + other.hostPort() + kCataloguePath, true},
        {"/loop", "/loop", false},
        {"/local-file", "file://" + root / "updates/zeph/updatedb.dzp", false},
        {"/to-nothing", "/missing.dzp", false},
    };
    std::vector<std::string> options;
    for (const Case& c : cases) options.insert(options.end(), {"--redirect", c.address + "=" + c.location});
    dbutest::HttpServer server(root.path(), options);
    for (const Case& c : cases) {
        dbu::MemoryStream fetched;
        std::string error;
        dbu::DownloadPackage(fetched, "http://" + server.hostPort() + c.address, error);
        if (c.fetched) {
            EXPECT_EQ(error, "") << c.address;
            EXPECT_EQ(fetched.bytes(), kCatalogueText) << c.address;
        } else {
            EXPECT_EQ(error, "Došlo k chybě při spojení.") << c.address;
        }
    }
}

// Over HTTPS the server's certificate is checked. Its authority, named only by CURL_CA_BUNDLE,
// is trusted by the catalogue fetch as by every other transfer; the whole update reaches the
// catalogue that way through a redirect from its http address.
TEST(CatalogueFetch, HttpsTrustsTheAuthorityNamedByCurlCaBundle)
{
    test::IsolatedHome home;
    test::TempDir root, keys, plain, folder;
    publishCatalogue(root, kCatalogueText);
    const test::LocalCertificate authority = test::makeLocalCertificate(keys.path());
    test::ServerProcess tls({"python3", test::supportScript("nu_http_server.py"), root.path(), "--tls", authority.cert,
                             authority.key});
    const std::string url = "https://" + tls.hostPort() + kCataloguePath;

    test::ScopedEnv env;
    env.unset("CURL_CA_BUNDLE");
    dbu::MemoryStream refused;
    std::string error;
    dbu::DownloadPackage(refused, url, error);
    EXPECT_EQ(error, "Došlo k chybě při spojení.");

    env.set("CURL_CA_BUNDLE", authority.cert);
    dbu::MemoryStream catalogue;
    dbu::DownloadPackage(catalogue, url, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(catalogue.bytes(), kCatalogueText);

    dbutest::HttpServer server(plain.path(), {"--redirect", kCataloguePath + "=" + url});
    Lines memo;
    test::ScriptedPrompter prompter;
    dbu::UpdateEnvironment run;
    run.prompter = &prompter;
    run.server = server.hostPort();
    dbu::UpdateDatabases(&memo, folder.path(), run);
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"Kontrola aktualizace databází...", "Databáze jsou aktuální.",
                                                    "Aktualizace databází ukončena.", dbu::kClosingRule}));
}

TEST(UpdateDatabasesRun, NothingInstalledIsUpToDate)
{
    test::IsolatedHome home;
    test::TempDir root, folder;
    publishCatalogue(root, "[UDates]\r\nAB=39000\r\nABF=AB8\r\nABS=100\r\n");
    test::writeFile(folder / "broken.di8", "not a database");  // unreadable: skipped without a box
    dbutest::HttpServer server(root.path());
    Lines memo;
    test::ScriptedPrompter prompter;
    dbu::UpdateEnvironment env;
    env.prompter = &prompter;
    env.server = server.hostPort();
    dbu::UpdateDatabases(&memo, folder.path(), env);
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"Kontrola aktualizace databází...", "Databáze jsou aktuální.",
                                                    "Aktualizace databází ukončena.", dbu::kClosingRule}));
    EXPECT_TRUE(prompter.prompts.empty());
}

TEST(UpdateDatabasesRun, UnreachableServerStillClosesTheReport)
{
    test::IsolatedHome home;
    test::TempDir folder;
    Lines memo;
    test::ScriptedPrompter prompter;
    dbu::UpdateEnvironment env;
    env.prompter = &prompter;
    env.server = "127.0.0.1:" + std::to_string(dbutest::closedPort());
    dbu::UpdateDatabases(&memo, folder.path(), env);
    ASSERT_EQ(memo.lines.size(), 4u);
    EXPECT_EQ(memo.lines[1], "Došlo k chybě při spojení.");
    EXPECT_EQ(memo.lines[3], dbu::kClosingRule);
}

TEST(UpdateDatabasesRun, InstalledListTakesProfilesOfTheFolderOnly)
{
    test::IsolatedHome home;
    test::TempDir folder, elsewhere;
    test::writeFile(folder / "a.di8", "x");
    test::writeFile(folder / "b.DI8", "x");
    test::writeFile(elsewhere / "c.di8", "x");
    RegIniFile store("Software\\Varnholt\\Zephlon8\\Profiles");
    for (std::string p : {folder / "A.di8", folder / "b.DI8", elsewhere / "c.di8", folder / "gone.di8"})
        store.writeString("k" + std::to_string(p.size()) + p.substr(p.size() - 6), "DataSource", p);
    auto installed = dbu::ListLocalDatabases(folder.path());
    // The folder's own files; "A.di8" is a.di8 again; c lies elsewhere; gone.di8 is missing.
    EXPECT_EQ(installed, (std::vector<std::string>{folder / "a.di8", folder / "b.DI8"}));
}
