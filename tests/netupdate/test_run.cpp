/*
 * Drives TNetUpdate::RunUpdate against a real HTTP server that serves the fixture's "www" folder,
 * with targets installed below "app". Each test writes a control file with control() and serve(),
 * may hook handlers on nu, runs one update, and then checks the files on disk, the recorded status
 * texts and codes, the prompts, and the "success" event. SetUp points the engine's temporary
 * folder at base/cache/Temp through XDG_CACHE_HOME, so tests can check what is left there. It also
 * makes the restart handler refuse every hand-off, so a run never restarts the test process.
 */
#include "netupdate/checksum.h"
#include "netupdate/file_version.h"
#include "netupdate/netupdate.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "patcher/patch.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"
#include "test_transport_servers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace zeph;
using namespace zeph::nu;
using nutest::HttpServer;

namespace {

// One run against a real HTTP server serving the folder "www", with files installed below "app".
class Run : public ::testing::Test {
protected:
    // Root of every path in a test; www, app and tmp all lie below it.
    test::TempDir base;
    std::string www, app, tmp;
    std::unique_ptr<HttpServer> server;
    TNetUpdate nu;
    test::ScriptedPrompter prompter;
    // statuses and codes are filled together by OnStatus, so the same index gives a status text
    // and its code.
    std::vector<std::string> statuses;
    std::vector<int> codes;
    std::vector<std::string> events;
    test::ScopedEnv env;
    // Tests read this count to see whether the run asked for an application restart.
    int restarts = 0;  // hand-offs asked for; the host refuses each

    // The order matters: XDG_CACHE_HOME must be set before folders::temp() is asked, and the
    // server must exist before nu.URL is built from its port.
    void SetUp() override
    {
        www = base / "www";
        app = base / "app";
        tmp = base / "cache/Temp";
        for (auto& d : {www, app}) std::filesystem::create_directories(d);
        // The engine's temporary folder: the private one below the cache folder.
        env.set("XDG_CACHE_HOME", base / "cache");
        // Guards the later checks on tmp: if the engine used another folder, "nothing left in the
        // temporary folder" would pass for the wrong reason.
        ASSERT_EQ(folders::temp(), tmp + "/");
        server = std::make_unique<HttpServer>(www);
        ApplyControlPanelSettings(nu);
        nu.prompter = &prompter;
        // Counts each request and sets allow to false, so tests can see that a restart was asked
        // for while nothing is restarted.
        nu.OnAppRestart = [this](TNetUpdate&, bool& allow) {
            ++restarts;
            allow = false;
        };
        nu.URL = server->url("/updates/zeph/update.inf");
        // The last integer argument is ignored; only the text and the first code are kept.
        nu.OnStatus = [this](TNetUpdate&, const std::string& t, int32_t c, int32_t) {
            statuses.push_back(t);
            codes.push_back(c);
        };
        nu.OnSuccess = [this](TNetUpdate&) { events.push_back("success"); };
    }
    // Writes to the path that nu.URL names, so each call replaces the control file the next
    // RunUpdate fetches.
    void control(const std::string& text) { test::writeFile(www + "/updates/zeph/update.inf", text); }
    void serve(const std::string& name, const std::string& data) { test::writeFile(www + "/" + name, data); }
    std::string url(const std::string& name) { return server->url("/" + name); }
    // The statuses after the six start-of-run lines.
    std::vector<std::string> afterStart() const { return {statuses.begin() + std::min<size_t>(6, statuses.size()), statuses.end()}; }
    bool has(const std::string& s) const { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); }
    int count(const std::string& prefix) const
    {
        int n = 0;
        // rfind at position 0 succeeds only when s starts with prefix, so this counts statuses
        // that begin with it.
        for (auto& s : statuses) n += s.rfind(prefix, 0) == 0;
        return n;
    }
    // Builds one "[fileN]" section that downloads name from the server into app; extra adds
    // conditions, and an empty extra leaves only a blank line.
    std::string fileSection(int n, const std::string& name, const std::string& extra)
    {
        return "[file" + std::to_string(n) + "]\nurl=" + url(name) + "\ntargetdir=" + app + "\ndescr=" + name + "\n" + extra + "\n";
    }
};

