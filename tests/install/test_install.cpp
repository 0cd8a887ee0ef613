// The installed tree and the Debian package, both made from the build under test: what lands
// where, what the desktop's own validators say of it, and that the installed programs run from
// there and find their program folder.
#include "support/test_env.h"
#include "support/x_display.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace stdfs = std::filesystem;
using namespace zeph::test;

namespace {

// The id that names the desktop entry, the metainfo file and every icon file checked below, so it
// must match the names the install rules give those files.
const std::string kAppId = "cz.zephlon8.quelder8";
// Folder of the installed system that holds the programs themselves; /usr/bin only holds links
// into it, and the polkit action must name its helper here.
const std::string kProgramDir = "/usr/lib/zephlon8";
// Each size must have a PNG at hicolor/NxN whose header says NxN, and as the tree test lists every
// file, no other size may be installed.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// binDir() is the folder of the built programs; its parent is taken as the build tree that cmake
// --install and cpack read.
std::string buildDir() { return stdfs::path(binDir()).parent_path().string(); }

// Every file (and link) below root, as absolute paths of the installed system.
std::set<std::string> filesBelow(const std::string& root, const std::string& skip = "")
{
    std::set<std::string> out;
    for (auto& e : stdfs::recursive_directory_iterator(root)) {
        // Cutting root's length off leaves the path as the installed system sees it, e.g. root +
        // "/usr/bin/zephtool" gives "/usr/bin/zephtool".
        std::string rel = e.path().string().substr(root.size());
        // skip is matched as a prefix of that relative path, so "/var/lib/dpkg" drops dpkg's own
        // database and everything below it.
        if (!skip.empty() && rel.rfind(skip, 0) == 0) continue;
        // Folders are left out, so an empty folder never shows; a link to a folder counts as one
        // entry and is not descended, as the iterator does not follow links by default.
        if (e.is_symlink() || !e.is_directory()) out.insert(rel);
    }
    return out;
}

// `cmake --install build --prefix /usr` into a fresh DESTDIR, once for the program.
const TempDir& installedTree()
{
    // Built on the first call only; the TempDir is made with new and never deleted, so every
    // InstalledTree and DebianPackage test sees the same tree.
    static TempDir* root = [] {
        auto* dir = new TempDir("zeph-install");
        // DESTDIR puts the files below the temporary folder while the prefix they are installed
        // for stays /usr; the last argument is the time limit handed to run().
        auto r = run({"env", "DESTDIR=" + dir->path(), "cmake", "--install", buildDir(), "--prefix", "/usr"}, "", 180000);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void; a failed install then shows up as missing files in the tests.
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return dir;
    }();
    return *root;
}

// The .deb that cpack makes of the same rules, once for the program.
const std::string& debianPackage()
{
    // Static, so the package folder lives as long as the program and all DebianPackage tests share
    // one cpack run.
    static TempDir dir("zeph-deb");
    static std::string deb = [] {
        auto r = run({"cpack", "--config", buildDir() + "/CPackConfig.cmake", "-B", dir.path()}, "", 300000);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // The first .deb in the folder is returned; an empty string means cpack made none, and
        // each caller stops on that with ASSERT_FALSE.
        for (auto& e : stdfs::directory_iterator(dir.path()))
            if (e.path().extension() == ".deb") return e.path().string();
        return std::string();
    }();
    return deb;
}

bool isElf(const std::string& path)
{
    // Compares the first four bytes with the ELF magic; the literal is split so that the hex
    // escape does not take the following E as one more hex digit.
    return readFile(path).substr(0, 4) == "\x7f" "ELF";
}

// Width and height from a PNG's header; 0, 0 when it is no PNG.
std::pair<int, int> pngSize(const std::string& path)
{
    std::string d = readFile(path);
    // The 8-byte signature is followed by the first chunk's 4-byte length and its type at offset
    // 12, which must be IHDR; 24 bytes are the least that hold the height.
    if (d.size() < 24 || d.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || d.compare(12, 4, "IHDR") != 0) return {0, 0};
    // PNG stores numbers big-endian: bytes 00 00 01 00 read as 256.
    auto be32 = [&](size_t at) {
        return int((unsigned char)d[at] << 24 | (unsigned char)d[at + 1] << 16 | (unsigned char)d[at + 2] << 8 |
                   (unsigned char)d[at + 3]);
    };
    // IHDR's data starts with the width at offset 16 and the height at offset 20, so a 48x48 icon
    // gives {48, 48}.
    return {be32(16), be32(20)};
}

// The value of "Key=" in a desktop entry or the text between two markers.
std::string between(const std::string& text, const std::string& open, const std::string& close)
{
    // Only the first occurrence of open counts: between("a\nExec=x y\n", "\nExec=", "\n") finds it
    // at 1, starts at 7 and stops at the newline at 10, giving "x y"; a missing close gives the
    // rest of the text.
    size_t a = text.find(open);
    if (a == std::string::npos) return "";
    a += open.size();
    size_t b = text.find(close, a);
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

}  // namespace

TEST(InstalledTree, EveryFileInItsPlaceAndNothingElse)
{
    const std::string root = installedTree().path();
    // Program: executable regular ELF file; LinkToProgram: relative link reaching the program of
    // the same name; File: regular file with mode exactly 0644.
    enum Kind { Program, LinkToProgram, File };
    struct Case { std::string path; Kind kind; };
    std::vector<Case> cases = {
        {kProgramDir + "/quelder8", Program},
        {kProgramDir + "/didi", Program},
        {kProgramDir + "/zephtool", Program},
        {kProgramDir + "/patcher", Program},
        {kProgramDir + "/make-di8", Program},
        {kProgramDir + "/nusetup", Program},
        {kProgramDir + "/zeph8.chm", File},
        {"/usr/bin/quelder8", LinkToProgram},
        {"/usr/bin/zephtool", LinkToProgram},
        {"/usr/bin/make-di8", LinkToProgram},
        {"/usr/share/applications/" + kAppId + ".desktop", File},
        {"/usr/share/metainfo/" + kAppId + ".metainfo.xml", File},
        {"/usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg", File},
        {"/usr/share/man/man1/quelder8.1.gz", File},
        {"/usr/share/man/man1/zephtool.1.gz", File},
        {"/usr/share/man/man1/didi.1.gz", File},
        {"/usr/share/man/man1/patcher.1.gz", File},
        {"/usr/share/man/man1/make-di8.1.gz", File},
        {"/usr/share/bash-completion/completions/zephtool", File},
        {"/usr/share/polkit-1/actions/cz.zephlon8.nusetup.policy", File},
        {"/etc/zephlon8/README", File},
        {"/usr/share/doc/zephlon8/copyright", File},
        {"/usr/share/doc/zephlon8/changelog.Debian.gz", File},
    };
    // Icons are added as cases so they are both mode-checked and counted in the expected set.
    for (int size : kIconSizes) {
        std::string dim = std::to_string(size) + "x" + std::to_string(size);
        cases.push_back({"/usr/share/icons/hicolor/" + dim + "/apps/" + kAppId + ".png", File});
    }
    // Every listed path goes into expected, which is compared at the end with the whole tree, so
    // an extra installed file fails as surely as a missing one.
    std::set<std::string> expected;
    for (auto& c : cases) {
        expected.insert(c.path);
        std::string p = root + c.path;
        struct stat st {};
        // lstat so a link is seen as a link and not as its target; a missing path ends the test,
        // as the mode checks would read an empty struct.
        ASSERT_EQ(lstat(p.c_str(), &st), 0) << c.path << " missing";
        switch (c.kind) {
        case Program:
            // 0111 accepts an execute bit for owner, group or others; the ELF check rejects a
            // script put in a program's place.
            EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & 0111) && isElf(p)) << c.path;
            break;
        case LinkToProgram: {
            // Relative, so the tree works below any prefix; it ends at the program of that name.
            ASSERT_TRUE(S_ISLNK(st.st_mode)) << c.path;
            std::string target = stdfs::read_symlink(p).string();
            // Only the first character is tested: a target such as one starting with ../ passes,
            // an absolute /usr/lib/... target would point outside the DESTDIR root.
            EXPECT_EQ(target.front(), '.') << target;
            // Resolving both to the same file means the link in /usr/bin must reach the program of
            // its own file name in kProgramDir.
            EXPECT_TRUE(stdfs::equivalent(p, root + kProgramDir + "/" + stdfs::path(p).filename().string())) << c.path;
            break;
        }
        case File:
            // Masking with 0777 drops the file-type bits from the comparison; the mode is printed
            // in octal on failure.
            EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0644) << c.path << " mode " << std::oct << st.st_mode;
            break;
        }
    }
    for (int size : kIconSizes) {
        std::string dim = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(pngSize(root + "/usr/share/icons/hicolor/" + dim + "/apps/" + kAppId + ".png"),
                  std::make_pair(size, size));
    }
    // Sets of paths, so order does not matter but any difference in content does.
    EXPECT_EQ(filesBelow(root), expected);
}

