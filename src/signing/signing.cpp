/*
 * Implements Ed25519 signing and checking and SHA-256 hashing on top of the libcrypto calls, with
 * Base64 as the text form of keys and signatures. A PublicKey holds 32 raw bytes, filled by parse
 * or load from Base64 or a PEM block, and verify rebuilds an OpenSSL key from those bytes on each
 * call. generateKeyPair and signWithKeyFile work on PEM private key files, and verifyFile pairs a
 * file with its signature file. The digest helpers turn SHA-256 into lower-case hex, which
 * sameDigest compares. Every OpenSSL object is held in a unique_ptr with its free function, so
 * each return path releases it.
 */
#include "signing/signing.h"

#include "platform/files.h"
#include "platform/textcodec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::sign {

namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

std::string base64(const unsigned char* data, size_t n)
{
    // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, padded, and then a
    // terminating NUL, so one byte more is reserved and the resize cuts it off; for 32 bytes, 45
    // are reserved and 44 kept.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(n));
    out.resize(size_t(len));
    return out;
}

// Exactly n bytes from their canonical Base64 form; anything else (other lengths, stray
// characters, non-zero padding bits) is refused.
template <size_t N>
std::optional<std::array<uint8_t, N>> fromBase64(std::string_view text)
{
    const std::string trimmed = text::trim(std::string(text));
    // For N = 32 the encoded length is 44, and for N = 64 it is 88; trimmed text of any other
    // length is refused before anything is decoded.
    constexpr size_t encodedLength = 4 * ((N + 2) / 3);
    if (trimmed.size() != encodedLength) return std::nullopt;
    unsigned char buf[encodedLength];
    int len = EVP_DecodeBlock(buf, reinterpret_cast<const unsigned char*>(trimmed.data()), int(trimmed.size()));
    // EVP_DecodeBlock does not drop padding and reports whole groups of 3 bytes, so a 44-character
    // key decodes to 33; only a result shorter than N is refused.
    if (len < int(N)) return std::nullopt;
    std::array<uint8_t, N> out;
    std::memcpy(out.data(), buf, N);
    // The N bytes are encoded again and compared with the input, which refuses forms that would
    // decode to the same bytes, such as non-zero padding bits.
    if (base64(out.data(), N) != trimmed) return std::nullopt;
    return out;
}

// Reads errno at once, so it must be called before any other call can change it.
std::string errnoText() { return std::strerror(errno); }

}  // namespace

std::optional<PublicKey> PublicKey::parse(std::string_view text)
{
    PublicKey key;
    // Any text that holds a PEM marker is treated as PEM; if that PEM fails, the text is refused
    // and is not tried again as Base64.
    if (text.find("-----BEGIN") != std::string_view::npos) {
        BioPtr bio(BIO_new_mem_buf(text.data(), int(text.size())), &BIO_free);
        if (!bio) return std::nullopt;
        PkeyPtr pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
        // len goes in as the buffer size, 32, and comes back as the number of bytes written; the
        // key is accepted only if it is an Ed25519 key that filled all 32.
        size_t len = key.raw_.size();
        if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519 ||
            EVP_PKEY_get_raw_public_key(pkey.get(), key.raw_.data(), &len) != 1 || len != key.raw_.size())
            return std::nullopt;
        return key;
    }
    // Without a PEM marker, the text must be the canonical Base64 of exactly 32 bytes, with blanks
    // allowed around it.
    auto raw = fromBase64<32>(text);
    if (!raw) return std::nullopt;
    key.raw_ = *raw;
    return key;
}

std::optional<PublicKey> PublicKey::load(const std::string& path)
{
    std::string bytes;
    if (!fs::readFile(path, bytes)) return std::nullopt;
    // An unreadable file and unparseable contents both give nullopt.
    return parse(bytes);
}

std::string PublicKey::text() const { return base64(raw_.data(), raw_.size()); }

bool PublicKey::verify(std::string_view data, std::string_view signatureText) const
{
    // A malformed signature text is refused before any library object is made.
    auto sig = fromBase64<64>(signatureText);
    if (!sig) return false;
    PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size()), &EVP_PKEY_free);
    MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signs the message itself, so no digest type is given; if the library cannot be
    // opened, these calls return null or 0 and the check fails.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

