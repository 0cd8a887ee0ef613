/*
 * Exercises the TNetUpdate transports (HTTP and HTTPS, FTP and local copy) against local test
 * servers, checking the statuses, progress events, files and modes each leaves behind. Recorder
 * routes a component's OnStatus, OnFileProgress and OnFileDownloaded callbacks into vectors and
 * gives it a private cache folder, so each test reads back exactly what the engine reported.
 * HttpTransport opens an HTTP connection in SetUp, and its get() downloads into a fresh target
 * folder. tempLeftovers lists NUPD* entries in the temporary folder, so a test can check that a
 * download, whether it succeeded or failed, removed its temporary file.
 */
#include "netupdate/netupdate.h"
#include "netupdate/status.h"
#include "netupdate/transport.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"
#include "test_transport_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace zeph;
using namespace zeph::nu;
using nutest::FtpServer;
using nutest::HttpServer;

namespace {

// One recorded OnStatus call: its text, then the code and the error number, in the order the
// handler receives them.
struct Status {
    std::string text;
    int code, err;
};

// A temporary folder of the test's own in place of the user's: the engine's private one lies
// below the cache folder.
struct OwnTempFolder {
    // Declared before env so the folder exists when the variable is set, and env is destroyed
    // first, before the folder is removed.
    test::TempDir dir{"nu-tmp"};
    test::ScopedEnv env{"XDG_CACHE_HOME", dir.path()};
};

// A component wired to record its statuses and progress events.
struct Recorder {
    // Declared before nu, so the cache variable is set before the component is constructed and is
    // still set when the component is destroyed.
    OwnTempFolder tmp;
    TNetUpdate nu;
    test::ScriptedPrompter prompter;
    std::vector<Status> statuses;
    // Position and total size of each OnFileProgress event; progressNames holds the file name of
    // the same event at the same index.
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::vector<std::string> progressNames, downloaded;

    Recorder()
    {
        // Login prompts, message boxes and HTML dialogs go to the scripted prompter, so tests can
        // script answers and count what was asked.
        nu.prompter = &prompter;
        nu.OnStatus = [this](TNetUpdate&, const std::string& t, int32_t c, int32_t e) { statuses.push_back({t, c, e}); };
        nu.OnFileProgress = [this](TNetUpdate&, const std::string& f, int64_t p, int64_t s) {
            progress.emplace_back(p, s);
            progressNames.push_back(f);
        };
        nu.OnFileDownloaded = [this](TNetUpdate&, const std::string& f) { downloaded.push_back(f); };
    }
    // Only the texts, in arrival order, so a test can compare a whole status sequence with one
    // EXPECT_EQ.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (auto& s : statuses) out.push_back(s.text);
        return out;
    }
    bool has(const std::string& text) const
    {
        for (auto& s : statuses)
            if (s.text == text) return true;
        return false;
    }
};

// The engine's log file, resolved from its configured name; tests remove it before a step and then
// read back only that step's lines.
std::string logPath() { return ResolveLogPath(LogFileName()); }

std::vector<std::string> tempLeftovers()
{
    std::vector<std::string> out;
    // Only names starting with NUPD count, which are the engine's temporary download files.
    for (auto& e : fs::list(folders::temp(), "NUPD*")) out.push_back(e.name);
    return out;
}

// Deterministic test data that differs from block to block: byte 1 is 131, and byte 4096 is (4096
// * 131 + 1) & 0xFF = 1 rather than 0, so a block copied to the wrong place would not compare
// equal.
std::string bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 4096) & 0xFF);
    return s;
}

}  // namespace

