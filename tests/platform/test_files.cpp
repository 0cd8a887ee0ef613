/*
 * Tests the platform file and folder helpers: Windows-style name masks and backslash paths,
 * copying, moving and creating folders, temporary files, free space and mount points, folder
 * locations taken from the home folder and the XDG user-dirs file, the mode an installed file ends
 * up with, and the private temporary folder. Several tests change process state: the umask through
 * Umask, which puts the old mask back on destruction, and the environment and home folder through
 * scoped test helpers. Cases whose setup needs root print a skip line and are passed over.
 */
#include "platform/files.h"
#include "platform/folders.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zeph;
using zeph::test::TempDir;

// The cases show that "*" can match dots or nothing, "*.*" matches a name without a dot, "?"
// matches exactly one character, and the mask must cover the whole name, so ".old" after the
// extension fails. A non-ASCII first letter is still matched by "*".
TEST(Files, MatchesWindowsMasks)
{
    struct Case { const char* name; const char* mask; bool cs; bool match; };
    const Case cases[] = {
        {"AC.di8", "*.di8", false, true}, {"AC.DI8", "*.di8", false, true}, {"AC.DI8", "*.di8", true, false},
        {"AC.di8.old", "*.di8", false, false}, {"x", "*.*", false, true}, {"abc", "a?c", false, true},
        {"ac", "a?c", false, false}, {"čaj.DZP", "*.dzp", false, true}, {"upd", "u*d*", false, true},
    };
    for (auto& c : cases) EXPECT_EQ(fs::matchMask(c.name, c.mask, c.cs), c.match) << c.name << " " << c.mask;
}

TEST(Files, PathsAcceptBackslashes)
{
    // Backslashes become slashes. The functions below take either separator.
    EXPECT_EQ(fs::toNative("{APP}\\program.exe"), "{APP}/program.exe");
    EXPECT_EQ(fs::fileName("C:\\a\\b.di8"), "b.di8");
    // The folder keeps its trailing slash.
    EXPECT_EQ(fs::folderOf("/a/b\\c.txt"), "/a/b/");
    // A dot in a folder name is no extension of the file.
    EXPECT_EQ(fs::extension("/a.b/c"), "");
    EXPECT_EQ(fs::withTrailingSlash("/x"), "/x/");
    EXPECT_EQ(fs::withoutTrailingSlash("/x//"), "/x");
    // The separators are only joined, not merged, so a doubled slash stays.
    EXPECT_EQ(fs::join("/x/", "\\y"), "/x//y");
}

TEST(Files, CopyMoveAndCreateFolders)
{
    TempDir dir;
    // Mixed separators are accepted and every missing level is created.
    ASSERT_TRUE(fs::createDirectories(dir / "a\\b/c"));
    EXPECT_TRUE(fs::isDirectory(dir / "a/b/c"));
    test::writeFile(dir / "src", "new");
    test::writeFile(dir / "dst", "old");
    // With the third argument true, an existing target is refused and left unchanged. With false,
    // it is overwritten.
    EXPECT_FALSE(fs::copyFile(dir / "src", dir / "dst", true));
    EXPECT_EQ(test::readFile(dir / "dst"), "old");
    EXPECT_TRUE(fs::copyFile(dir / "src", dir / "dst", false));
    EXPECT_EQ(test::readFile(dir / "dst"), "new");
    EXPECT_FALSE(fs::copyFile(dir / "missing", dir / "x", false));
    // Without an overwrite flag, moveFile fails on an existing target. The mode test calls it with
    // true.
    EXPECT_FALSE(fs::moveFile(dir / "src", dir / "dst"));  // target present
    EXPECT_TRUE(fs::moveFile(dir / "src", dir / "a/moved"));
    EXPECT_FALSE(fs::exists(dir / "src"));
    // Nothing but the two files remains: no temporary left by the copies.
    auto entries = fs::list(dir.path());
    // Only "a" and "dst" may be listed, in that order, with "a" marked as a folder.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_TRUE(entries[0].directory);
    EXPECT_EQ(entries[1].name, "dst");
}

TEST(Files, TempFilesSpaceAndMounts)
{
    TempDir dir;
    // Two calls with the same folder and prefix must give different names, each an existing empty
    // file starting with the prefix.
    std::string a = fs::makeTempFile(dir.path(), "NUPD"), b = fs::makeTempFile(dir.path(), "NUPD");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::fileName(a).rfind("NUPD", 0), 0u);
    // value_or(99) makes a missing size fail instead of passing as zero.
    EXPECT_EQ(fs::fileSize(a).value_or(99), 0u);
    EXPECT_GT(fs::freeBytes(dir.path()).value_or(0), 0u);
    // freeBytes gives no value for a path that does not exist.
    EXPECT_FALSE(fs::freeBytes(dir / "missing/deeper"));
    std::string mp = fs::mountPoint(dir.path());
    EXPECT_EQ(mp.back(), '/');
    // The mount point without its slash must be a prefix of the folder's path.
    EXPECT_EQ(dir.path().rfind(fs::withoutTrailingSlash(mp) == "/" ? "/" : fs::withoutTrailingSlash(mp), 0), 0u);
    EXPECT_TRUE(fs::setReadOnly(a, true));
    EXPECT_TRUE(fs::isReadOnly(a));
}

