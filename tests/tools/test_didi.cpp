// didi, the real program, against the real HTTP test server.
#include "dbu_fixtures.h"
#include "config/product.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "signing/signing.h"
#include "support/nginx_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zeph;
using zeph::test::readFile;
using zeph::test::TempDir;
using zeph::test::writeFile;

namespace {

// Reproducible pseudo-random bytes from a linear congruential step that wraps modulo 2^32. Each
// byte is bits 16 to 23 of the new state. For example, seed 1 becomes 1103527590, whose bits 16
// and up are 16838, so the first byte is 16838 mod 256 = 198.
std::string bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

// One job entry: capt is the name asked of the server and the file written under dest, and size
// goes into the Size line.
struct Job {
    std::string capt, dest;
    long long size;
};

// Sections are numbered from zero with CRLF line ends, e.g. {"A", "/d/", 5} gives
// "[Up_0]\r\nCapt=A\r\nDest=/d/\r\nSize=5\r\n".
void writeJob(const std::string& path, const std::vector<Job>& job)
{
    std::string text;
    for (size_t i = 0; i < job.size(); ++i)
        text += "[Up_" + std::to_string(i) + "]\r\nCapt=" + job[i].capt + "\r\nDest=" + job[i].dest +
                "\r\nSize=" + std::to_string(job[i].size) + "\r\n";
    writeFile(path, text);
}

// Every test gets fresh folders: dir holds the served tree srv, the download folder dl and the job
// file, and scratch is where package content is staged before it is packed under srv.
class DidiTest : public ::testing::Test {
protected:
    TempDir dir{"dbu-didi"}, scratch{"dbu-didi-pkg"};
    std::string srv = dir / "srv";
    // The trailing slash lets tests write dl + "NAME.dzp"; the same string is the Dest written
    // into job files.
    std::string dl = dir / "dl/";
    std::string job = dir / "upddb.inf";
    std::string didi = zeph::test::binDir() + "/didi";

    // A package carrying `content` on the server; its bytes.
    std::string publish(const std::string& name, const std::string& content, const std::string& folder = "/updates/zeph/db/",
                        const std::vector<std::string>& damage = {})
    {
        writeFile(scratch / "content.bin", content);
        fs::createDirectories(srv + folder);
        dbutest::pyPackage(scratch / "content.bin", srv + folder + name + ".dzp", name + ".di8", damage);
        return readFile(srv + folder + name + ".dzp");
    }
    zeph::test::RunResult runDidi(const std::string& server, int timeoutMs = 60000)
    {
        // --console keeps didi out of window mode; the job file is the last argument.
        return zeph::test::run({didi, "--console", "--server", server, job}, "", timeoutMs);
    }
    std::string log() { return readFile(dir / "log.txt"); }
};

// NEMCPRO is asked for in upper case with size 0 while published as nemcpro. MOVED is reached only
// through the server's redirect to /mirror/. The entries check proves that no .part file or other
// leftover remains.
TEST_F(DidiTest, FetchesEveryPackageIntoDestUnderItsCapt)
{
    std::string a = publish("ANGLBAS", bytes(300000, 1));
    std::string b = publish("nemcpro", bytes(1000, 2));  // published in lower case
    std::string c = publish("MOVED", bytes(2000, 3), "/mirror/");
    dbutest::HttpServer server(srv, {"--redirect", "/updates/zeph/db/MOVED.dzp=/mirror/MOVED.dzp"});
    writeJob(job, {{"ANGLBAS", dl, (long long)a.size()}, {"NEMCPRO", dl, 0}, {"MOVED", dl, (long long)c.size()}});
    auto r = runDidi(server.hostPort());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dl + "ANGLBAS.dzp"), a);
    EXPECT_EQ(readFile(dl + "NEMCPRO.dzp"), b);
    EXPECT_EQ(readFile(dl + "MOVED.dzp"), c);
    EXPECT_EQ(dbutest::entries(dl), (std::vector<std::string>{"ANGLBAS.dzp", "MOVED.dzp", "NEMCPRO.dzp"}));
}