// FileNameFromURL takes the text after the last slash or backslash, in any mix of the two, gives
// an empty name when the address ends in one, and returns a string with no separator unchanged.
TEST(TransportNames, FileNameHostAndCredentials)
{
    TNetUpdate nu;
    struct NameCase { const char* url; const char* name; };
    for (auto& c : std::vector<NameCase>{{"http://h/a/b/update.inf", "update.inf"}, {"http://h/a/", ""},
                                         {"C:\\dir\\sub\\f.exe", "f.exe"}, {"http://h/a\\b/c\\d.txt", "d.txt"},
                                         {"plain.txt", "plain.txt"}})
        EXPECT_EQ(nu.FileNameFromURL(c.url), c.name) << c.url;
    // The handler gets the derived name by reference, and whatever it leaves there is what
    // FileNameFromURL returns.
    nu.OnFileNameFromURL = [](TNetUpdate&, const std::string& url, std::string& name) { name = "x-" + name; };
    EXPECT_EQ(nu.FileNameFromURL("http://h/f.txt"), "x-f.txt");

    // HostFromURL keeps the port, stops at the first slash or backslash after the host, and needs
    // no scheme.
    EXPECT_EQ(TNetUpdate::HostFromURL("http://www.example.cz:8080/updates/x.inf"), "www.example.cz:8080");
    EXPECT_EQ(TNetUpdate::HostFromURL("ftp://host\\dir"), "host");
    EXPECT_EQ(TNetUpdate::HostFromURL("host/x"), "host");

    // Credentials are added only to http addresses (the scheme matches in any case and comes out
    // lower case) and only when the user name is not empty; an empty password still gives "u:@",
    // and ftp and https addresses come back unchanged.
    struct CredCase { const char* url; const char* user; const char* pass; const char* out; };
    for (auto& c : std::vector<CredCase>{{"http://h/x", "u", "p", "http://u:p@h/x"},
                                         {"HTTP://h/x", "u", "", "http://u:@h/x"},
                                         {"http://h/x", "", "p", "http://h/x"},
                                         {"ftp://h/x", "u", "p", "ftp://h/x"},
                                         {"https://h/x", "u", "p", "https://h/x"}})
        EXPECT_EQ(TNetUpdate::AddUrlCredentials(c.url, c.user, c.pass), c.out) << c.url;
}

TEST(TransportConnection, OpenAndCloseStatusSequences)
{
    struct Case {
        TNetUpdateType type;
        TNetUpdateConnect connect;
        int open;
        bool session;
        std::vector<std::string> statuses;  // open and close together
    };
    // When an open connection is found, closing reports "Closed Internet connection" twice;
    // nucNone reports the check and a single close, and a file update reports nothing at all.
    const std::vector<Case> cases = {
        {httpUpdate, nucNoConnect, 0, true,
         {"Checking for Internet connection", "Found open Internet connection", "Closed Internet connection",
          "Closed Internet connection"}},
        // The dial-up modes act as nucNoConnect here: connected, nothing dialled, no hang-up.
        {httpUpdate, nucConnectSilentHangup, 0, true,
         {"Checking for Internet connection", "Found open Internet connection", "Closed Internet connection",
          "Closed Internet connection"}},
        {httpUpdate, nucNone, 0, false, {"Checking for Internet connection", "Closed Internet connection"}},
        {fileUpdate, nucNoConnect, 0, false, {}},
    };
    for (auto& c : cases) {
        Recorder r;
        r.nu.UpdateType = c.type;
        r.nu.UpdateConnect = c.connect;
        r.nu.URL = "http://updates.example/x.inf";
        EXPECT_EQ(r.nu.OpenConnection(), c.open);
        EXPECT_EQ(bool(r.nu.SessionHandle), c.session);
        // A connection handle exists only for HTTP with a session, never for a file update.
        EXPECT_EQ(bool(r.nu.ConnectionHandle), c.session && c.type == httpUpdate);
        EXPECT_EQ(r.nu.CloseConnection(), 0);
        EXPECT_EQ(r.texts(), c.statuses) << int(c.type) << " " << int(c.connect);
        // After CloseConnection the session handle is cleared in every case, including those where
        // it was never set.
        EXPECT_FALSE(r.nu.SessionHandle);
    }
}

// For a file update, closing removes the local copy of the control file at ControlFilePath and
// reports no status.
TEST(TransportConnection, CloseDeletesTheControlFileCopy)
{
    test::TempDir dir;
    Recorder r;
    r.nu.UpdateType = fileUpdate;
    r.nu.ControlFilePath = dir / "update.inf";
    test::writeFile(r.nu.ControlFilePath, "[update]");
    r.nu.CloseConnection();
    EXPECT_FALSE(fs::exists(dir / "update.inf"));
    EXPECT_TRUE(r.statuses.empty());
}

