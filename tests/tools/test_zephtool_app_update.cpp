// zephtool app-update run as a program against a real server: the administrator's view of one
// update run.
#include "netupdate/checksum.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/nginx_server.h"
#include "support/test_env.h"
#include "test_transport_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

using namespace zeph;

namespace {

// The status numbers of the printed lines, in order.
std::vector<int> statusNumbers(const std::string& out)
{
    std::vector<int> numbers;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1 && line[0] == '[') numbers.push_back(std::atoi(line.c_str() + 1));
    return numbers;
}

// One run against the site (an address without the trailing "/") that serves base/www.
void fetchesANewVersionAndAChangedChecksum(const std::string& base, const std::string& site)
{
    const std::string www = base + "/www", app = base + "/app", bin = test::binDir();
    std::filesystem::remove_all(app);
    std::filesystem::create_directories(app);
    // Installed: one of our executables (its version record says the project's version) and a data file.
    std::filesystem::copy_file(bin + "/didi", app + "/tool");
    test::writeFile(app + "/data.txt", "old data");
    auto section = [&](int n, const std::string& name, const std::string& condition) {
        return "[file" + std::to_string(n) + "]\nurl=" + site + "/" + name + "\ntargetdir=" + app + "\ndescr=" + name +
               "\n" + condition + "\n";
    };
    test::writeFile(www + "/updates/zeph/update.inf",
                    "[update]\nnewversion=99.0.0.0\nlocalversion=" + bin + "/quelder8\n[files]\ncount=2\n" +
                        section(1, "tool.bin", "newversion=99.1\nlocalversion=" + app + "/tool") +
                        section(2, "data.txt", "newchecksum=" + std::to_string(nu::FileCRC32(app + "/data.txt") + 1) +
                                                   "\nlocalversion=" + app + "/data.txt"));

    auto r = test::run({bin + "/zephtool", "app-update", "--url", site + "/updates/zeph/update.inf"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::readFile(app + "/tool.bin"), "new tool");
    EXPECT_EQ(test::readFile(app + "/data.txt"), "new data");
    // Start of run, connection, control file, version found, both files checked, both fetched,
    // then the end of the instructions and the closing of the connection.
    const std::vector<int> expected = {968, 966, 967, 969, 970, 963, 918, 921, 915, 926, 933, 944, 929,
                                       943, 971, 944, 971, 944, 915, 915, 948, 949, 949};
    EXPECT_EQ(statusNumbers(r.out), expected) << r.out;
    EXPECT_NE(r.out.find("[944] Version check : Checksum compare of " + app + "/data.txt"), std::string::npos) << r.out;
}

// The same run from the python test server, from nginx over HTTP and over HTTPS with the test
// authority trusted, and from nginx through a redirect of the whole site.
TEST(ZephtoolAppUpdate, FetchesANewVersionAndAChangedChecksumIntoTheirTargetFolders)
{
    test::TempDir base;
    const std::string www = base / "www";
    std::filesystem::create_directories(www + "/updates/zeph");
    test::writeFile(www + "/tool.bin", "new tool");
    test::writeFile(www + "/data.txt", "new data");
    nutest::HttpServer python(www);
    test::NginxServer nginx(www);
    struct Case {
        const char* what;
        std::string site;
    };
    const Case cases[] = {
        {"python", python.url("")},
        {"nginx", nginx.url("")},
        {"nginx over https", nginx.tlsUrl("")},
        {"nginx, site moved", nginx.url("/moved")},
    };
    test::ScopedEnv trust("CURL_CA_BUNDLE", nginx.authorityFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fetchesANewVersionAndAChangedChecksum(base.path(), c.site);
    }
}

// Scripts tell a failed run from one with nothing to do by the exit status.
TEST(ZephtoolAppUpdate, AFailedRunExitsWithTheFailureCode)
{
    test::TempDir base;
    const std::string www = base / "www";
    std::filesystem::create_directories(www + "/updates/zeph");
    std::filesystem::create_directories(base / "app");
    nutest::HttpServer server(www);
    const std::string control = server.url("/updates/zeph/update.inf");
    struct Case {
        const char* what;
        std::string url, controlFile;
        int exitCode;
    };
    const Case cases[] = {
        {"nothing new", control, "[update]\nnewversion=1.0\nlocalversion=" + test::binDir() + "/quelder8\n", 0},
        {"no server", "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/updates/zeph/update.inf", "", 3},
        {"no control file", server.url("/updates/zeph/missing.inf"), "", 3},
        {"a file that cannot be fetched", control,
         "[update]\nunconditional=1\n[files]\ncount=1\n[file1]\nurl=" + server.url("/missing.bin") + "\ntargetdir=" +
             base / "app" + "\n",
         3},
    };
    for (const Case& c : cases) {
        test::writeFile(www + "/updates/zeph/update.inf", c.controlFile);
        auto r = test::run({test::binDir() + "/zephtool", "app-update", "--url", c.url});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out << r.err;
    }
}

}  // namespace