// A distant server costs a round trip for every new connection: the packages of a job share one.
TEST_F(DidiTest, PackagesOfAJobShareOneConnection)
{
    std::vector<Job> packages;
    std::vector<std::string> bodies;
    for (const char* name : {"ANGLBAS", "NEMCSTA", "RUSKPRO"}) {
        bodies.push_back(publish(name, bytes(200000, unsigned(bodies.size() + 11))));
        packages.push_back({name, dl, (long long)bodies.back().size()});
    }
    // --log records one line per request and --connections one line per connection, so three
    // requests over one connection give 3 and 1.
    dbutest::HttpServer server(srv, {"--log", dir / "log.txt", "--connections", dir / "connections.txt"});
    writeJob(job, packages);
    auto r = runDidi(server.hostPort());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (size_t i = 0; i < packages.size(); ++i) EXPECT_EQ(readFile(dl + packages[i].capt + ".dzp"), bodies[i]);
    const std::string requests = log(), connections = readFile(dir / "connections.txt");
    EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 3) << requests;
    EXPECT_EQ(std::count(connections.begin(), connections.end(), '\n'), 1) << connections;
}

// The server cuts the body at 200000 bytes, so the first run fails and keeps exactly that prefix
// in .part. The second run asks for bytes=200000- and completes the package.
TEST_F(DidiTest, InterruptedTransferResumesWithARangeRequest)
{
    std::string a = publish("ANGLBAS", bytes(500000, 3));
    dbutest::HttpServer server(srv, {"--cut", "/updates/zeph/db/ANGLBAS.dzp=200000", "--log", dir / "log.txt"});
    writeJob(job, {{"ANGLBAS", dl, (long long)a.size()}});
    auto first = runDidi(server.hostPort());
    EXPECT_NE(first.exitCode, 0);
    EXPECT_FALSE(fs::exists(dl + "ANGLBAS.dzp"));
    EXPECT_EQ(readFile(dl + "ANGLBAS.dzp.part"), a.substr(0, 200000));

    auto second = runDidi(server.hostPort());
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(readFile(dl + "ANGLBAS.dzp"), a);
    EXPECT_FALSE(fs::exists(dl + "ANGLBAS.dzp.part"));
    EXPECT_NE(log().find("GET /updates/zeph/db/ANGLBAS.dzp bytes=200000-"), std::string::npos) << log();

    // A third run finds the package in place and asks for nothing.
    auto third = runDidi(server.hostPort());
    EXPECT_EQ(third.exitCode, 0);
    // find and rfind agree only when the range request was logged exactly once.
    EXPECT_EQ(log().find("bytes=200000-"), log().rfind("bytes=200000-"));
    std::string requests = log();
    // Two lines: the first run's whole request and the second run's range request; the third run
    // added none.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 2) << requests;
}

// An error answer to the resume (a server overloaded for a while) leaves the partial file as it
// was; the next run continues it.
TEST_F(DidiTest, PartialDownloadSurvivesAnErrorAnswer)
{
    std::string a = publish("ANGLBAS", bytes(300000, 6));
    writeJob(job, {{"ANGLBAS", dl, (long long)a.size()}});
    writeFile(dl + "ANGLBAS.dzp.part", a.substr(0, 100000));
    {
        dbutest::HttpServer busy(srv, {"--status", "/updates/zeph/db/ANGLBAS.dzp=503"});
        EXPECT_EQ(runDidi(busy.hostPort()).exitCode, 1);
    }
    EXPECT_EQ(readFile(dl + "ANGLBAS.dzp.part"), a.substr(0, 100000));
    dbutest::HttpServer healthy(srv, {"--log", dir / "log.txt"});
    auto r = runDidi(healthy.hostPort());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dl + "ANGLBAS.dzp"), a);
    // The resume starts at the 100000 bytes that the .part file held before the 503.
    EXPECT_NE(log().find("bytes=100000-"), std::string::npos) << log();
}