TEST(InstalledTree, ValidatorsAcceptIt)
{
    const std::string root = installedTree().path();
    struct Case { std::vector<std::string> argv; };
    std::vector<Case> cases = {
        {{"desktop-file-validate", root + "/usr/share/applications/" + kAppId + ".desktop"}},
        // The tree check also follows the metainfo to its desktop entry.
        {{"appstreamcli", "validate-tree", "--no-net", root}},
        {{"appstreamcli", "validate", "--no-net", root + "/usr/share/metainfo/" + kAppId + ".metainfo.xml"}},
    };
    // man -l renders the local page and --warnings makes it report formatting problems on stderr.
    for (const char* page : {"quelder8", "zephtool", "didi", "patcher", "make-di8"})
        cases.push_back({{"man", "--warnings", "-l", root + "/usr/share/man/man1/" + page + ".1.gz"}});
    for (auto& c : cases) {
        auto r = run(c.argv);
        EXPECT_EQ(r.exitCode, 0) << c.argv[0] << " " << c.argv.back() << "\n" << r.out << r.err;
        // appstreamcli is judged by its exit code alone; its output need not be empty.
        if (c.argv[0] != "appstreamcli") {
            // Warnings count too: both print them without failing.
            EXPECT_EQ(r.err, "") << c.argv.back();
            // desktop-file-validate must also print nothing on stdout.
            if (c.argv[0] == "desktop-file-validate") {
                EXPECT_EQ(r.out, "");
            }
        }
    }
}

