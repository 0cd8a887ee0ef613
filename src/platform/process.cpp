/*
 * Starts, waits for and inspects other processes on Linux. Command lines are split into argument
 * vectors by splitCommandLine and rebuilt by quoteArgument with matching backslash and quote
 * rules. startArgs hands the vector to posix_spawn, optionally through a detaching shell, and wait
 * then checks the child with wait4, blocking between checks in poll on a process descriptor when
 * the kernel offers one. isRunning, list and waitUntilGone read /proc or the kernel directly, so
 * they also work on processes that are not our children.
 */
#include "platform/process.h"

#include "platform/files.h"
#include "platform/textcodec.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zeph::proc {

std::vector<std::string> splitCommandLine(const std::string& cmd)
{
    std::vector<std::string> args;
    size_t i = 0, n = cmd.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < n && blank(cmd[i])) ++i;
    if (i >= n) return args;
    // The program name: plain, or up to the next quote; no escapes.
    std::string prog;
    // The program name ends at the closing quote and its backslashes stay as they are, e.g.
    // "C:\dir\a b.exe" x gives C:\dir\a b.exe.
    if (cmd[i] == '"') {
        ++i;
        while (i < n && cmd[i] != '"') prog += cmd[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !blank(cmd[i])) prog += cmd[i++];
    }
    args.push_back(prog);
    for (;;) {
        while (i < n && blank(cmd[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(cmd[i]))) {
            // Backslashes count only before a quote: 2n of them give n and the quote opens or
            // closes quoting, 2n+1 give n and a literal quote; e.g. \\\" yields \" while a\\b
            // stays a\\b.
            if (cmd[i] == '\\') {
                size_t bs = 0;
                while (i < n && cmd[i] == '\\') ++bs, ++i;
                if (i < n && cmd[i] == '"') {
                    arg.append(bs / 2, '\\');
                    if (bs % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(bs, '\\');
                }
            } else if (cmd[i] == '"') {
                // Inside quotes a doubled quote is one literal quote and quoting goes on, so
                // "a""b" gives a"b.
                if (quoted && i + 1 < n && cmd[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += cmd[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

std::string quoteArgument(const std::string& arg)
{
    // An argument without blanks or quotes passes unchanged; an empty one becomes "" so it still
    // counts as an argument.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t bs = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++bs;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled and one more escapes the quote, the inverse
            // of splitCommandLine; e.g. a\"b becomes "a\\\"b".
            out.append(bs * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(bs, '\\');
            out += c;
        }
        bs = 0;
    }
    out.append(bs * 2, '\\');
    return out + "\"";
}

std::string findProgramIn(const std::string& name, const std::string& searchPath)
{
    // A name with a slash is a path, not something to search for, and gives "".
    if (name.empty() || name.find('/') != std::string::npos) return "";
    for (const std::string& dir : text::splitParts(searchPath, ":")) {
        std::string file = fs::withTrailingSlash(dir) + name;
        if (fs::isFile(file) && ::access(file.c_str(), X_OK) == 0) return file;
    }
    return "";
}

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    return findProgramIn(name, path ? path : "");
}

namespace {

std::optional<pid_t> spawn(const std::vector<std::string>& argv, const StartOptions& opts, bool newSession);

}  // namespace

std::optional<pid_t> startArgs(const std::vector<std::string>& argvIn, const StartOptions& opts)
{
    if (argvIn.empty() || argvIn[0].empty()) return std::nullopt;
    std::vector<std::string> argv = argvIn;
    argv[0] = fs::toNative(argv[0]);
    if (opts.detach) {
        // A shell that starts the program in the background and ends at once; with a session of
        // its own the shell leads it and the program stays in it.
        std::vector<std::string> viaShell = {"/bin/sh", "-c", "\"$0\" \"$@\" &"};
        viaShell.insert(viaShell.end(), argv.begin(), argv.end());
        StartOptions o = opts;
        o.detach = false;
        auto shell = spawn(viaShell, o, opts.newSession);
        if (!shell) return std::nullopt;
        auto rc = wait(*shell, 10000);
        // Success means the shell exited with 0 within 10 seconds; the pid returned is the
        // shell's, not the program's.
        return rc && *rc == 0 ? shell : std::nullopt;
    }
    return spawn(argv, opts, false);
}

namespace {

std::optional<pid_t> spawn(const std::vector<std::string>& argv, const StartOptions& opts, bool newSession)
{
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!opts.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, fs::toNative(opts.workingDir).c_str());
    if (opts.noInput) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (opts.quiet) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling whatever the host set up.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // Process group 0 makes the child lead a new group named by its own pid; a new session already
    // gives it one.
    if (opts.ownGroup && !newSession) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    if (newSession) {
        flags |= POSIX_SPAWN_SETSID;
        // Lock files and sockets of ours must not live on in a program that outlives us, nor
        // may it hold our output open for whoever reads it until it ends.
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    bool hasSlash = argv[0].find('/') != std::string::npos;
    // posix_spawnp searches PATH, used only when the name has no slash.
    int rc = hasSlash ? posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ)
                      : posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::nullopt;
    return pid;
}

}  // namespace

std::optional<pid_t> start(const std::string& commandLine, const StartOptions& opts)
{
    return startArgs(splitCommandLine(commandLine), opts);
}

namespace {

// A descriptor that becomes readable when the process ends; -1 where the kernel has none.
int openProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// A death by signal maps to 128 plus its number; e.g. SIGKILL (9) gives 137.
std::optional<int> exitCodeOf(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

}  // namespace

std::optional<int> wait(pid_t pid, int timeoutMs, const std::function<void()>& pump, Usage* usage)
{
    using clock = std::chrono::steady_clock;
    // A negative timeout never reaches the deadline check; a timeout of 0 makes one check and then
    // gives up.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const int fd = openProcessDescriptor(pid);
    for (;;) {
        int status = 0;
        rusage used{};
        // WNOHANG returns 0 while the child runs, so the loop only blocks in poll or sleep below.
        pid_t r = ::wait4(pid, &status, WNOHANG, &used);
        if (r == pid) {
            if (fd >= 0) ::close(fd);
            if (usage) {
                usage->peakKiB = used.ru_maxrss;
                usage->cpuSeconds = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                                    double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
            }
            return exitCodeOf(status);
        }
        // An interrupted call retries; other failures, such as a pid that is not our child, give
        // nullopt.
        if (r < 0 && errno != EINTR) {
            if (fd >= 0) ::close(fd);
            return std::nullopt;
        }
        // With a pump the wait is cut into 50 ms slices so the pump runs regularly; with neither a
        // pump nor a timeout, poll waits until the process ends.
        int slice = pump ? 50 : -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            // On timeout the process is left running and unreaped.
            if (left <= 0) {
                if (fd >= 0) ::close(fd);
                return std::nullopt;
            }
            slice = slice < 0 ? int(left) : std::min<int>(slice, int(left));
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, slice);
        } else {
            // No process descriptors: look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(slice < 0 ? 5 : std::min(slice, 5)));
        }
        if (pump) pump();
    }
}

void waitUntilGone(pid_t pid)
{
    if (pid <= 0) return;
    int fd = openProcessDescriptor(pid);
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        // The descriptor becomes readable when the process ends, whether or not it is our child.
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(fd);
        return;
    }
    // ESRCH from pidfd_open means the process is already gone; other failures fall back to
    // checking every 100 ms.
    if (errno == ESRCH) return;
    while (isRunning(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::optional<int> runAndWait(const std::string& commandLine, const std::function<void()>& pump)
{
    return runArgsAndWait(splitCommandLine(commandLine), pump);
}

std::optional<int> runArgsAndWait(const std::vector<std::string>& argv, const std::function<void()>& pump)
{
    auto pid = startArgs(argv);
    if (!pid) return std::nullopt;
    return wait(*pid, -1, pump);
}

bool isRunning(pid_t pid)
{
    // kill with signal 0 only tests that the process exists and may be signalled; a process we may
    // not signal counts as not running.
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    // A zombie has ended, even before it is reaped.
    std::string stat;
    if (!fs::readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return true;
    // The state letter comes two characters after the last ")" of the command name, which may
    // itself hold parentheses; e.g. "42 (a) b) Z ..." gives Z.
    size_t close = stat.rfind(')');
    return !(close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

std::vector<ProcessInfo> list()
{
    std::vector<ProcessInfo> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        char buf[4096];
        std::string link = "/proc/" + std::string(e->d_name) + "/exe";
        ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
        // The exe link of another user's process may be unreadable, leaving an empty path.
        std::string exe = n > 0 ? std::string(buf, n) : std::string();
        const std::string deleted = " (deleted)";
        // A replaced or removed executable carries " (deleted)" at the end of its link, which is
        // cut off here.
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        out.push_back({pid_t(pid), exe});
    }
    ::closedir(d);
    return out;
}

// SIGKILL cannot be caught; true means the signal was sent, not that the process has already
// ended.
bool terminate(pid_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

}  // namespace zeph::proc
