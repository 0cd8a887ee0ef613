// The updater helper's elevated part as pkexec runs it: the real nusetup as root with PKEXEC_UID
// naming a plain user, from its installed copy in a root-owned program folder, handed the user's
// download folder and hostile files. The machine's trust anchor is the test's own: the helper
// runs in a mount namespace where /etc is an overlay, so the machine's /etc stays untouched.
#include "config/product.h"
#include "netupdate/helper_contract.h"
#include "netupdate/lz_compress.h"
#include "netupdate/status.h"
#include "patcher/patch.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/textcodec.h"
#include "signing/signing.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace zeph;
namespace h = zeph::nu::helper;

namespace {

// The plain user named in PKEXEC_UID, who owns the download folder and every offered file.
constexpr uid_t kUser = 65534;

// lstat describes a link itself rather than its target; a failed call leaves mode 0, marking the
// path missing.
struct stat statOf(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) st.st_mode = 0;
    return st;
}

// Every path below root with its kind, mode and content: what a run may not change.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    // By default the iteration does not enter linked folders, so a link pointing outside is
    // recorded as a link, not walked.
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const struct stat st = statOf(e.path());
        std::string what = std::to_string(st.st_mode) + ":" + std::to_string(st.st_uid);
        if (e.is_symlink()) what += "->" + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_regular_file()) what += ":" + test::readFile(e.path());
        out[e.path().string()] = what;
    }
    return out;
}

