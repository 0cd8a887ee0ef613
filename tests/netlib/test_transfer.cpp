// The network client itself against real servers on 127.0.0.1: ranges, redirects, the stall
// limit, the authorities of HTTPS, the reuse of a connection, and what each failure is called.
#include "netlib/transfer.h"
#include "support/server_process.h"
#include "support/test_env.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zeph;
using test::ServerProcess;
using test::supportScript;

namespace {

// The body with what begin() was told.
struct Recorder : net::StringSink {
    long status = -1;
    int64_t length = -2;
    int begins = 0;
    bool begin(long s, int64_t l) override
    {
        status = s;
        length = l;
        ++begins;
        return true;
    }
};

std::string bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 26) % 26);
    return s;
}

std::vector<std::string> lines(const std::string& path)
{
    std::vector<std::string> out;
    std::string text = test::readFile(path), line;
    for (char c : text) {
        if (c != '\n') line += c;
        else out.push_back(std::exchange(line, ""));
    }
    return out;
}

class Transfer : public ::testing::Test {
protected:
    test::TempDir root{"zeph-netlib"};
    const std::string body = bytes(100000);
    void SetUp() override { test::writeFile(root / "file.bin", body); }

    std::vector<std::string> server(std::vector<std::string> options) const
    {
        options.insert(options.begin(), {"python3", supportScript("dbu_http_server.py"), root.path()});
        return options;
    }
    static std::string url(const ServerProcess& s, const std::string& path) { return "http://" + s.hostPort() + path; }
};

}  // namespace

// A fetch from an offset asks for the rest of the file; a server that ignores ranges answers
// "200" with the whole body, which the sink can tell by the status.
TEST_F(Transfer, RangedFetchAsksForTheRestAndTellsAWholeAnswerApart)
{
    struct Case {
        const char* what;
        bool ranges;
        int64_t from;
        long status;
        std::string got;
    };
    const Case cases[] = {
        {"no offset", true, 0, 200, body},
        {"resume", true, 40000, 206, body.substr(40000)},
        {"last byte", true, int64_t(body.size()) - 1, 206, body.substr(body.size() - 1)},
        {"range ignored", false, 40000, 200, body},
    };
    for (const Case& c : cases) {
        const std::string log = root / "requests.log";
        std::vector<std::string> options = {"--log", log};
        if (!c.ranges) options.push_back("--no-ranges");
        ServerProcess s(server(options));
        Recorder sink;
        const net::Outcome out = net::get(url(s, "/file.bin"), sink, {.from = c.from});
        EXPECT_TRUE(out.ok()) << c.what << ": " << out.error;
        EXPECT_EQ(sink.status, c.status) << c.what;
        EXPECT_EQ(sink.length, int64_t(c.got.size())) << c.what;
        EXPECT_EQ(sink.begins, 1) << c.what;
        EXPECT_TRUE(sink.body == c.got) << c.what << ": " << sink.body.size() << " bytes";
        EXPECT_EQ(lines(log), std::vector<std::string>{"GET /file.bin " + (c.from ? "bytes=" + std::to_string(c.from) + "-" : "-")})
            << c.what;
        ::unlink(log.c_str());
    }
}

// Redirects are followed to http and https only, ten at most; the body of a redirect never
// reaches the sink.
TEST_F(Transfer, RedirectsAreFollowedWithinTheLimitAndToHttpOnly)
{
    test::writeFile(root / "secret", "not for the server's choosing");
    std::vector<std::string> options;
    for (int i = 0; i < 11; ++i)
        options.insert(options.end(), {"--redirect", "/hop" + std::to_string(i) + "=" + (i == 10 ? "/file.bin" : "/hop" + std::to_string(i + 1))});
    options.insert(options.end(), {"--redirect", "/local=file://" + (root / "secret"), "--redirect", "/loop=/loop"});
    ServerProcess s(server(options));
    struct Case {
        const char* start;
        bool ok;
    };
    const Case cases[] = {
        {"/hop10", true},  // one
        {"/hop1", true},   // ten
        {"/hop0", false},  // eleven
        {"/loop", false},
        {"/local", false},
    };
    for (const Case& c : cases) {
        Recorder sink;
        const net::Outcome out = net::get(url(s, c.start), sink);
        EXPECT_EQ(out.ok(), c.ok) << c.start << ": " << out.error;
        if (c.ok) {
            EXPECT_EQ(sink.status, 200) << c.start;
            EXPECT_TRUE(sink.body == body) << c.start;
        } else {
            EXPECT_EQ(sink.body, "") << c.start;
            EXPECT_NE(out.error, "") << c.start;
        }
    }
}

