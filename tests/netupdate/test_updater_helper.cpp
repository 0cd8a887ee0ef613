// The updater helper nusetup as the application starts it: a real process in a real application
// folder, waiting for a real process, with stand-ins for the patch tool and pkexec.
#include "config/product.h"
#include "netupdate/lz_compress.h"
#include "netupdate/netupdate.h"
#include "patcher/patch.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/textcodec.h"
#include "signing/signing.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zeph;

namespace {

constexpr uid_t kPlainUid = 65534;  // who runs the helper when the tests run as root

int modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void writeProgram(const std::string& path, const std::string& script)
{
    test::writeFile(path, script);
    ::chmod(path.c_str(), 0755);
}

// Waits for a file that a detached program writes whole (by a rename).
std::string waitForFile(const std::string& path)
{
    for (int i = 0; i < 400 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return test::readFile(path);
}

// An application folder with a restart recorder, a download folder, and a copy of the helper
// with a patch tool stand-in beside it.
class Helper : public ::testing::Test {
protected:
    test::TempDir base;
    std::string app, dl, helper, home;
    std::vector<std::string> extraEnv;  // NAME=VALUE for the helper besides HOME, LC_ALL and PATH
    std::string rootsOwn;               // a file that stays root's when the user gets the rest

    void SetUp() override
    {
        app = base / "app";
        dl = base / "download";
        home = base / "home";
        for (auto& d : {app, dl, base / "helper", base / "bin", home + "/Documents"}) std::filesystem::create_directories(d);
        helper = base / "helper/nusetup";
        std::filesystem::copy_file(test::binDir() + "/nusetup", helper);
        writeProgram(base / "helper/patcher", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(/usr/bin/dirname \"$0\")/../patcher.args\"\n");
        // What the restarted application sees: its arguments, folder, user and session.
        writeProgram(app + "/restart.sh",
                     "#!/bin/sh\nout=\"$(/usr/bin/dirname \"$0\")/..\"\n"
                     "{ echo \"cwd=$(pwd)\"; echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done;\n"
                     "  echo \"uid=$(/usr/bin/id -u)\"; echo \"sid=$(/usr/bin/cut -d' ' -f6 /proc/$$/stat)\"; } > \"$out/restart.tmp\"\n"
                     "/bin/mv \"$out/restart.tmp\" \"$out/restart.out\"\n");
    }

    std::string documents() const { return home + "/Documents/"; }
    void settings(const std::string& logName)
    {
        test::writeFile(documents() + "NUPDATE.INI", "[CONFIG]\r\nLOGFILENAME=" + logName + "\r\n");
    }
    // The helper run from the application folder with its own HOME; as a plain user it runs
    // under the user 65534 when the tests run as root.
    std::optional<pid_t> start(const std::vector<std::string>& args, bool plainUser = false, const std::string& path = "")
    {
        std::vector<std::string> argv;
        if (plainUser && ::geteuid() == 0) {
            for (auto& e : std::filesystem::recursive_directory_iterator(base.path()))
                if (e.path() != rootsOwn) ::lchown(e.path().c_str(), kPlainUid, kPlainUid);
            ::lchown(base.path().c_str(), kPlainUid, kPlainUid);
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        argv.insert(argv.end(), {"/usr/bin/env", "-i", "HOME=" + home, "LC_ALL=cs_CZ.UTF-8",
                                 "PATH=" + (path.empty() ? base / "bin" + ":/usr/bin:/bin" : path)});
        argv.insert(argv.end(), extraEnv.begin(), extraEnv.end());
        argv.push_back(helper);
        argv.insert(argv.end(), args.begin(), args.end());
        proc::StartOptions o;
        o.workingDir = app;
        return proc::startArgs(argv, o);
    }
    int run(const std::vector<std::string>& args, bool plainUser = false, const std::string& path = "")
    {
        auto pid = start(args, plainUser, path);
        if (!pid) return -1;
        return proc::wait(*pid, 60000).value_or(-1);
    }
    // The texts of the helper's log lines, each checked for its time stamp.
    std::vector<std::string> logTexts(const std::string& log)
    {
        static const std::regex stamp(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d : \[000\] (.*)$)");
        std::vector<std::string> out;
        for (auto& l : text::splitLines(test::readFile(log))) {
            std::smatch m;
            if (std::regex_match(l, m, stamp)) out.push_back(m[1]);
            else out.push_back("(no stamp) " + l);
        }
        return out;
    }
    std::string restarted() { return waitForFile(base / "restart.out"); }
    std::string plainUid() const { return std::to_string(::geteuid() == 0 ? kPlainUid : ::getuid()); }
};

}  // namespace

TEST_F(Helper, WaitsThenInstallsEveryKindInOrderAndRestarts)
{
    // A program being replaced keeps its mode.
    test::writeFile(app + "/prog", "old");
    ::chmod((app + "/prog").c_str(), 0750);
    test::writeFile(dl + "/prog_NEW", "#!/bin/sh\necho new\n");
    // An .INF in the application folder, as the contract has it, names two more.
    test::writeFile(app + "/extra.inf", "[FILES]\r\nCOUNT=2\r\nFILE1=lib.so_NEW\r\nTARGET1={APP}\\lib\\\r\n"
                                        "FILE2=sub.txt_NEW\r\nTARGET2={APP}\\doc\r\n");
    test::writeFile(dl + "/lib.so_NEW", "library");
    test::writeFile(dl + "/sub.txt_NEW", "notes");
    // One that lies only in the download folder.
    test::writeFile(dl + "/more.inf", "[FILES]\nCOUNT=1\nFILE1=more.txt_NEW\nTARGET1={APP}\\\n");
    test::writeFile(dl + "/more.txt_NEW", "more");
    writeProgram(dl + "/setup.exe", "#!/bin/sh\necho \"$(pwd)\" > ran-by-setup\n");
    test::writeFile(base / "cab/cabbed.txt", "from the cabinet");
    auto gcab = proc::startArgs({"gcab", "-c", "-z", dl + "/pack.cab", "cabbed.txt"}, {base / "cab"});
    ASSERT_TRUE(gcab);
    ASSERT_EQ(proc::wait(*gcab, 30000), 0);
    test::writeFile(dl + "/fix.pat", "patch");
    test::writeFile(dl + "/tool.s_", nu::LzCompress("#!/bin/sh\necho packed\n", 'h'));
    test::writeFile(base / "evil_NEW", "outside");
    settings("helper.log");

    // The application runs for a second (beyond the helper's own half second) and, as its last
    // act, checks that the helper has touched nothing yet: its exit status tells.
    auto application = proc::startArgs({"sh", "-c", "sleep 1; test -f \"$1\" && test \"$(cat \"$2\")\" = old", "application",
                                        documents() + "NUPDATE.INI", app + "/prog"});
    ASSERT_TRUE(application);
    auto pid = start({std::to_string(*application), "L", app + "/restart.sh", "a b", dl, "prog_NEW", "extra.inf", "more.inf",
                      "setup.exe", "pack.cab", "fix.pat", "tool.s_", "../evil_NEW"});
    ASSERT_TRUE(pid);
    EXPECT_EQ(proc::wait(*application, 10000), 0) << "the helper acted while the application ran";
    ASSERT_EQ(proc::wait(*pid, 60000), 0);

    EXPECT_FALSE(fs::exists(documents() + "NUPDATE.INI"));
    EXPECT_EQ(test::readFile(app + "/prog"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(modeOf(app + "/prog"), 0750);
    EXPECT_EQ(test::readFile(app + "/lib/lib.so"), "library");
    EXPECT_EQ(test::readFile(app + "/doc/sub.txt"), "notes");
    EXPECT_EQ(test::readFile(app + "/more.txt"), "more");
    EXPECT_EQ(test::readFile(app + "/ran-by-setup"), app + "\n");
    EXPECT_FALSE(fs::exists(app + "/setup.exe"));  // run, not copied
    EXPECT_EQ(test::readFile(app + "/cabbed.txt"), "from the cabinet");
    EXPECT_EQ(text::splitLines(test::readFile(base / "patcher.args")), (std::vector<std::string>{"-v", dl + "/fix.pat", "fix", ">>NUPDATELOG"}));
    EXPECT_EQ(test::readFile(app + "/tool.sh"), "#!/bin/sh\necho packed\n");
    EXPECT_EQ(::access((app + "/tool.sh").c_str(), X_OK), 0);
    EXPECT_FALSE(fs::exists(base / "evil"));
    EXPECT_TRUE(fs::exists(dl + "/prog_NEW"));  // the download folder is left as it is

    const std::string a = app + "/", d = dl + "/";
    EXPECT_EQ(logTexts(documents() + "helper.log"), (std::vector<std::string>{
        "upd v2.0.3.4",
        "Upd cur dir : " + app,
        "Upd copying file : " + d + "prog_NEW to " + a + "prog",
        "Upd inf file extra.inf",
        "upd inf: lib.so_NEW {APP}\\lib\\",
        "Upd copying file : " + d + "lib.so_NEW to " + a + "lib/lib.so",
        "upd inf: sub.txt_NEW {APP}\\doc",
        "Upd copying file : " + d + "sub.txt_NEW to " + a + "doc/sub.txt",
        "Upd inf file more.inf",
        "upd inf: more.txt_NEW {APP}\\",
        "Upd copying file : " + d + "more.txt_NEW to " + a + "more.txt",
        "Upd execute setup.exe " + a,
        "Upd cab extract pack.cab " + a,
        "Upd lzexpand tool.s_ " + a,
        "Upd lzexpand dest. filename tool.sh",
        "Upd refused file name ../evil_NEW",
        "Upd restart " + a + "restart.sh a b",
    }));
    const auto seen = text::splitLines(restarted());
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], "cwd=" + app);
    EXPECT_EQ(seen[1], "argc=1");
    EXPECT_EQ(seen[2], "arg=a b");
    EXPECT_NE(seen[4], "sid=" + std::to_string(::getsid(0)));  // a session of its own
}

TEST_F(Helper, LoggingModesParametersAndNoRestart)
{
    struct Case { const char* mode; const char* params; bool restart; std::vector<std::string> args; };
    const Case cases[] = {
        {"X", " ", true, {}},
        {"L", " ", true, {}},
        {"L", "/reload", true, {"arg=/reload"}},
        {"X", "/reload", false, {}},
        {"L", "/reload", false, {}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.mode) + " '" + c.params + "'";
        fs::removeFile(base / "restart.out");
        fs::removeFile(documents() + "quiet.log");
        settings("quiet.log");
        test::writeFile(dl + "/data_NEW", what);
        const std::string application = c.restart ? app + "/restart.sh" : "null";
        ASSERT_EQ(run({"999999999", c.mode, application, c.params, dl, "data_NEW"}), 0) << what;
        EXPECT_FALSE(fs::exists(documents() + "NUPDATE.INI")) << what;  // read and removed either way
        EXPECT_EQ(test::readFile(app + "/data"), what);
        const auto log = logTexts(documents() + "quiet.log");
        if (std::string(c.mode) == "X") {
            EXPECT_FALSE(fs::exists(documents() + "quiet.log")) << what;
        } else {
            ASSERT_FALSE(log.empty()) << what;
            EXPECT_EQ(log.front(), "upd v2.0.3.4");
            // The helper logs a restart before it starts the program, so its log tells either way.
            if (c.restart) {
                EXPECT_EQ(log.back(), "Upd restart " + application + " " + c.params) << what;
            } else {
                EXPECT_EQ(log.back().rfind("Upd restart", 0), std::string::npos) << what;
            }
        }
        if (c.restart) {
            auto seen = text::splitLines(restarted());
            std::vector<std::string> args(seen.begin() + 2, seen.end() - 2);
            EXPECT_EQ(args, c.args) << what;
            EXPECT_EQ(seen[1], "argc=" + std::to_string(c.args.size())) << what;
        } else {
            EXPECT_FALSE(fs::exists(base / "restart.out")) << what;  // the helper has ended: nothing it started wrote
        }
    }
}

TEST_F(Helper, AnArgumentThatIsNoProcessNumberEndsIt)
{
    settings("helper.log");
    test::writeFile(dl + "/data_NEW", "new");
    for (std::string pid : {"", "12x", "-5", "0x10", "99999999999"}) {
        auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(run({pid, "L", app + "/restart.sh", " ", dl, "data_NEW"}), 0) << pid;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(450)) << pid;  // not even the wait
    }
    EXPECT_TRUE(fs::exists(documents() + "NUPDATE.INI"));
    EXPECT_FALSE(fs::exists(app + "/data"));
    EXPECT_FALSE(fs::exists(documents() + "helper.log"));
    EXPECT_FALSE(fs::exists(base / "restart.out"));
}

// A folder name with line breaks (and the escape a terminal obeys) stays inside its log line:
// nothing a parameter holds starts a line of its own in the log.
TEST_F(Helper, ParametersCannotAddLinesToTheLog)
{
    const std::string odd = base / "dl\ntouch INJECTED #\r\x1b[2J";
    std::filesystem::create_directories(odd);
    test::writeFile(odd + "/data_NEW", "new");
    settings("odd.log");
    ASSERT_EQ(run({"999999999", "L", "null", " ", odd, "data_NEW"}), 0);
    EXPECT_EQ(test::readFile(app + "/data"), "new");
    const auto log = logTexts(documents() + "odd.log");
    ASSERT_FALSE(log.empty());
    for (auto& line : log) {
        EXPECT_FALSE(line.starts_with("(no stamp)")) << line;
        EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << line;
    }
    EXPECT_NE(std::find(log.begin(), log.end(), "Upd copying file : " + base / "dl touch INJECTED #  [2J/data_NEW to " + app + "/data"), log.end());
}

// An installed copy keeps the patch tool in the application folder, not beside the helper that
// the engine wrote into its temporary folder: the real tool found there patches the program.
TEST_F(Helper, PatchesWithThePatchToolOfTheApplicationFolder)
{
    std::filesystem::remove(base / "helper/patcher");
    std::filesystem::copy_file(test::binDir() + "/patcher", app + "/patcher");
    std::string oldProgram(32 * 1024, 'p'), newProgram = oldProgram;
    newProgram.replace(100, 3, "new");
    test::writeFile(app + "/tool", oldProgram);
    ::chmod((app + "/tool").c_str(), 0755);
    test::writeFile(dl + "/tool.pat", patch::MakePatch(oldProgram, newProgram));
    settings("helper.log");
    auto ended = proc::startArgs({"true"});
    ASSERT_TRUE(ended);
    proc::wait(*ended, 10000);
    ASSERT_EQ(run({std::to_string(*ended), "X", "null", " ", dl, "tool.pat"}), 0);
    EXPECT_EQ(test::readFile(app + "/tool"), newProgram);
    EXPECT_EQ(modeOf(app + "/tool"), 0755);
}

// An application folder that the user cannot write to: with a key on the machine the helper
// asks pkexec (a stand-in that records its arguments) to run the copy installed there, in the
// elevated form that names no folder to write to; without a key it asks nobody. It restarts the
// application as the user whatever the answer, and the downloaded files stay.
TEST_F(Helper, ReadOnlyApplicationFolderGoesThroughPkexecOnlyWithAKey)
{
    const std::string hive = base / "hklm.db";
    test::ScopedEnv hiveEnv("ZEPH_HKLM_HIVE", hive);
    ASSERT_EQ(sign::generateKeyPair(base / "private.pem", base / "public.key"), "");
    const std::string publicKey = sign::PublicKey::load(base / "public.key")->text();
    const std::string recorded = base / "pkexec.args";
    for (int code : {0, 126})
        writeProgram(base / ("pkexec-" + std::to_string(code)), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + recorded + "'\nexit " + std::to_string(code) + "\n");
    const std::string d = dl + "/";
    struct Case { const char* what; bool key; int pkexec; bool installedHelper; std::string logLine; };
    const Case cases[] = {
        {"no key", false, 0, true,
         "Aktualizaci nelze nainstalovat: do složky " + app + "/ smí zapisovat jen správce a bez veřejného klíče pro ověření podpisu "
         "aktualizací (UpdatePublicKey) se o jeho práva nežádá. Stažené soubory zůstaly ve složce " + d},
        {"accepted", true, 0, true, "Upd elevate " + base / "bin/pkexec" + " for " + app + "/"},
        {"refused", true, 126, true, "Upd pkexec refused (exit code 126); files left in " + d},
        {"no pkexec", true, -1, true, "Upd no rights to write to " + app + "/ and no pkexec to ask for them; files left in " + d},
        {"no helper of root's", true, 0, false,
         "Upd no rights to write to " + app + "/ and no installed helper to ask for them; files left in " + d},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.installedHelper && ::geteuid() != 0) continue;  // only root can leave a helper of root's there
        {
            auto key = reg::Key::open(reg::Root::LocalMachine, kProductKey, true);
            if (c.key) key->setText("UpdatePublicKey", publicKey);
            else key->removeValue("UpdatePublicKey");
        }
        extraEnv = {"ZEPH_HKLM_HIVE=" + hive};
        for (auto f : {base / "bin/pkexec", base / "restart.out", documents() + "rights.log", recorded, app + "/nusetup"}) fs::removeFile(f);
        ::chmod(app.c_str(), 0755);
        test::writeFile(app + "/prog", "old");
        test::writeFile(dl + "/prog_NEW", "new");
        if (c.pkexec >= 0) std::filesystem::copy_file(base / ("pkexec-" + std::to_string(c.pkexec)), base / "bin/pkexec");
        settings("rights.log");
        rootsOwn = app + "/nusetup";
        if (c.installedHelper) std::filesystem::copy_file(test::binDir() + "/nusetup", rootsOwn);
        ::chmod(app.c_str(), 0555);
        ASSERT_EQ(run({"999999999", "L", app + "/restart.sh", " ", dl, "prog_NEW"}, true, base / "bin"), 0);
        ::chmod(app.c_str(), 0755);

        EXPECT_EQ(test::readFile(app + "/prog"), "old");
        EXPECT_TRUE(fs::exists(dl + "/prog_NEW"));
        if (c.key && c.pkexec >= 0 && c.installedHelper) {
            EXPECT_EQ(text::splitLines(test::readFile(recorded)), (std::vector<std::string>{app + "/nusetup", "--install", "L", d, "prog_NEW"}));
        } else {
            EXPECT_FALSE(fs::exists(recorded));
        }
        auto log = logTexts(documents() + "rights.log");
        EXPECT_NE(std::find(log.begin(), log.end(), c.logLine), log.end()) << test::readFile(documents() + "rights.log");
        EXPECT_EQ(log.back(), "Upd restart " + app + "/restart.sh  ");
        auto seen = text::splitLines(restarted());
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[2], "uid=" + plainUid());
    }
}