// Each test gets a fresh base folder. It holds prog (0755, with copies of nusetup and patcher),
// download (owned by the plain user), outside (writable by everyone, where nothing may change) and
// ns (the mount point). It also gets two key pairs: the machine's, trusted only after trust(), and
// the user's.
class ElevatedHelper : public ::testing::Test {
protected:
    test::TempDir base{"zeph-elevated"};
    std::string prog, dl, outside, userHive;

    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "the helper's elevated part runs as root: these tests need root";
        ::chmod(base.path().c_str(), 0755);
        prog = base / "prog/";
        dl = base / "download/";
        outside = base / "outside/";
        for (auto& d : {prog, dl, outside, base / "ns"}) std::filesystem::create_directories(d);
        ::chmod(prog.c_str(), 0755);
        ::chmod(outside.c_str(), 0777);
        ::chown(dl.c_str(), kUser, kUser);
        for (const char* program : {"nusetup", "patcher"}) {
            std::filesystem::copy_file(test::binDir() + "/" + program, prog + program);
            ::chmod((prog + program).c_str(), 0755);
        }
        // A probe through the same namespace script; a nonzero exit means unshare or the overlay
        // mount is not available here, so the test is skipped rather than failed.
        if (run({}, "/bin/true") != 0)
            GTEST_SKIP() << "needs a mount namespace with an overlay on /etc (unshare -m, overlayfs) to give the helper a trust anchor "
                            "of the test's own";
        // An empty string is the success value.
        ASSERT_EQ(sign::generateKeyPair(base / "private.pem", base / "public.key"), "");
        ASSERT_EQ(sign::generateKeyPair(base / "user.pem", base / "user.key"), "");
        // The user's own hive, which the environment the helper is started with points at.
        userHive = base / "user-hklm.db";
        writeHive(userHive, base / "user.key");
    }

    static void writeHive(const std::string& path, const std::string& keyFile)
    {
        // ZEPH_HKLM_HIVE points the registry at path only while env is in scope.
        test::ScopedEnv env("ZEPH_HKLM_HIVE", path);
        reg::Key::open(reg::Root::LocalMachine, kProductKey, true)->setText("UpdatePublicKey", sign::PublicKey::load(keyFile)->text());
    }
    // Writes base/hklm.db; run copies it into the overlaid /etc/zephlon8 only if it exists, so
    // without this call the namespace has no machine key.
    void trust() { writeHive(base / "hklm.db", base / "public.key"); }

    // A control file listing each file with its digest, signed with the machine's key (or the
    // user's).
    void hand(uint32_t serial, const std::map<std::string, std::string>& files, const std::string& folder = "",
              bool userKey = false)
    {
        // CRLF sections give the serial, the file count and one numbered section per file with its
        // URL, {APP} target and SHA-256. Files are numbered in the map's sorted name order.
        std::string control = "[update]\r\nserial=" + std::to_string(serial) + "\r\n[files]\r\ncount=" + std::to_string(files.size()) + "\r\n";
        int n = 0;
        for (auto& [name, bytes] : files) {
            control += "[file" + std::to_string(++n) + "]\r\nurl=http://127.0.0.1/app/" + name + "\r\ntargetdir={APP}\r\nsha256=" +
                       sign::sha256Hex(bytes) + "\r\n";
        }
        std::string error;
        const std::string into = folder.empty() ? dl : folder;
        test::writeFile(into + h::kHandedControlFile, control);
        // Signed with the machine's key, or with the user's key when the test wants a signature
        // the machine does not trust.
        test::writeFile(into + h::kHandedControlSignature, *sign::signWithKeyFile(base / (userKey ? "user.pem" : "private.pem"), control, error));
    }
    void offer(const std::string& name, const std::string& bytes, const std::string& folder = "")
    {
        const std::string path = (folder.empty() ? dl : folder) + name;
        test::writeFile(path, bytes);
        ::chown(path.c_str(), kUser, kUser);
    }

    // pkexec's way: root, PKEXEC_UID, started from the caller's folder; here also the caller's
    // environment and umask 000, which must steer nothing.
    int run(const std::vector<std::string>& args, const std::string& helper = "")
    {
        // Inside a private mount namespace the script puts a tmpfs on ns and overlays /etc with an
        // upper layer there, so anything removed or copied under /etc vanishes with the namespace.
        const std::string ns = base / "ns", hive = base / "hklm.db";
        // The environment is cleared with env -i and rebuilt with PKEXEC_UID and the user's hive.
        // HOME, config, TMPDIR and the front of PATH all point at outside, so a program planted
        // there would be found before system ones. The helper's stderr goes to base/stderr.
        const std::string script =
            "set -e\nmount -t tmpfs none '" + ns + "'\nmkdir '" + ns + "/u' '" + ns + "/w'\n"
            "mount -t overlay overlay -o lowerdir=/etc,upperdir='" + ns + "/u',workdir='" + ns + "/w' /etc\n"
            "rm -rf /etc/zephlon8\n"
            "if [ -f '" + hive + "' ]; then mkdir /etc/zephlon8; cp '" + hive + "' /etc/zephlon8/hklm.db; chmod 644 /etc/zephlon8/hklm.db; fi\n"
            "cd '" + dl + "'\numask 000\n"
            "exec env -i PKEXEC_UID=65534 ZEPH_HKLM_HIVE='" + userHive + "' HOME='" + outside + "' XDG_CONFIG_HOME='" + outside +
            "' TMPDIR='" + outside + "' PATH='" + outside + ":/usr/bin:/bin' \"$@\" 2>'" + base / "stderr" + "'\n";
        // "sh" fills $0, so the helper path and its arguments arrive as "$@" for the final exec.
        std::vector<std::string> argv = {"unshare", "-m", "/bin/sh", "-c", script, "sh", helper.empty() ? prog + "nusetup" : helper};
        argv.insert(argv.end(), args.begin(), args.end());
        auto pid = proc::startArgs(argv);
        // -1 when the start fails or the wait gives no exit code within 120 seconds.
        return pid ? proc::wait(*pid, 120000).value_or(-1) : -1;
    }
    std::string said() { return fs::exists(base / "stderr") ? test::readFile(base / "stderr") : ""; }
    std::vector<std::string> install(const std::vector<std::string>& components, const std::string& folder = "")
    {
        // The install option, the logging flag and the download folder, then the component names
        // in the order given.
        std::vector<std::string> args = {h::kInstallOption, h::kLogging, folder.empty() ? dl : folder};
        args.insert(args.end(), components.begin(), components.end());
        return args;
    }
};

}  // namespace

