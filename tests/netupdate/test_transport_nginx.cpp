// The engine's HTTP transport against nginx, the static server a publisher puts the update site
// on: a fetch with its progress, a missing file, a moved one, and HTTPS with the test authority.
#include "netupdate/netupdate.h"
#include "netupdate/transport.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "support/nginx_server.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::nu;

namespace {

class NginxTransport : public ::testing::Test {
protected:
    // site is the folder nginx serves, target receives downloads, and tmp becomes the test's
    // TMPDIR.
    test::TempDir site{"nu-site"}, target{"nu-target"}, tmp{"nu-tmp"};
    // Declared after tmp so its path exists first; members are destroyed in reverse order, so env
    // is destroyed before tmp is removed.
    test::ScopedEnv env{"TMPDIR", tmp.path()};
    std::unique_ptr<test::NginxServer> nginx;
    TNetUpdate nu;
    test::ScriptedPrompter prompter;
    std::vector<std::string> statuses;
    // Both start at -1, so a test can tell that no progress event came from an event that reported
    // zero.
    int64_t lastPos = -1, lastSize = -1;

    void SetUp() override
    {
        // The server is started over the site folder before any test body runs.
        nginx = std::make_unique<test::NginxServer>(site.path());
        nu.prompter = &prompter;
        nu.OnStatus = [this](TNetUpdate&, const std::string& t, int32_t, int32_t) { statuses.push_back(t); };
        nu.OnFileProgress = [this](TNetUpdate&, const std::string&, int64_t p, int64_t s) {
            lastPos = p;
            lastSize = s;
        };
        nu.UpdateType = httpUpdate;
        nu.URL = "http://127.0.0.1/x";
        ASSERT_EQ(nu.OpenConnection(), 0);
    }
    bool get(const std::string& url) { return nu.DownloadFile(nu.ConnectionHandle, url, target.path() + "/"); }
};

TEST_F(NginxTransport, FetchesMovedAndMissingFiles)
{
    std::string data(300000, '\0');
    // 300000 bytes spread over many blocks, with a value that changes every 1000 bytes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 1000);
    test::writeFile(site / "files/big.bin", data);
    test::writeFile(target / "big.bin", "old");

    ASSERT_TRUE(get(nginx->url("/files/big.bin")));
    EXPECT_EQ(test::readFile(target / "big.bin"), data);
    EXPECT_EQ(lastPos, int64_t(data.size()));
    EXPECT_EQ(lastSize, int64_t(data.size()));

    // Removed so that the redirected fetch has to write the file anew.
    fs::removeFile(target / "big.bin");
    ASSERT_TRUE(get(nginx->url("/moved/files/big.bin")));  // "302 Found" to /files/big.bin
    EXPECT_EQ(test::readFile(target / "big.bin"), data);
    // nginx answers the moved address with 302, and the engine follows it to the file.
    EXPECT_NE(nginx->accessLog().find("GET /moved/files/big.bin - 302"), std::string::npos) << nginx->accessLog();

    test::writeFile(target / "gone.bin", "keep");
    statuses.clear();
    EXPECT_FALSE(get(nginx->url("/files/gone.bin")));
    EXPECT_EQ(statuses.back(), "Http status : 404");
    EXPECT_EQ(test::readFile(target / "gone.bin"), "keep");
    // The failed fetch removed its NUPD* temporary file.
    EXPECT_TRUE(fs::list(folders::temp(), "NUPD*").empty());
}

// The certificate is checked: refused while the test authority is not trusted, fetched once
// CURL_CA_BUNDLE names it.
TEST_F(NginxTransport, HttpsWithTheTestAuthority)
{
    test::writeFile(site / "secure.txt", "over tls");
    test::writeFile(target / "secure.txt", "old");
    // Any CURL_CA_BUNDLE taken from the outer environment is removed, so the first attempt cannot
    // trust the test authority.
    env.unset("CURL_CA_BUNDLE");
    EXPECT_FALSE(get(nginx->tlsUrl("/secure.txt")));
    EXPECT_EQ(test::readFile(target / "secure.txt"), "old");
    env.set("CURL_CA_BUNDLE", nginx->authorityFile());
    EXPECT_TRUE(get(nginx->tlsUrl("/secure.txt")));
    EXPECT_EQ(test::readFile(target / "secure.txt"), "over tls");
}

}  // namespace