class HttpTransport : public ::testing::Test {
protected:
    // root is the folder the test server serves; target is the folder downloads are written to.
    test::TempDir root, target;
    Recorder r;
    void SetUp() override
    {
        r.nu.UpdateType = httpUpdate;
        r.nu.URL = "http://127.0.0.1/x";
        // A fatal failure here skips the test body, which needs the connection handle that
        // OpenConnection sets.
        ASSERT_EQ(r.nu.OpenConnection(), 0);
    }
    // The target ends in a slash, so DownloadFile takes the file name from the address; the result
    // is true only for a completed download.
    bool get(const HttpServer& s, const std::string& path) { return r.nu.DownloadFile(r.nu.ConnectionHandle, s.url(path), target.path() + "/"); }
};

TEST_F(HttpTransport, FetchesIntoTheTargetWithProgressPerBlock)
{
    // 12388 bytes, which is three full 4096-byte blocks and 100 more: four reads that deliver data
    // plus a final empty read make at least five progress events.
    const std::string data = bytes(3 * 4096 + 100);
    test::writeFile(root / "dir/file.bin", data);
    // An existing file in the target shows that the download replaces it.
    test::writeFile(target / "file.bin", "old");
    HttpServer s(root.path(), {"--log", root / "requests.log"});
    ASSERT_TRUE(get(s, "/dir/file.bin"));
    EXPECT_EQ(test::readFile(target / "file.bin"), data);
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"Checking for Internet connection", "Found open Internet connection",
                                                    "Download : " + s.url("/dir/file.bin")}));
    ASSERT_GE(r.progress.size(), 5u);
    int64_t last = 0;
    for (auto& [pos, size] : r.progress) {
        // Each event advances by at most one block, never goes backwards, and always carries the
        // full size that the server sent.
        EXPECT_LE(pos - last, 4096);
        EXPECT_GE(pos, last);
        EXPECT_EQ(size, int64_t(data.size()));
        last = pos;
    }
    // The final read delivers nothing: the last two events both carry the full total.
    EXPECT_EQ(r.progress.back().first, int64_t(data.size()));
    EXPECT_EQ(r.progress[r.progress.size() - 2].first, int64_t(data.size()));
    EXPECT_EQ(r.progressNames.back(), target / "file.bin");
    EXPECT_EQ(r.downloaded, (std::vector<std::string>{target / "file.bin"}));
    // After a successful download the temporary file has been moved into place, so none is left.
    EXPECT_TRUE(tempLeftovers().empty());

    // The server writes one line per request; the engine must have made exactly one request,
    // without any retry.
    auto log = nutest::readLines(root / "requests.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"pragma\": \"no-cache\""), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("\"cache-control\": \"no-cache\""), std::string::npos);
    EXPECT_NE(log[0].find("\"user-agent\": \"TNetUpdate\""), std::string::npos);
    EXPECT_NE(log[0].find("\"authorization\": \"\""), std::string::npos);  // no credentials, no header
}

TEST_F(HttpTransport, FailuresReportTheirStatusAndLeaveNoTemporaryFile)
{
    test::writeFile(root / "empty.txt", "");
    test::writeFile(target / "empty.txt", "keep me");
    // The server is told to answer /broken with 500, so both a missing file and a server error are
    // covered.
    HttpServer s(root.path(), {"--status", "/broken=500"});
    struct Case { std::string path; std::string status; int code, err; };
    const std::vector<Case> cases = {
        {"/missing.txt", "Http status : 404", 6, 404},
        {"/broken", "Http status : 500", 6, 500},
    };
    // Statuses are cleared for each case; the first of the two expected is the download status,
    // and the second carries the HTTP code as its error number.
    for (auto& c : cases) {
        r.statuses.clear();
        EXPECT_FALSE(get(s, c.path)) << c.path;
        ASSERT_EQ(r.statuses.size(), 2u) << c.path;
        EXPECT_EQ(r.statuses[1].text, c.status);
        EXPECT_EQ(r.statuses[1].code, c.code);
        EXPECT_EQ(r.statuses[1].err, c.err);
    }
    // An empty reply is no download, and the old file stays as it was.
    r.progress.clear();
    EXPECT_FALSE(get(s, "/empty.txt"));
    EXPECT_EQ(test::readFile(target / "empty.txt"), "keep me");
    // The empty reply still produces a single progress event, at position 0 with size 0.
    EXPECT_EQ(r.progress, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));

    // Nothing listens: the address cannot be opened.
    r.statuses.clear();
    // Port 1 on the loopback address has no listener, so the address cannot be opened at all.
    std::string closed = "http://127.0.0.1:1/x.txt";
    EXPECT_FALSE(r.nu.DownloadFile(r.nu.ConnectionHandle, closed, target.path() + "/"));
    ASSERT_EQ(r.statuses.size(), 2u);
    EXPECT_EQ(r.statuses[1].text, "File not found : " + closed);
    EXPECT_EQ(r.statuses[1].code, 2);
    EXPECT_EQ(r.statuses[1].err, 1);
    EXPECT_TRUE(tempLeftovers().empty());
}