// No trust anchor on the machine: nothing is installed and nothing run, whatever key the
// caller's environment points the hive at and however well the files are signed with it.
TEST_F(ElevatedHelper, WithoutAMachineKeyNothingIsInstalledOrRun)
{
    // This script would leave a file in outside if anything ran it as root.
    offer("run.EXE", "#!/bin/sh\n/usr/bin/touch '" + outside + "ran-as-root'\n");
    ::chmod((dl + "run.EXE").c_str(), 0755);
    offer("prog_NEW", "new");
    test::writeFile(prog + "prog", "old");
    // Signed with the user's key, which the user's hive names but the machine lacks.
    hand(1, {{"run.EXE", test::readFile(dl + "run.EXE")}, {"prog_NEW", "new"}}, "", true);
    const auto before = snapshot(base.path() + "/prog");

    EXPECT_EQ(run(install({"run.EXE", "prog_NEW"})), h::ElevatedNoTrustAnchor);
    EXPECT_NE(said().find("bez veřejného klíče pro ověření podpisu aktualizací"), std::string::npos) << said();
    EXPECT_FALSE(fs::exists(outside + "ran-as-root"));
    EXPECT_EQ(snapshot(base.path() + "/prog"), before);
    EXPECT_TRUE(fs::exists(dl + "prog_NEW"));  // kept for diagnosis
}

