/*
 * Tests the update-signing code both directly and through the zephtool and didi binaries: key
 * pairs, signatures over exact bytes, SHA-256 digests, the trust anchor and per-channel release
 * serials. The trust anchor is the text value UpdatePublicKey under kProductKey in the machine
 * hive. If it is absent, updates go unsigned. A bad value, or a hive that exists but cannot be
 * read, must leave the anchor configured with no key, so that nothing is trusted. Tests that read
 * as another user need root; ZEPH_HKLM_HIVE points the machine hive at a file inside the test
 * folder.
 */
#include "config/product.h"
#include "platform/registry.h"
#include "signing/signing.h"
#include "signing/trust.h"
#include "support/server_process.h"
#include "support/test_env.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace zeph;
using namespace zeph::test;

namespace {

RunResult zephtool(std::vector<std::string> args)
{
    args.insert(args.begin(), binDir() + "/zephtool");
    return run(args);
}

// A fresh key pair in its own folder.
struct KeyPair {
    // Each KeyPair gets its own folder, so two pairs in one test never share files.
    TempDir dir{"zeph-keys"};
    std::string priv = dir / "private.pem";
    std::string pub = dir / "public.key";
    // generateKeyPair returns an empty text on success and an error text otherwise.
    KeyPair() { EXPECT_EQ(sign::generateKeyPair(priv, pub), ""); }
    sign::PublicKey key() const { return *sign::PublicKey::load(pub); }
    std::string signature(const std::string& data) const
    {
        std::string error;
        auto s = sign::signWithKeyFile(priv, data, error);
        EXPECT_TRUE(s) << error;
        // A failed signature is reported by EXPECT and yields an empty text, which every verify
        // refuses.
        return s.value_or("");
    }
};

// The uid and gid that the setpriv call below switches to.
constexpr uid_t kNobody = 65534;

// The trust anchor as another user sees it: "key" when it holds a key, "none" when no key is
// configured, else what it says about the hive.
std::string anchorSeenByAnotherUser()
{
    return asNobody([] {
        const sign::TrustAnchor a = sign::updateTrustAnchor();
        // A key wins; otherwise an unconfigured anchor reads "none", and a configured one without
        // a key gives its unreadable text.
        return a.key ? "key" : !a.configured ? "none" : "refused: " + a.unreadable;
    });
}

// A file replaced by another (a new inode, as an editor or a copy leaves it).
void replaceFile(const std::string& path, const std::string& bytes)
{
    // Removing the file first makes writeFile create a fresh file, so modes set on the old one do
    // not carry over.
    std::filesystem::remove(path);
    writeFile(path, bytes);
}

}  // namespace

