// Ed25519 signatures of what the update server publishes, and SHA-256 of the files it names.
// A public key is written as the Base64 of its 32 bytes (the form of the registry value and of
// the public key file); a signature file FILE.sig holds the Base64 of the 64-byte signature.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeph::sign {

class PublicKey {
public:
    // The Base64 form, or a PEM "PUBLIC KEY" block of an Ed25519 key; nullopt for anything else.
    static std::optional<PublicKey> parse(std::string_view text);
    static std::optional<PublicKey> load(const std::string& path);
    std::string text() const;  // the Base64 form
    // True only when signatureText (Base64, blanks around it allowed) signs exactly data.
    bool verify(std::string_view data, std::string_view signatureText) const;

private:
    std::array<uint8_t, 32> raw_{};
};

// Makes a key pair: the private key as unencrypted PKCS#8 PEM, mode 0600, at privatePath, the
// public key's Base64 form at publicPath. Neither file may exist yet. "" or the reason it failed.
std::string generateKeyPair(const std::string& privatePath, const std::string& publicPath);

// The signature text (Base64 and a line feed) of data under the private key file; nullopt with
// the reason in error when the key cannot be read or is no Ed25519 key.
std::optional<std::string> signWithKeyFile(const std::string& privatePath, std::string_view data, std::string& error);

// Where the signature of a file lies.
inline std::string signaturePath(const std::string& path) { return path + ".sig"; }

enum class FileCheck { Valid, Unreadable, NoSignature, BadSignature };
// The file against its signature file.
FileCheck verifyFile(const PublicKey& key, const std::string& path, const std::string& sigPath);

// Lower-case hexadecimal SHA-256.
std::string sha256Hex(std::string_view data);
std::optional<std::string> fileSha256Hex(const std::string& path);
// A digest as a control file or catalogue writes it: hexadecimal, either letter case, blanks
// around it dropped; false for any other text.
bool sameDigest(const std::string& expectedText, const std::string& actualHex);

}  // namespace zeph::sign