std::string generateKeyPair(const std::string& privatePath, const std::string& publicPath)
{
    if (fs::exists(privatePath)) return privatePath + " already exists";
    if (fs::exists(publicPath)) return publicPath + " already exists";
    EVP_PKEY* made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     &EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1)
        return "the key could not be generated";
    PkeyPtr pkey(made, &EVP_PKEY_free);

    // Created with its final mode, so that the key is never readable by others, not even briefly.
    int fd = ::open(privatePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL also refuses a file that was created between the existence check above and the open.
    if (fd < 0) return "cannot create " + privatePath + ": " + errnoText();
    ::fchmod(fd, 0600);  // whatever the umask
    // Once fdopen succeeds, the FILE owns the descriptor, so only its fclose may release it.
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        return "cannot write " + privatePath;
    }
    bool written = PEM_write_PrivateKey(f, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose runs even after a failed write, so the descriptor is released; an error while
    // flushing at close also counts as a failed write.
    written = std::fclose(f) == 0 && written;
    if (!written) {
        // A partly written private key is removed, so a later run is not refused because the file
        // exists.
        fs::removeFile(privatePath);
        return "cannot write " + privatePath;
    }
    unsigned char raw[32];
    size_t len = sizeof raw;
    // The public file is written only after the private key has been written; if this step fails,
    // the private key file is removed as well.
    if (EVP_PKEY_get_raw_public_key(pkey.get(), raw, &len) != 1 || len != sizeof raw ||
        !fs::writeFile(publicPath, base64(raw, len) + "\n")) {
        fs::removeFile(privatePath);
        return "cannot write " + publicPath;
    }
    return "";
}

std::optional<std::string> signWithKeyFile(const std::string& privatePath, std::string_view data, std::string& error)
{
    std::string pem;
    if (!fs::readFile(privatePath, pem)) {
        error = "cannot read " + privatePath;
        return std::nullopt;
    }
    BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())), &BIO_free);
    // The BIO reads the PEM straight from pem's buffer, so pem must stay alive until the key has
    // been read.
    PkeyPtr pkey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!pkey || EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) {
        error = privatePath + " holds no Ed25519 private key";
        return std::nullopt;
    }
    MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char sig[64];
    size_t len = sizeof sig;
    // EVP_DigestSign is used in one shot with no digest, as Ed25519requires; len comes back as 64.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        error = "signing failed";
        return std::nullopt;
    }
    // The trailing line feed makes the text ready to store as a .sig file; fromBase64 trims it
    // away when the signature is read.
    return base64(sig, len) + "\n";
}

FileCheck verifyFile(const PublicKey& key, const std::string& path, const std::string& sigPath)
{
    std::string data, sig;
    // The data file is read first, so a missing data file gives Unreadable even when its signature
    // is missing too; a signature file that is present but malformed gives BadSignature.
    if (!fs::readFile(path, data)) return FileCheck::Unreadable;
    if (!fs::readFile(sigPath, sig)) return FileCheck::NoSignature;
    return key.verify(data, sig) ? FileCheck::Valid : FileCheck::BadSignature;
}

namespace {
std::string hex(const unsigned char* md, unsigned n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        // Each byte becomes two digits, high nibble first, so 0xA7 gives "a7".
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}
}  // namespace

std::string sha256Hex(std::string_view data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    // If the library cannot be opened, the forwarded call returns 0 and n stays 0, so the result
    // is the empty string, which sameDigest never matches.
    EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
    return hex(md, n);
}

std::optional<std::string> fileSha256Hex(const std::string& path)
{
    std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!f || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    // The file is hashed in pieces of 64 KiB, so a file of any size needs only this buffer.
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) EVP_DigestUpdate(ctx.get(), buf, n);
    // A read error also ends the loop; ferror tells it apart from end of file, so the digest of a
    // partly read file is not returned.
    if (std::ferror(f.get())) return std::nullopt;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    return hex(md, len);
}

bool sameDigest(const std::string& expectedText, const std::string& actualHex)
{
    std::string e = text::trim(expectedText);
    // A SHA-256 digest is 32 bytes, which is 64 hex digits; any other length on either side, an
    // empty actualHex included, gives false.
    if (e.size() != 64 || actualHex.size() != 64) return false;
    // Only the expected text is folded to lower case, because actualHex comes from hex, which
    // already writes lower case.
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e == actualHex;
}

}  // namespace zeph::sign