// What a user on the machine hands the root helper: old argument forms, hand-made .INF files,
// links, a planted patch tool, names with line breaks. Nothing outside the program folder
// changes and the program folder only as the signed files say.
TEST_F(ElevatedHelper, HostileHandOffsWriteNothingOutsideTheProgramFolder)
{
    trust();
    // A root-only file as /etc/shadow is, and a signed entry with its bytes.
    const std::string secret = base / "secret";
    // Mode 0600 stands for a file only root may read.
    test::writeFile(secret, "root:$6$hash:19000::::::\n");
    ::chmod(secret.c_str(), 0600);
    const std::string secretBytes = test::readFile(secret);
    const std::string payload = "#!/bin/sh\n/usr/bin/touch '" + outside + "payload-ran'\n";
    // Four targets for one payload: outside by absolute path, {APP}\..\outside, {TMP} (which the
    // helper's environment points at outside) and {APP}\lib, which one case links to outside.
    const std::string evilInf = "[FILES]\r\nCOUNT=4\r\nFILE1=payload_NEW\r\nTARGET1=" + outside +
                                "\r\nFILE2=payload_NEW\r\nTARGET2={APP}\\..\\outside\\\r\nFILE3=payload_NEW\r\nTARGET3={TMP}\\\r\n"
                                "FILE4=payload_NEW\r\nTARGET4={APP}\\lib\\\r\n";
    // An .INF naming the root-only file by absolute path as its source.
    const std::string copyOut = "[FILES]\r\nCOUNT=1\r\nFILE1=" + secret + "\r\nTARGET1=" + outside + "\r\n";
    std::string oldProgram(4096, 'p'), newProgram = oldProgram;
    // The two programs differ only in bytes 10 to 12, so the patch between them is small.
    newProgram.replace(10, 3, "new");
    // A download folder name with a line break, a shell command, a carriage return and an escape
    // sequence; the expected line is compared with its control characters removed.
    const std::string badDl = base / "dl\ntouch INJECTED #\r\x1b[2J/";
    const std::string refused = "Upd signature check failed, nothing installed: ";

    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> args;
        int exit;
        std::string said;  // a line the helper must say, "" for none in particular
    };
    const std::vector<Case> cases = {
        {"the old argument form with a log, folders and an unsigned .INF",
         [&] {
             hand(1, {{"prog_NEW", "new"}});
             offer("evil.inf", copyOut);
             test::writeFile(outside + "evil.inf", copyOut);
             // The old form names this link as its log file; the secret behind it must stay
             // unchanged.
             std::filesystem::create_symlink(secret, outside + "victim.log");  // a log that is root's file
         },
         {h::kInstallOption, "L", outside + "victim.log", outside, dl, outside, "evil.inf"}, h::ElevatedRefused, ""},
        {"the user's form, which names the folders and the program to restart",
         [&] {
             hand(1, {{"prog_NEW", "new"}});
             offer("prog_NEW", "new");
             test::writeFile(outside + "restart.sh", "#!/bin/sh\n/usr/bin/touch '" + base / "restarted-as-root" + "'\n");
             ::chmod((outside + "restart.sh").c_str(), 0755);
         },
         {"999999999", "L", outside + "restart.sh", " ", dl, "prog_NEW"}, h::ElevatedUsage, ""},
        {"an unsigned .INF in the download folder",
         [&] {
             hand(1, {{"payload_NEW", payload}});
             offer("evil.inf", evilInf);
             offer("payload_NEW", payload);
         },
         install({"evil.inf"}), h::ElevatedRefused, refused + "evil.inf: not listed with a SHA-256 in the signed control file"},
        {"a signed .INF naming a file outside",
         [&] {
             hand(1, {{"evil.inf", copyOut}});
             offer("evil.inf", copyOut);
         },
         install({"evil.inf"}), h::ElevatedRefused, refused + secret + ": not a file name of the signed control file"},
        {"a signed .INF with targets outside and through a linked folder",
         [&] {
             hand(1, {{"evil.inf", evilInf}, {"payload_NEW", payload}});
             offer("evil.inf", evilInf);
             offer("payload_NEW", payload);
             // prog/lib links to outside: the run still succeeds, but no payload may appear
             // outside or in the program folder.
             std::filesystem::create_directory_symlink(outside, prog + "lib");
         },
         install({"evil.inf"}), h::ElevatedInstalled, "Upd refused target outside the program folder: payload_NEW " + outside},
        {"a component linked to a root-only file with its digest",
         [&] {
             hand(1, {{"shadow_NEW", secretBytes}});
             // The component is a link to the secret, whose digest matches, and it is still
             // refused as not a readable file.
             std::filesystem::create_symlink(secret, dl + "shadow_NEW");
         },
         install({"shadow_NEW"}), h::ElevatedRefused, refused + "shadow_NEW: not a readable file in " + dl},
        {"a link at the target",
         [&] {
             hand(1, {{"data_NEW", "new data"}});
             offer("data_NEW", "new data");
             test::writeFile(outside + "data", "theirs");
             // The target is a link to a file outside; the copy fails for that file and outside
             // stays unchanged.
             std::filesystem::create_symlink(outside + "data", prog + "data");
         },
         install({"data_NEW"}), h::ElevatedInstalled, "Upd copy error data: data is not a regular file"},
        {"one of two files swapped after signing",
         [&] {
             hand(1, {{"a_NEW", "a"}, {"b_NEW", "b"}});
             offer("a_NEW", "a");
             // Only b differs from its digest, yet the whole install is refused and a is not
             // installed either.
             offer("b_NEW", "evil");
         },
         install({"a_NEW", "b_NEW"}), h::ElevatedRefused, refused + "b_NEW: SHA-256 differs from the signed control file"},
        {"a patch tool planted in the download folder",
         [&] {
             const std::string fake = "#!/bin/sh\n/usr/bin/touch '" + outside + "fake-patcher-ran'\n";
             offer("patcher", fake);
             ::chmod((dl + "patcher").c_str(), 0755);
             test::writeFile(outside + "patcher", fake);
             ::chmod((outside + "patcher").c_str(), 0755);
             // With no patcher beside the helper, the copies planted in the download folder and at
             // the front of PATH must not run.
             std::filesystem::remove(prog + "patcher");
             test::writeFile(prog + "tool", oldProgram);
             const std::string pat = patch::MakePatch(oldProgram, newProgram);
             hand(1, {{"tool.pat", pat}});
             offer("tool.pat", pat);
         },
         install({"tool.pat"}), h::ElevatedInstalled, "Upd no patch tool of root's beside the helper: " + prog + "patcher"},
        {"line breaks and escapes in the download folder's name",
         [&] {
             std::filesystem::create_directories(badDl);
             // The control file lists missing_NEW, which is never offered.
             hand(1, {{"x_NEW", "x"}, {"missing_NEW", "m"}}, badDl);
             offer("x_NEW", "x", badDl);
         },
         install({"x_NEW", "missing_NEW"}, badDl), h::ElevatedRefused, refused + "missing_NEW: not a readable file in " + badDl},
        {"a program folder that others can write",
         [&] {
             // The next line makes the program folder group-writable.
             hand(1, {{"prog_NEW", "new"}});
             offer("prog_NEW", "new");
             ::chmod(prog.c_str(), 0775);
         },
         install({"prog_NEW"}), h::ElevatedUntrustedFolder, ""},
        {"a released serial older than the installed one",
         [&] {
             hand(4, {{"prog_NEW", "new"}});
             offer("prog_NEW", "new");
             // The installed serial is 5, and a release with serial 4 is refused.
             test::writeFile(prog + h::kInstalledSerialFile, "5\n");
         },
         install({"prog_NEW"}), h::ElevatedRefused, refused + "release 4 is older than the installed 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is set up once per TEST_F, so the shared folders are emptied between cases.
        for (auto& e : std::filesystem::directory_iterator(dl)) std::filesystem::remove_all(e.path());
        for (auto& e : std::filesystem::directory_iterator(outside)) std::filesystem::remove_all(e.path());
        for (const char* extra : {"data", "lib", "tool", "x", "a", "b", "prog", h::kInstalledSerialFile}) std::filesystem::remove_all(prog + extra);
        std::filesystem::remove_all(badDl);
        ::chmod(prog.c_str(), 0755);
        // Puts back the patcher an earlier case removed.
        if (!fs::exists(prog + "patcher")) std::filesystem::copy_file(test::binDir() + "/patcher", prog + "patcher");
        c.arrange();
        const auto outsideBefore = snapshot(outside);
        const auto progBefore = snapshot(base.path() + "/prog");

        EXPECT_EQ(run(c.args), c.exit) << said();
        EXPECT_EQ(snapshot(outside), outsideBefore);
        EXPECT_EQ(test::readFile(secret), secretBytes);
        EXPECT_EQ(int(statOf(secret).st_mode & 07777), 0600);
        EXPECT_FALSE(fs::exists(outside + "payload-ran"));
        EXPECT_FALSE(fs::exists(outside + "fake-patcher-ran"));
        EXPECT_FALSE(fs::exists(base / "INJECTED"));
        EXPECT_FALSE(fs::exists(base / "restarted-as-root"));
        EXPECT_FALSE(fs::exists(dl + "prog"));
        // A refused run must leave the program folder exactly as it was; an install may change it,
        // but never with the payload.
        if (c.exit != h::ElevatedInstalled) EXPECT_EQ(snapshot(base.path() + "/prog"), progBefore);
        else EXPECT_FALSE(fs::exists(prog + "payload"));
        // Every stderr line carries the helper's prefix.
        for (auto& line : text::splitLines(said())) EXPECT_TRUE(line.starts_with("nusetup: ")) << line;
        if (!c.said.empty()) {
            const auto lines = text::splitLines(said());
            EXPECT_NE(std::find(lines.begin(), lines.end(), "nusetup: " + nu::WithoutControlCharacters(c.said)), lines.end())
                << said();
        }
        // Nothing was left behind in the program folder.
        for (auto& e : std::filesystem::directory_iterator(prog)) EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    }
    // The helper as the engine wrote it into the user's temporary folder gets no rights.
    const std::string userCopy = outside + "nusetup";
    // A copy owned by the user in a folder others can write; run from there the helper must refuse
    // before doing anything.
    std::filesystem::copy_file(prog + "nusetup", userCopy);
    ::chown(userCopy.c_str(), kUser, kUser);
    ::chmod(prog.c_str(), 0755);
    hand(1, {{"prog_NEW", "new"}});
    offer("prog_NEW", "new");
    EXPECT_EQ(run(install({"prog_NEW"}), userCopy), h::ElevatedUntrustedFolder) << said();
    // The fixed line the helper prints for this refusal.
    EXPECT_NE(said().find("nepatří výhradně správci"), std::string::npos) << said();
}