// The version the engine reports for this test binary; the tests use it as the local version of
// "self".
const std::string kOurVersion = ProgramVersionText();

}  // namespace

// One file is chosen by version and one by checksum, and the test checks the full status sequence
// in which every file is first examined and only then downloaded.
TEST_F(Run, FetchesByVersionAndByChecksumWithTheStatusesInOrder)
{
    ASSERT_FALSE(kOurVersion.empty());
    // The running test binary serves as a local file that has a version record, for comparison
    // against newversion.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    test::writeFile(app + "/data.txt", "old data");
    // The served newchecksum is oldSum+1, so the checksum comparison always finds a difference and
    // fetches data.txt.
    const int32_t oldSum = FileCRC32(app + "/data.txt");
    serve("tool.bin", "new tool");
    serve("data.txt", "new data");
    // The checksum file's localversion uses a backslash; the expected status below shows it turned
    // into "/data.txt".
    control("[update]\nnewversion=99.0.0.0\nlocalversion=" + self + "\n"
            "[files]\ncount=2\n" +
            fileSection(1, "tool.bin", "newversion=99.1\nlocalversion=" + self) +
            fileSection(2, "data.txt", "newchecksum=" + std::to_string(oldSum + 1) + "\nlocalversion=" + app + "\\data.txt"));
    nu.RunUpdate(false);

    EXPECT_EQ(test::readFile(app + "/tool.bin"), "new tool");
    EXPECT_EQ(test::readFile(app + "/data.txt"), "new data");
    const std::string ctl = url("updates/zeph/update.inf");
    const std::vector<std::string> expected = {
        "Checking for Internet connection",
        "Found open Internet connection",
        "Download : " + ctl,
        "Update control file found",
        "Version based update found",
        "Version check : Version compare of " + self + ":" + kOurVersion + " with 99.0.0.0:99.0.0.0",
        "New version found : 99.0.0.0",
        "Found file update instruction",
        "Processing file : " + url("tool.bin") + "[" + self + ",nv=99.1,nd=,ns=0,nc=-1]",
        "Version check : Version compare of " + self + ":" + kOurVersion + " with 99.1:99.1.0.0",
        "Processing file : " + url("data.txt") + "[" + app + "/data.txt,nv=,nd=,ns=0,nc=" + std::to_string(oldSum + 1) + "]",
        "Version check : Checksum compare of " + app + "/data.txt:" + std::to_string(oldSum) + ":" + std::to_string(oldSum + 1),
        "Download : " + url("tool.bin"),
        "Download : " + url("data.txt"),
        "Finished processing update control file",
        "Closed Internet connection",
        "Closed Internet connection",
    };
    EXPECT_EQ(afterStart(), expected);
    EXPECT_EQ(statuses[0], "Start update : Non threaded update ---------------------------");
    EXPECT_EQ(statuses[5], "Start NetUpdate process with version : 2.0.5.0");
    EXPECT_EQ(events, (std::vector<std::string>{"success"}));
    // The control file copy is gone and nothing is left in the temporary folder.
    EXPECT_TRUE(fs::list(tmp).empty());
}

