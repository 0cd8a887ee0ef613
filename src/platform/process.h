// Starting and watching processes, in place of WinExec / CreateProcess and the process snapshot.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zeph::proc {

// Splits a Windows command line into arguments by the Windows quoting rules
// (CommandLineToArgvW: backslashes before quotes, "" inside quotes, the program name plain).
std::vector<std::string> splitCommandLine(const std::string& commandLine);
// The reverse: quotes an argument so that splitCommandLine gives it back.
std::string quoteArgument(const std::string& arg);

// The full path of an executable file of that name in the folders of a PATH value, "" when
// there is none. findProgram searches the process's own PATH.
std::string findProgramIn(const std::string& name, const std::string& searchPath);
std::string findProgram(const std::string& name);

struct StartOptions {
    std::string workingDir;  // empty: the caller's
    bool quiet = false;      // send standard output and error to /dev/null
    bool detach = false;     // not our child: nothing to wait for, no zombie left behind
    // With detach: a session and process group of its own, none of our open files and
    // /dev/null for its standard input and output; it outlives us and is not hit by signals
    // sent to our group. The environment is kept.
    bool newSession = false;
    bool noInput = false;  // standard input from /dev/null
    bool ownGroup = false;  // a process group of its own, so that a signal reaches all it started
};

// Starts the program of the command line ("\" in its path taken as "/"). A program without a
// folder is looked up on PATH. Returns the process id, or nullopt when it cannot be started.
std::optional<pid_t> start(const std::string& commandLine, const StartOptions& opts = {});
std::optional<pid_t> startArgs(const std::vector<std::string>& argv, const StartOptions& opts = {});

// What a process used, as its parent learns when it ends.
struct Usage {
    long peakKiB = 0;        // the largest resident set
    double cpuSeconds = 0;   // user and system time
};

// Waits for a process we started; its exit code (128+signal when killed), nullopt on timeout.
// timeoutMs < 0 waits for ever. pump, when given, runs every 50 ms while waiting. usage, when
// given, gets what the process used.
std::optional<int> wait(pid_t pid, int timeoutMs = -1, const std::function<void()>& pump = {}, Usage* usage = nullptr);
bool isRunning(pid_t pid);
// Waits without time limit until a process that need not be ours has ended; at once when there
// is no such process. Sleeps on a process descriptor where the kernel has them.
void waitUntilGone(pid_t pid);

// CreateProcess and WaitForSingleObject: runs the command line and waits for it without time
// limit; its exit code (128+signal when killed), nullopt when it could not be started.
// pump, when given, runs every 50 ms while waiting.
std::optional<int> runAndWait(const std::string& commandLine, const std::function<void()>& pump = {});
std::optional<int> runArgsAndWait(const std::vector<std::string>& argv, const std::function<void()>& pump = {});

struct ProcessInfo {
    pid_t pid;
    std::string exePath;  // from /proc/<pid>/exe, "" when not readable
};
std::vector<ProcessInfo> list();
bool terminate(pid_t pid);  // SIGKILL, like TerminateProcess

}  // namespace zeph::proc
