// Delta patches: made by the library, applied by the patcher program as the update run and the
// updater helper start it.
#include "patcher/patch.h"
#include "platform/folders.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>

using namespace zeph;

namespace {

// Bytes that do not compress, so that a patch only wins by what the old file shares.
std::string noise(size_t n, unsigned seed)
{
    // The fixed seed makes a given n and seed give the same bytes on every run. Each 32-bit draw
    // is cut to its low byte.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(gen());
    return s;
}

// An "old program" and a "new program" that differs from it in a few places.
struct Versions {
    // older is declared first, so it is initialized before newer's lambda copies it.
    std::string older = noise(300000, 1);
    // The edits, in order: 40 bytes at 1000 are replaced by a longer text, 11 bytes are inserted
    // at 150000, and 500 bytes are removed at 250000, counted in the already grown string.
    std::string newer = [this] {
        std::string n = older;
        n.replace(1000, 40, "a changed function body, longer than it was before");
        n.insert(150000, "a new table");
        n.erase(250000, 500);
        return n;
    }();
};

// 07777 keeps the setuid, setgid and sticky bits with the permissions. stat follows links, so a
// link yields its target's mode.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Sorted, so the comparison with an expected list does not depend on directory order.
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The built patcher program goes first as argv[0], followed by the given arguments.
test::RunResult patcher(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {test::binDir() + "/patcher"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv);
}

TEST(Patch, TurnsTheOldFileIntoTheNewOne)
{
    const Versions v;
    struct Case {
        const char* what;
        std::string older, newer;
    } cases[] = {
        {"a few changes", v.older, v.newer},
        {"the same file", v.older, v.older},
        {"from an empty file", "", v.newer},
        {"to an empty file", v.older, ""},
        {"nothing in common", v.older, noise(1000, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::writeFile(dir / "prog", c.older);
        // MakePatch works on contents in memory and ApplyPatchFile on paths, so the patch passes
        // through a file.
        test::writeFile(dir / "prog.pat", patch::MakePatch(c.older, c.newer));
        patch::ApplyPatchFile(dir / "prog.pat", dir / "prog");
        // EXPECT_TRUE over == keeps a failure from printing both 300000-byte contents, which
        // EXPECT_EQ would do.
        EXPECT_TRUE(test::readFile(dir / "prog") == c.newer);
        // Applying must leave no temporary behind and must not delete the patch file.
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"prog", "prog.pat"}));
    }
    // What the long-distance mode is for: a patch of a small change is a small fraction.
    EXPECT_LT(patch::MakePatch(v.older, v.newer).size(), 1000u);
}

TEST(Patch, KeepsTheModeAndFollowsALink)
{
    const Versions v;
    test::TempDir dir;
    test::writeFile(dir / "prog", v.older);
    test::writeFile(dir / "prog.pat", patch::MakePatch(v.older, v.newer));
    // The patch from above is applied again to old content under each mode. 0444 shows that a
    // read-only target is still replaced and stays read-only.
    for (mode_t mode : {mode_t(0750), mode_t(0444), mode_t(0604)}) {
        // The previous pass left the new content, so the old one is written back first.
        test::writeFile(dir / "prog", v.older);
        ::chmod((dir / "prog").c_str(), mode);
        patch::ApplyPatchFile(dir / "prog.pat", dir / "prog");
        EXPECT_EQ(modeOf(dir / "prog"), mode);
        EXPECT_TRUE(test::readFile(dir / "prog") == v.newer);
    }
    // A link to the program: the program is patched, the link stays a link.
    ::chmod((dir / "prog").c_str(), 0755);
    test::writeFile(dir / "prog", v.older);
    // The relative target "prog" resolves inside dir.
    std::filesystem::create_symlink("prog", dir / "link");
    // Patched through the link path: the target must be rewritten and the link must not be
    // replaced by a plain file.
    patch::ApplyPatchFile(dir / "prog.pat", dir / "link");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_TRUE(test::readFile(dir / "prog") == v.newer);
}