TEST_F(Run, UpdateConditions)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    test::writeFile(app + "/old.txt", "x");
    // Fixes the time zone so that the 12:00 modification time below matches "time=12:00" in the
    // "same date" case.
    test::ScopedEnv utc("TZ", "UTC");
    fs::setModificationTime(app + "/old.txt", dt::toTimeT({2008, 6, 15, 12, 0, 0, 0}));
    struct Case {
        std::string name, update;
        TNetUpdateVersionCheck check;
        bool updates;
    };
    // Each case puts its condition in the [update] section, so it decides whether the single file
    // f.txt is fetched at all.
    const std::vector<Case> cases = {
        {"equal versions", "newversion=" + kOurVersion + "\nlocalversion=" + self, vcAlways, false},
        {"higher version", "newversion=99.0\nlocalversion=" + self, vcUpdateOnly, true},
        {"no version record, vcAlways", "newversion=1.0\nlocalversion=" + app + "/old.txt", vcAlways, true},
        {"no version record, vcUpdateOnly", "newversion=1.0\nlocalversion=" + app + "/old.txt", vcUpdateOnly, false},
        {"missing file by version, vcUpdateOnly", "newversion=1.0\nlocalversion=" + app + "/none.exe", vcUpdateOnly, false},
        {"missing file by checksum, vcUpdateOnly", "newchecksum=12345\nlocalversion=" + app + "/none.exe", vcUpdateOnly, true},
        {"missing file, vcAlways", "newversion=1.0\nlocalversion=" + app + "/none.exe", vcAlways, true},
        {"same date", "date=15/06/2008\ntime=12:00\nlocalversion=" + app + "/old.txt", vcAlways, false},
        {"newer date", "date=16/06/2008\nlocalversion=" + app + "/old.txt", vcAlways, true},
        // The date says no, the version comparison that follows says yes.
        {"older date, higher version", "date=01/01/2008\nnewversion=99.0\nlocalversion=" + self, vcAlways, true},
        {"unconditional", "unconditional=0\nnewversion=" + kOurVersion + "\nlocalversion=" + self, vcAlways, true},
        {"no condition", "descr=nothing", vcAlways, false},
    };
    serve("f.txt", "fresh");
    for (auto& c : cases) {
        statuses.clear();
        codes.clear();
        events.clear();
        // Removes the last case's download, so fs::exists reflects only this run.
        fs::removeFile(app + "/f.txt");
        nu.VersionCheck = c.check;
        control("[update]\n" + c.update + "\n[files]\ncount=1\n" + fileSection(1, "f.txt", ""));
        nu.RunUpdate(false);
        EXPECT_EQ(fs::exists(app + "/f.txt"), c.updates) << c.name;
        EXPECT_EQ(has("Finished processing update control file"), c.updates) << c.name;
        // "no condition" ends without the "No new version found" status, so only the other refused
        // cases are checked for it and for its code 4.
        if (!c.updates && c.name != "no condition") {
            EXPECT_TRUE(has("No new version found")) << c.name;
            auto at = std::find(statuses.begin(), statuses.end(), "No new version found") - statuses.begin();
            EXPECT_EQ(codes[size_t(at)], 4) << c.name;
        }
        EXPECT_EQ(statuses.back(), "Closed Internet connection") << c.name;
    }
}

TEST_F(Run, PromptModes)
{
    serve("a.txt", "A");
    serve("b.txt", "B");
    control("[update]\nunconditional=1\n[files]\ncount=2\n" + fileSection(1, "a.txt", "") + fileSection(2, "b.txt", ""));
    struct Case {
        TNetUpdateUpdate mode;
        // The answers are used in order, one for each question the prompter is asked.
        std::deque<Answer> answers;
        std::vector<std::string> questions;
        bool a, b;
    };
    const std::vector<Case> cases = {
        {nuuPromptOnce, {Answer::Yes}, {"Download update files ?"}, true, true},
        {nuuPromptOnce, {Answer::No}, {"Download update files ?"}, false, false},
        {nuuPromptAll, {Answer::No, Answer::Yes}, {"Download update file : a.txt", "Download update file : b.txt"}, false, true},
        {nuuSilent, {}, {}, true, true},
    };
    for (auto& c : cases) {
        fs::removeFile(app + "/a.txt");
        fs::removeFile(app + "/b.txt");
        prompter.prompts.clear();
        prompter.answers = c.answers;
        nu.UpdateUpdate = c.mode;
        nu.RunUpdate(false);
        EXPECT_EQ(prompter.texts(), c.questions) << int(c.mode);
        EXPECT_EQ(fs::exists(app + "/a.txt"), c.a) << int(c.mode);
        EXPECT_EQ(fs::exists(app + "/b.txt"), c.b) << int(c.mode);
    }
}