// HTTPS with the certificate checked: a server whose authority is not trusted is refused and
// the old file stays; trusted through CURL_CA_BUNDLE, the same server delivers.
TEST_F(HttpTransport, HttpsChecksTheCertificate)
{
    const test::LocalCertificate authority = test::makeLocalCertificate(root.path());
    test::writeFile(root / "secure.txt", "over tls");
    test::writeFile(target / "secure.txt", "old");
    HttpServer s(root.path(), {"--tls", authority.cert, authority.key});
    std::string address = "https://127.0.0.1:" + std::to_string(s.port()) + "/secure.txt";
    // Created without a variable; unset removes any CURL_CA_BUNDLE taken from the outer
    // environment, so the first attempt cannot trust the local authority.
    test::ScopedEnv env;
    env.unset("CURL_CA_BUNDLE");

    EXPECT_FALSE(r.nu.DownloadFile(r.nu.ConnectionHandle, address, target.path() + "/"));
    EXPECT_EQ(test::readFile(target / "secure.txt"), "old");
    EXPECT_TRUE(tempLeftovers().empty());

    // Once the bundle names the test authority, the same address delivers the file through the
    // same connection handle.
    env.set("CURL_CA_BUNDLE", authority.cert);
    EXPECT_TRUE(r.nu.DownloadFile(r.nu.ConnectionHandle, address, target.path() + "/"));
    EXPECT_EQ(test::readFile(target / "secure.txt"), "over tls");
}