TEST(Patch, PatchFileIsWrittenOnlyWhenSmallerThanTheNewFile)
{
    const Versions v;
    test::TempDir dir;
    test::writeFile(dir / "old", v.older);
    test::writeFile(dir / "new", v.newer);
    test::writeFile(dir / "other", noise(5000, 9));
    // Against roughly 300000 bytes of new content, the patch stays under 1000 bytes, so it is
    // written and true is returned.
    EXPECT_TRUE(patch::MakePatchFile(dir / "old", dir / "new", dir / "new.pat"));
    EXPECT_LT(std::filesystem::file_size(dir / "new.pat"), 1000u);
    // The other file shares nothing with old and its 5000 noise bytes do not compress, so no
    // smaller patch exists. The call returns false and creates no file.
    EXPECT_FALSE(patch::MakePatchFile(dir / "old", dir / "other", dir / "other.pat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "other.pat"));
}

// The command lines of the update run (logging on and off) and of the updater helper; the log
// named by a bare name lies in the documents folder, like the update log.
TEST(Patcher, AppliesThePatchFromEachCommandLine)
{
    const Versions v;
    test::TempDir dir;
    test::writeFile(dir / "fix.pat", patch::MakePatch(v.older, v.newer));
    // The log names are appended directly to documents(), so the expected paths take it to end
    // with a separator.
    const std::string prog = dir / "prog", pat = dir / "fix.pat", logs = folders::documents();
    // The cases cover three placements of ">>": glued to the program path with the log name as the
    // next argument, glued to the log name, and standing alone before a full path.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string log;  // "" when the messages go nowhere
    } cases[] = {
        {"update run, logging off", {pat, prog}, ""},
        {"update run, logging on", {"-v", pat, prog + ">>", "NUPDATE.LOG"}, logs + "NUPDATE.LOG"},
        {"updater helper", {"-v", pat, prog, ">>NUPDATELOG"}, logs + "NUPDATELOG"},
        {"a log by its path", {"-v", pat, prog, ">>", dir / "own.log"}, dir / "own.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left the file patched, so the old content and mode 0755 are restored
        // first.
        test::writeFile(prog, v.older);
        ::chmod(prog.c_str(), 0755);
        auto r = patcher(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(test::readFile(prog) == v.newer);
        EXPECT_EQ(modeOf(prog), 0755u);
        if (c.log.empty()) continue;
        const std::string log = test::readFile(c.log);
        EXPECT_NE(log.find("patcher: Patching " + prog + " with " + pat), std::string::npos) << log;
        EXPECT_NE(log.find("patcher: " + prog + " patched"), std::string::npos) << log;
        // Log lines end in CR LF, checked on the last two bytes.
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
        // With a log named, nothing reaches standard output.
        EXPECT_TRUE(r.out.empty()) << r.out;  // redirected, as a shell would have done
    }
}

TEST(Patcher, RefusesAndLeavesTheFileAsItWas)
{
    const Versions v;
    const std::string good = patch::MakePatch(v.older, v.newer);
    // The string is taken by value, so each case gets a changed copy and good stays intact.
    auto withByte = [](std::string s, size_t at, char c) {
        s[at] = c;
        return s;
    };
    // The installed file is either wrong (another version, already the new one, or absent) or the
    // patch is wrong (not a patch, cut, a flipped byte, bytes the case names tie to the result's
    // size and checksum, or extra bytes at the end). Each case expects its own message.
    struct Case {
        const char* what;
        std::string installed;  // the file to patch; "-" when there is none
        std::string patchBytes;
        const char* message;
    } cases[] = {
        {"another version installed", v.older.substr(10), good, "is not the file the patch"},
        {"the new version installed", v.newer, good, "is already what the patch makes"},
        {"no file to patch", "-", good, "does not exist"},
        {"a web page instead of a patch", v.older, "<html>Not found</html>", "is not a patch"},
        {"a cut patch", v.older, good.substr(0, good.size() - 20), "is damaged"},
        {"a damaged body", v.older, withByte(good, good.size() / 2, char(good[good.size() / 2] ^ 0x55)), "is damaged"},
        {"a false result size", v.older, withByte(good, 20, char(good[20] + 1)), "has not the size and CRC"},
        {"a false result checksum", v.older, withByte(good, 28, char(good[28] ^ 1)), "has not the size and CRC"},
        {"an impossible result size", v.older, withByte(good, 27, char(0x7F)), "is damaged"},
        {"trailing bytes", v.older, good + "extra", "is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::writeFile(dir / "fix.pat", c.patchBytes);
        // With "-", no prog is written, so the patcher is pointed at a missing path.
        if (c.installed != "-") {
            test::writeFile(dir / "prog", c.installed);
            ::chmod((dir / "prog").c_str(), 0700);
        }
        // Logging is on so the message can be checked on standard error and in the log.
        auto r = patcher({"-v", dir / "fix.pat", dir / "prog", ">>", dir / "log"});
        // A refusal exits with 1, unlike the usage error's 2.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(test::readFile(dir / "log").find(c.message), std::string::npos);
        if (c.installed != "-") {
            // A refusal must keep the installed content byte for byte and its mode 0700.
            EXPECT_TRUE(test::readFile(dir / "prog") == c.installed);
            EXPECT_EQ(modeOf(dir / "prog"), 0700u);
            EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"fix.pat", "log", "prog"}));  // nothing left behind
        }
    }
}

TEST(Patcher, WrongArgumentsAreAUsageError)
{
    // The argument lists: none, a patch alone, three plain arguments, ">>" with no log name after
    // it, and "-v" alone.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"only.pat"}, {"a.pat", "b", "c"}, {"a.pat", "b", ">>"}, {"-v"}}) {
        auto r = patcher(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage: patcher"), std::string::npos);
    }
}

}  // namespace