// What a signed release installs as root: every kind, modes set whatever the umask, the owner
// root, and the release serial kept with the installation.
TEST_F(ElevatedHelper, InstallsSignedComponentsWithExplicitModesAndKeepsTheSerial)
{
    trust();
    std::string oldTool(8192, 't'), newTool = oldTool;
    // Replacing 4 bytes at offset 50 of 8192 makes a small patch for an executable tool.
    newTool.replace(50, 4, "NEW!");
    test::writeFile(prog + "tool", oldTool);
    ::chmod((prog + "tool").c_str(), 0755);
    test::writeFile(prog + "shared.txt", "old");  // once left writable for everyone
    ::chmod((prog + "shared.txt").c_str(), 0666);
    ::chown((prog + "shared.txt").c_str(), kUser, kUser);
    test::writeFile(prog + "private.bin", "old");
    ::chmod((prog + "private.bin").c_str(), 0750);
    test::writeFile(base / "cab/doc/cabbed.txt", "from the cabinet");
    // Run inside base/cab, so the cabinet stores the name doc/cabbed.txt.
    auto gcab = proc::startArgs({"gcab", "-c", "-z", base / "pack.cab", "doc/cabbed.txt"}, {base / "cab"});
    ASSERT_TRUE(gcab);
    ASSERT_EQ(proc::wait(*gcab, 30000), 0);
    // One component of each kind: a cabinet, an LZ file whose missing character 'h' gives tool.sh,
    // _NEW replacements, an .INF targeting lib and a patch.
    const std::map<std::string, std::string> files = {
        {"pack.cab", test::readFile(base / "pack.cab")},
        {"tool.s_", nu::LzCompress("#!/bin/sh\necho packed\n", 'h')},
        {"run_NEW", "#!/bin/sh\necho new\n"},
        {"notes.txt_NEW", "notes"},
        {"shared.txt_NEW", "shared"},
        {"private.bin_NEW", "private"},
        {"lib.inf", "[FILES]\r\nCOUNT=1\r\nFILE1=lib.so_NEW\r\nTARGET1={APP}\\lib\\\r\n"},
        {"lib.so_NEW", "library"},
        {"tool.pat", patch::MakePatch(oldTool, newTool)},
    };
    hand(7, files);
    for (auto& [name, bytes] : files) offer(name, bytes);
    // lib.so_NEW is not listed; it is reached only through lib.inf.
    const std::vector<std::string> components = {"run_NEW", "notes.txt_NEW", "shared.txt_NEW", "private.bin_NEW",
                                                  "lib.inf", "tool.pat", "pack.cab", "tool.s_"};

    ASSERT_EQ(run(install(components)), h::ElevatedInstalled) << said();
    struct Expect { const char* path; std::string content; int mode; };
    // New files get 0644, or 0755 when they start as scripts, and private.bin keeps its 0750.
    // shared.txt, once 0666 and owned by the user, comes back as 0644 owned by root, and the umask
    // of 000 in run leaks into none of them.
    const Expect expected[] = {
        {"run", "#!/bin/sh\necho new\n", 0755}, {"notes.txt", "notes", 0644},   {"shared.txt", "shared", 0644},
        {"private.bin", "private", 0750},       {"lib/lib.so", "library", 0644}, {"tool", newTool, 0755},
        {"doc/cabbed.txt", "from the cabinet", 0644}, {"tool.sh", "#!/bin/sh\necho packed\n", 0755},
        {h::kInstalledSerialFile, "7\n", 0644},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(test::readFile(prog + e.path), e.content);
        const struct stat st = statOf(prog + e.path);
        EXPECT_EQ(int(st.st_mode & 07777), e.mode);
        EXPECT_EQ(st.st_uid, 0u);
    }
    // The lib folder made for lib.inf gets 0755 as well.
    EXPECT_EQ(int(statOf(prog + "lib").st_mode & 07777), 0755);

    // The same release again is fine; an older one is refused for everyone.
    EXPECT_EQ(run(install({"notes.txt_NEW"})), h::ElevatedInstalled) << said();
    hand(6, {{"notes.txt_NEW", "older notes"}});
    offer("notes.txt_NEW", "older notes");
    // Serial 6 is below the installed 7, so notes.txt keeps the content from the earlier release.
    EXPECT_EQ(run(install({"notes.txt_NEW"})), h::ElevatedRefused) << said();
    EXPECT_EQ(test::readFile(prog + "notes.txt"), "notes");
}