// With a public key in the machine hive, the helper installs only bytes that match the signed
// control file the engine handed over, and checks them itself: also as root behind pkexec, when
// the download folder (the user's) may have changed since the engine's check.
TEST_F(Helper, WithAKeyOnlyComponentsMatchingTheSignedControlFileAreInstalled)
{
    const std::string hive = base / "hklm.db";
    test::ScopedEnv hiveEnv("ZEPH_HKLM_HIVE", hive);
    extraEnv = {"ZEPH_HKLM_HIVE=" + hive};
    ASSERT_EQ(sign::generateKeyPair(base / "private.pem", base / "public.key"), "");
    const std::string publicKey = sign::PublicKey::load(base / "public.key")->text();
    auto machine = [&](bool trusted) {
        auto key = reg::Key::open(reg::Root::LocalMachine, kProductKey, true);
        if (trusted) key->setText("UpdatePublicKey", publicKey);
        else key->removeValue("UpdatePublicKey");
    };
    const std::string control = "[update]\r\nserial=1\r\n[files]\r\ncount=1\r\n[file1]\r\nurl=http://127.0.0.1/app/prog_NEW\r\n"
                                "targetdir={APP}\r\nsha256=" + sign::sha256Hex("new") + "\r\n";
    std::string error;
    const std::string signature = *sign::signWithKeyFile(base / "private.pem", control, error);

    const std::string d = dl + "/";
    struct Case {
        const char* what;
        bool trusted;
        const char* pkexec;         // nullptr: the application folder is writable
        std::string component;      // the bytes in the download folder when the helper starts
        std::string handedControl;  // "" hands over no control file
        const char* installed;
        std::string logLine;        // "" when no refusal is logged
        const char* serialBefore = nullptr;  // the installation's release serial
        const char* serialAfter = nullptr;
    };
    const std::string refused = "Upd signature check failed, nothing installed: ";
    const Case cases[] = {
        {"signed, writable folder", true, nullptr, "new", control, "new", "", nullptr, "1\n"},
        {"signed, same release as installed", true, nullptr, "new", control, "new", "", "1\n", "1\n"},
        {"signed, older than installed", true, nullptr, "new", control, "old", refused + "release 1 is older than the installed 2", "2\n", "2\n"},
        {"changed in the download folder", true, nullptr, "evil", control, "old", refused + "prog_NEW does not match the signed control file"},
        {"control file changed", true, nullptr, "new", control + "[file2]\r\n", "old", refused + "the signature does not match " + d + "nupdate.inf"},
        {"nothing handed over", true, nullptr, "new", "", "old", refused + "no signed control file in " + d},
        {"no key: as ever", false, nullptr, "evil", "", "evil", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        machine(c.trusted);
        fs::removeFile(base / "bin/pkexec");
        fs::removeFile(base / "restart.out");
        fs::removeFile(documents() + "signed.log");
        ::chmod(app.c_str(), 0755);
        test::writeFile(app + "/prog", "old");
        test::writeFile(dl + "/prog_NEW", c.component);
        fs::removeFile(dl + "/nupdate.inf");
        fs::removeFile(dl + "/nupdate.inf.sig");
        if (!c.handedControl.empty()) {
            test::writeFile(dl + "/nupdate.inf", c.handedControl);
            test::writeFile(dl + "/nupdate.inf.sig", signature);
        }
        fs::removeFile(app + "/nupdate.serial");
        if (c.serialBefore) test::writeFile(app + "/nupdate.serial", c.serialBefore);
        if (c.pkexec) std::filesystem::copy_file(base / c.pkexec, base / "bin/pkexec");
        settings("signed.log");
        if (c.pkexec) ::chmod(app.c_str(), 0555);
        ASSERT_EQ(run({"999999999", "L", app + "/restart.sh", " ", dl, "prog_NEW"}, c.pkexec != nullptr, base / "bin"), 0);
        ::chmod(app.c_str(), 0755);

        EXPECT_EQ(test::readFile(app + "/prog"), c.installed);
        auto log = logTexts(documents() + "signed.log");
        if (!c.logLine.empty()) {
            EXPECT_NE(std::find(log.begin(), log.end(), c.logLine), log.end()) << test::readFile(documents() + "signed.log");
        }
        if (c.logLine.empty()) {
            for (auto& l : log) EXPECT_EQ(l.find(refused), std::string::npos) << l;
        }
        if (c.serialAfter) EXPECT_EQ(test::readFile(app + "/nupdate.serial"), c.serialAfter);
        else EXPECT_FALSE(fs::exists(app + "/nupdate.serial"));
        EXPECT_FALSE(restarted().empty()) << "the application is restarted whatever was refused";
    }
}