TEST(InstalledTree, EntriesNameInstalledFiles)
{
    const std::string root = installedTree().path();
    std::string desktop = readFile(root + "/usr/share/applications/" + kAppId + ".desktop");
    std::string exec = between(desktop, "\nExec=", "\n");
    // The text after the first space is dropped so only the command name is looked up in /usr/bin;
    // with no space, find gives npos and the whole value is used.
    EXPECT_TRUE(stdfs::exists(root + "/usr/bin/" + exec.substr(0, exec.find(' ')))) << exec;
    std::string icon = between(desktop, "\nIcon=", "\n");
    // Icon is a bare name; the 48x48 PNG of that name must exist.
    EXPECT_TRUE(stdfs::exists(root + "/usr/share/icons/hicolor/48x48/apps/" + icon + ".png")) << icon;
    EXPECT_NE(desktop.find("\nCategories=Office;Dictionary;\n"), std::string::npos);
    EXPECT_NE(desktop.find("\nName[cs]=Zephlon 8 - ovládací panel\n"), std::string::npos);

    // pkexec runs only the exact path that the action names: the helper in the program folder.
    std::string policy = readFile(root + "/usr/share/polkit-1/actions/cz.zephlon8.nusetup.policy");
    // The value of the exec.path annotation lies between the closing quote and bracket and the
    // next '<'.
    EXPECT_EQ(between(policy, "\"org.freedesktop.policykit.exec.path\">", "<"), kProgramDir + "/nusetup");
    // Every approval is asked afresh, and the prompt says whose update it is.
    for (const char* who : {"allow_any", "allow_inactive", "allow_active"})
        EXPECT_EQ(between(policy, std::string("<") + who + ">", "<"), "auth_admin") << who;
    // "<message>" only matches the element without attributes, so this is the default text; the
    // Czech one is found by its own attribute below.
    EXPECT_NE(between(policy, "<message>", "<").find("Zephlon 8"), std::string::npos);
    EXPECT_NE(between(policy, "<message xml:lang=\"cs\">", "<").find("Zephlon 8"), std::string::npos);
}