namespace {

// A copy of the programs in an application folder, a server that offers a newer quelder8 (the
// same build with a stamped version) as an application component, and zephtool run from there.
class ZephtoolHandOff : public ::testing::Test {
protected:
    test::TempDir base;
    std::string www, app, tmp, log, bin = test::binDir();
    std::unique_ptr<nutest::HttpServer> server;
    const std::string newVersion = "9.0.0.1";

    void SetUp() override
    {
        www = base / "www";
        app = base / "app";
        tmp = base / "cache/Temp";
        log = base / "nu.log";
        for (auto& d : {www + "/updates/zeph", app}) std::filesystem::create_directories(d);
        std::filesystem::copy_file(bin + "/quelder8", app + "/quelder8");
        std::filesystem::permissions(app + "/quelder8", std::filesystem::perms(0751));
        std::filesystem::copy_file(bin + "/quelder8", www + "/quelder8_NEW");
        ASSERT_EQ(test::run({bin + "/zephtool", "stamp-version", www + "/quelder8_NEW", newVersion}).exitCode, 0);
        server = std::make_unique<nutest::HttpServer>(www);
        test::writeFile(www + "/updates/zeph/update.inf",
                        "[update]\nunconditional=1\n[application]\nappupdate=1\nappname=quelder8\nappcomps=quelder8_NEW\n"
                        "[files]\ncount=1\n[file1]\nurl=" + server->url("/quelder8_NEW") + "\ndescr=quelder8\nnewversion=" +
                            newVersion + "\nlocalversion={APP}\\quelder8\n");
    }
    test::RunResult appUpdate(const std::string& answer)
    {
        return test::run({"sh", "-c", "cd \"$0\" && exec \"$@\"", app, "env", "XDG_CACHE_HOME=" + base / "cache", "QT_QPA_PLATFORM=offscreen",
                          bin + "/zephtool", "app-update", answer, "--url", server->url("/updates/zeph/update.inf"), "--log", log});
    }
    std::string installedVersion() { return test::run({bin + "/zephtool", "version", app + "/quelder8"}).out; }
    std::vector<pid_t> running(const std::string& exe)
    {
        std::vector<pid_t> out;
        for (auto& p : proc::list())
            if (p.exePath == exe) out.push_back(p.pid);
        return out;
    }
};

}  // namespace

TEST_F(ZephtoolHandOff, YesReplacesTheProgramAndRestartsIt)
{
    auto r = appUpdate("--yes");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("[958] Spawn "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<restart>"), std::string::npos) << r.out;

    // The helper waits for zephtool, which has ended: the new program arrives shortly.
    for (int i = 0; i < 400 && installedVersion() != newVersion + "\n"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(installedVersion(), newVersion + "\n");
    EXPECT_EQ(int(std::filesystem::status(app + "/quelder8").permissions()) & 07777, 0751);
    std::vector<pid_t> restarted;
    for (int i = 0; i < 400 && restarted.empty(); ++i) {
        restarted = running(app + "/quelder8");
        if (restarted.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(restarted.size(), 1u) << "the updated program was not started again";
    EXPECT_FALSE(fs::exists(folders::documents() + "NUPDATE.INI"));
    proc::terminate(restarted[0]);

    // The engine's lines, then the helper's, in one log.
    std::vector<std::string> texts;
    for (auto& line : nutest::readLines(log)) {
        size_t at = line.find(" : [");
        texts.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    auto find = [&](const std::string& start) {
        return std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; }) - texts.begin();
    };
    const std::vector<std::string> order = {
        "[962] Found application component : quelder8_NEW",
        "[959] Restart app in directory : " + app,
        "[958] Spawn ",
        "[000] upd v2.0.3.4",
        "[000] Upd cur dir : " + app,
        "[000] Upd copying file : " + tmp + "/quelder8_NEW to " + app + "/quelder8",
        "[000] Upd restart " + app + "/quelder8  ",
    };
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_LT(size_t(find(order[i])), texts.size()) << order[i] << "\n" << test::readFile(log);
        if (i) {
            EXPECT_LT(find(order[i - 1]), find(order[i])) << order[i];
        }
    }
}

TEST_F(ZephtoolHandOff, NoKeepsTheComponentsInTheDownloadFolder)
{
    auto r = appUpdate("--no");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Shutdown application to update executable files ?"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[958]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("<restart>"), std::string::npos) << r.out;
    // zephtool has ended: a helper it had started would still be running now (it acts only half
    // a second after the end of the program it waits for), and its copy and settings would be there.
    EXPECT_TRUE(running(tmp + "/nusetup").empty());
    EXPECT_EQ(installedVersion(), std::string(ZEPH_PROJECT_VERSION) + "\n");
    EXPECT_EQ(test::readFile(tmp + "/quelder8_NEW"), test::readFile(www + "/quelder8_NEW"));
    EXPECT_FALSE(fs::exists(tmp + "/nusetup"));
    EXPECT_FALSE(fs::exists(folders::documents() + "NUPDATE.INI"));
    EXPECT_TRUE(running(app + "/quelder8").empty());
}
