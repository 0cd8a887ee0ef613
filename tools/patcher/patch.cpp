/*
 * Builds and applies delta patches. MakePatch primes a zstd compression context with the old file
 * as a referenced prefix, then writes a fixed little-endian header of sizes and CRCs ahead of one
 * compressed frame. ApplyPatchFile first checks the target against the header's reference size and
 * CRC. It then streams the frame through a decompression context primed with the same prefix into
 * a Beside temporary, counting and CRC-ing each output chunk. Only when both match the header is
 * the temporary renamed over the target; any PatchError before that leaves Beside's destructor to
 * remove the temporary.
 */
#include "patch.h"

#include "platform/files.h"

#include <zlib.h>
#include <zstd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zeph::patch {

namespace {

constexpr char kMagic[8] = {'Z', 'P', 'A', 'T', 'C', 'H', '0', '1'};
// Magic, reference size, reference CRC, result size and result CRC give 8+8+4+8+4 = 32 bytes,
// matching the offsets 8, 16, 20 and 28 that readHeader reads.
constexpr size_t kHeaderSize = 8 + 8 + 4 + 8 + 4;

struct Header {
    uint64_t referenceSize = 0;
    uint32_t referenceCrc = 0;
    uint64_t resultSize = 0;
    uint32_t resultCrc = 0;
};

uint32_t crcOf(std::string_view data)
{
    // Pieces of at most 2^30 bytes fit in uInt: a 1.5 GiB view is hashed as 1 GiB and then 0.5
    // GiB, chaining c between calls.
    uLong c = crc32(0, nullptr, 0);
    // zlib takes 32-bit lengths; the files stay below 2 GiB, but pieces keep it plain.
    for (size_t at = 0; at < data.size();) {
        size_t n = std::min<size_t>(data.size() - at, 1u << 30);
        c = crc32(c, reinterpret_cast<const Bytef*>(data.data() + at), uInt(n));
        at += n;
    }
    return uint32_t(c);
}

void put(std::string& out, uint64_t v, int bytes)
{
    // Least significant byte first: put(out, 0x0102, 4) appends 02 01 00 00.
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

uint64_t get(const std::string& in, size_t at, int bytes)
{
    uint64_t v = 0;
    // The caller must keep at + bytes within in, which readHeader ensures by checking kHeaderSize
    // first. The unsigned char cast stops bytes above 0x7F from sign-extending into the higher
    // bits.
    for (int i = 0; i < bytes; ++i) v |= uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

// Deleters so that unique_ptr frees the zstd contexts on every throw path.
struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

void check(size_t zstdResult, const std::string& what)
{
    // A zstd error code becomes a PatchError carrying zstd's error name; other results, such as
    // byte counts, pass through unchanged.
    if (ZSTD_isError(zstdResult)) throw PatchError(what + ": " + ZSTD_getErrorName(zstdResult));
}

// The file itself when the path is a link, so that the link stays a link.
std::string realFile(const std::string& path)
{
    char buf[PATH_MAX];
    // When realpath fails, the path is used as given, and the stat in ApplyPatchFile then reports
    // it.
    if (!::realpath(path.c_str(), buf)) return path;
    return buf;
}

bool writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        // write may write fewer bytes than asked, so the loop continues from where it stopped.
        // EINTR retries; any other result of zero or below returns false.
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// A temporary file beside the target that is removed unless it was renamed into place.
class Beside {
public:
    // The temporary lies in the target's folder, or "." when there is none, so that the final
    // rename stays within one file system.
    explicit Beside(const std::string& target)
        : path_(fs::makeTempFile(fs::folderOf(target).empty() ? "." : fs::folderOf(target), "." + fs::fileName(target) + ".patch-"))
    {
        if (path_.empty()) throw PatchError("cannot make a temporary file beside " + target + ": " + std::strerror(errno));
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // new and empty: no truncation
        if (fd_ < 0) {
            ::unlink(path_.c_str());
            throw PatchError("cannot open " + path_ + ": " + std::strerror(errno));
        }
    }
    ~Beside()
    {
        // The destructor unlinks the temporary unless replace cleared path_, so an exception
        // anywhere leaves the target as the only file.
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void write(const char* data, size_t n)
    {
        if (!writeAll(fd_, data, n)) throw PatchError("cannot write " + path_ + ": " + std::strerror(errno));
    }
    // Renamed over the target; the temporary name is then gone.
    void replace(const std::string& target)
    {
        // fsync runs before the rename so the data is on disk before it takes the target's name.
        // fd_ is reset even on failure so that the destructor does not close it a second time.
        if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
            fd_ = -1;
            throw PatchError("cannot write " + path_ + ": " + std::strerror(errno));
        }
        fd_ = -1;
        if (::rename(path_.c_str(), target.c_str()) != 0)
            throw PatchError("cannot replace " + target + ": " + std::strerror(errno));
        // Cleared so that the destructor does not unlink the file that now bears the target's
        // name.
        path_.clear();
    }

private:
    std::string path_;
    int fd_ = -1;
};

Header readHeader(const std::string& patch, const std::string& patchFile)
{
    if (patch.size() < kHeaderSize || std::memcmp(patch.data(), kMagic, sizeof kMagic) != 0)
        throw PatchError(patchFile + " is not a patch");
    Header h;
    h.referenceSize = get(patch, 8, 8);
    h.referenceCrc = uint32_t(get(patch, 16, 4));
    h.resultSize = get(patch, 20, 8);
    h.resultCrc = uint32_t(get(patch, 28, 4));
    // MakePatch refuses files of kMaxFileSize or more, so such sizes in a header mean the header
    // is damaged.
    if (h.referenceSize >= kMaxFileSize || h.resultSize >= kMaxFileSize)
        throw PatchError("the patch " + patchFile + " is damaged");
    return h;
}

}  // namespace

std::string MakePatch(std::string_view reference, std::string_view result, int level)
{
    if (reference.size() >= kMaxFileSize || result.size() >= kMaxFileSize)
        throw PatchError("a patch can only be made of files smaller than 2 GiB");
    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) throw PatchError("out of memory");
    // The window reaches from the start of the old file to the end of the new one.
    const ZSTD_bounds wb = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    // The window covers both sizes together: 3 MB + 4 MB = 7,000,000 bytes has bit width 23, an 8
    // MiB window. The value is then clamped to zstd's bounds.
    int windowLog = std::bit_width(uint64_t(reference.size() + result.size()));
    windowLog = std::min(std::max(windowLog, wb.lowerBound), wb.upperBound);
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level), "compression level");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), "compression");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLog), "compression");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1), "compression");
    // The prefix is only referenced, so reference must stay alive until ZSTD_compress2 returns.
    check(ZSTD_CCtx_refPrefix(cctx.get(), reference.data(), reference.size()), "compression");

    std::string out;
    put(out.append(kMagic, sizeof kMagic), reference.size(), 8);
    put(out, crcOf(reference), 4);
    put(out, result.size(), 8);
    put(out, crcOf(result), 4);
    const size_t bound = ZSTD_compressBound(result.size());
    // Sized for zstd's worst case so that a single ZSTD_compress2 call finishes the frame;
    // afterwards it is shrunk to the bytes written.
    out.resize(kHeaderSize + bound);
    size_t n = ZSTD_compress2(cctx.get(), out.data() + kHeaderSize, bound, result.data(), result.size());
    check(n, "compression");
    out.resize(kHeaderSize + n);
    return out;
}