TEST_F(Run, FailedDownloadGoesOnButClearsTheApplicationUpdate)
{
    serve("comp.bin", "component");
    serve("c.txt", "C");
    // appcomps names the component in capitals while the file is comp.bin, so the match below
    // ignores case.
    control("[update]\nunconditional=1\n[application]\nappupdate=1\nappname=" + app + "/prog\nappcomps=COMP.BIN\n"
            "[files]\ncount=3\n" +
            fileSection(1, "comp.bin", "") + fileSection(2, "missing.txt", "") + fileSection(3, "c.txt", ""));
    nu.RunUpdate(false);
    EXPECT_EQ(test::readFile(app + "/c.txt"), "C");
    EXPECT_TRUE(has("Cannot download update file : " + url("missing.txt")));
    EXPECT_TRUE(has("Found application component : comp.bin"));
    // The component stays where it was fetched.
    EXPECT_TRUE(fs::exists(tmp + "/comp.bin"));
    EXPECT_FALSE(fs::exists(app + "/comp.bin"));
    EXPECT_TRUE(nu.AppComponentUpdated);
    // One failed download in the run clears AppUpdate, so there is no restart even though a
    // component was fetched.
    EXPECT_FALSE(nu.AppUpdate);
    EXPECT_FALSE(nu.RestartNeeded());
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(count("Restart app in directory"), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"success"}));  // failures do not hold it back

    // Without the failure the run hands over.
    control("[update]\nunconditional=1\n[application]\nappupdate=1\nappname=" + app + "/prog\nappcomps=COMP.BIN\n"
            "[files]\ncount=1\n" + fileSection(1, "comp.bin", ""));
    // The same component with no failing file: now the restart handler is asked once, and the last
    // status names the current folder.
    nu.RunUpdate(false);
    EXPECT_TRUE(nu.RestartNeeded());
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(statuses.back(), "Restart app in directory : " + std::filesystem::current_path().string());
}

TEST_F(Run, FileListHandlerDropsTheSecondOfThree)
{
    for (auto n : {"1.txt", "2.txt", "3.txt"}) serve(n, n);
    control("[update]\nunconditional=1\n[files]\ncount=3\n" + fileSection(1, "1.txt", "") + fileSection(2, "2.txt", "") +
            fileSection(3, "3.txt", ""));
    std::vector<std::string> seen;
    // Gets the descr values in file order; clearing an entry leaves that file out of the
    // downloads.
    nu.OnGetFileList = [&](TNetUpdate&, std::vector<std::string>& list) {
        seen = list;
        if (list.size() > 1) list[1].clear();
    };
    std::vector<std::pair<int, std::string>> before;
    nu.OnBeforeFileDownload = [&](TNetUpdate&, int32_t idx, const std::string& d, std::string&) { before.emplace_back(idx, d); };
    nu.RunUpdate(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
    EXPECT_TRUE(fs::exists(app + "/1.txt"));
    EXPECT_FALSE(fs::exists(app + "/2.txt"));
    EXPECT_TRUE(fs::exists(app + "/3.txt"));
    // Download indices count only the files that remain, so 3.txt is reported as index 2.
    EXPECT_EQ(before, (std::vector<std::pair<int, std::string>>{{1, "1.txt"}, {2, "3.txt"}}));

    // Every file up to date: the handler still hears of the run, with an empty list.
    const int32_t sum = FileCRC32(app + "/1.txt");
    // The checksum equals the local one, so nothing needs fetching.
    control("[update]\nunconditional=1\n[files]\ncount=1\n" +
            fileSection(1, "1.txt", "newchecksum=" + std::to_string(sum) + "\nlocalversion=" + app + "/1.txt"));
    // A placeholder the handler must overwrite; if the handler were not called, seen would not be
    // empty.
    seen = {"not called"};
    nu.RunUpdate(false);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Run, ChangedAddressIsFetchedUnderItsOwnName)
{
    serve("other.txt", "other");
    // f.txt is never served, so the file can only arrive if the engine uses the replaced address.
    control("[update]\nunconditional=1\n[files]\ncount=1\n" + fileSection(1, "f.txt", ""));
    nu.OnBeforeFileDownload = [&](TNetUpdate&, int32_t, const std::string&, std::string& u) { u = url("other.txt"); };
    nu.RunUpdate(false);
    // The saved name comes from the new address, not from the section's url.
    EXPECT_EQ(test::readFile(app + "/other.txt"), "other");
    EXPECT_TRUE(fs::list(tmp).empty());
}

TEST_F(Run, QueryOnTwoLinesAnsweredNoEndsTheRun)
{
    serve("f.txt", "F");
    control("[update]\nunconditional=1\n[action]\nmsg=Hello\\nthere\nquery=Install now?\\nOK?\n[files]\ncount=1\n" +
            fileSection(1, "f.txt", ""));
    // Ok closes the message dialog and No answers the query, which ends the run before any file
    // and before the success event.
    prompter.answers = {Answer::Ok, Answer::No};
    nu.RunUpdate(false);
    // The "\n" escapes in the control file reach the prompter as "\r".
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"Hello\rthere", "Install now?\rOK?"}));
    EXPECT_EQ(prompter.prompts[1].buttons, Buttons::YesNo);
    EXPECT_FALSE(fs::exists(app + "/f.txt"));
    EXPECT_TRUE(events.empty());
    auto tail = afterStart();
    EXPECT_EQ(std::vector<std::string>(tail.end() - 4, tail.end()),
              (std::vector<std::string>{"Found message instruction", "Found query instruction", "Closed Internet connection",
                                        "Closed Internet connection"}));
}

