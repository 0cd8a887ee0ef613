// Signature checking of what the update server publishes: public key texts, signature texts and
// the data they sign. Only the one signature our key makes of the data may verify.
#include "fuzz_support.h"
#include "signing/signing.h"

#include <string>

using namespace zeph;

namespace {

struct Signer {
    std::string privatePath;
    sign::PublicKey key;
};

const Signer& signer()
{
    static const Signer s = [] {
        const std::string dir = fuzz::freshFolder("keys");
        Signer made{dir + "/private.pem", {}};
        if (std::string error = sign::generateKeyPair(made.privatePath, dir + "/public.key"); !error.empty())
            fuzz::fail("generateKeyPair", error);
        made.key = *sign::PublicKey::load(dir + "/public.key");
        return made;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> f = fuzz::fields(data, size, 3);
    const std::string keyText = f.size() > 0 ? f[0] : "";
    const std::string signatureText = f.size() > 1 ? f[1] : "";
    const std::string signedData = f.size() > 2 ? f[2] : "";

    // A key text that parses gives its canonical form back.
    if (auto key = sign::PublicKey::parse(keyText)) {
        auto again = sign::PublicKey::parse(key->text());
        FUZZ_CHECK(again && again->text() == key->text(), fuzz::shown(keyText));
        key->verify(signedData, signatureText);  // must only not crash: the key is the input's
    }

    // Ed25519 signatures are unique: under our key only the signature we make may verify.
    const Signer& s = signer();
    std::string error;
    const auto genuine = sign::signWithKeyFile(s.privatePath, signedData, error);
    FUZZ_CHECK(genuine, error);
    FUZZ_CHECK(s.key.verify(signedData, *genuine), "own signature refused");
    if (s.key.verify(signedData, signatureText)) {
        std::string trimmed = signatureText;
        while (!trimmed.empty() && std::string(" \t\r\n").find(trimmed.back()) != std::string::npos) trimmed.pop_back();
        while (!trimmed.empty() && std::string(" \t\r\n").find(trimmed.front()) != std::string::npos) trimmed.erase(0, 1);
        FUZZ_CHECK(trimmed + "\n" == *genuine, fuzz::shown(signatureText));
    }
    // The genuine signature does not sign a changed message.
    if (!signedData.empty()) {
        std::string changed = signedData;
        changed[changed.size() / 2] ^= 0x01;
        FUZZ_CHECK(!s.key.verify(changed, *genuine), fuzz::shown(signedData));
    }
    return 0;
}