bool MakePatchFile(const std::string& oldFile, const std::string& newFile, const std::string& patchFile, int level)
{
    std::string reference, result;
    if (!fs::readFile(oldFile, reference)) throw PatchError("cannot read " + oldFile);
    if (!fs::readFile(newFile, result)) throw PatchError("cannot read " + newFile);
    std::string patch = MakePatch(reference, result, level);
    // A patch no smaller than the new file is not written: a 10-byte result with a 40-byte patch
    // returns false.
    if (patch.size() >= result.size()) return false;
    if (!fs::writeFile(patchFile, patch)) throw PatchError("cannot write the patch " + patchFile);
    return true;
}

void ApplyPatchFile(const std::string& patchFile, const std::string& fileToPatch)
{
    // Links are followed so that the rename replaces the file itself. The stat of the resolved
    // path supplies the mode and owner copied at the end.
    const std::string target = realFile(fileToPatch);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw PatchError("the file to patch " + fileToPatch + " does not exist");
    auto patchSize = fs::fileSize(patchFile);
    if (!patchSize || !fs::isFile(patchFile)) throw PatchError("the patch " + patchFile + " does not exist");
    // A patch is never larger than a compressed file of the largest size.
    if (*patchSize > kHeaderSize + ZSTD_compressBound(kMaxFileSize)) throw PatchError(patchFile + " is not a patch");
    std::string patch;
    if (!fs::readFile(patchFile, patch)) throw PatchError("cannot read the patch " + patchFile);
    const Header h = readHeader(patch, patchFile);

    std::string reference;
    if (uint64_t(st.st_size) >= kMaxFileSize || !fs::readFile(target, reference))
        throw PatchError("cannot read " + fileToPatch);
    const uint32_t crc = crcOf(reference);
    // A target that already has the result's size and CRC gets its own message, which tells a
    // patch applied twice apart from a wrong file; either way nothing is written.
    if (reference.size() != h.referenceSize || crc != h.referenceCrc) {
        if (reference.size() == h.resultSize && crc == h.resultCrc)
            throw PatchError(fileToPatch + " is already what the patch makes; nothing to do");
        throw PatchError(fileToPatch + " is not the file the patch " + patchFile + " was made from");
    }

    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx) throw PatchError("out of memory");
    const std::string damaged = "the patch " + patchFile + " is damaged";
    // The decoder's window limit is raised to zstd's upper bound, because MakePatch may have
    // chosen a window as large as that bound.
    check(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound),
          damaged);
    // The decoder must see the same prefix as the encoder, and reference stays alive for the whole
    // loop.
    check(ZSTD_DCtx_refPrefix(dctx.get(), reference.data(), reference.size()), damaged);

    Beside result(target);
    std::vector<char> buffer(ZSTD_DStreamOutSize());
    ZSTD_inBuffer in{patch.data() + kHeaderSize, patch.size() - kHeaderSize, 0};
    uint64_t produced = 0;
    uLong resultCrc = crc32(0, nullptr, 0);
    for (;;) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        // left is 0 once the frame is fully decoded and flushed.
        size_t left = ZSTD_decompressStream(dctx.get(), &out, &in);
        check(left, damaged);
        produced += out.pos;
        // More than it promised: stop before it fills the disk.
        if (produced > h.resultSize) throw PatchError(damaged);
        resultCrc = crc32(resultCrc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(out.pos));
        result.write(buffer.data(), out.pos);
        if (left == 0) break;
        // When all input is consumed while the output buffer still has room, the frame needs bytes
        // the patch lacks. A full buffer only calls for another pass.
        if (in.pos == in.size && out.pos < out.size) throw PatchError(damaged + " (cut short)");
    }
    // One frame only: input left after the frame's end is refused.
    if (in.pos != in.size) throw PatchError(damaged + " (bytes after its end)");
    if (produced != h.resultSize || uint32_t(resultCrc) != h.resultCrc)
        throw PatchError("the result of the patch " + patchFile + " has not the size and CRC the patch gives; " + fileToPatch +
                         " is left as it was");

    // The owner too, where we may (the helper may run with the administrator's rights); the
    // set-id bits only with their owner.
    const bool sameOwner = ::fchown(result.fd(), st.st_uid, st.st_gid) == 0;
    ::fchmod(result.fd(), st.st_mode & (sameOwner ? 07777 : 0777));
    // This is the first change to the target; each check above runs before it.
    result.replace(target);
}

}  // namespace zeph::patch