TEST(Signing, KeyPairSignsAndOnlyTheExactBytesVerify)
{
    KeyPair kp;
    struct stat st{};
    ASSERT_EQ(::stat(kp.priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the private key must be readable by its owner alone";

    const std::string data = "[update]\r\nserial=3\r\n";
    const std::string sig = kp.signature(data);
    EXPECT_TRUE(kp.key().verify(data, sig));
    EXPECT_TRUE(kp.key().verify(data, "  " + sig + "\r\n")) << "blanks around the signature text";

    std::string flipped = data;
    // Flips the lowest bit of byte 3, turning the d of [update] into e.
    flipped[3] ^= 1;
    EXPECT_FALSE(kp.key().verify(flipped, sig));
    EXPECT_FALSE(kp.key().verify(data + "\n", sig)) << "an appended byte";
    // A signature checks only against the key that made it.
    EXPECT_FALSE(KeyPair().key().verify(data, sig)) << "another key";

    // The Base64 form round-trips, and the PEM form of the same key is read as well.
    EXPECT_EQ(sign::PublicKey::parse(kp.key().text())->text(), kp.key().text());
    // openssl derives the PEM public key from the private key file; parse must read it as the same
    // key whose text() is Base64.
    RunResult pem = run({"openssl", "pkey", "-in", kp.priv, "-pubout"});
    ASSERT_EQ(pem.exitCode, 0) << pem.err;
    auto fromPem = sign::PublicKey::parse(pem.out);
    ASSERT_TRUE(fromPem);
    EXPECT_EQ(fromPem->text(), kp.key().text());
}

TEST(Signing, MalformedKeysAndSignaturesAreRefused)
{
    KeyPair kp;
    const std::string data = "payload";
    const std::string sig = kp.signature(data);
    const std::string keyText = kp.key().text();

    struct Case { const char* what; std::string text; };
    // For the padding case, the 42 kept characters plus B= keep the length, but B's value 1 sets a
    // low bit that a canonical encoding leaves zero.
    const Case badKeys[] = {
        {"empty", ""},
        {"too short", keyText.substr(0, 40)},
        {"stray character", keyText.substr(0, 10) + "!" + keyText.substr(11)},
        {"signature length", sig},
        {"non-canonical padding bits", keyText.substr(0, 42) + "B="},
        {"a PEM block of garbage", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"},
    };
    for (const Case& c : badKeys) EXPECT_FALSE(sign::PublicKey::parse(c.text)) << c.what;

    // 86 A's followed by == decode to 64 zero bytes: a well-formed text that must still fail.
    const Case badSignatures[] = {
        {"empty", ""},
        {"truncated", sig.substr(0, 60)},
        {"a key instead", keyText},
        {"all zero", std::string(86, 'A') + "=="},
        {"binary", std::string("\x00\xff\x10", 3)},
    };
    for (const Case& c : badSignatures) EXPECT_FALSE(kp.key().verify(data, c.text)) << c.what;

    std::string error;
    // signWithKeyFile returns no signature for a public key file and fills in error.
    EXPECT_FALSE(sign::signWithKeyFile(kp.pub, data, error)) << "a public key file cannot sign";
    EXPECT_NE(error, "");
    EXPECT_NE(sign::generateKeyPair(kp.priv, kp.dir / "other.key"), "") << "an existing private key is never replaced";
}

TEST(Signing, Sha256OfDataAndFiles)
{
    // The well-known SHA-256 digest of abc, in lowercase hex.
    EXPECT_EQ(sign::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    TempDir dir;
    writeFile(dir / "f", std::string(200000, 'x'));
    // A file's digest equals the digest of the same bytes held in memory.
    EXPECT_EQ(sign::fileSha256Hex(dir / "f"), sign::sha256Hex(std::string(200000, 'x')));
    // A missing file gives no digest rather than the digest of nothing.
    EXPECT_FALSE(sign::fileSha256Hex(dir / "missing"));
    const std::string h = sign::sha256Hex("abc");
    // sameDigest ignores case and surrounding blanks, but an empty text or one of 63 digits never
    // matches.
    EXPECT_TRUE(sign::sameDigest(" BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD ", h));
    EXPECT_FALSE(sign::sameDigest("", h));
    EXPECT_FALSE(sign::sameDigest(h.substr(0, 63), h));
}

TEST(Signing, TrustAnchorComesFromTheMachineHive)
{
    IsolatedHome home;
    EXPECT_FALSE(sign::updateTrustAnchor().configured) << "no key: updates behave as without signing";

    KeyPair kp;
    // The anchor is read from the text value UpdatePublicKey of kProductKey in the machine hive.
    auto key = reg::Key::open(reg::Root::LocalMachine, kProductKey, true);
    key->setText("UpdatePublicKey", kp.key().text());
    auto anchor = sign::updateTrustAnchor();
    EXPECT_TRUE(anchor.configured);
    ASSERT_TRUE(anchor.key);
    EXPECT_EQ(anchor.key->text(), kp.key().text());

    // A value that is no key must not fall back to trusting everything.
    for (const std::string bad : {"", "not a key"}) {
        key->setText("UpdatePublicKey", bad);
        anchor = sign::updateTrustAnchor();
        EXPECT_TRUE(anchor.configured) << bad;
        EXPECT_FALSE(anchor.key) << bad;
    }
    // A value of the wrong type likewise leaves the anchor configured without a key.
    key->setDWord("UpdatePublicKey", 1);
    EXPECT_TRUE(sign::updateTrustAnchor().configured);
    EXPECT_FALSE(sign::updateTrustAnchor().key);

    // A key in the user's hive is no anchor: any program of the user could write it.
    key->removeValue("UpdatePublicKey");
    reg::Key::open(reg::Root::CurrentUser, kProductKey, true)->setText("UpdatePublicKey", kp.key().text());
    EXPECT_FALSE(sign::updateTrustAnchor().configured);
}

// A machine hive that is there but cannot be read, or is damaged, may hold a key: it is never
// taken for "no key", which would turn every user's updates unsigned.
TEST(Signing, AMachineHiveThatCannotBeReadTrustsNothing)
{
    IsolatedHome home;
    ScopedEnv tmp("TMPDIR", "/tmp");  // a folder every user can pass through
    TempDir dir("zeph-hklm");
    // 0755 lets another user pass through the folder to reach the hive.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir / "zephlon8", hive = folder + "/hklm.db";
    // Points the machine hive at a file inside the test folder.
    ScopedEnv machine("ZEPH_HKLM_HIVE", hive);
    KeyPair kp;
    reg::Key::open(reg::Root::LocalMachine, kProductKey, true)->setText("UpdatePublicKey", kp.key().text());
    // The hive bytes as written, restored before each case.
    const std::string honest = readFile(hive);

    struct Case {
        const char* what;
        bool anotherUser;
        std::function<void()> spoil;
    };
    // Two cases damage the file itself and are read by this user; two take read access away from
    // another user and are read as that user.
    const Case cases[] = {
        {"garbage bytes", false, [&] { replaceFile(hive, std::string(8192, '\x5a')); }},
        {"cut short after its first page", false, [&] { replaceFile(hive, honest.substr(0, 4096)); }},
        {"0600, owned by root, read by another user", true, [&] { chmod(hive.c_str(), 0600); }},
        {"its folder 0700, read by another user", true, [&] { chmod(folder.c_str(), 0700); }},
    };
    const bool root = geteuid() == 0;
    if (root) {
        EXPECT_EQ(anchorSeenByAnotherUser(), "key") << "the hive as installed is read by every user";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the honest hive at 0644 in a 0755 folder; otherwise the previous
        // case's damage or modes would remain.
        replaceFile(hive, honest);
        chmod(hive.c_str(), 0644);
        chmod(folder.c_str(), 0755);
        // Reading as another user needs root, so without root those cases are reported as skipped.
        if (c.anotherUser && !root) {
            std::cout << "[  SKIPPED ] " << c.what << ": needs root to make a hive that another user cannot read\n";
            continue;
        }
        c.spoil();
        if (c.anotherUser) {
            const std::string seen = anchorSeenByAnotherUser();
            // The refusal text begins with a fixed message followed by the hive path, so the
            // reader learns which file to check.
            EXPECT_EQ(seen.rfind("refused: Klíč pro ověření aktualizací nelze načíst: Soubor registru " + hive, 0), 0u) << seen;
        } else {
            const sign::TrustAnchor anchor = sign::updateTrustAnchor();
            EXPECT_TRUE(anchor.configured);
            EXPECT_FALSE(anchor.key);
            EXPECT_NE(anchor.unreadable.find(hive), std::string::npos) << anchor.unreadable;
        }
    }
    chmod(folder.c_str(), 0755);
    // Removing the hive turns refusal back into "no key": only a hive that exists but fails counts
    // as configured.
    std::filesystem::remove(hive);
    EXPECT_FALSE(sign::updateTrustAnchor().configured) << "a hive that is not there holds no key";
}

// The programs refuse both kinds of update with a message that names the hive, and exit with a
// failure: zephtool's application and database updates and didi. Against a server whose
// unsigned files they would otherwise take as they come.
TEST(Signing, ZephtoolAndDidiRefuseUpdatesWhileTheMachineHiveCannotBeRead)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the programs as a user who cannot read the machine hive";
    IsolatedHome isolated;
    ScopedEnv tmp("TMPDIR", "/tmp");
    TempDir base("zeph-refuse");
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    // A web root, served below, and a machine hive under base/etc.
    const std::string www = base / "www", hive = base / "etc/hklm.db", bin = binDir();
    std::filesystem::create_directories(www + "/updates/zeph");
    // An application update control file whose localversion names the zephtool binary.
    writeFile(www + "/updates/zeph/update.inf", "[update]\nnewversion=1.0\nlocalversion=" + bin + "/zephtool\n");
    writeFile(base / "updatedb.inf", "[UDates]\r\n");
    // zephtool pack turns the database control file into the updatedb.dzp that the server offers;
    // this runs before ZEPH_HKLM_HIVE is set.
    ASSERT_EQ(zephtool({"pack", base / "updatedb.inf", "-o", www + "/updates/zeph/updatedb.dzp"}).exitCode, 0);
    ScopedEnv machine("ZEPH_HKLM_HIVE", hive);
    KeyPair kp;
    reg::Key::open(reg::Root::LocalMachine, kProductKey, true)->setText("UpdatePublicKey", kp.key().text());
    const std::string honest = readFile(hive);
    // A local HTTP server over www; its port forms the address the programs fetch from.
    ServerProcess server({"python3", supportScript("dbu_http_server.py"), www});
    const std::string site = "127.0.0.1:" + std::to_string(server.port());

    struct Case {
        const char* what;
        bool anotherUser;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"0600, owned by root, run by another user", true, [&] { chmod(hive.c_str(), 0600); }},
        {"garbage bytes", false, [&] { replaceFile(hive, std::string(8192, '\x5a')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A home of the user who runs the programs.
        const std::string home = base / (c.anotherUser ? "nobody" : "root");
        for (const std::string& f : {home, home + "/run", home + "/db"}) {
            std::filesystem::create_directories(f);
            if (c.anotherUser) {
                ASSERT_EQ(chown(f.c_str(), kNobody, kNobody), 0);
            }
        }
        // XDG_RUNTIME_DIR is expected to be private to its user, at mode 0700.
        chmod((home + "/run").c_str(), 0700);
        // A database update list whose entry downloads into home/dl; that folder must still be
        // absent at the end.
        writeFile(home + "/upddb.inf", "[Up_0]\r\nCapt=ANGL\r\nDest=" + home + "/dl/\r\nSize=10\r\n");
        // Restores the honest hive before spoiling it for this case.
        replaceFile(hive, honest);
        c.spoil();
        auto as = [&](std::vector<std::string> args) {
            std::vector<std::string> argv;
            // setpriv switches real and effective uid and gid to 65534 and drops supplementary
            // groups; env then sets HOME and XDG_RUNTIME_DIR for the program.
            if (c.anotherUser) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            argv.insert(argv.end(), {"env", "HOME=" + home, "XDG_RUNTIME_DIR=" + home + "/run"});
            argv.insert(argv.end(), args.begin(), args.end());
            return run(argv);
        };
        const RunResult app = as({bin + "/zephtool", "app-update", "--url", "http://" + site + "/updates/zeph/update.inf"});
        // Both zephtool updates exit 3 and print their refusal, naming the hive, on standard
        // output.
        EXPECT_EQ(app.exitCode, 3) << app.out << app.err;
        EXPECT_NE(app.out.find("[972] Update control file refused, no valid signature : Klíč pro ověření aktualizací nelze "
                               "načíst: Soubor registru " + hive),
                  std::string::npos)
            << app.out;
        EXPECT_NE(app.out.find("Aktualizace aplikace byla odmítnuta."), std::string::npos) << app.out;

        const RunResult db = as({bin + "/zephtool", "update-databases", "--server", site, "--folder", home + "/db"});
        EXPECT_EQ(db.exitCode, 3) << db.out << db.err;
        EXPECT_NE(db.out.find("Soubor registru " + hive), std::string::npos) << db.out;
        EXPECT_NE(db.out.find("Aktualizace databází byla odmítnuta."), std::string::npos) << db.out;

        const RunResult didi = as({bin + "/didi", "--console", "--server", site, home + "/upddb.inf"});
        // didi exits 4 and reports on standard error instead.
        EXPECT_EQ(didi.exitCode, 4) << didi.err;
        EXPECT_NE(didi.err.find("didi: Klíč pro ověření aktualizací nelze načíst: Soubor registru " + hive), std::string::npos)
            << didi.err;
        EXPECT_FALSE(std::filesystem::exists(home + "/dl")) << "nothing fetched";
    }
}

TEST(Signing, ReleaseSerialsAreKeptPerChannelAndOnlyRise)
{
    IsolatedHome home;
    using sign::Channel;
    // With nothing accepted yet, a channel's serial is 0.
    EXPECT_EQ(sign::lastAcceptedSerial(Channel::Application), 0u);
    sign::acceptSerial(Channel::Application, 7);
    // A lower serial after a higher one leaves the higher in place: the stored serial only rises.
    sign::acceptSerial(Channel::Application, 5);
    EXPECT_EQ(sign::lastAcceptedSerial(Channel::Application), 7u);
    // Each channel keeps its own serial.
    EXPECT_EQ(sign::lastAcceptedSerial(Channel::Databases), 0u);

    struct Case { const char* text; uint32_t serial; };
    // parseSerial takes plain decimal with surrounding blanks, up to 4294967295; empty, signed,
    // hex, trailing letters and 4294967296 (one past uint32_t) all give 0.
    const Case cases[] = {{"12", 12}, {" 12 ", 12}, {"", 0}, {"-3", 0}, {"0x10", 0}, {"4294967295", 4294967295u},
                          {"4294967296", 0}, {"12a", 0}};
    for (const Case& c : cases) EXPECT_EQ(sign::parseSerial(c.text), c.serial) << c.text;
}

TEST(Signing, ZephtoolKeygenSignVerify)
{
    TempDir dir;
    RunResult made = zephtool({"keygen", dir / "k.pem", dir / "k.pub"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, readFile(dir / "k.pub")) << "keygen prints the public key for UpdatePublicKey";
    struct stat st{};
    ASSERT_EQ(::stat((dir / "k.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(zephtool({"keygen", dir / "k.pem", dir / "k2.pub"}).exitCode, 3) << "never replaces a key";

    writeFile(dir / "update.inf", "[update]\r\n");
    // sign writes the signature beside the file, as update.inf.sig.
    ASSERT_EQ(zephtool({"sign", "--key", dir / "k.pem", dir / "update.inf"}).exitCode, 0);
    EXPECT_TRUE(sign::PublicKey::load(dir / "k.pub")->verify(readFile(dir / "update.inf"), readFile(dir / "update.inf.sig")));

    RunResult ok = zephtool({"verify-signature", "--key", dir / "k.pub", dir / "update.inf"});
    EXPECT_EQ(ok.exitCode, 0);
    // A good signature prints OK and exits 0.
    EXPECT_EQ(ok.out, "OK\n");

    // Changing the file after signing makes verification fail with 1 and a message containing
    // CHYBA.
    writeFile(dir / "update.inf", "[update]\r\nunconditional=1\r\n");
    RunResult tampered = zephtool({"verify-signature", "--key", dir / "k.pub", dir / "update.inf"});
    EXPECT_EQ(tampered.exitCode, 1);
    EXPECT_NE(tampered.out.find("CHYBA"), std::string::npos);

    writeFile(dir / "other.inf", "x");
    EXPECT_EQ(zephtool({"verify-signature", "--key", dir / "k.pub", dir / "other.inf"}).exitCode, 1) << "no signature";

    struct Case { std::vector<std::string> args; int exit; };
    // A missing key option, a missing file or too few keygen paths are usage errors (2); an
    // unreadable private key, or a private key given as the public one, fail with 3.
    const Case usage[] = {
        {{"sign", dir / "update.inf"}, 2},
        {{"sign", "--key"}, 2},
        {{"verify-signature", "--key", dir / "k.pub"}, 2},
        {{"keygen", dir / "only-one"}, 2},
        {{"sign", "--key", dir / "missing.pem", dir / "update.inf"}, 3},
        {{"verify-signature", "--key", dir / "k.pem", dir / "update.inf"}, 3},
    };
    for (const Case& c : usage) {
        std::vector<std::string> args = c.args;
        // The first and last arguments label a failing case.
        EXPECT_EQ(zephtool(args).exitCode, c.exit) << args[0] << " " << args.back();
    }
}