TEST_F(Run, NoSessionWithNucNoneAndNoControlFile)
{
    // With nucNone no connection is opened and the control file is not fetched, so only the check
    // and close statuses appear.
    nu.UpdateConnect = nucNone;
    control("[update]\nunconditional=1\n");
    nu.RunUpdate(false);
    EXPECT_EQ(afterStart(), (std::vector<std::string>{"Checking for Internet connection", "Closed Internet connection"}));

    // A control file that is not there: 925, then the closing statuses.
    nu.UpdateConnect = nucNoConnect;
    nu.URL = url("nothere.inf");
    statuses.clear();
    nu.RunUpdate(false);
    auto tail = afterStart();
    EXPECT_EQ(std::vector<std::string>(tail.end() - 4, tail.end()),
              (std::vector<std::string>{"Http status : 404", "Update control file not found", "Closed Internet connection",
                                        "Closed Internet connection"}));
}

TEST_F(Run, TextsAndDialogs)
{
    serve("news.txt", "Line one\r\nLine two\r\n");
    serve("eula.txt", "Terms\r\n");
    serve("f.txt", "F");
    control("[update]\nunconditional=1\n[whatsnew]\nfile=" + url("news.txt") + "\ncaption=Novinky\n[eula]\nfile=" + url("eula.txt") +
            "\n[files]\ncount=1\n" + fileSection(1, "f.txt", ""));
    // Accepted both.
    nu.RunUpdate(false);
    // The texts reach the prompter with CRLF turned into LF and the final line break dropped.
    ASSERT_EQ(prompter.texts("text"), (std::vector<std::string>{"Line one\nLine two", "Terms"}));
    EXPECT_EQ(prompter.prompts[0].caption, "Novinky");
    EXPECT_TRUE(fs::exists(app + "/f.txt"));

    // What's new declined: 938, the licence is fetched but not shown, no files.
    fs::removeFile(app + "/f.txt");
    prompter.prompts.clear();
    // The first text dialog, the what's-new text, returns false.
    prompter.textResults = {false};
    statuses.clear();
    nu.RunUpdate(false);
    EXPECT_EQ(prompter.texts("text").size(), 1u);
    EXPECT_TRUE(has("Whatsnew not accepted"));
    EXPECT_TRUE(has("Found license agreement instruction"));
    EXPECT_FALSE(fs::exists(app + "/f.txt"));

    // Licence refused by the host's handler.
    nu.OnDownloadedEULA = [](TNetUpdate&, const std::vector<std::string>& t, int32_t& res) { res = t == std::vector<std::string>{"Terms"} ? 0 : 1; };
    nu.RunUpdate(false);
    EXPECT_FALSE(fs::exists(app + "/f.txt"));
    EXPECT_TRUE(fs::list(tmp).empty());
}