TEST(InstalledTree, CompletionOffersEveryVerbAndTheirWords)
{
    const std::string root = installedTree().path();
    const std::string framework = "/usr/share/bash-completion/bash_completion";
    // The framework is the host's, not the tree's, so the host must have bash-completion
    // installed.
    ASSERT_TRUE(stdfs::exists(framework)) << "bash-completion is one of the test packages";
    // Fakes a completion request: COMP_WORDS holds the words, the cursor is on the last one, and
    // _zephtool gets the command, current and previous word as bash passes them; COMPREPLY is
    // printed one per line and sorted.
    auto complete = [&](const std::vector<std::string>& words) {
        std::string script = "source " + framework + "; source " + root +
                             "/usr/share/bash-completion/completions/zephtool; COMP_WORDS=(";
        // Each word is put in single quotes, so a backslash such as in HKCU\x stays literal for
        // the completion function.
        for (auto& w : words) script += " '" + w + "'";
        script += " ); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=\"${COMP_WORDS[*]}\"; "
                  "COMP_POINT=${#COMP_LINE}; _zephtool zephtool \"${COMP_WORDS[-1]}\" \"${COMP_WORDS[-2]}\"; "
                  "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
        auto r = run({"bash", "-c", script});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> out;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    };

    // Every verb that the tool itself lists.
    auto usage = run({root + "/usr/bin/zephtool", "--help"});
    // Both streams are read, so the test does not depend on which one the help text goes to.
    std::istringstream lines(usage.out + usage.err);
    std::vector<std::string> verbs;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, verb;
        // A usage line is one whose first word is zephtool and whose second does not start with
        // '-': "zephtool reg ..." yields reg, "zephtool --version" yields nothing.
        if (words >> first >> verb && first == "zephtool" && verb[0] != '-') verbs.push_back(verb);
    }
    // Without this the loop below would pass vacuously if the help format changed and no verb were
    // found.
    ASSERT_FALSE(verbs.empty()) << usage.out << usage.err;
    // An empty current word asks for every verb; each help-listed verb must be offered, while
    // extra offers are allowed.
    auto offered = complete({"zephtool", ""});
    for (auto& v : verbs) EXPECT_NE(std::find(offered.begin(), offered.end(), v), offered.end()) << v;

    struct Case { std::vector<std::string> words; std::vector<std::string> replies; };
    // Reply lists are compared exactly and in sorted order, since complete() sorts: "re" must give
    // just reg and restore-database.
    const Case cases[] = {
        {{"zephtool", "re"}, {"reg", "restore-database"}},
        {{"zephtool", "reg", ""}, {"delete", "export", "get", "import", "set"}},
        {{"zephtool", "help", "ve"}, {"verify", "verify-signature", "version"}},
        {{"zephtool", "sign", "--"}, {"--key"}},
        {{"zephtool", "publish-databases", "--"}, {"--key"}},
        {{"zephtool", "publish-app", "--k"}, {"--key"}},
        {{"zephtool", "--v"}, {"--version"}},
        {{"zephtool", "reg", "get", "HKL"}, {"HKLM\\Software\\Varnholt\\Zephlon8"}},
        {{"zephtool", "reg", "set", "HKCU\\x", "n", "v", "--type", ""}, {"binary", "dword", "expand_sz", "sz"}},
        {{"zephtool", "checksum", "--"}, {"--bytesum", "--crc32", "--package"}},
        {{"zephtool", "app-update", "--n"}, {"--no"}},
        {{"zephtool", "update-databases", "--no"}, {"--no-download"}},
        {{"zephtool", "import-windows", "x.reg", "--"}, {"--databases"}},
        {{"zephtool", "restore-database", "--"}, {"--no"}},
    };
    for (auto& c : cases) EXPECT_EQ(complete(c.words), c.replies) << c.words.back();
}

