// zephtool publish-app run as a program, and the update of an installed older release from the
// site it wrote, through zephtool app-update against a real server.
#include "config/product.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "signing/signing.h"
#include "support/test_env.h"
#include "test_transport_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <sys/stat.h>

using namespace zeph;

namespace {

namespace stdfs = std::filesystem;

std::string zephtool() { return test::binDir() + "/zephtool"; }

// Bytes that do not compress: a file that only a patch makes small.
std::string noise(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(gen());
    return s;
}

void writeFile(const std::string& path, const std::string& data, mode_t mode)
{
    test::writeFile(path, data);
    ::chmod(path.c_str(), mode);
}

test::RunResult publishApp(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {zephtool(), "publish-app"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv);
}

// Two releases without version records, so every file goes by its checksum: a program that
// changed a little (a patch), a data file that changed whole, a file new in the release, and the
// panel itself, a script that says which release it is.
struct Releases {
    test::TempDir base;
    std::string older = base / "old", newer = base / "new";
    std::string program = noise(200000, 1), changedProgram = [this] {
        std::string p = program;
        p.replace(5000, 32, "a changed piece of the program.");
        return p;
    }();

    Releases()
    {
        stdfs::create_directories(older);
        stdfs::create_directories(newer);
        writeFile(older + "/quelder8", "#!/bin/sh\necho 8.0.3 > \"$(dirname \"$0\")/started\"\n", 0755);
        writeFile(newer + "/quelder8", "#!/bin/sh\necho 8.0.4 > \"$(dirname \"$0\")/started\"\n", 0755);
        writeFile(older + "/tool", program, 0750);
        writeFile(newer + "/tool", changedProgram, 0755);
        writeFile(older + "/data.txt", "old data", 0644);
        writeFile(newer + "/data.txt", "new data", 0644);
        writeFile(newer + "/extra.txt", "only in the new release", 0644);
        writeFile(base / "whatsnew.txt", "Co je nového: rychlejší aktualizace", 0644);
        writeFile(base / "licence.txt", "Licence ukázky", 0644);
    }
};

TEST(PublishApp, AnInstalledOlderReleaseIsUpdatedFromTheSite)
{
    Releases r;
    const std::string www = r.base / "www", app = r.base / "app";
    stdfs::create_directories(www);
    stdfs::copy(r.older, app, stdfs::copy_options::recursive);
    nutest::HttpServer server(www);
    const std::string host = server.url("").substr(std::string("http://").size());

    auto published = publishApp({www, "--from", r.newer, "--previous", r.older, "--whats-new", r.base / "whatsnew.txt",
                                 "--licence", r.base / "licence.txt", "--server", host});
    ASSERT_EQ(published.exitCode, 0) << published.err;
    // The changed program as a patch, the data whole (a patch of it would be larger), the panel
    // as a component.
    EXPECT_NE(published.out.find("tool -> updates/zeph/app/"), std::string::npos) << published.out;
    EXPECT_NE(published.out.find("/tool.pat ("), std::string::npos) << published.out;
    EXPECT_NE(published.out.find("/data.txt ("), std::string::npos) << published.out;
    EXPECT_NE(published.out.find("/quelder8_NEW ("), std::string::npos) << published.out;
    std::string release;  // the folder of this release on the site
    for (auto& e : stdfs::directory_iterator(www + "/updates/zeph/app")) release = e.path().string();
    EXPECT_LT(stdfs::file_size(release + "/tool.pat"), 2000u);
    EXPECT_EQ(test::readFile(release + "/tool"), r.changedProgram) << "the whole file beside its patch";
    const std::string files = server.url(release.substr(www.size()));

    // The administrator's update run from the program folder; the patch tool of this build.
    stdfs::create_directories(r.base / "tmp");
    auto run = test::run({"sh", "-c", "cd \"$0\" && exec \"$@\"", app, "env", "PATH=" + test::binDir() + ":/usr/bin:/bin",
                          "TMPDIR=" + r.base / "tmp", "XDG_CACHE_HOME=" + r.base / "cache", zephtool(), "app-update",
                          "--yes", "--url", server.url("/updates/zeph/update.inf")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("<whatsnew> Co je nového v aktualizaci"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Co je nového: rychlejší aktualizace"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<licence> Licenční smlouva\nLicence ukázky"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Found application component : quelder8_NEW"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Download : " + files + "/tool.pat"), std::string::npos) << run.out;

    // The program patched where the control file names it ("{APP}\\tool").
    EXPECT_EQ(test::readFile(app + "/tool"), r.changedProgram);
    // Changed and new files fetched whole into the program folder.
    EXPECT_EQ(test::readFile(app + "/data.txt"), "new data");
    EXPECT_EQ(test::readFile(app + "/extra.txt"), "only in the new release");

    // Those are current now: the next run does not fetch them again.
    auto again = test::run({"sh", "-c", "cd \"$0\" && exec \"$@\"", app, "env", "PATH=" + test::binDir() + ":/usr/bin:/bin",
                            "TMPDIR=" + r.base / "tmp", "XDG_CACHE_HOME=" + r.base / "cache", zephtool(), "app-update",
                            "--yes", "--url", server.url("/updates/zeph/update.inf")});
    EXPECT_EQ(again.out.find("Download : " + files + "/data.txt"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Download : " + files + "/extra.txt"), std::string::npos) << again.out;
}

TEST(PublishApp, RefusesAReleaseItCannotPublishAndWritesNothing)
{
    Releases r;
    struct Case {
        const char* what;
        std::function<void(const std::string& release)> spoil;
        const char* message;
    } cases[] = {
        {"no panel", [](const std::string& d) { stdfs::remove(d + "/quelder8"); }, "has no control panel quelder8"},
        {"a sub-folder", [](const std::string& d) { stdfs::create_directories(d + "/doc"); }, "holds the folder doc"},
        {"a name with a blank", [](const std::string& d) { test::writeFile(d + "/read me.txt", "x"); }, "cannot be published"},
        {"a file taken for a patch", [](const std::string& d) { test::writeFile(d + "/fix.pat", "x"); }, "extension .pat"},
        // The update run counts a fetched file as a component when its name occurs in appcomps.
        {"a name inside a component's name", [](const std::string& d) { test::writeFile(d + "/8_NEW", "x"); },
         "would take 8_NEW for one of the components"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir site, release;
        stdfs::copy(r.newer, release.path(), stdfs::copy_options::recursive);
        c.spoil(release.path());
        auto out = publishApp({site.path(), "--from", release.path(), "--server", "127.0.0.1:1"});
        EXPECT_EQ(out.exitCode, 2);
        EXPECT_NE(out.err.find(c.message), std::string::npos) << out.err;
        EXPECT_NE(out.err.find("nothing was written"), std::string::npos) << out.err;
        std::vector<std::string> left;
        for (auto& e : stdfs::recursive_directory_iterator(site.path())) left.push_back(e.path().string());
        // At most the empty folders of the site's layout.
        for (const std::string& p : left) EXPECT_TRUE(stdfs::is_directory(p)) << p;
    }
}

// A signed release: each file's digest, a release serial and the signature on the site. A client
// that trusts the key installs it, the components through the helper included; a server that
// swaps a component after signing gets none of its bytes installed and no hand-off.
TEST(PublishApp, ASignedReleaseInstallsAndASwappedComponentDoesNot)
{
    Releases r;
    const std::string www = r.base / "www";
    stdfs::create_directories(www);
    auto keys = test::run({zephtool(), "keygen", r.base / "k.pem", r.base / "k.pub"});
    ASSERT_EQ(keys.exitCode, 0) << keys.err;
    reg::Key::open(reg::Root::LocalMachine, kProductKey, true)->setText("UpdatePublicKey", test::readFile(r.base / "k.pub"));
    reg::Key::remove(reg::Root::CurrentUser, productSubkey("Update"));
    test::writeFile(r.base / "evil", "#!/bin/sh\necho forged > \"$(dirname \"$0\")/started\"\n");

    // The helper runs from the user's temporary folder.
    const std::string helperCopy = r.base / "cache/Temp/nusetup";
    auto helperRunning = [&] {
        for (auto& p : proc::list())
            if (p.exePath == helperCopy) return true;
        return false;
    };
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "component swapped on the wire" : "honest server");
        stdfs::remove_all(www);
        stdfs::create_directories(www);
        const std::string app = r.base / (swapped ? "app-swapped" : "app");
        stdfs::copy(r.older, app, stdfs::copy_options::recursive);
        // The release folder's name is the panel's checksum: known before the server starts.
        auto probe = publishApp({www, "--from", r.newer, "--server", "127.0.0.1:1"});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        std::string release;
        for (auto& e : stdfs::directory_iterator(www + "/updates/zeph/app")) release = e.path().filename().string();
        std::vector<std::string> options;
        if (swapped) options = {"--swap", "/updates/zeph/app/" + release + "/quelder8_NEW=" + r.base / "evil"};
        nutest::HttpServer server(www, options);
        const std::string host = server.url("").substr(std::string("http://").size());

        auto published = publishApp({www, "--from", r.newer, "--server", host, "--key", r.base / "k.pem"});
        ASSERT_EQ(published.exitCode, 0) << published.err;
        EXPECT_NE(published.out.find("signed, release serial "), std::string::npos) << published.out;
        const std::string control = test::readFile(www + "/updates/zeph/update.inf");
        EXPECT_NE(control.find("\r\nserial="), std::string::npos) << control;
        size_t digests = 0;
        for (size_t at = 0; (at = control.find("\r\nsha256=", at)) != std::string::npos; ++at) ++digests;
        EXPECT_EQ(digests, 4u) << "one for each published file\n" << control;
        auto checked = test::run({zephtool(), "verify-signature", "--key", r.base / "k.pub", www + "/updates/zeph/update.inf"});
        EXPECT_EQ(checked.exitCode, 0) << checked.out;

        auto run = test::run({"sh", "-c", "cd \"$0\" && exec \"$@\"", app, "env", "PATH=" + test::binDir() + ":/usr/bin:/bin",
                              "TMPDIR=" + r.base / "tmp", "XDG_CACHE_HOME=" + r.base / "cache", zephtool(), "app-update",
                              "--yes", "--url", server.url("/updates/zeph/update.inf"), "--log", r.base / "update.log"});
        ASSERT_EQ(run.exitCode, swapped ? 3 : 0) << run.err;
        // One refused file: nothing of that release is installed.
        EXPECT_EQ(test::readFile(app + "/data.txt"), swapped ? "old data" : "new data") << run.out;
        if (!swapped) {
            EXPECT_NE(run.out.find("<restart>"), std::string::npos) << run.out;
            // The helper installs the panel once zephtool has ended and starts it.
            for (int i = 0; i < 400 && !stdfs::exists(app + "/started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            EXPECT_EQ(test::readFile(app + "/started"), "8.0.4\n");
            EXPECT_EQ(test::readFile(app + "/quelder8"), test::readFile(r.newer + "/quelder8")) << test::readFile(r.base / "update.log");
            for (int i = 0; i < 400 && helperRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            ASSERT_FALSE(helperRunning());
        } else {
            EXPECT_NE(run.out.find("Update file refused, SHA-256 differs from the signed control file : quelder8_NEW"),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(run.out.find("<restart>"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("[958] Spawn"), std::string::npos) << run.out;
            // zephtool has ended: a helper it had started would still be running now, as it acts
            // only half a second after the end of the program it waits for.
            EXPECT_FALSE(helperRunning());
            EXPECT_FALSE(stdfs::exists(app + "/started"));
            EXPECT_EQ(test::readFile(app + "/quelder8"), test::readFile(r.older + "/quelder8"));
            for (auto& e : stdfs::recursive_directory_iterator(r.base / "cache")) {
                if (!e.is_regular_file()) continue;
                EXPECT_EQ(test::readFile(e.path().string()).find("forged"), std::string::npos) << e.path();
            }
        }
    }
}

}  // namespace