TEST_F(HttpTransport, AddressEndingInSlashCannotBeMovedOntoTheFolder)
{
    test::writeFile(root / "index.html", "page");
    HttpServer s(root.path());
    // The log file lies in the documents folder, so that folder must exist; the old log is then
    // removed so that only this download's line is read.
    fs::createDirectories(folders::documents());
    fs::removeFile(logPath());
    EXPECT_FALSE(get(s, "/"));
    // The folder is no file to delete: only the move onto it fails.
    auto log = nutest::readLines(logPath());
    ASSERT_EQ(log.size(), 1u) << test::readFile(logPath());
    // rfind at position 0 checks for a prefix: the line must begin with the temporary file's path
    // under the temporary folder.
    EXPECT_EQ(log[0].rfind("Unable to rename file " + folders::temp() + "NUPD", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(" to " + target.path() + "/"), std::string::npos) << log[0];
    EXPECT_TRUE(tempLeftovers().empty());
    // The failed move leaves the target folder in place as a folder.
    EXPECT_TRUE(fs::isDirectory(target.path()));

    // A log that cannot be written ends the download with its error, and leaves no temporary file.
    test::ScopedEnv docs("XDG_DOCUMENTS_DIR", root / "index.html");  // a file: no folder for the log
    // The log error propagates out of DownloadFile as an exception instead of a false result, and
    // even then the temporary file has been removed.
    EXPECT_THROW(get(s, "/"), LogError);
    EXPECT_TRUE(tempLeftovers().empty());
}

// Files put in place keep working: a replaced file keeps its mode, a new program or script
// is executable, plain data is not; by HTTP as by a local copy.
TEST_F(HttpTransport, DownloadedFilesGetTheModeOfAnInstalledFile)
{
    // A fixed umask makes the expected modes hold on any machine; the old mask is restored at the
    // end.
    const mode_t mask = ::umask(022);
    test::writeFile(root / "prog", "#!/bin/sh\necho new\n");
    test::writeFile(root / "tool.sh", "#!/bin/sh\necho tool\n");
    test::writeFile(root / "data.txt", "data");
    test::writeFile(target / "prog", "old");
    ::chmod((target / "prog").c_str(), 0750);
    HttpServer s(root.path());
    struct Case { const char* name; int mode; };
    // prog replaces a file of mode 0750 and keeps that mode, tool.sh is a new script and gets
    // 0755, and data.txt is plain data and gets 0644.
    const Case cases[] = {{"prog", 0750}, {"tool.sh", 0755}, {"data.txt", 0644}};
    for (const auto& c : cases) {
        ASSERT_TRUE(get(s, std::string("/") + c.name)) << c.name;
        EXPECT_EQ(int(std::filesystem::status(target / c.name).permissions()) & 07777, c.mode) << c.name;
    }
    test::TempDir copies;
    test::writeFile(copies / "prog", "old");
    ::chmod((copies / "prog").c_str(), 0700);
    // With a file update, DownloadFile copies a local path and needs no handle, so nullptr is
    // passed.
    r.nu.UpdateType = fileUpdate;
    for (const auto& c : cases) {
        ASSERT_TRUE(r.nu.DownloadFile(nullptr, root / c.name, copies.path() + "/")) << c.name;
        // In the copies folder, prog replaces a file of mode 0700 and keeps that mode; the new
        // files get the same modes as over HTTP.
        const int expected = std::string(c.name) == "prog" ? 0700 : c.mode;
        EXPECT_EQ(int(std::filesystem::status(copies / c.name).permissions()) & 07777, expected) << c.name << " (copied)";
    }
    ::umask(mask);
}

TEST_F(HttpTransport, CancelStopsTheTransferAndKeepsTheOldFile)
{
    test::writeFile(root / "big.bin", bytes(200000));
    test::writeFile(target / "big.bin", "old");
    HttpServer s(root.path());
    int blocks = 0;
    // The handler is called once per block, so the counter also counts blocks; it asks to cancel
    // on the third call.
    r.nu.OnProgressCancel = [&](TNetUpdate&, bool& cancel) { cancel = ++blocks == 3; };
    EXPECT_FALSE(get(s, "/big.bin"));
    // Cancelled records that the last transfer was stopped by the handler.
    EXPECT_TRUE(r.nu.Cancelled);
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(r.statuses.back().text, "NetUpdate process cancelled");
    EXPECT_EQ(test::readFile(target / "big.bin"), "old");
    EXPECT_TRUE(tempLeftovers().empty());
    EXPECT_TRUE(r.downloaded.empty());

    // The next transfer sets the flag again.
    r.nu.OnProgressCancel = nullptr;
    EXPECT_TRUE(get(s, "/big.bin"));
    EXPECT_FALSE(r.nu.Cancelled);
}

TEST_F(HttpTransport, SlowBodyIsReceivedWhole)
{
    const std::string data = bytes(20000);
    test::writeFile(root / "slow.bin", data);
    test::writeFile(root / "nolength.bin", data);
    // Server options make one file arrive slowly and send the other without a Content-Length
    // header.
    HttpServer s(root.path(), {"--slow", "/slow.bin=40000", "--no-length", "/nolength.bin"});
    int pumps = 0;
    // pump is called while the engine waits for more data, so a slow body gives several calls
    // before it completes.
    r.nu.pump = [&] { ++pumps; };
    ASSERT_TRUE(get(s, "/slow.bin"));
    EXPECT_EQ(test::readFile(target / "slow.bin"), data);
    EXPECT_GE(pumps, 5);
    r.progress.clear();
    ASSERT_TRUE(get(s, "/nolength.bin"));
    EXPECT_EQ(test::readFile(target / "nolength.bin"), data);
    // Without a length, position still reaches the full count of bytes received.
    EXPECT_EQ(r.progress.back(), (std::pair<int64_t, int64_t>{int64_t(data.size()), 0}));  // no length: size 0
}

TEST_F(HttpTransport, BasicAuthentication)
{
    test::writeFile(root / "secure/f.txt", "secret");
    HttpServer s(root.path(), {"--auth", "/secure=joe:pw", "--log", root / "req.log"});
    const std::string joe = "Basic " + std::string("am9lOnB3");  // joe:pw

    // waAuto: asked again on every 401 until the server accepts.
    r.nu.Authenticate = waAuto;
    // Login answers are used in order: the first is refused with a 401 and the second accepted, so
    // two prompts are expected.
    r.prompter.logins = {LoginRequest{"", "joe", "wrong"}, LoginRequest{"", "joe", "pw"}};
    EXPECT_TRUE(get(s, "/secure/f.txt"));
    EXPECT_EQ(test::readFile(target / "f.txt"), "secret");
    EXPECT_EQ(r.prompter.texts("login").size(), 2u);
    // The login caption names the host together with its port.
    EXPECT_EQ(r.prompter.prompts[0].caption, "Connect to 127.0.0.1:" + std::to_string(s.port()));
    // Accepted credentials are kept in UserID and Password for later requests.
    EXPECT_EQ(r.nu.UserID, "joe");
    EXPECT_EQ(r.nu.Password, "pw");
    auto log = nutest::readLines(root / "req.log");
    // Three requests: one without credentials, one with the wrong password and one with the right
    // one, which must carry the header.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[2].find(joe), std::string::npos);

    // The kept credentials are sent without asking.
    r.prompter.prompts.clear();
    EXPECT_TRUE(get(s, "/secure/f.txt"));
    EXPECT_TRUE(r.prompter.prompts.empty());

    // Cancelled: 956.
    r.nu.UserID = r.nu.Password = "";
    // A nullopt answer stands for the user cancelling the login dialog.
    r.prompter.logins = {std::nullopt};
    r.statuses.clear();
    EXPECT_FALSE(get(s, "/secure/f.txt"));
    EXPECT_EQ(r.statuses.back().text, "Authentication cancelled");

    // waAlways with both credentials set: no dialog, a 401 is an ordinary HTTP failure.
    r.nu.Authenticate = waAlways;
    r.nu.UserID = "joe";
    r.nu.Password = "bad";
    r.prompter.prompts.clear();
    r.statuses.clear();
    EXPECT_FALSE(get(s, "/secure/f.txt"));
    EXPECT_TRUE(r.prompter.prompts.empty());
    EXPECT_EQ(r.statuses.back().text, "Http status : 401");
    EXPECT_EQ(r.statuses.back().err, 401);

    // waAlways with a missing password asks first, with empty fields.
    r.nu.Password = "";
    r.prompter.logins = {LoginRequest{"", "joe", "pw"}};
    EXPECT_TRUE(get(s, "/secure/f.txt"));
    // Even though UserID is set, the dialog is shown with nothing filled in.
    EXPECT_EQ(r.prompter.prompts.back().text, "");  // the dialog opened empty

    // An empty password still sends the header: the user name and the colon.
    r.nu.Authenticate = waNever;
    r.nu.UserID = "joe";
    r.nu.Password = "";
    // The log is removed so that it holds only this request; under waNever no dialog is offered,
    // so the 401 ends the download.
    fs::removeFile(root / "req.log");
    EXPECT_FALSE(get(s, "/secure/f.txt"));
    log = nutest::readLines(root / "req.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Basic am9lOg=="), std::string::npos) << log[0];
}