TEST_F(Run, CabinetsAndLzFilesAreUnpackedIntoTheTarget)
{
    test::TempDir src;
    std::filesystem::create_directories(src / "doc");
    test::writeFile(src / "doc/readme.txt", "inside the cabinet");
    // gcab builds a real cabinet that holds the relative path doc/readme.txt, which must be
    // recreated below app.
    auto r = test::run({"sh", "-c", "cd " + src.path() + " && gcab -c -z " + www + "/pack.cab doc/readme.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    test::writeFile(src / "lib.txt", "expanded library text, expanded library text");
    // The support script writes an SZDD file with 't' as the missing character, so lib.tx_ expands
    // to lib.txt.
    r = test::run({"python3", nutest::supportScript("nu_szdd.py"), src / "lib.txt", www + "/lib.tx_", "--missing", "t"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A file with a cabinet extension but no cabinet inside; it must give an error status without
    // stopping the other files.
    test::writeFile(www + "/bad.cab", "not a cabinet");
    control("[update]\nunconditional=1\n[files]\ncount=3\n" + fileSection(1, "pack.cab", "compressed=1") +
            fileSection(2, "lib.tx_", "compressed=1") + fileSection(3, "bad.cab", "compressed=1"));
    nu.RunUpdate(false);
    EXPECT_EQ(test::readFile(app + "/doc/readme.txt"), "inside the cabinet");
    EXPECT_EQ(test::readFile(app + "/lib.txt"), "expanded library text, expanded library text");
    EXPECT_FALSE(fs::exists(app + "/lib.tx_"));
    // The control panel keeps intermediate files: the cabinets stay in the temporary folder.
    EXPECT_TRUE(fs::exists(tmp + "/pack.cab"));
    EXPECT_TRUE(has("Error decompressing CAB file : " + tmp + "/bad.cab"));
}

TEST_F(Run, ThreadedRunIsPostedAndCompletedOnTheMainThread)
{
    serve("comp.bin", "component");
    control("[update]\nunconditional=1\n[application]\nappupdate=1\nappname=" + app + "/prog\nappcomps=comp.bin\n"
            "[files]\ncount=1\n" + fileSection(1, "comp.bin", ""));
    // The test's main loop: calls posted by the worker run here, one at a time.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<std::function<void()>, std::shared_ptr<std::promise<void>>>> queue;
    // Runs on the worker thread: it queues the call with a promise and blocks until the main loop
    // below has run it, so posted calls run one at a time.
    nu.runOnMainThread = [&](const std::function<void()>& f) {
        auto done = std::make_shared<std::promise<void>>();
        auto fut = done->get_future();
        {
            std::lock_guard l(m);
            queue.emplace_back(f, done);
        }
        cv.notify_one();
        fut.wait();
    };
    const auto mainThread = std::this_thread::get_id();
    std::vector<bool> onMain;
    nu.OnStatus = [&](TNetUpdate&, const std::string& t, int32_t, int32_t) {
        statuses.push_back(t);
        onMain.push_back(std::this_thread::get_id() == mainThread);
    };
    bool done = false;
    nu.OnThreadUpdateDone = [&](TNetUpdate&) { done = true; };

    nu.StartThreadedUpdate();
    EXPECT_TRUE(nu.Threaded);
    // StartThreadedUpdate only starts the worker; every status comes through a posted call.
    EXPECT_TRUE(statuses.empty());  // nothing has run yet
    // Exactly two posted calls are served: the run and its completion. A missing call fails within
    // 60 seconds instead of hanging.
    for (int served = 0; served < 2;) {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return !queue.empty(); }));
        auto [f, p] = queue.front();
        queue.pop_front();
        l.unlock();
        f();
        // Releases the worker that is waiting in runOnMainThread.
        p->set_value();
        ++served;
    }
    EXPECT_TRUE(done);
    EXPECT_FALSE(nu.Threaded);
    EXPECT_EQ(statuses.front(), "Start update : Threaded update ---------------------------");
    EXPECT_EQ(std::vector<std::string>(statuses.end() - 4, statuses.end()),
              (std::vector<std::string>{"Closed Internet connection", "Threaded update execution done", "Restart after threaded update",
                                        "Restart app in directory : " + std::filesystem::current_path().string()}));
    EXPECT_EQ(restarts, 1);  // once, by the completion
    EXPECT_EQ(count("Restart app in directory"), 1);
    // Every status was delivered on the thread that started the update.
    EXPECT_EQ(std::count(onMain.begin(), onMain.end(), false), 0);
}

TEST_F(Run, ClosingStepsPostPatchAndCancel)
{
    serve("a.txt", "A");
    // A real patch, applied by the patch tool that lies beside the program.
    std::string oldProgram(64 * 1024, 'o'), newProgram = oldProgram;
    newProgram.replace(1000, 5, "fixed");
    test::writeFile(app + "/prog", oldProgram);
    std::filesystem::permissions(app + "/prog", std::filesystem::perms(0751));
    // The patch turns oldProgram into newProgram and is applied to app/prog, named by
    // localversion.
    serve("fix.pat", patch::MakePatch(oldProgram, newProgram));
    const std::string head = "[update]\nunconditional=1\n[files]\ncount=2\n";
    control(head + fileSection(1, "a.txt", "") + fileSection(2, "fix.pat", "localversion=" + app + "/prog"));
    std::filesystem::create_directories(www + "/stats");
    // The post goes to the test server itself; the served www/stats folder exists so the request
    // has a place to land.
    nu.PostUpdateInfo = {"127.0.0.1:" + std::to_string(server->port()), "/stats/post.php", "ok=1", true, ""};
    bool allowResult = false;
    // allowResult stays false, so the host refuses the post result and the run skips its final
    // status.
    nu.OnProcessPostResult = [&](TNetUpdate&, bool& allow) { allow = allowResult; };
    nu.RunUpdate(false);
    // The patcher runs with the fetched patch by its full path, and the program keeps its mode.
    EXPECT_TRUE(has("Exec: " + folders::programFolder() + "patcher " + tmp + "/fix.pat " + app + "/prog"));
    EXPECT_EQ(test::readFile(app + "/prog"), newProgram);
    EXPECT_EQ(int(std::filesystem::status(app + "/prog").permissions()) & 07777, 0751);
    EXPECT_FALSE(nu.PostUpdateInfo.PostResult.empty());  // the server answered the post
    EXPECT_FALSE(has("Finished processing update control file"));  // the host refused the post result
    EXPECT_EQ(events, (std::vector<std::string>{"success"}));

    // The last download cancelled: no closing steps, no success.
    nu.PostUpdateInfo.Enabled = false;
    statuses.clear();
    events.clear();
    int n = 0;
    // Records the index of the file about to be fetched, so the cancel handler below cancels only
    // during the second file, fix.pat.
    nu.OnBeforeFileDownload = [&](TNetUpdate&, int32_t idx, const std::string&, std::string&) { n = idx; };
    nu.OnProgressCancel = [&](TNetUpdate&, bool& cancel) { cancel = n == 2; };
    nu.RunUpdate(false);
    EXPECT_TRUE(has("NetUpdate process cancelled"));
    EXPECT_TRUE(has("Cannot download update file : " + url("fix.pat")));
    EXPECT_FALSE(has("Finished processing update control file"));
    EXPECT_TRUE(events.empty());
    // The cancel is kept on the object after the run.
    EXPECT_TRUE(nu.Cancelled);
}

// A patch of a file that is not a component: the file named as the control file's author
// writes it ("{APP}\\prog"), and the whole file published beside the patch taken when the patch
// does not fit the local copy or is damaged.
TEST_F(Run, APatchThatCannotBeAppliedFallsBackToTheWholeFile)
{
    std::string oldProgram(64 * 1024, 'o'), newProgram = oldProgram;
    newProgram.replace(1000, 5, "fixed");
    struct Case { const char* what; std::string local; std::string patch; std::string installed; bool whole; };
    // The first case needs only the backslash turned into "/"; the other two must give up on the
    // patch and fetch the whole "prog" served beside it.
    const Case cases[] = {
        {"backslash in the local name", oldProgram, patch::MakePatch(oldProgram, newProgram), newProgram, false},
        {"a local copy the patch does not fit", "changed locally", patch::MakePatch(oldProgram, newProgram), newProgram, true},
        {"a damaged patch", oldProgram, "not a patch", newProgram, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        test::writeFile(app + "/prog", c.local);
        std::filesystem::permissions(app + "/prog", std::filesystem::perms(0751));
        serve("prog.pat", c.patch);
        // The whole file that the fallback fetches; it is served in every case but must not be
        // fetched when the patch applies.
        serve("prog", newProgram);
        control("[update]\nunconditional=1\n[files]\ncount=1\n" + fileSection(1, "prog.pat", "localversion=" + app + "\\prog"));
        nu.RunUpdate(false);
        EXPECT_EQ(test::readFile(app + "/prog"), c.installed);
        EXPECT_EQ(int(std::filesystem::status(app + "/prog").permissions()) & 07777, 0751);
        EXPECT_EQ(has("Patch not applied, fetching the whole file : " + app + "/prog"), c.whole);
        // The backslash name must not leave a file with a literal backslash in its name.
        EXPECT_FALSE(std::filesystem::exists(app + "\\prog"));
    }
}

TEST_F(Run, TemporaryFolderOpenToOthersIsClosedALinkOrAnotherUsersIsRefused)
{
    serve("a.txt", "A");
    control("[update]\nunconditional=1\n[files]\ncount=1\n" + fileSection(1, "a.txt", ""));
    // A temporary folder readable by others is not refused: the run narrows it to 0700 and goes
    // on.
    std::filesystem::permissions(tmp, std::filesystem::perms(0755));
    nu.RunUpdate(false);
    EXPECT_TRUE(prompter.texts("error").empty());
    EXPECT_EQ(test::readFile(app + "/a.txt"), "A");
    EXPECT_EQ(int(std::filesystem::status(tmp).permissions()) & 07777, 0700);

    struct Case { const char* what; std::function<bool()> make; std::string says; };
    const std::string own = " Program si pak vytvoří vlastní složku.";
    const Case cases[] = {
        {"a link", [&] { return std::filesystem::create_directories(base / "elsewhere") && ::symlink((base / "elsewhere").c_str(), tmp.c_str()) == 0; },
         " je odkaz na jiné místo; nebude použita. Smažte odkaz." + own},
        {"another user's", [&] { return ::geteuid() == 0 && ::mkdir(tmp.c_str(), 0700) == 0 && ::chown(tmp.c_str(), 65534, 65534) == 0; },
         " patří jinému uživateli; nebude použita. Požádejte správce systému, aby ji smazal nebo vám ji předal." + own},
    };
    for (const auto& c : cases) {
        fs::removeFile(app + "/a.txt");
        // tmp may be a folder or a link from the previous case, so both the tree and a plain entry
        // are removed.
        fs::removeTree(tmp);
        fs::removeFile(tmp);
        if (!c.make()) {
            std::printf("[  SKIPPED ] %s: needs root\n", c.what);
            continue;
        }
        prompter.prompts.clear();
        events.clear();
        nu.RunUpdate(false);
        // Exactly one error dialog, and the run ends with no file and no success event.
        ASSERT_EQ(prompter.texts("error").size(), 1u) << c.what;
        EXPECT_EQ(prompter.texts("error")[0], "Dočasná složka " + tmp + c.says) << c.what;
        EXPECT_FALSE(fs::exists(app + "/a.txt")) << c.what;
        EXPECT_TRUE(fs::list(base / "elsewhere").empty()) << c.what;
        EXPECT_TRUE(events.empty()) << c.what;
    }
}
