// zephtool keygen / sign / verify-signature: the publisher's Ed25519 key pair, the signature
// FILE.sig of a published file, and checking one as the programs do.
#include "verb.h"

#include "platform/files.h"
#include "signing/signing.h"

#include <cstdio>

using namespace zeph;

namespace {

int keygen(const std::vector<std::string>& args)
{
    if (args.size() != 2) return zephtool::fail("usage: zephtool keygen PRIVATE PUBLIC");
    if (std::string error = sign::generateKeyPair(args[0], args[1]); !error.empty()) return zephtool::ioFail(error);
    auto key = sign::PublicKey::load(args[1]);
    std::printf("%s\n", key ? key->text().c_str() : "");
    return 0;
}

// "--key KEY FILE", the two in any order; false for anything else.
bool keyAndFile(const std::vector<std::string>& args, std::string& key, std::string& file)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key" && i + 1 < args.size()) key = args[++i];
        else if (file.empty() && args[i][0] != '-') file = args[i];
        else return false;
    }
    return !key.empty() && !file.empty();
}

int signFile(const std::vector<std::string>& args)
{
    std::string key, file;
    if (!keyAndFile(args, key, file)) return zephtool::fail("usage: zephtool sign --key PRIVATE FILE");
    std::string data, error;
    if (!fs::readFile(file, data)) return zephtool::ioFail("cannot read " + file);
    auto sig = sign::signWithKeyFile(key, data, error);
    if (!sig) return zephtool::ioFail(error);
    if (!fs::writeFile(sign::signaturePath(file), *sig)) return zephtool::ioFail("cannot write " + sign::signaturePath(file));
    return 0;
}

int verifySignature(const std::vector<std::string>& args)
{
    std::string keyPath, file;
    if (!keyAndFile(args, keyPath, file)) return zephtool::fail("usage: zephtool verify-signature --key PUBLIC FILE");
    auto key = sign::PublicKey::load(keyPath);
    if (!key) return zephtool::ioFail(keyPath + " holds no Ed25519 public key");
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
zephtool::ZephtoolVerb signVerb("sign", "sign --key PRIVATE FILE", signFile,
                                "Signs FILE with the private key and writes the signature to FILE.sig.");
zephtool::ZephtoolVerb verifyVerb("verify-signature", "verify-signature --key PUBLIC FILE", verifySignature,
                                  "Checks FILE against FILE.sig and the public key; prints OK (exit 0) or CHYBA\n"
                                  "with the reason (exit 1).");

}  // namespace