// Each failing package is paired with OTHER, which must still arrive; then comes a refused
// connection, and last a missing job file, which gives exit 2.
TEST_F(DidiTest, FailuresLeaveNoPackageAndExitNonZero)
{
    std::string a = publish("GOOD", bytes(5000, 4));
    publish("BROKEN", bytes(5000, 5));
    const long long other = (long long)publish("OTHER", bytes(300, 9)).size();
    dbutest::HttpServer server(srv, {"--status", "/updates/zeph/db/BROKEN.dzp=500"});
    struct Case {
        const char* what;
        Job entry;
    };
    const Case cases[] = {
        {"404", {"ABSENT", dl, 10}},
        {"500", {"BROKEN", dl, 5000}},
    };
    for (const Case& c : cases) {
        writeJob(job, {c.entry, {"OTHER", dl, other}});
        auto r = runDidi(server.hostPort());
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_FALSE(fs::exists(dl + c.entry.capt + ".dzp")) << c.what;
        EXPECT_TRUE(fs::exists(dl + "OTHER.dzp")) << c.what;  // the rest is still fetched
        // Removing OTHER.dzp lets the next case prove it is fetched again.
        fs::removeFile(dl + "OTHER.dzp");
    }
    writeJob(job, {{"GOOD", dl, 5000}});
    auto refused = runDidi("127.0.0.1:" + std::to_string(dbutest::closedPort()));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE(fs::exists(dl + "GOOD.dzp"));

    EXPECT_EQ(zeph::test::run({didi, "--console", dir / "missing.inf"}).exitCode, 2);
}

// The catalogue's size is only a hint (progress, the space check): a package of another size
// arrives all the same, since its own checksum says that it is whole.
TEST_F(DidiTest, CatalogueSizeIsOnlyAHint)
{
    std::string a = publish("GOOD", bytes(5000, 4));
    const long long size = (long long)a.size();
    dbutest::HttpServer server(srv);
    // Exact, too small, too large, zero and negative hints must all yield the same single file.
    for (long long hint : {size, size - 1000, size + 5000, 0ll, -5ll}) {
        SCOPED_TRACE(hint);
        fs::removeTree(dl);
        writeJob(job, {{"GOOD", dl, hint}});
        auto r = runDidi(server.hostPort());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(dl + "GOOD.dzp"), a);
        EXPECT_EQ(dbutest::entries(dl), std::vector<std::string>{"GOOD.dzp"});
    }
    // A partial file longer than the hint is resumed like any other.
    fs::removeTree(dl);
    // 4000 bytes are already held against a hint of 3000.
    writeFile(dl + "GOOD.dzp.part", a.substr(0, 4000));
    writeJob(job, {{"GOOD", dl, 3000}});
    auto r = runDidi(server.hostPort());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dl + "GOOD.dzp"), a);
}

// A body that is not the package (a portal's or a maintenance web page answered with "200 OK",
// a damaged file) is discarded with a message naming the server's answer, and never kept to be
// resumed: the next run against a healthy server fetches the package whole.
TEST_F(DidiTest, BodyThatIsNotAPackageIsDiscardedAndNeverResumed)
{
    std::string a = publish("PKG", bytes(60000, 5));
    struct Case {
        const char* what;
        std::vector<std::string> serverOptions;
        std::vector<std::string> damage;  // of the package on the server
        long long size;
        const char* answer;  // in the message
    };
    const Case cases[] = {
        {"web page, size unknown", {"--page", "/updates/zeph/db/PKG.dzp"}, {}, 0, "text/html"},
        {"web page, size known", {"--page", "/updates/zeph/db/PKG.dzp"}, {}, (long long)a.size(), "text/html"},
        {"damaged package", {}, {"--checksum", "99"}, (long long)a.size(), "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::removeTree(dl);
        fs::removeFile(dir / "log.txt");
        // Republishing each case applies that case's damage; the publish after the block restores
        // the intact package for the healthy server.
        publish("PKG", bytes(60000, 5), "/updates/zeph/db/", c.damage);
        writeJob(job, {{"PKG", dl, c.size}});
        {
            dbutest::HttpServer bad(srv, c.serverOptions);
            auto r = runDidi(bad.hostPort());
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(dbutest::entries(dl).empty()) << dbutest::entries(dl).size();
            // The message names the status 200 and the content type, and carries the Czech phrase
            // saying the body was not a valid package.
            EXPECT_NE(r.err.find("200"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.answer), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("nebyl platný balíček"), std::string::npos) << r.err;
        }
        publish("PKG", bytes(60000, 5));
        dbutest::HttpServer healthy(srv, {"--log", dir / "log.txt"});
        auto r = runDidi(healthy.hostPort());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(dl + "PKG.dzp"), a);
        // One request with "-" instead of a range: the bad body left no .part file behind.
        EXPECT_EQ(log(), "GET /updates/zeph/db/PKG.dzp -\n");  // whole, not resumed
    }
}

