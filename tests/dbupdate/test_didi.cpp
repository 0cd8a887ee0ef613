// didi, the real program, against the real HTTP test server.
#include "dbu_fixtures.h"
#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zeph;
using zeph::test::readFile;
using zeph::test::TempDir;
using zeph::test::writeFile;

namespace {

// Makes repeatable content with one linear congruential step per byte, keeping bits 16 to 23 of
// the state, so each seed gives its own fixed package bytes.
std::string bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

// One download entry as the job file lists it: package name, destination folder and expected size.
struct Job {
    std::string capt, dest;
    long long size;
};

// Writes the job file in the layout WriteDownloadJob produces, with Up_<i> sections numbered from
// 0 in list order and CRLF line ends.
void writeJob(const std::string& path, const std::vector<Job>& job)
{
    std::string text;
    for (size_t i = 0; i < job.size(); ++i)
        text += "[Up_" + std::to_string(i) + "]\r\nCapt=" + job[i].capt + "\r\nDest=" + job[i].dest +
                "\r\nSize=" + std::to_string(job[i].size) + "\r\n";
    writeFile(path, text);
}

// Each test gets its own temporary folder. It holds the server root, the download folder dl, the
// job file and the server log. dl ends with a slash so file names append directly.
class DidiTest : public ::testing::Test {
protected:
    TempDir dir{"dbu-didi"};
    std::string srv = dir / "srv";
    std::string dl = dir / "dl/";
    std::string job = dir / "upddb.inf";
    std::string didi = zeph::test::binDir() + "/didi";

    // Places the content where the server serves /updates/zeph/db/<name>.dzp and returns it for
    // later comparison.
    std::string publish(const std::string& name, const std::string& content)
    {
        writeFile(srv + "/updates/zeph/db/" + name + ".dzp", content);
        return content;
    }
    zeph::test::RunResult runDidi(const std::string& server, int timeoutMs = 60000)
    {
        // Runs didi in console mode against the given host:port with the job file, allowing
        // timeoutMs milliseconds.
        return zeph::test::run({didi, "--console", "--server", server, job}, "", timeoutMs);
    }
    std::string log() { return readFile(dir / "log.txt"); }
};

TEST_F(DidiTest, FetchesEveryPackageIntoDestUnderItsCapt)
{
    std::string a = publish("ANGLBAS", bytes(300000, 1));
    std::string b = publish("nemcpro", bytes(1000, 2));  // published in lower case
    dbutest::HttpServer server(srv);
    // NEMCPRO is published in lower case and listed with size 0, yet it is expected to be fetched
    // and saved under the job's upper-case Capt.
    writeJob(job, {{"ANGLBAS", dl, (long long)a.size()}, {"NEMCPRO", dl, 0}});
    auto r = runDidi(server.hostPort());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dl + "ANGLBAS.dzp"), a);
    EXPECT_EQ(readFile(dl + "NEMCPRO.dzp"), b);
    // Nothing else is left in dl, not even a .part file.
    EXPECT_EQ(dbutest::entries(dl), (std::vector<std::string>{"ANGLBAS.dzp", "NEMCPRO.dzp"}));
}

TEST_F(DidiTest, InterruptedTransferResumesWithARangeRequest)
{
    std::string a = publish("ANGLBAS", bytes(500000, 3));
    // The server cuts the connection after 200000 bytes of this path and logs each request to
    // log.txt.
    dbutest::HttpServer server(srv, {"--cut", "/updates/zeph/db/ANGLBAS.dzp=200000", "--log", dir / "log.txt"});
    writeJob(job, {{"ANGLBAS", dl, (long long)a.size()}});
    auto first = runDidi(server.hostPort());
    EXPECT_NE(first.exitCode, 0);
    EXPECT_FALSE(fs::exists(dl + "ANGLBAS.dzp"));
    // The failed run keeps the bytes it received in <name>.dzp.part and does not create the final
    // file.
    EXPECT_EQ(readFile(dl + "ANGLBAS.dzp.part"), a.substr(0, 200000));

    auto second = runDidi(server.hostPort());
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(readFile(dl + "ANGLBAS.dzp"), a);
    EXPECT_FALSE(fs::exists(dl + "ANGLBAS.dzp.part"));
    // The second run sends a range request starting at byte 200000; afterwards the part file is
    // gone and the package is complete.
    EXPECT_NE(log().find("GET /updates/zeph/db/ANGLBAS.dzp bytes=200000-"), std::string::npos) << log();

    // A third run finds the package in place and asks for nothing.
    auto third = runDidi(server.hostPort());
    EXPECT_EQ(third.exitCode, 0);
    // find equal to rfind means the range request appears exactly once in the log.
    EXPECT_EQ(log().find("bytes=200000-"), log().rfind("bytes=200000-"));
    std::string requests = log();
    // There are two log lines in all, the cut request and the ranged one, so the third run made no
    // request.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 2) << requests;
}

