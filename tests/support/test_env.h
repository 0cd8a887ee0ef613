// Test environment helpers: fresh temporary folders, an isolated HOME, running programs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zeph::test {

// A fresh folder, removed with its contents when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zeph-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }  // without a trailing "/"
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Environment variables set or removed for the life of the object; each one touched gets its
// earlier value back (or is removed again) when the object goes, also when a check fails.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const std::string& name, const std::string& value) { set(name, value); }
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ScopedEnv& set(const std::string& name, const std::string& value);
    ScopedEnv& unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points HOME (and with it every XDG folder, the HKCU hive and the HKLM hive) at a fresh
// folder for the life of the object; restores the previous environment afterwards.
// The shared test main already gives every test program one such home; use this for a
// fresh one inside a single test.
class IsolatedHome {
public:
    IsolatedHome();
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    ScopedEnv env_;
};

// Sets up the isolated environment of a test process (called by the shared test main).
void isolateProcessEnvironment();

// What fn returns when run in a forked child as the user nobody (uid and gid 65534, no other
// groups), in `folder` when one is given (then that user needs no access to the folders above
// it); "child failed" when the child could not become nobody. Needs root.
std::string asNobody(const std::function<std::string()>& fn, const std::string& folder = "");

// build/bin of the build under test, and the source tree.
std::string binDir();
std::string sourceDir();

struct RunResult {
    int exitCode = -1;       // 128+signal when killed by a signal
    bool signaled = false;
    std::string out, err;
};
// Runs argv[0] (a path, or a name on PATH) with the arguments, optional standard input,
// capturing output. Kills it after timeoutMs.
RunResult run(const std::vector<std::string>& argv, const std::string& stdinText = "",
              int timeoutMs = 60000);

// What desktop-file-validate finds wrong with a desktop entry; "" when it passes.
std::string desktopEntryProblems(const std::string& file);

std::string readFile(const std::string& path);
// UTF-8 text in another encoding (iconv's name: "UTF-16LE", "CP1250"), LF line ends made CR LF,
// as the Windows registry editor writes its export files; withBom puts the UTF-16 byte order mark first.
std::string asWindowsText(const std::string& utf8, const char* encoding, bool withBom = false);
void writeFile(const std::string& path, const std::string& data);

}  // namespace zeph::test
