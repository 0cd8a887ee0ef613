// Update runs with a public key configured in the machine hive: what a signature, the files'
// digests and the release serial let through, each case also run without a key, which must
// behave as an unsigned update always did.
#include "config/product.h"
#include "netupdate/netupdate.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "signing/signing.h"
#include "signing/trust.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"
#include "test_transport_servers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <functional>

using namespace zeph;
using namespace zeph::nu;
using nutest::HttpServer;

namespace {

// Each test gets a fresh temporary base holding the served site (www), the target program folder
// (app) and a key pair (keys); every path below is built from it.
class SignedRun : public ::testing::Test {
public:
    test::TempDir base;
    std::string www, app, keys;
    // Holds the XDG_CACHE_HOME override that SetUp points into the base folder.
    test::ScopedEnv env;
    // Filled by run() from OnStatus and cleared at the start of each run, so has() only sees the
    // statuses of the most recent run.
    std::vector<std::string> statuses;
    std::vector<std::string> serverOptions;

    void SetUp() override
    {
        www = base / "www";
        app = base / "app";
        keys = base / "keys";
        std::filesystem::create_directories(keys);
        env.set("XDG_CACHE_HOME", base / "cache");
        // One key pair per test: private.pem signs in signature(), public.key is what
        // trustKey(true) writes; an empty string from generateKeyPair is the success the assertion
        // expects.
        ASSERT_EQ(sign::generateKeyPair(keys + "/private.pem", keys + "/public.key"), "");
        reset();
    }
    // An empty site and program folder, no key trusted, no serial accepted.
    void reset()
    {
        // Removing and recreating both folders lets every loop iteration start from nothing;
        // updates/zeph is the path that publish() and run() use.
        for (auto& d : {www, app}) std::filesystem::remove_all(d);
        for (auto& d : {www + "/updates/zeph", app}) std::filesystem::create_directories(d);
        // The per-user Update subkey is dropped so that a serial accepted by an earlier case
        // cannot refuse the next one.
        reg::Key::remove(reg::Root::CurrentUser, productSubkey("Update"));
        trustKey(false);
    }
    // Writes the public key under UpdatePublicKey in the machine hive; an empty text stands for
    // the generated public.key, and any other text is stored as given, which is how the last test
    // configures "not a key".
    void trustKey(bool on, const std::string& text = "")
    {
        auto key = reg::Key::open(reg::Root::LocalMachine, kProductKey, true);
        if (!on) key->removeValue("UpdatePublicKey");
        else key->setText("UpdatePublicKey", text.empty() ? sign::PublicKey::load(keys + "/public.key")->text() : text);
    }
    void serve(const std::string& name, const std::string& data) { test::writeFile(www + "/" + name, data); }
    // Signs with private.pem, so the result verifies only while trustKey(true) holds the matching
    // public key.
    std::string signature(const std::string& data)
    {
        std::string error;
        return sign::signWithKeyFile(keys + "/private.pem", data, error).value();
    }
    // Publishes the control file with its signature.
    void publish(const std::string& control)
    {
        serve("updates/zeph/update.inf", control);
        // The signature is served next to the control file as update.inf.sig; tamper functions
        // replace or delete this file.
        serve("updates/zeph/update.inf.sig", signature(control));
    }
    // A control file of two files, each with the digest of what is served now.
    std::string twoFiles(HttpServer& server, uint32_t serial, bool withDigests = true)
    {
        // serial is the release number checked against the last accepted one, and count=2 must
        // match the two [fileN] sections added below.
        std::string t = "[update]\nunconditional=1\nserial=" + std::to_string(serial) + "\n[files]\ncount=2\n";
        int n = 0;
        for (const char* name : {"a.txt", "b.txt"}) {
            t += "[file" + std::to_string(++n) + "]\nurl=" + server.url(std::string("/") + name) + "\ntargetdir=" + app + "\n";
            // The digest is taken from the file served at the moment of the call, so a tamper that
            // rewrites a.txt afterwards leaves it stale: the digest of "new a" no longer matches
            // "tampered a".
            if (withDigests) t += "sha256=" + sign::fileSha256Hex(www + "/" + name).value() + "\n";
        }
        return t;
    }
    // useWinTempDir false is what the digest test uses to check that a signed run still goes
    // through the temporary folder.
    void run(HttpServer& server, bool useWinTempDir = true)
    {
        TNetUpdate nu;
        ApplyControlPanelSettings(nu);
        nu.UseWinTempDir = useWinTempDir;
        nu.URL = server.url("/updates/zeph/update.inf");
        test::ScriptedPrompter prompter;
        nu.prompter = &prompter;
        // Only the status text is kept; the two numeric arguments are ignored.
        nu.OnStatus = [this](TNetUpdate&, const std::string& t, int32_t, int32_t) { statuses.push_back(t); };
        statuses.clear();
        nu.RunUpdate(false);
    }
    // rfind(prefix, 0) == 0 is a starts-with test, so an expected status may be just the leading
    // part, as in "signature of another file" which omits the reason.
    bool has(const std::string& prefix) const
    {
        for (auto& s : statuses)
            if (s.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // "(none)" tells a missing file apart from an empty one.
    std::string installed(const std::string& name) const
    {
        return std::filesystem::exists(app + "/" + name) ? test::readFile(app + "/" + name) : "(none)";
    }
};

}  // namespace

// Each way an update can be forged or replayed, run with the key trusted and without any key.
TEST_F(SignedRun, ForgeriesAreRefusedWithAKeyAndPassWithout)
{
    // One row per forgery with the expected outcome in both modes; a null keyedStatus means no
    // refusal is looked for.
    struct Case {
        const char* what;
        // Prepares the site (and the server's options) after the honest release is published.
        std::function<void(SignedRun&, HttpServer*)> tamper;
        bool needsSwap;               // the server must answer a.txt from another file
        const char* keyedStatus;      // the refusal reported with the key
        const char* keyedA;           // a.txt afterwards, with the key
        const char* keyedB;
        // There is no unkeyed b.txt column: the loop derives it from the case name.
        const char* unkeyedA;         // and without one
    };
    // The forged file lives outside www, so only the server's swap option can serve it.
    const std::string forged = base / "forged.txt";
    test::writeFile(forged, "forged a");
    const Case cases[] = {
        {"honest release", [](SignedRun&, HttpServer*) {}, false, nullptr, "new a", "new b", "new a"},
        {"control file changed after signing",
         [](SignedRun& t, HttpServer*) {
             // Appending a section after signing makes the signature stale; without a key the
             // altered file is still accepted.
             t.serve("updates/zeph/update.inf", test::readFile(t.www + "/updates/zeph/update.inf") + "[action]\nrunafter=true\n");
         },
         false, "Update control file refused, no valid signature : the signature does not match", "(none)", "(none)", "new a"},
        {"signature missing",
         [](SignedRun& t, HttpServer*) { std::filesystem::remove(t.www + "/updates/zeph/update.inf.sig"); }, false,
         "Update control file refused, no valid signature : missing", "(none)", "(none)", "new a"},
        {"signature of another file",
         [](SignedRun& t, HttpServer*) { t.serve("updates/zeph/update.inf.sig", t.signature("[update]\n")); }, false,
         "Update control file refused, no valid signature", "(none)", "(none)", "new a"},
        {"package changed on the server after signing",
         [](SignedRun& t, HttpServer*) { t.serve("a.txt", "tampered a"); }, false,
         "Update file refused, SHA-256 differs from the signed control file : a.txt", "(none)", "(none)", "tampered a"},
        {"package swapped on the wire", [](SignedRun&, HttpServer*) {}, true,
         "Update file refused, SHA-256 differs from the signed control file : a.txt", "(none)", "(none)", "forged a"},
        {"the second package swapped on the wire", [](SignedRun&, HttpServer*) {}, true,
         "Update file refused, SHA-256 differs from the signed control file : b.txt", "(none)", "(none)", "new a"},
        {"older release serial", [](SignedRun&, HttpServer*) { sign::acceptSerial(sign::Channel::Application, 8); }, false,
         "Update control file refused, release 7 is older than the last accepted", "(none)", "(none)", "new a"},
    };
    for (const Case& c : cases) {
        for (bool keyed : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (keyed ? " (key trusted)" : " (no key)"));
            reset();
            serve("a.txt", "new a");
            serve("b.txt", "new b");
            std::vector<std::string> options;
            // --swap makes the server answer the given path from the forged file; the word
            // "second" in the case name selects /b.txt instead of /a.txt, so renaming a case
            // changes what it tests.
            if (c.needsSwap) options = {"--swap", std::string(std::strstr(c.what, "second") ? "/b.txt=" : "/a.txt=") + forged};
            HttpServer server(www, options);
            // Every case publishes serial 7; "older release serial" first accepts 8, so 7 is then
            // refused as older.
            publish(twoFiles(server, 7));
            // Tampering comes after publishing, so digests and signature describe the honest
            // release and the tamper breaks one of them.
            c.tamper(*this, &server);
            // The key is set after the site is prepared, so the same site is used with and without
            // it.
            trustKey(keyed);
            run(server);
            // With a key, any refusal installs neither file, even when only b.txt was swapped.
            if (keyed) {
                EXPECT_EQ(installed("a.txt"), c.keyedA);
                EXPECT_EQ(installed("b.txt"), c.keyedB);
                if (c.keyedStatus) {
                    EXPECT_TRUE(has(c.keyedStatus)) << testing::PrintToString(statuses);
                }
            } else {
                EXPECT_EQ(installed("a.txt"), c.unkeyedA);
                // Without a key only the second-swap case changes b.txt, which then holds the
                // forged content.
                EXPECT_EQ(installed("b.txt"), std::strstr(c.what, "second") ? "forged a" : "new b");
                EXPECT_FALSE(has("Update control file refused") || has("Update file refused"));
            }
            // Whatever was refused leaves nothing behind in the temporary folder.
            for (const char* name : {"a.txt", "b.txt", "update.inf.sig"})
                EXPECT_FALSE(std::filesystem::exists(folders::temp() + name)) << name;
        }
    }
}

TEST_F(SignedRun, TheSerialOfAnAcceptedReleaseIsKeptAndAnEqualOneStillPasses)
{
    serve("a.txt", "new a");
    serve("b.txt", "new b");
    HttpServer server(www);
    trustKey(true);
    // Serial 12 is recorded for the Application channel only; the Databases channel stays at 0.
    publish(twoFiles(server, 12));
    run(server);
    EXPECT_EQ(sign::lastAcceptedSerial(sign::Channel::Application), 12u);
    EXPECT_EQ(sign::lastAcceptedSerial(sign::Channel::Databases), 0u);
    // Deleting a.txt makes the rerun reinstall it, which shows that a serial equal to the last
    // accepted one still passes.
    std::filesystem::remove(app + "/a.txt");
    run(server);
    EXPECT_EQ(installed("a.txt"), "new a") << "the same release again";

    // 11 is below the accepted 12: refused, and the recorded serial stays 12.
    publish(twoFiles(server, 11));
    std::filesystem::remove(app + "/a.txt");
    run(server);
    EXPECT_EQ(installed("a.txt"), "(none)");
    EXPECT_EQ(sign::lastAcceptedSerial(sign::Channel::Application), 12u);

    // With the key removed the same serial-11 release installs.
    trustKey(false);
    run(server);
    EXPECT_EQ(installed("a.txt"), "new a") << "without a key the serial means nothing";
}

TEST_F(SignedRun, AFileWithoutADigestIsRefusedAndAnInstalledCopyIsNeverTouched)
{
    // An existing copy that a refused signed run must leave as it is.
    test::writeFile(app + "/a.txt", "installed a");
    serve("a.txt", "new a");
    serve("b.txt", "new b");
    HttpServer server(www);
    trustKey(true);
    // Fetched straight into the target folder when not signed: a signed run must not do that.
    publish(twoFiles(server, 1, false));
    // Without digests a.txt is refused, and b.txt is not installed either.
    run(server, false);
    EXPECT_TRUE(has("Update file refused, no SHA-256 in the signed control file : a.txt"));
    EXPECT_EQ(installed("a.txt"), "installed a");
    EXPECT_EQ(installed("b.txt"), "(none)");

    publish(twoFiles(server, 1));
    // The digests describe "new a", but "tampered a" is served.
    serve("a.txt", "tampered a");
    run(server, false);
    EXPECT_EQ(installed("a.txt"), "installed a");
    EXPECT_EQ(installed("b.txt"), "(none)") << "one refused file: nothing of the release is installed";

    // Serving "new a" again makes the digests match, so both files are installed.
    serve("a.txt", "new a");
    run(server, false);
    EXPECT_EQ(installed("a.txt"), "new a");
    EXPECT_EQ(installed("b.txt"), "new b") << "fetched to the temporary folder, checked, then moved into place";
}

// The release serial kept with the installation holds for a user who never accepted one (a new
// user, or one whose settings were reset): here zephtool run from a program folder of its own.
TEST_F(SignedRun, TheInstalledReleaseSerialHoldsForEveryUser)
{
    serve("a.txt", "new a");
    serve("b.txt", "new b");
    HttpServer server(www);
    trustKey(true);
    // The trailing slash lets the names below be appended directly.
    const std::string prog = base / "prog/";
    std::filesystem::create_directories(prog);
    std::filesystem::copy_file(test::binDir() + "/zephtool", prog + "zephtool");
    // The installed serial file next to the binary holds 9; the per-user subkey is removed in each
    // iteration, so only this file can refuse a release.
    test::writeFile(prog + nu::helper::kInstalledSerialFile, "9\n");
    for (uint32_t serial : {8u, 9u}) {
        SCOPED_TRACE(serial);
        std::filesystem::remove(app + "/a.txt");
        reg::Key::remove(reg::Root::CurrentUser, productSubkey("Update"));
        publish(twoFiles(server, serial));
        // zephtool runs as a separate process, and its output is searched for status 973.
        auto r = test::run({prog + "zephtool", "app-update", "--url", server.url("/updates/zeph/update.inf")});
        // 8 is below 9 and refused; 9 equals the installed serial and passes, as an equal serial
        // does in the serial test.
        const bool older = serial < 9;
        EXPECT_EQ(r.out.find("[973] Update control file refused, release 8 is older") != std::string::npos, older) << r.out;
        EXPECT_EQ(installed("a.txt"), older ? "(none)" : "new a");
    }
}

// A component unchanged since the last release is not fetched, so it is not handed to the
// helper: the helper could never check it against the signed control file.
TEST_F(SignedRun, OnlyFetchedComponentsAreHandedOver)
{
    serve("prog_NEW", "new prog");
    HttpServer server(www);
    // appcomps names two components, but only prog_NEW is listed as a file to fetch.
    const std::string control = "[update]\nunconditional=1\nserial=3\n[application]\nappupdate=1\nappname=restart.sh\n"
                                "appcomps=nusetup_NEW prog_NEW\n[files]\ncount=1\n[file1]\nurl=" +
                                server.url("/prog_NEW") + "\nsha256=" + sign::sha256Hex("new prog") + "\n";
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "key trusted" : "no key");
        reset();
        serve("prog_NEW", "new prog");
        publish(control);
        trustKey(keyed);
        TNetUpdate nu;
        ApplyControlPanelSettings(nu);
        nu.URL = server.url("/updates/zeph/update.inf");
        std::vector<std::string> handed;
        // Captures the helper's arguments and sets allow to false so no restart happens.
        nu.OnAppRestart = [&](TNetUpdate& n, bool& allow) {
            handed = n.UpdaterArguments();
            allow = false;
        };
        nu.RunUpdate(false);
        // Components start at ArgFirstComponent, so fewer arguments than that means none were
        // handed over.
        ASSERT_GE(handed.size(), size_t(nu::helper::ArgFirstComponent));
        const std::vector<std::string> comps(handed.begin() + nu::helper::ArgFirstComponent, handed.end());
        // With a key only the fetched prog_NEW is handed over; without one both listed components
        // are.
        const std::vector<std::string> expected = keyed ? std::vector<std::string>{"prog_NEW"} : std::vector<std::string>{"nusetup_NEW", "prog_NEW"};
        EXPECT_EQ(comps, expected);
    }
}

TEST_F(SignedRun, AConfiguredValueThatIsNoKeyTrustsNothing)
{
    serve("a.txt", "new a");
    serve("b.txt", "new b");
    HttpServer server(www);
    publish(twoFiles(server, 1));
    // The stored value is not a key, so the run refuses the release and names the machine hive,
    // unlike a missing value, which would let the release through unsigned.
    trustKey(true, "not a key");
    run(server);
    EXPECT_TRUE(has("Update control file refused, no valid signature : no usable public key in HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(installed("a.txt"), "(none)");
}