// A server that ignores ranges answers a resume with the whole package: the partial file is
// replaced by a fresh whole download instead of staying for ever.
TEST_F(DidiTest, ServerIgnoringRangesGivesAFreshWholeDownload)
{
    std::string a = publish("ANGLBAS", bytes(500000, 3));
    writeJob(job, {{"ANGLBAS", dl, (long long)a.size()}});
    {
        dbutest::HttpServer cutting(srv, {"--cut", "/updates/zeph/db/ANGLBAS.dzp=200000"});
        EXPECT_NE(runDidi(cutting.hostPort()).exitCode, 0);
    }
    // The cut leaves exactly 200000 bytes that the no-range server will be asked to continue.
    ASSERT_EQ(fs::fileSize(dl + "ANGLBAS.dzp.part").value_or(0), 200000u);
    dbutest::HttpServer noRanges(srv, {"--no-ranges", "--log", dir / "log.txt"});
    auto r = runDidi(noRanges.hostPort());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dl + "ANGLBAS.dzp"), a);
    EXPECT_EQ(dbutest::entries(dl), std::vector<std::string>{"ANGLBAS.dzp"});
    // The entries check above shows the whole answer replaced the part rather than being appended
    // to it.
    EXPECT_NE(log().find("bytes=200000-"), std::string::npos) << log();  // it was asked for a range
}

TEST_F(DidiTest, CaptThatIsNotAPlainNameWritesNothingOutsideDest)
{
    publish("X", bytes(100, 6));
    // This file sits where "../evil" resolves on the server (db/../evil.dzp), so a request built
    // from that Capt would get an answer.
    writeFile(srv + "/updates/zeph/evil.dzp", "evil");
    dbutest::HttpServer server(srv);
    fs::createDirectories(dl);
    writeJob(job, {{"../evil", dl, 4}, {"../../dl2/x", dl, 0}});
    auto r = runDidi(server.hostPort());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "evil.dzp"));
    EXPECT_FALSE(fs::exists(dir / "evil.dzp.part"));
    // dir must hold only its three original entries, and dl nothing.
    EXPECT_EQ(dbutest::entries(dir.path()), (std::vector<std::string>{"dl", "srv", "upddb.inf"}));
    EXPECT_TRUE(dbutest::entries(dl).empty());
}

TEST_F(DidiTest, InterruptStopsAndTheNextRunResumes)
{
    std::string a = publish("SLOW", bytes(400000, 7));
    writeJob(job, {{"SLOW", dl, (long long)a.size()}});
    {
        // At 100000 bytes per second, the 400000-byte package takes about four seconds, which
        // leaves time to interrupt it mid-transfer.
        dbutest::HttpServer slow(srv, {"--rate", "100000"});
        pid_t pid = fork();
        if (pid == 0) {
            execl(didi.c_str(), didi.c_str(), "--console", "--server", slow.hostPort().c_str(), job.c_str(),
                  (char*)nullptr);
            // Reached only if execl fails, so the child never returns into the test.
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits until at least 50000 bytes have landed, for at most 20 seconds.
        while (fs::fileSize(dl + "SLOW.dzp.part").value_or(0) < 50000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // After SIGINT, didi exits normally with code 3.
        EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    uint64_t kept = fs::fileSize(dl + "SLOW.dzp.part").value_or(0);
    EXPECT_GE(kept, 50000u);
    EXPECT_LT(kept, a.size());
    // The kept file is an exact prefix, so its size is the offset that the next run must request.
    EXPECT_EQ(readFile(dl + "SLOW.dzp.part"), a.substr(0, kept));

    dbutest::HttpServer fast(srv, {"--log", dir / "log.txt"});
    auto r = runDidi(fast.hostPort());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dl + "SLOW.dzp"), a);
    EXPECT_NE(log().find("bytes=" + std::to_string(kept) + "-"), std::string::npos) << log();
}

TEST_F(DidiTest, WindowModeDownloadsToo)
{
    std::string a = publish("WIN", bytes(70000, 8));
    dbutest::HttpServer server(srv);
    writeJob(job, {{"WIN", dl, (long long)a.size()}});
    // Without --console didi opens its window; the offscreen platform lets it run without a
    // display.
    zeph::test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    auto r = zeph::test::run({didi, "--server", server.hostPort(), job});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dl + "WIN.dzp"), a);
}

}  // namespace

