/*
 * Finds the public key that updates are checked against, and keeps for each channel the highest
 * release serial accepted so far. updateTrustAnchor prefers a key compiled into the program and
 * otherwise reads the machine hive. parseSerial turns a signed file's serial text into a number.
 * acceptSerial stores a serial in the user's hive only when it is higher than what
 * lastAcceptedSerial reports, so the stored serial never falls.
 */
#include "signing/trust.h"

#include "config/product.h"
#include "platform/registry.h"
#include "platform/textcodec.h"

namespace zeph::sign {

namespace {

#ifdef ZEPH_BUILTIN_UPDATE_KEY
constexpr const char* kBuiltInKey = ZEPH_BUILTIN_UPDATE_KEY;
#else
constexpr const char* kBuiltInKey = "";
#endif

const char* serialValue(Channel channel)
{
    return channel == Channel::Application ? "AppReleaseSerial" : "DatabaseReleaseSerial";
}

}  // namespace

TrustAnchor updateTrustAnchor()
{
    TrustAnchor anchor;
    // A built-in key wins even when it does not parse: the registry is then not consulted, and key
    // stays empty.
    if (*kBuiltInKey) {
        anchor.configured = true;
        anchor.key = PublicKey::parse(kBuiltInKey);
        anchor.source = "built-in";
        return anchor;
    }
    try {
        if (auto key = reg::Key::open(reg::Root::LocalMachine, kProductKey)) {
            if (auto v = key->get("UpdatePublicKey")) {
                anchor.configured = true;
                // A value that is present but is not text still counts as configured, with no key.
                if (v->isText()) anchor.key = PublicKey::parse(v->asText());
                anchor.source = std::string("HKEY_LOCAL_MACHINE\\") + kProductKey + "\\UpdatePublicKey";
            }
        }
    } catch (const reg::Error& e) {
        anchor.configured = true;
        // The key is cleared because the exception may come after a key was already parsed.
        anchor.key.reset();
        anchor.source = reg::hivePath(reg::Root::LocalMachine);
        anchor.unreadable = std::string("Klíč pro ověření aktualizací nelze načíst: ") + e.what();
    }
    return anchor;
}

uint32_t parseSerial(const std::string& text)
{
    const std::string t = text::trim(text);
    // Allowing at most 10 digits keeps stoull from throwing; 10 digits can still go past 32 bits,
    // as 4294967296 does, and such a value also gives 0.
    if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos) return 0;
    unsigned long long v = std::stoull(t);
    return v > 0xFFFFFFFFull ? 0 : uint32_t(v);
}

uint32_t lastAcceptedSerial(Channel channel)
{
    auto key = reg::Key::open(reg::Root::CurrentUser, productSubkey("Update"));
    if (!key) return 0;
    auto v = key->get(serialValue(channel));
    // A value of another type reads as 0, as does a missing subkey or a missing value.
    return v && v->type == reg::Type::DWord ? v->asDWord() : 0;
}

void acceptSerial(Channel channel, uint32_t serial)
{
    // A serial of 0, which is what malformed text gives, is never written.
    if (serial <= lastAcceptedSerial(channel)) return;
    if (auto key = reg::Key::open(reg::Root::CurrentUser, productSubkey("Update"), true))
        key->setDWord(serialValue(channel), serial);
}

}  // namespace zeph::sign
