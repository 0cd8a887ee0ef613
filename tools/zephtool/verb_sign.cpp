// zephtool keygen / sign / verify-signature: the publisher's Ed25519 key pair, the signature
// FILE.sig of a published file, and checking one as the programs do.
#include "options.h"
#include "verb.h"

#include "platform/files.h"
#include "signing/signing.h"

#include <cstdio>

using namespace zeph;

namespace {

// keygen, signFile and verifySignature are the three verbs. sign and verify-signature share one
// option list of --key and FILE, which keyAndFileOptions builds and keyAndFile parses, while
// keygen takes two bare operands. Signing reads the whole file into memory, signs it with the
// private key file and writes the result to signaturePath(file). Verification loads the public key
// and lets verifyFile compare the file with that signature, then prints OK or CHYBA.
int keygen(const std::vector<std::string>& args)
{
    if (args.size() != 2) return zephtool::fail("usage: zephtool keygen PRIVATE PUBLIC");
    // The key files are created first; the public one is then reloaded only to print its text, so
    // a failed reload prints an empty line but still exits 0.
    if (std::string error = sign::generateKeyPair(args[0], args[1]); !error.empty()) return zephtool::ioFail(error);
    auto key = sign::PublicKey::load(args[1]);
    std::printf("%s\n", key ? key->text().c_str() : "");
    return 0;
}

// "--key KEY FILE", the two in any order.
std::vector<zephtool::Option> keyAndFileOptions(const char* keyName, std::string& key, std::string& file)
{
    return {zephtool::value("--key", keyName, key, true), zephtool::operand("FILE", file, true)};
}

std::string keyAndFileUsage(const char* verb, const char* keyName)
{
    // Dummy targets, as in the other verbs: only the synopsis of the option list is used.
    std::string key, file;
    return zephtool::synopsis(verb, keyAndFileOptions(keyName, key, file));
}

// False for anything but the key and the file.
bool keyAndFile(const std::vector<std::string>& args, std::string& key, std::string& file)
{
    // keyName is passed empty because only the synopsis shows it. The empty checks catch an
    // argument list that parses without error yet lacks one of the two.
    return !zephtool::parseOptions(args, keyAndFileOptions("", key, file)) && !key.empty() && !file.empty();
}

int signFile(const std::vector<std::string>& args)
{
    std::string key, file;
    if (!keyAndFile(args, key, file)) return zephtool::fail("usage: zephtool " + keyAndFileUsage("sign", "PRIVATE"));
    std::string data, error;
    // signWithKeyFile gets the complete contents; an unusable key or a failed signing comes back
    // as an empty result with its reason in error.
    if (!fs::readFile(file, data)) return zephtool::ioFail("cannot read " + file);
    auto sig = sign::signWithKeyFile(key, data, error);
    if (!sig) return zephtool::ioFail(error);
    // The signature goes to signaturePath(file), the same path verifySignature checks, so sign
    // followed by verify-signature on the same FILE pairs up.
    if (!fs::writeFile(sign::signaturePath(file), *sig)) return zephtool::ioFail("cannot write " + sign::signaturePath(file));
    return 0;
}

int verifySignature(const std::vector<std::string>& args)
{
    std::string keyPath, file;
    if (!keyAndFile(args, keyPath, file)) return zephtool::fail("usage: zephtool " + keyAndFileUsage("verify-signature", "PUBLIC"));
    auto key = sign::PublicKey::load(keyPath);
    if (!key) return zephtool::ioFail(keyPath + " holds no Ed25519 public key");
    // Only an unreadable FILE is an I/O failure. A missing or bad signature prints CHYBA to stdout
    // and exits 1, and the final return covers values outside the enum.
    switch (sign::verifyFile(*key, file, sign::signaturePath(file))) {
    case sign::FileCheck::Valid: std::printf("OK\n"); return 0;
    case sign::FileCheck::Unreadable: return zephtool::ioFail("cannot read " + file);
    case sign::FileCheck::NoSignature: std::printf("CHYBA: chybí podpis %s\n", sign::signaturePath(file).c_str()); return 1;
    case sign::FileCheck::BadSignature: std::printf("CHYBA: neplatný podpis\n"); return 1;
    }
    return 1;
}

zephtool::ZephtoolVerb keygenVerb("keygen", "keygen PRIVATE PUBLIC", keygen,
                                  "Makes an Ed25519 key pair for signing updates: the private key (PEM, mode 0600)\n"
                                  "and the public key in the Base64 form that UpdatePublicKey takes, which is also\n"
                                  "printed. Neither file may exist yet.");
zephtool::ZephtoolVerb signVerb("sign", keyAndFileUsage("sign", "PRIVATE"), signFile,
                                "Signs FILE with the private key and writes the signature to FILE.sig.");
zephtool::ZephtoolVerb verifyVerb("verify-signature", keyAndFileUsage("verify-signature", "PUBLIC"), verifySignature,
                                  "Checks FILE against FILE.sig and the public key; prints OK (exit 0) or CHYBA\n"
                                  "with the reason (exit 1).");

}  // namespace