TEST_F(DidiTest, FailuresLeaveNoPackageAndExitNonZero)
{
    std::string a = publish("GOOD", bytes(5000, 4));
    publish("BROKEN", bytes(5000, 5));
    publish("OTHER", bytes(300, 9));
    // The server answers 500 for BROKEN. ABSENT was never published and so gives 404, and GOOD is
    // listed with a size that does not match.
    dbutest::HttpServer server(srv, {"--status", "/updates/zeph/db/BROKEN.dzp=500"});
    struct Case {
        const char* what;
        Job entry;
    };
    const Case cases[] = {
        {"404", {"ABSENT", dl, 10}},
        {"500", {"BROKEN", dl, 5000}},
        {"size differs", {"GOOD", dl, 4000}},
    };
    for (const Case& c : cases) {
        // Each failing entry is paired with a good one to show that a failure does not stop the
        // rest of the job.
        writeJob(job, {c.entry, {"OTHER", dl, 300}});
        auto r = runDidi(server.hostPort());
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_FALSE(fs::exists(dl + c.entry.capt + ".dzp")) << c.what;
        EXPECT_TRUE(fs::exists(dl + "OTHER.dzp")) << c.what;  // the rest is still fetched
        // OTHER.dzp is removed so the next row proves a fresh fetch.
        fs::removeFile(dl + "OTHER.dzp");
    }
    writeJob(job, {{"GOOD", dl, 5000}});
    // A port with nothing listening makes the connection fail, and the run still exits 1.
    auto refused = runDidi("127.0.0.1:" + std::to_string(dbutest::closedPort()));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE(fs::exists(dl + "GOOD.dzp"));

    // A missing job file gives exit code 2, apart from download failures.
    EXPECT_EQ(zeph::test::run({didi, "--console", dir / "missing.inf"}).exitCode, 2);
}

TEST_F(DidiTest, CaptThatIsNotAPlainNameWritesNothingOutsideDest)
{
    publish("X", bytes(100, 6));
    writeFile(srv + "/updates/zeph/evil.dzp", "evil");
    dbutest::HttpServer server(srv);
    fs::createDirectories(dl);
    // Both Capt values contain ../ and would point outside dl. The run exits 1, and the listings
    // show that no new file appeared in the temp folder or in dl.
    writeJob(job, {{"../evil", dl, 4}, {"../../dl2/x", dl, 0}});
    auto r = runDidi(server.hostPort());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "evil.dzp"));
    EXPECT_FALSE(fs::exists(dir / "evil.dzp.part"));
    EXPECT_EQ(dbutest::entries(dir.path()), (std::vector<std::string>{"dl", "srv", "upddb.inf"}));
    EXPECT_TRUE(dbutest::entries(dl).empty());
}

TEST_F(DidiTest, InterruptStopsAndTheNextRunResumes)
{
    std::string a = publish("SLOW", bytes(400000, 7));
    writeJob(job, {{"SLOW", dl, (long long)a.size()}});
    {
        // --rate throttles the server so the transfer can be interrupted midway; the scope ends
        // this server before the resume run.
        dbutest::HttpServer slow(srv, {"--rate", "100000"});
        // didi runs in a forked child so the test can send it SIGINT; _exit(127) after a failed
        // exec keeps the child from running the test's own code.
        pid_t pid = fork();
        if (pid == 0) {
            execl(didi.c_str(), didi.c_str(), "--console", "--server", slow.hostPort().c_str(), job.c_str(),
                  (char*)nullptr);
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 20 ms until the part file holds at least 50000 bytes or 20 seconds have
        // passed.
        while (fs::fileSize(dl + "SLOW.dzp.part").value_or(0) < 50000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // On SIGINT didi exits normally with code 3 rather than being ended by the signal.
        EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    // The kept part must be an exact prefix of the package, holding at least the 50000 bytes
    // waited for but less than the whole.
    uint64_t kept = fs::fileSize(dl + "SLOW.dzp.part").value_or(0);
    EXPECT_GE(kept, 50000u);
    EXPECT_LT(kept, a.size());
    EXPECT_EQ(readFile(dl + "SLOW.dzp.part"), a.substr(0, kept));

    dbutest::HttpServer fast(srv, {"--log", dir / "log.txt"});
    auto r = runDidi(fast.hostPort());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dl + "SLOW.dzp"), a);
    // The resume run asks for a range that starts exactly at the kept length.
    EXPECT_NE(log().find("bytes=" + std::to_string(kept) + "-"), std::string::npos) << log();
}

TEST_F(DidiTest, WindowModeDownloadsToo)
{
    std::string a = publish("WIN", bytes(70000, 8));
    dbutest::HttpServer server(srv);
    writeJob(job, {{"WIN", dl, (long long)a.size()}});
    // Without --console didi opens its window, and the offscreen Qt platform lets it run without a
    // display.
    zeph::test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    auto r = zeph::test::run({didi, "--server", server.hostPort(), job});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dl + "WIN.dzp"), a);
}

}  // namespace