TEST(Folders, DeriveFromHomeAndXdg)
{
    test::IsolatedHome home;
    std::string h = home.path() + "/";
    EXPECT_EQ(folders::configHome(), h + ".config/");
    EXPECT_EQ(folders::documents(), h + "Documents/");
    EXPECT_EQ(folders::desktop(), h + "Desktop/");
    EXPECT_EQ(folders::localAppData(), h + ".cache/");
    EXPECT_EQ(folders::dataHome(), h + ".local/share/");
    // The user-dirs file is written after the first calls, so the later results show that it is
    // read on each call. "$HOME" is expanded, an absolute path is kept, and a trailing slash is
    // added.
    test::writeFile(h + ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Plocha\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    EXPECT_EQ(folders::desktop(), h + "Plocha/");
    EXPECT_EQ(folders::documents(), "/srv/docs/");
    EXPECT_EQ(folders::programFolder().back(), '/');
}

namespace {

// Returns -1 when stat fails, so a missing path differs from every mode.
int modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Sets the umask for one scope.
struct Umask {
    // umask returns the previous mask, which is kept here and restored by the destructor, so later
    // cases and tests run with the mask they had.
    mode_t old;
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
};

}  // namespace

// A replaced target keeps its mode whatever the content. A new file gets 0777 minus the umask when
// it starts with the ELF bytes or "#!", or when it is declared executable, and 0666 minus the
// umask otherwise. For example, umask 077 gives 0700 and umask 002 gives 0664.
TEST(Files, InstalledFilesKeepTheReplacedModeOrGetTheUsualOne)
{
    // The literal is split after "\x7f" because a hex escape takes every hex digit that follows,
    // and "E" is one. The 64 zero bytes follow.
    const std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0');
    // An oldMode of -1 means no target exists before the install.
    struct Case { const char* what; std::string content; int oldMode; mode_t umask; bool executable; int expected; };
    const Case cases[] = {
        {"replaced program keeps its mode", elf, 0750, 022, false, 0750},
        {"replaced text keeps an odd mode", "text", 0604, 022, false, 0604},
        {"replaced program made plain keeps plain", elf, 0640, 022, false, 0640},
        {"new program", elf, -1, 022, false, 0755},
        {"new script", "#!/bin/sh\nexit 0\n", -1, 022, false, 0755},
        {"new text", "#not a script", -1, 022, false, 0644},
        {"new program, strict umask", elf, -1, 077, false, 0700},
        {"new text, strict umask", "data", -1, 027, false, 0640},
        {"new file said to be a program", "data", -1, 022, true, 0755},
        {"empty new file", "", -1, 002, false, 0664},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Umask mask(c.umask);
        EXPECT_EQ(fs::currentUmask(), unsigned(c.umask)) << c.what;
        const std::string target = dir / "target";
        if (c.oldMode >= 0) {
            test::writeFile(target, "old");
            ::chmod(target.c_str(), mode_t(c.oldMode));
        }
        // The way every installer goes: a private temporary file, then the rename.
        const std::string temp = fs::makeTempFile(dir.path(), ".t");
        test::writeFile(temp, c.content);
        ASSERT_TRUE(fs::setInstalledMode(temp, target, c.executable)) << c.what;
        ASSERT_TRUE(fs::moveFile(temp, target, true));
        EXPECT_EQ(modeOf(target), c.expected) << c.what;

        // The same through a copy, which also leaves no temporary file behind.
        if (!c.executable) {
            const std::string again = dir / "again";
            if (c.oldMode >= 0) {
                test::writeFile(again, "old");
                ::chmod(again.c_str(), mode_t(c.oldMode));
            }
            test::writeFile(dir / "source", c.content);
            ::chmod((dir / "source").c_str(), 0600);
            ASSERT_TRUE(fs::installFile(dir / "source", again)) << c.what;
            EXPECT_EQ(test::readFile(again), c.content);
            EXPECT_EQ(modeOf(again), c.expected) << c.what << " (copied)";
            // No name starting with a dot may remain in the folder after the copy.
            EXPECT_EQ(fs::list(dir.path(), ".*").size(), 0u) << c.what;
        }
    }
}

TEST(Files, InstallFileFailsWithoutASource)
{
    TempDir dir;
    test::writeFile(dir / "target", "old");
    EXPECT_FALSE(fs::installFile(dir / "missing", dir / "target"));
    // A folder given as the source fails just like a missing one, and the target keeps its
    // content.
    EXPECT_FALSE(fs::installFile(dir.path(), dir / "target"));  // a folder is no file
    EXPECT_EQ(test::readFile(dir / "target"), "old");
}

// Sets or clears a folder's immutable flag (root, on a file system that has it); false when it cannot.
static bool setImmutable(const std::string& path, bool on)
{
    // O_DIRECTORY with O_NOFOLLOW opens only a real folder, never a link or a file.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the immutable bit is changed; the folder's other flags are written back as read.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

TEST(Folders, TemporaryFolderIsPrivateToTheUser)
{
    test::IsolatedHome home;
    const std::string h = home.path() + "/";
    // TMPDIR points at the shared folder to show that temp() ignores it.
    test::ScopedEnv env("TMPDIR", "/tmp");  // never the shared folder
    EXPECT_EQ(folders::temp(), h + ".cache/Temp/");
    // The folder is created with mode 0700.
    EXPECT_EQ(modeOf(h + ".cache/Temp"), 0700);
    {
        test::ScopedEnv cache("XDG_CACHE_HOME", h + "elsewhere");
        EXPECT_EQ(folders::temp(), h + "elsewhere/Temp/");
    }

    const std::string path = h + ".cache/Temp";
    // Removes whatever is at the path, whether a tree, a file or a link, so each case starts from
    // nothing there.
    auto fresh = [&] {
        fs::removeTree(path);
        fs::removeFile(path);
    };

    // The user's own folder left open to others is closed and used.
    for (mode_t open : {0755, 0750, 0777, 01777, 02770}) {
        fresh();
        ::mkdir(path.c_str(), 0700);
        ::chmod(path.c_str(), open);
        // A folder open to group or others, with the sticky or setgid bit or without, is accepted
        // and set to exactly 0700, special bits cleared.
        EXPECT_EQ(folders::temp(), h + ".cache/Temp/") << std::oct << open;
        EXPECT_EQ(modeOf(path), 0700) << std::oct << open;
    }

    // Refused, and left as it is, when it is no folder of the user's own or cannot be closed;
    // the message says which and what to do.
    struct Case { const char* what; std::function<bool(const std::string&)> make; std::string says; };
    // This suffix ends the first three messages but not the immutable one.
    const std::string own = " Program si pak vytvoří vlastní složku.";
    const Case cases[] = {
        {"a link to a folder",
         [&](const std::string& p) { ::mkdir((h + "real").c_str(), 0700); return ::symlink((h + "real").c_str(), p.c_str()) == 0; },
         " je odkaz na jiné místo; nebude použita. Smažte odkaz." + own},
        {"a file", [](const std::string& p) { test::writeFile(p, "x"); return true; },
         " není složka; nebude použita. Smažte nebo přejmenujte tento soubor." + own},
        {"another user's",
         [](const std::string& p) { return ::geteuid() == 0 && ::mkdir(p.c_str(), 0755) == 0 && ::chown(p.c_str(), 65534, 65534) == 0; },
         " patří jinému uživateli; nebude použita. Požádejte správce systému, aby ji smazal nebo vám ji předal." + own},
        {"one that cannot be closed (immutable)",
         [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0 && setImmutable(p, true); },
         " je přístupná ostatním a nelze ji uzavřít; nebude použita. Nastavte jí práva jen pro sebe (chmod 700) nebo ji smažte."},
    };
    for (const auto& c : cases) {
        fresh();
        // A false return means the setup needs root. Whatever was made is removed before the case
        // is skipped.
        if (!c.make(path)) {
            // Another owner and the immutable flag need root (and a file system that has the flag).
            std::printf("[  SKIPPED ] %s: needs root\n", c.what);
            fresh();
            continue;
        }
        struct stat before;
        ASSERT_EQ(::lstat(path.c_str(), &before), 0) << c.what;
        // temp() must throw FolderError. A normal return is a failure.
        try {
            folders::temp();
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const folders::FolderError& e) {
            EXPECT_EQ(e.what(), "Dočasná složka " + path + c.says) << c.what;
        }
        struct stat after;
        ASSERT_EQ(::lstat(path.c_str(), &after), 0) << c.what;
        // lstat on the path itself, before and after, shows that a refused entry keeps its mode
        // and owner.
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
        // The flag is cleared so the folder can be removed by the next case and by TempDir. For
        // the other cases the call just returns false.
        setImmutable(path, false);
    }
}
