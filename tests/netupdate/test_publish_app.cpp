// zephtool publish-app run as a program, and the update of an installed older release from the
// site it wrote, through zephtool app-update against a real server.
#include "support/test_env.h"
#include "test_transport_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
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

}  // namespace
