// Helpers shared by the benchmark programs: where they run from, quiet child programs with
// their peak memory, large generated files and the python HTTP servers of tests/support.
#pragma once

#include "platform/files.h"
#include "platform/process.h"

#include <algorithm>
#include <ctime>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline std::string binFolder() { return zeph::fs::folderOf(std::filesystem::read_symlink("/proc/self/exe").string()); }

inline std::string sourceFolder()
{
    const char* s = std::getenv("ZEPH_SOURCE_DIR");
    if (s && *s) return s;
    // build-*/bin/ lies inside the source tree.
    return std::filesystem::path(binFolder()).parent_path().parent_path().parent_path().string();
}

// A size in bytes from a variable holding MiB, else the default MiB.
inline int64_t sizeFromEnv(const char* variable, int64_t defaultMiB)
{
    const char* mb = std::getenv(variable);
    return int64_t(mb ? std::atoll(mb) : defaultMiB) << 20;
}

struct ChildResult {
    int exitCode = -1;
    long peakKiB = 0;
    double cpuSeconds = 0;  // user and system time
};

inline double cpuSecondsOf(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// User and system time of this process so far (its children not included).
inline double ownCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSecondsOf(u);
}

// The ratio of a path against its reference, measured in turns so that both see the same load
// of a shared machine: reference time / our time (at least 1 means as fast as the reference),
// min, median and max over the iterations of `state`. Each callable does one whole run.
// Work that stays on this thread compares best by the thread's CPU time (user and system),
// which other programs on the machine do not stretch; transfers between processes need the
// wall clock.
enum class Clock { Wall, ThreadCpu };

inline double secondsOf(Clock clock)
{
    timespec ts{};
    clock_gettime(clock == Clock::Wall ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The two go first in turn (reference first in even turns, ours in odd ones): what one run
// leaves behind (the page cache, freed memory that the host has taken back) weighs on the
// other, and so on both alike.
template <typename State, typename Ours, typename Reference>
void reportRatio(State& state, Clock clock, Ours ours, Reference reference, const char* prefix = "ratio")
{
    std::vector<double> ratios;
    auto timed = [clock](auto& run) {
        const double t0 = secondsOf(clock);
        run();
        return secondsOf(clock) - t0;
    };
    bool referenceFirst = true;
    for (auto _ : state) {
        double referenceTime, ourTime;
        if (referenceFirst) {
            referenceTime = timed(reference);
            ourTime = timed(ours);
        } else {
            ourTime = timed(ours);
            referenceTime = timed(reference);
        }
        referenceFirst = !referenceFirst;
        ratios.push_back(referenceTime / ourTime);
    }
    std::sort(ratios.begin(), ratios.end());
    if (ratios.empty()) return;
    const std::string p = prefix;
    state.counters[p + "_min"] = ratios.front();
    state.counters[p + "_median"] = ratios[ratios.size() / 2];
    state.counters[p + "_max"] = ratios.back();
}

// The CPU of the servers started later (-1: any), set by pinClientAndServer.
inline int& serverCpu()
{
    static int cpu = -1;
    return cpu;
}

inline void pinTo(pid_t pid, int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(pid, sizeof one, &one);
}

// A client and its server each on a CPU of its own for the whole run: this process and the
// programs it starts (the reference client too) on the last CPU it may use, the servers started
// later on the one before it (the same one where only one is allowed). ZEPH_BENCH_CPU="C,S"
// names the two, "none" leaves the placement to the scheduler. Left to it, the two share a CPU
// in some runs and not in others (a woken process is often pulled next to its waker), which
// moves a ratio of wall times more than anything measured.
inline void pinClientAndServer()
{
    const char* chosen = std::getenv("ZEPH_BENCH_CPU");
    if (chosen && std::string(chosen) == "none") return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    if (cpus.empty()) return;
    int client = cpus.back(), server = cpus.size() > 1 ? cpus[cpus.size() - 2] : client;
    if (chosen && *chosen) {
        const std::string text = chosen;
        const size_t comma = text.find(',');
        client = std::atoi(text.c_str());
        server = comma == std::string::npos ? client : std::atoi(text.c_str() + comma + 1);
        if (client < 0 || server < 0 || client >= CPU_SETSIZE || server >= CPU_SETSIZE) return;
    }
    pinTo(0, client);
    serverCpu() = server;
}

// A fresh folder of its own under the temporary folder, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
    {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/" + name + "-XXXXXX";
        path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs a program (looked up on PATH) with its output thrown away. With a time limit the program
// and everything it started (its process group) are killed when it runs longer; the exit code is
// -1 then.
inline ChildResult runQuiet(const std::vector<std::string>& argv, int timeoutSeconds = 0)
{
    zeph::proc::StartOptions quiet;
    quiet.quiet = true;
    quiet.ownGroup = timeoutSeconds > 0;
    const auto pid = zeph::proc::startArgs(argv, quiet);
    if (!pid) return {127, 0, 0};
    zeph::proc::Usage used;
    auto rc = zeph::proc::wait(*pid, timeoutSeconds > 0 ? timeoutSeconds * 1000 : -1, {}, &used);
    if (!rc) {
        ::kill(-*pid, SIGKILL);
        zeph::proc::wait(*pid, -1, {}, &used);
        return {-1, used.peakKiB, used.cpuSeconds};
    }
    return {*rc < 128 ? *rc : -1, used.peakKiB, used.cpuSeconds};
}

// A file of `size` pseudo-random bytes (a multiple of 1 MiB).
inline void writeRandomFile(const std::string& path, int64_t size, uint32_t seed)
{
    std::filesystem::create_directories(zeph::fs::folderOf(path));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(1 << 20);
    for (int64_t done = 0; done < size; done += int64_t(buf.size())) {
        for (char& c : buf) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
        ssize_t w = ::write(fd, buf.data(), buf.size());
        (void)w;
    }
    ::close(fd);
}

// tests/support/<script> serving `root` on 127.0.0.1 while the object lives, with the script's
// options; port 0 when it did not start.
class HttpServer {
public:
    HttpServer(const std::string& script, const std::string& root, const std::vector<std::string>& options = {})
    {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (serverCpu() >= 0) pinTo(0, serverCpu());
            dup2(out[1], 1);
            std::string path = sourceFolder() + "/tests/support/" + script;
            std::vector<const char*> argv = {"python3", path.c_str(), root.c_str()};
            for (const std::string& o : options) argv.push_back(o.c_str());
            argv.push_back(nullptr);
            execvp("python3", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        ::close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
    }
    ~HttpServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace bench
