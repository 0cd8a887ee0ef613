/*
 * Environment helpers for tests. ScopedEnv remembers the first earlier value of each variable it
 * sets or unsets and puts it back on destruction. TempDir owns a folder from mkdtemp. IsolatedHome
 * combines the two to point HOME, the XDG variables and the HKLM hive at a fresh folder.
 * isolateProcessEnvironment keeps one IsolatedHome for the process until exit. run forks a program
 * with three pipes and collects its output under a timeout. asNobody runs a function as uid/gid
 * 65534 in a child. The rest convert text and read or write files.
 */
#include "support/test_env.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zeph::test {

namespace {
// Every one of these is removed from the caller's environment; pointHomeAt then sets
// ZEPH_HKLM_HIVE and XDG_RUNTIME_DIR again under the new home.
const char* kIsolatedVars[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                               "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "ZEPH_HKLM_HIVE",
                               "ZEPH_UPDATE_SERVER"};

void pointHomeAt(const std::string& home, ScopedEnv& env)
{
    env.set("HOME", home);
    for (const char* v : kIsolatedVars) env.unset(v);
    std::filesystem::create_directories(home + "/etc");
    env.set("ZEPH_HKLM_HIVE", home + "/etc/hklm.db");
    std::filesystem::create_directories(home + "/run");
    // The XDG base directory spec requires the runtime folder to be private to its owner.
    chmod((home + "/run").c_str(), 0700);
    env.set("XDG_RUNTIME_DIR", home + "/run");
}
}  // namespace

ScopedEnv::~ScopedEnv()
{
    // Because remember keeps one entry per name, each variable ends at its value from before the
    // first change, or removed when it had none.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
        else unsetenv(it->first.c_str());
    }
}

void ScopedEnv::remember(const std::string& name)
{
    // For example, set("A","1") then set("A","2") keeps only A's original value for restoring.
    for (const auto& [known, value] : saved_)
        if (known == name) return;  // the value from before the first change is the one to restore
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value)
{
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
    return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name)
{
    remember(name);
    unsetenv(name.c_str());
    return *this;
}

TempDir::TempDir(const std::string& prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; the trailing six X are what mkdtemp replaces.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp writes the chosen name back into buf, which is why the template is copied into
    // writable memory.
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
}

IsolatedHome::IsolatedHome() : dir_("zeph-home") { pointHomeAt(dir_.path(), env_); }

void isolateProcessEnvironment()
{
    // One home for the whole test program, left behind in TMPDIR only when it is not cleaned.
    static IsolatedHome* home = [] {
        std::atexit([] { delete home; });
        return new IsolatedHome;
    }();
    // The locale is set directly, not through ScopedEnv, so it stays changed for the rest of the
    // process.
    setenv("LC_ALL", "cs_CZ.UTF-8", 1);
    setenv("LANG", "cs_CZ.UTF-8", 1);
}

std::string asNobody(const std::function<std::string()>& fn, const std::string& folder)
{
    int report[2];
    // A pipe failure gives the same "child failed" answer as a child that could not drop
    // privileges.
    if (pipe(report) != 0) return "child failed";
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        // chdir runs while still root, so the folder is reached before access is lost; groups go
        // first, then gid, then uid, since after setuid the process can no longer change groups.
        if ((!folder.empty() && chdir(folder.c_str()) != 0) || setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
            setuid(65534) != 0)
            _exit(2);
        const std::string got = fn();
        ssize_t w = write(report[1], got.data(), got.size());
        (void)w;
        _exit(0);
    }
    close(report[1]);
    std::string got;
    char buf[512];
    // The parent closed its own write end, so this loop ends when the child exits and its copy
    // closes.
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Any exit other than 0, including the _exit(2) above or a crash inside fn, gives "child
    // failed".
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? got : "child failed";
}

std::string binDir()
{
    // ZEPH_BUILD_BIN wins; otherwise the folder of the running test executable; the relative
    // "build/bin" only when /proc/self/exe cannot be read.
    const char* b = std::getenv("ZEPH_BUILD_BIN");
    if (b && *b) return b;
    char buf[4096];
    // readlink adds no terminating zero, hence one byte kept free and set below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "build/bin";
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path().string();
}

std::string sourceDir()
{
    const char* s = std::getenv("ZEPH_SOURCE_DIR");
    return s && *s ? s : ZEPH_SOURCE_DIR_DEFAULT;
}

RunResult run(const std::vector<std::string>& argv, const std::string& stdinText, int timeoutMs)
{
    RunResult r;
    int in[2], out[2], err[2];
    // With all ends close-on-exec, only the copies dup2 makes onto 0, 1 and 2 reach the program.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!stdinText.empty()) {
        // Ignoring SIGPIPE means a program that exits without reading its input makes write fail
        // instead of killing the test; this stays in force for the whole process.
        signal(SIGPIPE, SIG_IGN);
        ssize_t w = write(in[1], stdinText.data(), stdinText.size());
        (void)w;
    }
    // Closing the write end gives the program end of file on its standard input.
    close(in[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    // Runs until both output pipes have reached end of file, or the deadline passes and the
    // program is killed.
    while (open > 0) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // A poll interrupted by a signal just goes round again, with the remaining time
        // recomputed.
        if (poll(fds, 2, left) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too, so a closed pipe is read once more, returns 0 and is closed;
            // poll ignores the entries set to -1.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) (i == 0 ? r.out : r.err).append(buf, n);
                else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    // After a timeout, pipes still open are closed here before reaping.
    for (auto& f : fds) if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        r.signaled = true;
        // For example, a SIGKILL after the timeout (signal 9) gives exit code 137.
        r.exitCode = 128 + WTERMSIG(status);
    } else {
        r.exitCode = WEXITSTATUS(status);
    }
    if (killed) r.err += "\n[killed after timeout]";
    return r;
}

std::string asWindowsText(const std::string& utf8, const char* encoding, bool withBom)
{
    std::string text;
    // Line ends are converted before encoding, so "a\nb" becomes "a\r\nb" in the target encoding.
    for (char c : utf8) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == (iconv_t)-1) throw std::runtime_error(std::string("no iconv for ") + encoding);
    // Room for four output bytes per input byte; the unused tail is cut off after conversion.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = text.data();
    char* o = out.data();
    size_t inLeft = text.size(), outLeft = out.size();
    // One call converts the whole text; it returns -1 when a character has no form in the target
    // encoding.
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1)) throw std::runtime_error("text without a form in " + std::string(encoding));
    out.resize(out.size() - outLeft);
    // The BOM bytes are the little-endian UTF-16 mark, added whatever encoding was asked for.
    return withBom ? "\xFF\xFE" + out : out;
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& data)
{
    // Missing parent folders are created, and an existing file is replaced entirely.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

std::string desktopEntryProblems(const std::string& file)
{
    RunResult r = run({"desktop-file-validate", file});
    // On failure, the exit code comes first, then the validator's stdout and stderr run together.
    return r.exitCode == 0 ? "" : "exit " + std::to_string(r.exitCode) + ": " + r.out + r.err;
}

}  // namespace zeph::test