TEST_F(HttpTransport, PostSendsTheDataAndKeepsTheReply)
{
    HttpServer s(root.path(), {"--post-log", root / "post.log", "--post-reply", "thanks"});
    // Server is host:port and Action is the path, which together form the address of the post.
    r.nu.PostUpdateInfo.Server = "127.0.0.1:" + std::to_string(s.port());
    r.nu.PostUpdateInfo.Action = "/stats.php";
    r.nu.PostUpdateInfo.Data = "user=a b&ver=2";
    r.nu.PostUpdateInfo.Enabled = true;
    // A successful post replaces PostResult with the reply body.
    r.nu.PostUpdateInfo.PostResult = "old";
    r.statuses.clear();
    r.nu.SendUpdateInfo();
    EXPECT_EQ(r.nu.PostUpdateInfo.PostResult, "thanks");
    auto log = nutest::readLines(root / "post.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"path\": \"/stats.php\""), std::string::npos);
    EXPECT_NE(log[0].find("\"content-type\": \"application/x-www-form-urlencoded\""), std::string::npos);
    // The body is sent as given, without encoding: the space stays a space.
    EXPECT_NE(log[0].find("\"body\": \"user=a b&ver=2\""), std::string::npos) << log[0];
    // A successful post reports no status.
    EXPECT_TRUE(r.statuses.empty());

    // No server listening: 951 and the last reply stays.
    r.nu.PostUpdateInfo.Server = "127.0.0.1:1";
    r.nu.SendUpdateInfo();
    ASSERT_EQ(r.statuses.size(), 1u);
    EXPECT_EQ(r.statuses[0].text, "Cannot connect to server for post");
    EXPECT_EQ(r.statuses[0].code, 16);
    EXPECT_EQ(r.statuses[0].err, 5);
    EXPECT_EQ(r.nu.PostUpdateInfo.PostResult, "thanks");

    // Without a server or an action nothing happens.
    r.statuses.clear();
    // With Server empty no request is made, so the post log still holds its single earlier line.
    r.nu.PostUpdateInfo.Server = "";
    r.nu.SendUpdateInfo();
    EXPECT_TRUE(r.statuses.empty());
    EXPECT_EQ(nutest::readLines(root / "post.log").size(), 1u);
}

