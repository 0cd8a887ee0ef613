/*
 * Exercises the proc layer against real processes: splitting and quoting command lines, starting
 * in a working folder, detached or in a new session, waiting with a pump callback, listing,
 * terminating, and finding processes that hold a file open. Most tests start shell commands that
 * write files into a TempDir and then read them back. Detached processes are not waited on, so
 * those files are polled for. statFields and waitForFile read back what a new-session child
 * reports about itself.
 */
#include "platform/openfiles.h"
#include "platform/process.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace zeph;

TEST(Process, SplitsByTheWindowsQuotingRules)
{
    using V = std::vector<std::string>;
    struct Case { const char* line; V args; };
    // Backslashes only matter before a quote. Three backslashes then a quote give one backslash
    // and a literal quote. Two backslashes then a quote give one backslash and close the quoted
    // part. Backslashes anywhere else stay as written, and a doubled quote inside quotes is one
    // literal quote.
    const Case cases[] = {
        {"zeph8 -d \"C:\\Slovníky\\AC.di8\"", {"zeph8", "-d", "C:\\Slovníky\\AC.di8"}},
        {"\"C:\\Program Files\\x.exe\" a b", {"C:\\Program Files\\x.exe", "a", "b"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},
        {"p a\\b\\c", {"p", "a\\b\\c"}},
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
        {"p \"\"", {"p", ""}},
        {"  p   x\t y  ", {"p", "x", "y"}},
        {"", {}},
    };
    for (auto& c : cases) EXPECT_EQ(proc::splitCommandLine(c.line), c.args) << c.line;
    // Whatever quoteArgument produces must split back to exactly the same argument, including an
    // empty one, a trailing backslash and backslashes before a quote.
    for (std::string arg : {"plain", "with space", "quote\"in", "trail\\", "back\\\\\"x", ""}) {
        auto back = proc::splitCommandLine("p " + proc::quoteArgument(arg));
        ASSERT_EQ(back.size(), 2u) << arg;
        EXPECT_EQ(back[1], arg);
    }
}

TEST(Process, StartsWaitsListsAndTerminates)
{
    test::TempDir dir;
    auto pid = proc::start("/bin/sh -c \"echo hi > out.txt; exit 3\"", {dir.path(), false});
    ASSERT_TRUE(pid);
    int pumps = 0;
    EXPECT_EQ(proc::wait(*pid, 10000, [&] { ++pumps; }).value_or(-1), 3);
    EXPECT_EQ(test::readFile(dir / "out.txt"), "hi\n");

    auto sleeper = proc::start("sleep 30");
    ASSERT_TRUE(sleeper);
    EXPECT_TRUE(proc::isRunning(*sleeper));
    EXPECT_FALSE(proc::wait(*sleeper, 100));  // a time-out, not an exit
    bool listed = false;
    for (auto& p : proc::list())
        if (p.pid == *sleeper) listed = p.exePath.find("sleep") != std::string::npos;
    EXPECT_TRUE(listed);
    EXPECT_TRUE(proc::terminate(*sleeper));
    // A process ended by a signal reports 128 plus the signal number; terminate sends 9, SIGKILL.
    EXPECT_EQ(proc::wait(*sleeper, 10000).value_or(-1), 128 + 9);
    EXPECT_FALSE(proc::isRunning(*sleeper));
    EXPECT_FALSE(proc::start("/no/such/program"));
}

TEST(Process, DetachedStartLeavesNoChild)
{
    test::TempDir dir;
    auto pid = proc::start("/bin/sh -c \"sleep 0.2; echo done > d.txt\"", {dir.path(), true, true});
    ASSERT_TRUE(pid);
    EXPECT_FALSE(proc::isRunning(*pid));  // the starter is gone at once
    // Polls up to 100 times 50 ms, 5 s in all, since nothing waits for the detached shell.
    for (int i = 0; i < 100 && test::readFile(dir / "d.txt").empty(); ++i) usleep(50000);
    EXPECT_EQ(test::readFile(dir / "d.txt"), "done\n");
}

namespace {

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session, ...
std::vector<std::string> statFields(const std::string& stat)
{
    std::vector<std::string> out;
    // Searches from the right because the command name in the parentheses may itself hold spaces
    // or ')'; at + 2 skips the ')' and its space. Example: "42 (sh) S 1 42 42" gives {"S", "1",
    // "42", "42"}.
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return out;
    std::string rest = stat.substr(at + 2), cur;
    for (char c : rest + ' ') {
        if (c == ' ') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

std::string waitForFile(const std::string& path)
{
    // Up to 200 tries of 25 ms; a file counts as complete once it ends with a newline, and after
    // the last try whatever is there is returned.
    for (int i = 0; i < 200; ++i) {
        std::string s = test::readFile(path);
        if (!s.empty() && s.back() == '\n') return s;
        usleep(25000);
    }
    return test::readFile(path);
}

}  // namespace

TEST(Process, RunAndWaitGivesTheExitCode)
{
    test::TempDir dir;
    struct Case { std::string command; std::optional<int> code; };
    // A shell that kills itself with SIGTERM reports 128 + 15; a missing program and a file
    // without execute permission both give nullopt instead of a code.
    const Case cases[] = {
        {"/bin/sh -c \"exit 0\"", 0},
        {"/bin/sh -c \"exit 3\"", 3},
        {"/bin/sh -c \"kill -TERM $$\"", 128 + 15},
        {"/no/such/program", std::nullopt},
        {dir / "not-executable", std::nullopt},
    };
    test::writeFile(dir / "not-executable", "#!/bin/sh\n");
    for (auto& c : cases) EXPECT_EQ(proc::runAndWait(c.command), c.code) << c.command;
    int pumps = 0;
    EXPECT_EQ(proc::runArgsAndWait({"sleep", "0.3"}, [&] { ++pumps; }), 0);
    EXPECT_GE(pumps, 3);  // every 50 ms while it runs
}

TEST(Process, WaitsUntilAProcessOfAnyParentHasEnded)
{
    test::TempDir dir;
    // A process that is not our child: started by a shell that has ended.
    auto starter = proc::start("/bin/sh -c \"sleep 0.6 & echo $! > pid\"", {dir.path()});
    ASSERT_TRUE(starter);
    // The starter echoes the background pid and exits with 0, leaving sleep running with another
    // parent, not this test process.
    ASSERT_EQ(proc::wait(*starter, 10000), 0);
    const pid_t other = pid_t(std::stol(test::readFile(dir / "pid")));
    ASSERT_TRUE(proc::isRunning(other));
    auto begin = std::chrono::steady_clock::now();
    proc::waitUntilGone(other);
    EXPECT_FALSE(proc::isRunning(other));
    // At least 300 ms of the 0.6 s sleep must pass, so the call really waited rather than
    // returning at once.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));

    // No such process: back at once.
    begin = std::chrono::steady_clock::now();
    proc::waitUntilGone(other);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(200));
}

TEST(Process, NewSessionStartOutlivesItsStarterWithNothingOfOurs)
{
    test::TempDir dir;
    // A descriptor of ours without close-on-exec, as a lock file may be.
    const std::string lock = dir / "held.lock";
    // Opened without O_CLOEXEC, so exec alone would pass it on to the shell; a result of at least
    // 3 means the open worked and is not a standard stream.
    int fd = ::open(lock.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 3);
    test::ScopedEnv kept("ZEPH_TEST_KEPT", "kept value");
    proc::StartOptions o;
    o.workingDir = dir.path();
    o.detach = true;
    o.newSession = true;
    // Each report is written under a .tmp name and renamed, so waitForFile never reads a
    // half-written file; $$ is the shell's own pid.
    auto pid = proc::startArgs({"/bin/sh", "-c", "cat /proc/self/stat > stat.tmp; mv stat.tmp stat; ls -l /proc/$$/fd > fds.tmp; "
                                                 "mv fds.tmp fds; echo \"$ZEPH_TEST_KEPT\" > env"}, o);
    ::close(fd);
    ASSERT_TRUE(pid);
    // In statFields order, 1 is the parent pid, 2 the process group and 3 the session; each must
    // differ from this test process.
    auto fields = statFields(waitForFile(dir / "stat"));
    ASSERT_GT(fields.size(), 4u);
    EXPECT_NE(std::stol(fields[3]), long(getsid(0)));    // session
    EXPECT_NE(std::stol(fields[2]), long(getpgrp()));   // process group
    EXPECT_NE(std::stol(fields[1]), long(getpid()));    // not our child
    EXPECT_EQ(waitForFile(dir / "env"), "kept value\n");
    const std::string fds = waitForFile(dir / "fds");
    EXPECT_EQ(fds.find("held.lock"), std::string::npos) << fds;
    EXPECT_NE(fds.find(" 2 -> /dev/null"), std::string::npos) << fds;  // not our output
}

// A file held open by another process is found under any of its names, and only while it is held.
TEST(Process, FindsTheProcessesHoldingAFileOpen)
{
    test::TempDir dir;
    test::writeFile(dir / "angl.di8", "database");
    test::writeFile(dir / "other.di8", "database");
    EXPECT_TRUE(proc::processesHolding(dir / "angl.di8").empty());
    EXPECT_TRUE(proc::processesHolding(dir / "missing.di8").empty());

    // $0 is the path passed after the script. The shell opens it on descriptor 3, then exec turns
    // itself into sleep under the same pid, so that pid alone should hold the file.
    auto pid = proc::startArgs({"/bin/sh", "-c", "exec sleep 60 3<\"$0\"", dir / "angl.di8"});
    ASSERT_TRUE(pid);
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {  // until the shell has opened it
        seen = proc::isOpenByAnyProcess(dir / "angl.di8");
        if (!seen) usleep(10000);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(proc::processesHolding(dir / "angl.di8"), std::vector<pid_t>{*pid});
    // A hard link is another name for the same file, so it counts as open too; a different file
    // with equal content does not.
    ASSERT_EQ(link((dir / "angl.di8").c_str(), (dir / "linked.di8").c_str()), 0);
    EXPECT_TRUE(proc::isOpenByAnyProcess(dir / "linked.di8"));
    EXPECT_FALSE(proc::isOpenByAnyProcess(dir / "other.di8"));
    EXPECT_FALSE(proc::isOpenByAnyProcess(dir.path()));  // the folder is not the file

    proc::terminate(*pid);
    proc::wait(*pid);
    EXPECT_FALSE(proc::isOpenByAnyProcess(dir / "angl.di8"));
}