TEST(InstalledTree, ProgramsRunThroughTheirLinksFromTheProgramFolder)
{
    const std::string root = installedTree().path();
    // Runs in a home of its own, so the per-user value read below is the one this test's panel
    // left.
    IsolatedHome home;
    // zephtool is started through its /usr/bin link and asked for the version of the installed
    // quelder8, which must equal the version the tests were built with.
    auto version = run({root + "/usr/bin/zephtool", "version", root + kProgramDir + "/quelder8"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, std::string(ZEPH_PROJECT_VERSION) + "\n");

    // The offscreen platform lets Qt start without a display.
    auto panel = run({"env", "QT_QPA_PLATFORM=offscreen", "ZEPH_QUIT_AFTER_SHOW=1", root + "/usr/bin/quelder8"});
    ASSERT_EQ(panel.exitCode, 0) << panel.err;
    // The panel looks for didi and zeph8 in its program folder, not in bin/ where the link is.
    auto folder = run({root + "/usr/bin/zephtool", "reg", "get", "HKCU\\Software\\Varnholt\\Zephlon8\\Control",
                       "ProgramFolder"});
    // The value must name the real program folder under root with a trailing slash, not usr/bin,
    // showing the link was resolved.
    EXPECT_EQ(folder.out, root + kProgramDir + "/\n") << folder.err;
}

TEST(DebianPackage, ControlNamesItsDependencies)
{
    const std::string& deb = debianPackage();
    ASSERT_FALSE(deb.empty());
    // With several fields asked, dpkg-deb prints each as "Field: value" on its own line, which the
    // searches below rely on.
    auto r = run({"dpkg-deb", "--field", deb, "Package", "Depends"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Package: zephlon8\n"), std::string::npos) << r.out;
    // Each library is searched as a substring of the Depends value, so version constraints around
    // it do not matter.
    std::string depends = between(r.out, "Depends: ", "\n");
    // Computed from the programs' libraries, and those opened on first use.
    for (const char* lib : {"libc6", "libqt6widgets6", "libsqlite3-0", "libmspack0", "libmdb3", "libmdbsql3", "libcurl4",
                            "libzstd1", "libisal2", "libssl3"})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " not in " << depends;
}

// What Debian policy asks of every package's documentation folder, and the administrator's
// README naming every machine value the programs read.
TEST(DebianPackage, CopyrightChangelogAndTheMachineValues)
{
    const std::string& deb = debianPackage();
    ASSERT_FALSE(deb.empty());
    const std::string root = installedTree().path();
    const std::string copyright = readFile(root + "/usr/share/doc/zephlon8/copyright");
    // rfind at position 0 tests that the file starts with the machine-readable format line.
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    // Every Files paragraph names its copyright and a licence whose text stands in the file.
    std::vector<std::string> paragraphs;
    // Paragraphs are split at blank lines and pos skips both newlines; the newline added back lets
    // between(p, "\nLicense: ", "\n") find a value on a paragraph's last line.
    for (size_t pos = 0, end; pos < copyright.size(); pos = end + 2) {
        end = copyright.find("\n\n", pos);
        if (end == std::string::npos) end = copyright.size();
        paragraphs.push_back(copyright.substr(pos, end - pos) + "\n");
    }
    int files = 0;
    for (auto& p : paragraphs) {
        if (p.rfind("Files:", 0) != 0) continue;
        ++files;
        EXPECT_NE(p.find("\nCopyright: "), std::string::npos) << p;
        const std::string licence = between(p, "\nLicense: ", "\n");
        ASSERT_FALSE(licence.empty()) << p;
        bool text = false;
        // A standalone licence paragraph starts with "License: NAME", a newline and an indented
        // line, which marks it as holding the licence text and not just its name.
        for (auto& q : paragraphs) text = text || (q.rfind("License: " + licence + "\n ", 0) == 0);
        EXPECT_TRUE(text) << "no text of the licence " << licence;
    }
    // At least one Files paragraph, so the loop above cannot pass vacuously.
    EXPECT_GE(files, 1);

    // sh receives the path as $0; the top changelog entry's version, printed as
    // dpkg-parsechangelog formats it, must equal the package's Version field.
    auto parsed = run({"sh", "-c", "gzip -dc \"$0\" | dpkg-parsechangelog -l - -S Version", root + "/usr/share/doc/zephlon8/changelog.Debian.gz"});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    auto version = run({"dpkg-deb", "--field", deb, "Version"});
    EXPECT_EQ(parsed.out, version.out);
    auto recommends = run({"dpkg-deb", "--field", deb, "Recommends"});
    EXPECT_NE(recommends.out.find("qt6-wayland"), std::string::npos) << recommends.out;

    const std::string readme = readFile(root + "/etc/zephlon8/README");
    // Each value must appear on a line indented by two spaces and followed by a space.
    for (const char* value : {"UpdateServer", "CommonDocuments", "UpdatePublicKey", "ProgramFilesDir"})
        EXPECT_NE(readme.find(std::string("\n  ") + value + " "), std::string::npos) << value;
    EXPECT_NE(readme.find("readable by every user"), std::string::npos);
}

TEST(DebianPackage, HoldsExactlyTheInstalledTree)
{
    const std::string& deb = debianPackage();
    ASSERT_FALSE(deb.empty());
    TempDir x("zeph-deb-x");
    auto r = run({"dpkg-deb", "-x", deb, x.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Extracting the package and listing it the same way as the cmake install shows that cpack
    // packs exactly the files and links of the install rules.
    EXPECT_EQ(filesBelow(x.path()), filesBelow(installedTree().path()));
}

// A throwaway root with a dpkg database of its own; maintainer scripts run outside a chroot
// with DPKG_ROOT set, since the root holds no shell.
TEST(DebianPackage, InstallsRunsAndPurgesWithoutLeavingFiles)
{
    if (geteuid() != 0) GTEST_SKIP() << "dpkg --root installs as root";
    const std::string& deb = debianPackage();
    ASSERT_FALSE(deb.empty());
    TempDir rootDir("zeph-dpkg-root");
    const std::string root = rootDir.path();
    // These folders and the two empty files below make a new, empty dpkg database inside the
    // throwaway root.
    for (const char* d : {"/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers"})
        stdfs::create_directories(root + d);
    writeFile(root + "/var/lib/dpkg/status", "");
    writeFile(root + "/var/lib/dpkg/available", "");
    auto dpkg = [&](std::vector<std::string> args) {
        // --force-depends lets the install proceed although this root has none of the dependencies
        // installed.
        args.insert(args.begin(), {"dpkg", "--root=" + root, "--force-script-chrootless", "--force-depends"});
        auto r = run(args, "", 120000);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    };
    dpkg({"--install", deb});

    IsolatedHome home;
    // The installed programs are run directly from the throwaway root, with no chroot.
    auto version = run({root + "/usr/bin/zephtool", "version", root + kProgramDir + "/zephtool"});
    EXPECT_EQ(version.out, std::string(ZEPH_PROJECT_VERSION) + "\n") << version.err;
    auto panel = run({"env", "QT_QPA_PLATFORM=offscreen", "ZEPH_QUIT_AFTER_SHOW=1", root + "/usr/bin/quelder8"});
    EXPECT_EQ(panel.exitCode, 0) << panel.err;
    // On a desktop the window comes up with the project's icon, its class naming the program as
    // the desktop entry's StartupWMClass does.
    if (XDisplay::available()) {
        XDisplay display;
        ASSERT_TRUE(display.ok());
        // spawn returns at once, leaving the panel running until stop() below.
        const pid_t shown = spawn({root + "/usr/bin/quelder8"});
        std::string window;
        // Polls up to 150 times with 100 ms sleeps, about fifteen seconds, for a visible window
        // whose class name is exactly quelder8; the first window id printed is taken.
        for (int i = 0; i < 150 && window.empty(); ++i) {
            auto found = run({"xdotool", "search", "--onlyvisible", "--classname", "^quelder8$"});
            if (found.exitCode == 0 && !found.out.empty()) window = found.out.substr(0, found.out.find('\n'));
            else usleep(100000);
        }
        EXPECT_FALSE(window.empty()) << "no window of the installed panel";
        if (!window.empty()) {
            auto props = run({"xprop", "-id", window, "_NET_WM_ICON", "WM_CLASS"});
            EXPECT_NE(props.out.find("_NET_WM_ICON(CARDINAL) = "), std::string::npos) << props.out;
            EXPECT_NE(props.out.find("WM_CLASS(STRING) = \"quelder8\""), std::string::npos) << props.out;
        }
        stop(shown);
        const std::string entry = readFile(root + "/usr/share/applications/" + kAppId + ".desktop");
        EXPECT_NE(entry.find("\nStartupWMClass=quelder8\n"), std::string::npos) << entry;
    }
    // An administrator's machine hive, as the README in /etc/zephlon8 tells.
    auto set = run({"env", "ZEPH_HKLM_HIVE=" + root + "/etc/zephlon8/hklm.db", root + "/usr/bin/zephtool", "reg",
                    "set", "HKLM\\Software\\Varnholt\\Zephlon8", "UpdateServer", "updates.example.org"});
    EXPECT_EQ(set.exitCode, 0) << set.err;

    // Removing keeps the configuration: the README (a conffile) and the administrator's hive.
    dpkg({"--remove", "zephlon8"});
    // dpkg's database is skipped; after --remove only the conffile README and the hive written by
    // zephtool set above may remain.
    EXPECT_EQ(filesBelow(root, "/var/lib/dpkg"),
              (std::set<std::string>{"/etc/zephlon8/README", "/etc/zephlon8/hklm.db"}));
    dpkg({"--purge", "zephlon8"});
    // After --purge no file may remain outside the database.
    EXPECT_EQ(filesBelow(root, "/var/lib/dpkg"), std::set<std::string>{});
    // filesBelow lists no folders, so the folders themselves are checked to be gone here.
    EXPECT_FALSE(stdfs::exists(root + "/etc/zephlon8"));
    EXPECT_FALSE(stdfs::exists(root + "/usr"));
}