TEST(FtpTransport, UserAnonymousPassiveDirectoryOncePerConnection)
{
    test::TempDir root, target;
    const std::string data = bytes(10000);
    test::writeFile(root / "pub/a.bin", data);
    test::writeFile(root / "pub/b.txt", "bee");
    test::writeFile(root / "pub/empty.txt", "");
    FtpServer s(root.path(), {"--user", "joe:pw", "--log", root / "ftp.log"});

    struct Case { std::string user, pass; bool passive; std::string login; };
    // With a password the login is USER joe over passive transfers; with an empty password the
    // engine logs in as anonymous and uses active transfers.
    for (auto& c : std::vector<Case>{{"joe", "pw", true, "USER joe"}, {"joe", "", false, "USER anonymous"}}) {
        fs::removeFile(root / "ftp.log");
        Recorder r;
        r.nu.UpdateType = ftpUpdate;
        r.nu.Host = "127.0.0.1";
        r.nu.Port = s.port();
        r.nu.UserID = c.user;
        r.nu.Password = c.pass;
        r.nu.FTPPassive = c.passive;
        r.nu.FTPDirectory = "pub";
        r.nu.URL = "ftp://127.0.0.1/x";
        ASSERT_EQ(r.nu.OpenConnection(), 0);
        // ConnectFtp logs in and changes to FTPDirectory once; each DownloadFile below reuses that
        // connection.
        ASSERT_EQ(r.nu.ConnectFtp(), 0);
        const std::string dir = target.path() + "/";
        // Only the file name of the address counts.
        EXPECT_TRUE(r.nu.DownloadFile(r.nu.ConnectionHandle, "ftp://elsewhere/any/a.bin", dir));
        EXPECT_TRUE(r.nu.DownloadFile(r.nu.ConnectionHandle, "b.txt", dir));
        // An empty file counts as no download, as it does over HTTP.
        EXPECT_FALSE(r.nu.DownloadFile(r.nu.ConnectionHandle, "empty.txt", dir));
        r.statuses.clear();
        EXPECT_FALSE(r.nu.DownloadFile(r.nu.ConnectionHandle, "nothere.txt", dir));
        EXPECT_EQ(r.statuses.back().text, "File not found : nothere.txt");
        EXPECT_EQ(test::readFile(target / "a.bin"), data);
        EXPECT_EQ(test::readFile(target / "b.txt"), "bee");
        r.statuses.clear();
        r.nu.CloseConnection();
        // Closing reports the FTP close first, then the two Internet closes that an HTTP
        // connection also gives.
        EXPECT_EQ(r.texts(), (std::vector<std::string>{"Closed FTP connection", "Closed Internet connection", "Closed Internet connection"}));

        auto log = nutest::readLines(root / "ftp.log");
        int logins = 0, cwdPub = 0, passive = 0, active = 0;
        for (auto& l : log) {
            // Commands are counted by prefix; EPSV and PASV request passive mode, EPRT and PORT
            // request active mode.
            logins += l.rfind("USER ", 0) == 0;
            cwdPub += l == "CWD pub";
            passive += l.rfind("EPSV", 0) == 0 || l.rfind("PASV", 0) == 0;
            active += l.rfind("EPRT", 0) == 0 || l.rfind("PORT", 0) == 0;
        }
        EXPECT_EQ(logins, 1) << c.login;  // one connection for every file
        EXPECT_NE(std::find(log.begin(), log.end(), c.login), log.end()) << c.login;
        EXPECT_GE(cwdPub, 1);
        EXPECT_EQ(passive > 0, c.passive);
        EXPECT_EQ(active > 0, !c.passive);
        // Removed so that the next case's check of a.bin reads that case's own download.
        fs::removeFile(target / "a.bin");
    }
}