// With a key on the machine the job's sizes come from the signed catalogue: a server that sends
// more than a package's size is cut off at once (30 MB for a package of a few hundred bytes are
// not fetched), and what came is discarded, never resumed. Without a key the size stays a hint.
TEST_F(DidiTest, WithASignedCatalogueABodyBeyondThePackageSizeIsCutOff)
{
    zeph::test::IsolatedHome home;
    TempDir keys{"dbu-didi-keys"};
    // An empty string means the key pair was written.
    ASSERT_EQ(sign::generateKeyPair(keys / "k.pem", keys / "k.pub"), "");
    const std::string key = sign::PublicKey::load(keys / "k.pub")->text();
    const std::string a = publish("PKG", bytes(700, 11));
    // 30u << 20 is 31457280 bytes of noise after the real 700-byte package.
    const std::string padded = a + bytes(30u << 20, 12);
    struct Case {
        const char* what;
        bool key;
        // A reference to a or padded, both of which outlive the cases.
        const std::string& served;
        std::string part;  // left by an earlier run
        int exitCode;
        bool cut;
        bool nginx = false;
    };
    const Case cases[] = {
        {"signed, the exact size", true, a, "", 0, false},
        {"signed, 30 MB beyond the size", true, padded, "", 1, true},
        {"signed, 30 MB beyond the size, from nginx", true, padded, "", 1, true, true},
        {"signed, a partial file continued beyond the size", true, padded, a.substr(0, 300), 1, true},
        {"no key, the size is a hint", false, padded, "", 1, false},
    };
    const std::string sentLog = dir / "sent.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::removeTree(dl);
        fs::removeFile(sentLog);
        // The key is set or removed before every case, so the signed size applies only to cases
        // with a key.
        auto machine = reg::Key::open(reg::Root::LocalMachine, kProductKey, true);
        if (c.key) machine->setText("UpdatePublicKey", key);
        else machine->removeValue("UpdatePublicKey");
        writeFile(srv + "/updates/zeph/db/PKG.dzp", c.served);
        // A 300-byte part makes didi resume, so the server sends padded from byte 300 on.
        if (!c.part.empty()) writeFile(dl + "PKG.dzp.part", c.part);
        writeJob(job, {{"PKG", dl, (long long)a.size()}});
        // Only one server runs per case; optional delays construction until the case picks one,
        // and it stops when the iteration ends.
        std::optional<dbutest::HttpServer> python;
        std::optional<zeph::test::NginxServer> nginx;
        if (c.nginx) nginx.emplace(srv);
        else python.emplace(srv, std::vector<std::string>{"--sent", sentLog});
        auto r = runDidi(c.nginx ? nginx->hostPort() : python->hostPort());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 0) EXPECT_EQ(readFile(dl + "PKG.dzp"), a);
        else EXPECT_TRUE(dbutest::entries(dl).empty()) << dbutest::entries(dl).size();
        // The server notes what the client took once the transfer has ended on its side too.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string sent;
        // Polls for the first whole line for at most 20 seconds, since the server records it only
        // after the transfer has ended on its side.
        while ((sent = c.nginx ? nginx->sentLog() : fs::exists(sentLog) ? readFile(sentLog) : "").find('\n') ==
                   std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(sent.rfind("/updates/zeph/db/PKG.dzp ", 0), 0u) << sent;
        // The line is "PATH BYTES"; atoll reads the number after the first space, e.g.
        // "/updates/zeph/db/PKG.dzp 700" gives 700.
        const long long taken = std::atoll(sent.c_str() + sent.find(' ') + 1);
        // What the server would send in full, e.g. 700 + 31457280 - 300 when resuming from a
        // 300-byte part.
        const long long body = (long long)(c.served.size() - c.part.size());
        if (c.cut) {
            EXPECT_LT(taken, body);
            EXPECT_NE(r.err.find("víc než " + std::to_string(a.size()) + " B, které uvádí podepsaný katalog"), std::string::npos)
                << r.err;
        } else {
            // Uncut transfers take every byte; with no key all of padded is taken, yet the run
            // still exits 1.
            EXPECT_EQ(taken, body);
        }
    }
}
