// The key that updates must be signed with, and the release serials already accepted.
#pragma once

#include "signing/signing.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zeph::sign {

// The public key built into the programs, else the REG_SZ value UpdatePublicKey of the product's
// key in HKEY_LOCAL_MACHINE (only an administrator can change that hive). A configured text that
// is no key leaves configured true and key empty: then nothing may be trusted. So does a machine
// hive that exists but cannot be read or is damaged: it may hold a key, and reading it as "no
// key" would turn every update unsigned.
struct TrustAnchor {
    bool configured = false;
    std::optional<PublicKey> key;
    std::string source;  // "built-in" or the registry value's path, for messages
    std::string unreadable;  // a Czech message naming the hive that could not be read, else ""
};
TrustAnchor updateTrustAnchor();

// Which published file a serial belongs to; each keeps its own last accepted serial in the
// user's hive (the product's subkey "Update").
enum class Channel { Application, Databases };

// The release serial as written in a signed file: a decimal whole number; a missing or
// malformed one reads as 0.
uint32_t parseSerial(const std::string& text);
uint32_t lastAcceptedSerial(Channel channel);
// Records the serial when it is newer than the last accepted one.
void acceptSerial(Channel channel, uint32_t serial);

}  // namespace zeph::sign