TEST(FtpTransport, RefusedLoginIsReportedAsInternetError)
{
    test::TempDir root;
    FtpServer s(root.path(), {"--user", "joe:pw", "--no-anonymous"});
    Recorder r;
    r.nu.UpdateType = ftpUpdate;
    r.nu.Host = "127.0.0.1";
    r.nu.Port = s.port();
    r.nu.UserID = "joe";
    r.nu.Password = "wrong";
    ASSERT_EQ(r.nu.OpenConnection(), 0);
    r.statuses.clear();
    // The refused login returns -1 and reports only the connect status; the error itself is left
    // for ReportInternetError.
    EXPECT_EQ(r.nu.ConnectFtp(), -1);
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"Connect to host : 127.0.0.1"}));
    r.nu.ReportInternetError();
    ASSERT_EQ(r.statuses.size(), 2u);
    // ReportInternetError reports code 1, with a non-zero error number and a text that is not
    // empty.
    EXPECT_EQ(r.statuses[1].code, 1);
    EXPECT_NE(r.statuses[1].err, 0);
    EXPECT_FALSE(r.statuses[1].text.empty());

    // Without an OnStatus handler the error is shown in a box.
    r.nu.OnStatus = nullptr;
    r.nu.ReportInternetError();
    // The box goes through the prompter, so it is counted as one message instead of being shown.
    EXPECT_EQ(r.prompter.texts("message").size(), 1u);
}

TEST(FileTransport, CopiesWithProgressOnTheSourceAndItsStatuses)
{
    test::TempDir src, dst;
    const std::string data = bytes(40000);
    test::writeFile(src / "f.bin", data);
    Recorder r;
    r.nu.UpdateType = fileUpdate;
    // Opening a file update reports no status.
    ASSERT_EQ(r.nu.OpenConnection(), 0);
    EXPECT_TRUE(r.statuses.empty());

    EXPECT_TRUE(r.nu.DownloadFile(nullptr, src / "f.bin", dst.path() + "/"));
    EXPECT_EQ(test::readFile(dst / "f.bin"), data);
    // Progress events name the source file, while OnFileDownloaded names the target file.
    EXPECT_EQ(r.progressNames.front(), src / "f.bin");
    EXPECT_EQ(r.progress.back(), (std::pair<int64_t, int64_t>{40000, 40000}));
    // The copy runs in 16384-byte blocks: 40000 bytes give events at 16384, 32768 and 40000.
    EXPECT_EQ(r.progress.front().first, 16384);
    EXPECT_EQ(r.downloaded, (std::vector<std::string>{dst / "f.bin"}));

    // A target with a file name part is the target file itself.
    EXPECT_TRUE(r.nu.DownloadFile(nullptr, src / "f.bin", dst / "renamed.bin"));
    EXPECT_EQ(test::readFile(dst / "renamed.bin"), data);

    struct Case { std::string source, target, status; int code, err; };
    // The three failures are a source equal to its target, a missing source, and a folder as the
    // source, which is reported as not found.
    const std::vector<Case> cases = {
        {src / "f.bin", src / "f.bin", "Equal source and target files : " + src / "f.bin", 10, 3},
        {src / "none.bin", dst / "none.bin", "File not found : " + src / "none.bin", 2, 1},
        {src.path(), dst / "x", "File not found : " + src.path(), 2, 1},
    };
    for (auto& c : cases) {
        r.statuses.clear();
        // Each failed CopyLocalFile reports exactly one status.
        EXPECT_FALSE(r.nu.CopyLocalFile(c.source, c.target)) << c.source;
        ASSERT_EQ(r.statuses.size(), 1u) << c.source;
        EXPECT_EQ(r.statuses[0].text, c.status);
        EXPECT_EQ(r.statuses[0].code, c.code);
        EXPECT_EQ(r.statuses[0].err, c.err);
    }
    EXPECT_TRUE(tempLeftovers().empty());
}

TEST(HtmlDialog, ShownThroughThePrompterAndRaisedWhenItFails)
{
    Recorder r;
    r.nu.ShowHtmlDialog("http://127.0.0.1/page.html");
    EXPECT_EQ(r.prompter.texts("html"), (std::vector<std::string>{"http://127.0.0.1/page.html"}));
    // A false result from the prompter makes ShowHtmlDialog throw instead of returning.
    r.prompter.htmlResults = {false};
    EXPECT_THROW(r.nu.ShowHtmlDialog("http://127.0.0.1/page.html"), HtmlDialogError);
}