// Only a peer that sends nothing is given up, after the stall limit; a slow one that keeps
// sending takes longer than the limit and still arrives whole.
TEST_F(Transfer, StallLimitEndsASilentServerButNotASlowOne)
{
    test::ScopedEnv env("ZEPH_NET_STALL_SECONDS", "1");
    ServerProcess silent(server({"--stall", "/file.bin=3000"}));
    Recorder sink;
    auto began = std::chrono::steady_clock::now();
    net::Outcome out = net::get(url(silent, "/file.bin"), sink);
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(out.kind, net::Outcome::Kind::Failed) << out.error;
    EXPECT_EQ(sink.body, body.substr(0, 3000));
    // The library measures the speed over the last few seconds, so the limit runs out a few
    // seconds after the last byte; without it the server would hold the transfer for an hour.
    EXPECT_LT(took, std::chrono::seconds(30));

    test::writeFile(root / "small.bin", body.substr(0, 5000));
    ServerProcess slow(server({"--rate", "2000"}));
    Recorder whole;
    began = std::chrono::steady_clock::now();
    out = net::get(url(slow, "/small.bin"), whole);
    EXPECT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(whole.body, body.substr(0, 5000));
    EXPECT_GT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
}

// HTTPS checks the server's certificate against the system's authorities, or the file that
// CURL_CA_BUNDLE names: a server signed by no authority named is refused before any body.
TEST_F(Transfer, HttpsTrustsOnlyTheNamedAuthority)
{
    test::TempDir keys("zeph-netlib-tls"), other("zeph-netlib-other");
    const test::LocalCertificate authority = test::makeLocalCertificate(keys.path());
    const test::LocalCertificate stranger = test::makeLocalCertificate(other.path());
    ServerProcess s({"python3", supportScript("nu_http_server.py"), root.path(), "--tls", authority.cert, authority.key});
    const std::string address = "https://" + s.hostPort() + "/file.bin";
    struct Case {
        const char* what;
        std::string bundle;
        bool ok;
    };
    const Case cases[] = {
        {"system authorities", "", false},
        {"another authority", stranger.cert, false},
        {"its own authority", authority.cert, true},
    };
    for (const Case& c : cases) {
        test::ScopedEnv env;
        if (c.bundle.empty()) env.unset("CURL_CA_BUNDLE");
        else env.set("CURL_CA_BUNDLE", c.bundle);
        Recorder sink;
        const net::Outcome out = net::get(address, sink);
        EXPECT_EQ(out.ok(), c.ok) << c.what << ": " << out.error;
        EXPECT_EQ(sink.body.size(), c.ok ? body.size() : 0u) << c.what;
        if (!c.ok) {
            EXPECT_EQ(out.kind, net::Outcome::Kind::Failed) << c.what;
        }
    }
}

// Requests on one handle share its connection, a HEAD and a ranged GET included; handles of
// their own each open one.
TEST_F(Transfer, RequestsOnOneHandleShareItsConnection)
{
    const std::string connections = root / "connections.log";
    {
        ServerProcess s(server({"--connections", connections}));
        net::Transfer handle;
        ASSERT_TRUE(handle);
        for (int64_t from : {0, 0, 5000}) {
            Recorder sink;
            ASSERT_TRUE(net::get(handle, url(s, "/file.bin"), sink, {.from = from}).ok());
            EXPECT_EQ(sink.body.size(), body.size() - size_t(from));
        }
        EXPECT_TRUE(net::head(handle, url(s, "/file.bin")).ok());
        EXPECT_EQ(handle.contentLength(), int64_t(body.size()));
        EXPECT_EQ(lines(connections).size(), 1u);
    }
    ::unlink(connections.c_str());
    ServerProcess s(server({"--connections", connections}));
    for (int i = 0; i < 3; ++i) {
        Recorder sink;
        ASSERT_TRUE(net::get(url(s, "/file.bin"), sink).ok());
    }
    EXPECT_EQ(lines(connections).size(), 3u);
}

// What each failure is called, which the callers' messages depend on; no failing answer's body
// reaches the sink.
TEST_F(Transfer, FailuresAreToldApart)
{
    ServerProcess s(server({"--status", "/gone=404", "--status", "/busy=503"}));
    struct Case {
        const char* what;
        std::string address;
        net::Limits limits;
        net::Outcome::Kind kind;
        long status;
    };
    const Case cases[] = {
        {"missing", url(s, "/gone"), {}, net::Outcome::Kind::HttpError, 404},
        {"overloaded", url(s, "/busy"), {}, net::Outcome::Kind::HttpError, 503},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/file.bin", {}, net::Outcome::Kind::Unreachable, 0},
        {"malformed", "http://[::1/file.bin", {}, net::Outcome::Kind::BadAddress, 0},
        {"protocol not allowed", "file://" + (root / "file.bin"), {}, net::Outcome::Kind::BadAddress, 0},
        {"longer than allowed", url(s, "/file.bin"), {.maxBytes = 1000}, net::Outcome::Kind::Stopped, 200},
    };
    for (const Case& c : cases) {
        Recorder sink;
        const net::Outcome out = net::get(c.address, sink, c.limits);
        EXPECT_EQ(out.kind, c.kind) << c.what << ": " << out.error;
        EXPECT_EQ(out.status, c.status) << c.what;
        EXPECT_NE(out.error, "") << c.what;
        EXPECT_LE(sink.body.size(), c.kind == net::Outcome::Kind::Stopped ? size_t(1000) : 0u) << c.what;
    }
}
