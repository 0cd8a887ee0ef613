/*
 * Finds and rewrites a version record inside PE and ELF executables. locate accepts only regular
 * files, opens a paged Reader and picks a parser from the first four bytes: "MZ" leads to
 * peVersion, which walks the PE headers, section table and resource tree to the version block, and
 * ELF leads to elfVersion, which scans note sections and then note segments for a "ZEPH" note.
 * Both finish in fixedRecord, which checks the signature and returns the two version words with
 * their offset and byte order. SetFileVersion reuses that offset to overwrite the words in place,
 * and VersionString prints them as four 16-bit parts.
 */
#include "netupdate/file_version.h"

#include "platform/files.h"
#include "platform/folders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zeph::nu {

namespace {

// Any other value at the start of a candidate record makes fixedRecord return an invalid result.
constexpr uint32_t kSignature = 0xFEEF04BDu;

// Bounded random access to the file: every read outside it fails instead of guessing. The
// readers below look at many small fields, so the file is read in pages kept for the next look.
class Reader {
public:
    // The size is taken once here; a failed open or fstat leaves size_ at 0, so every read fails.
    explicit Reader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = uint64_t(st.st_size);
    }
    ~Reader()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    uint64_t size() const { return size_; }
    bool read(uint64_t at, void* out, size_t n)
    {
        // Written as n > size_ - at after checking at, so the check itself cannot overflow: size
        // 100, at 98, n 4 fails because 4 > 2.
        if (fd_ < 0 || at > size_ || n > size_ - at) return false;
        auto* dest = static_cast<unsigned char*>(out);
        while (n > 0) {
            const std::string* page = pageAt(at / kPage);
            size_t within = size_t(at % kPage);
            // pread can deliver a short page when the file shrank; then the read fails instead of
            // returning partial bytes.
            if (!page || within >= page->size()) return false;
            size_t take = std::min(n, page->size() - within);
            std::memcpy(dest, page->data() + within, take);
            dest += take;
            at += take;
            n -= take;
        }
        return true;
    }
    std::optional<uint32_t> u32(uint64_t at, bool bigEndian = false)
    {
        unsigned char b[4];
        if (!read(at, b, 4)) return std::nullopt;
        // Bytes 01 02 03 04 give 0x04030201 little-endian and 0x01020304 big-endian.
        return bigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                         : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    }
    std::optional<uint16_t> u16(uint64_t at, bool bigEndian = false)
    {
        unsigned char b[2];
        if (!read(at, b, 2)) return std::nullopt;
        return uint16_t(bigEndian ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
    }
    std::optional<uint64_t> u64(uint64_t at, bool bigEndian)
    {
        auto a = u32(at, bigEndian), b = u32(at + 4, bigEndian);
        if (!a || !b) return std::nullopt;
        // In little-endian order the low half comes first in the file.
        return bigEndian ? uint64_t(*a) << 32 | *b : uint64_t(*b) << 32 | *a;
    }

private:
    static constexpr uint64_t kPage = 4096;
    // At most 64 pages (256 KiB) are kept; when full, pageAt drops the whole cache rather than one
    // page.
    static constexpr size_t kPagesKept = 64;

    const std::string* pageAt(uint64_t index)
    {
        if (auto it = pages_.find(index); it != pages_.end()) return &it->second;
        if (pages_.size() >= kPagesKept) pages_.clear();
        // read only asks for pages starting before size_, so the length is positive; the last page
        // is shorter: size 5000, index 1 gives 904 bytes.
        std::string page(size_t(std::min<uint64_t>(kPage, size_ - index * kPage)), '\0');
        ssize_t got;
        do got = ::pread(fd_, page.data(), page.size(), off_t(index * kPage));
        while (got < 0 && errno == EINTR);
        // An error or end of file yields no page, and nothing is cached.
        if (got <= 0) return nullptr;
        page.resize(size_t(got));
        return &pages_.emplace(index, std::move(page)).first->second;
    }

    int fd_;
    uint64_t size_ = 0;
    std::unordered_map<uint64_t, std::string> pages_;
};

// Where the record was found: its file offset and byte order.
struct Located {
    FileVersion version;
    // Offset of the signature; SetFileVersion writes 8 bytes after it.
    uint64_t at = 0;
    bool bigEndian = false;
    bool valid() const { return version.valid(); }
};

// The fixed record at a file offset: signature, structure version, then the two words.
Located fixedRecord(Reader& r, uint64_t at, bool bigEndian = false)
{
    // A short read or a wrong signature returns an empty Located, whose validity then rests on
    // version.valid().
    auto sig = r.u32(at, bigEndian), ms = r.u32(at + 8, bigEndian), ls = r.u32(at + 12, bigEndian);
    if (!sig || *sig != kSignature || !ms || !ls) return {};
    return {{int32_t(*ms), int32_t(*ls)}, at, bigEndian};
}

// PE: the resource directory's RT_VERSION entry, first name, first language, whose data is a
// VS_VERSIONINFO block: three words, the key "VS_VERSION_INFO" in UTF-16, padding to 4 bytes,
// then the fixed record.
Located peVersion(Reader& r)
{
    // Offset 0x3C of the MZ header holds the offset of the PE signature.
    auto peAt = r.u32(0x3C);
    if (!peAt) return {};
    unsigned char sig[4];
    if (!r.read(*peAt, sig, 4) || std::memcmp(sig, "PE\0\0", 4) != 0) return {};
    uint64_t coff = *peAt + 4;
    // Section count sits at +2 and optional header size at +16 of the 20-byte COFF header, after
    // which the optional header starts.
    auto sections = r.u16(coff + 2), optSize = r.u16(coff + 16);
    uint64_t opt = coff + 20;
    auto magic = r.u16(opt);
    if (!sections || !optSize || !magic) return {};
    uint64_t dirs;
    // 0x10B (PE32) puts the data directories 96 bytes into the optional header, 0x20B (PE32+) 112;
    // the directory count is the dword just before them.
    if (*magic == 0x10B) dirs = opt + 96;
    else if (*magic == 0x20B) dirs = opt + 112;
    else return {};
    auto dirCount = r.u32(dirs - 4);
    // The resource directory is entry 2 (8 bytes each, so at dirs+16), and it must lie inside the
    // declared optional header.
    if (!dirCount || *dirCount < 3 || dirs + 24 > opt + *optSize) return {};
    auto resRva = r.u32(dirs + 16);
    if (!resRva || *resRva == 0) return {};

    // The section table follows the optional header.
    uint64_t table = opt + *optSize;
    // Maps an address through the section whose span, the larger of virtual and raw size, holds
    // it: va 0x2000, raw 0x600, rva 0x2010 gives 0x610; an address in no section gives nothing.
    auto toOffset = [&](uint32_t rva) -> std::optional<uint64_t> {
        for (uint16_t i = 0; i < *sections; ++i) {
            uint64_t s = table + uint64_t(i) * 40;
            auto vsize = r.u32(s + 8), va = r.u32(s + 12), rawSize = r.u32(s + 16), raw = r.u32(s + 20);
            if (!vsize || !va || !rawSize || !raw) return std::nullopt;
            uint32_t span = std::max(*vsize, *rawSize);
            if (rva >= *va && rva - *va < span) return uint64_t(*raw) + (rva - *va);
        }
        return std::nullopt;
    };
    auto resBase = toOffset(*resRva);
    if (!resBase) return {};

    // An entry of a resource directory: by id, or (id < 0) the first one.
    auto entry = [&](uint64_t dir, int id) -> std::optional<uint32_t> {
        // Named entries precede id entries, each 8 bytes from dir+16; a named entry (high bit set)
        // never matches an id.
        auto named = r.u16(dir + 12), ids = r.u16(dir + 14);
        if (!named || !ids) return std::nullopt;
        uint32_t n = uint32_t(*named) + *ids;
        for (uint32_t i = 0; i < n; ++i) {
            auto name = r.u32(dir + 16 + uint64_t(i) * 8), off = r.u32(dir + 20 + uint64_t(i) * 8);
            if (!name || !off) return std::nullopt;
            if (id < 0 || (!(*name & 0x80000000u) && *name == uint32_t(id))) return *off;
        }
        return std::nullopt;
    };
    auto types = entry(*resBase, 16);  // RT_VERSION
    // A set high bit marks an offset to a subdirectory, relative to the resource base; type and
    // name must be subdirectories, the language entry must be data.
    if (!types || !(*types & 0x80000000u)) return {};
    auto names = entry(*resBase + (*types & 0x7FFFFFFFu), -1);
    if (!names || !(*names & 0x80000000u)) return {};
    auto langs = entry(*resBase + (*names & 0x7FFFFFFFu), -1);
    if (!langs || (*langs & 0x80000000u)) return {};
    // The data entry's first dword is an address to map, unlike the directory offsets.
    auto dataRva = r.u32(*resBase + *langs);
    if (!dataRva) return {};
    auto info = toOffset(*dataRva);
    if (!info) return {};
    static const char kKey[] = "V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0";
    char key[sizeof kKey - 1];
    // The key starts after three 16-bit words (6 bytes); 6 plus the 32-byte UTF-16 key with its
    // terminator is 38, padded to 40 for the fixed record.
    if (!r.read(*info + 6, key, sizeof key) || std::memcmp(key, kKey, sizeof key) != 0) return {};
    return fixedRecord(r, *info + 40);
}

// ELF: the note named "ZEPH" of type 1 in any note section or note segment. A table whose
// entries are smaller than the header they hold is not followed, and only so many note tables
// of a modest size are scanned: a version note is 72 bytes, and a crafted file could otherwise
// send the scan over the same bytes without end.
Located elfVersion(Reader& r)
{
    // The table count is shared by sections and segments, so both passes together stay within 64
    // tables.
    constexpr int kMaxNoteTables = 64;
    constexpr uint64_t kMaxNoteTable = 1u << 20;
    unsigned char ident[16];
    if (!r.read(0, ident, 16)) return {};
    // ident[4] is 1 for 32-bit and 2 for 64-bit, ident[5] is 1 for little-endian and 2 for
    // big-endian; anything else is rejected.
    bool is64 = ident[4] == 2, be = ident[5] == 2;
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return {};
    // Address-size fields: 8 bytes in 64-bit files, 4 in 32-bit ones.
    auto word = [&](uint64_t at) { return is64 ? r.u64(at, be) : std::optional<uint64_t>(r.u32(at, be)); };

    int noteTables = 0;
    auto scanNotes = [&](uint64_t at, uint64_t size) -> Located {
        if (++noteTables > kMaxNoteTables || size > kMaxNoteTable) return {};
        uint64_t end = at + size;
        while (at + 12 <= end) {
            auto namesz = r.u32(at, be), descsz = r.u32(at + 4, be), type = r.u32(at + 8, be);
            // A name or descriptor larger than the whole table ends the scan.
            if (!namesz || !descsz || !type || *namesz > size || *descsz > size) return {};
            // Name and descriptor are padded to 4 bytes: namesz 5 gives 8, so the descriptor
            // starts 20 bytes into the note.
            uint64_t name = at + 12, desc = name + ((uint64_t(*namesz) + 3) & ~3ull);
            char n[5];
            // namesz 5 covers "ZEPH" and its NUL; descsz 16 covers signature through the second
            // version word. A match without a valid record is skipped.
            if (*namesz == 5 && *type == 1 && *descsz >= 16 && r.read(name, n, 5) && std::memcmp(n, "ZEPH", 5) == 0) {
                Located v = fixedRecord(r, desc, be);
                if (v.valid()) return v;
            }
            at = desc + ((uint64_t(*descsz) + 3) & ~3ull);
        }
        return {};
    };

    // Sections first; a stripped file may keep only the note segments.
    auto shoff = word(is64 ? 0x28 : 0x20);
    auto shentsize = r.u16(is64 ? 0x3A : 0x2E, be), shnum = r.u16(is64 ? 0x3C : 0x30, be);
    // Entries smaller than a section header (64 or 40 bytes) are not followed.
    if (shoff && shentsize && shnum && *shoff && *shentsize >= (is64 ? 64 : 40)) {
        for (uint16_t i = 0; i < *shnum; ++i) {
            uint64_t s = *shoff + uint64_t(i) * *shentsize;
            auto type = r.u32(s + 4, be);
            auto off = word(s + (is64 ? 0x18 : 0x10)), size = word(s + (is64 ? 0x20 : 0x14));
            // A failed read ends this pass; the program headers are still tried.
            if (!type || !off || !size) break;
            if (*type != 7) continue;  // SHT_NOTE
            if (Located v = scanNotes(*off, *size); v.valid()) return v;
        }
    }
    auto phoff = word(is64 ? 0x20 : 0x1C);
    auto phentsize = r.u16(is64 ? 0x36 : 0x2A, be), phnum = r.u16(is64 ? 0x38 : 0x2C, be);
    // Program headers are 56 bytes in 64-bit files and 32 in 32-bit ones.
    if (phoff && phentsize && phnum && *phoff && *phentsize >= (is64 ? 56 : 32)) {
        for (uint16_t i = 0; i < *phnum; ++i) {
            uint64_t p = *phoff + uint64_t(i) * *phentsize;
            auto type = r.u32(p, be);
            // p_offset and p_filesz, the bytes of the segment in the file.
            auto off = word(p + (is64 ? 0x08 : 0x04)), size = word(p + (is64 ? 0x20 : 0x10));
            if (!type || !off || !size) break;
            if (*type != 4) continue;  // PT_NOTE
            if (Located v = scanNotes(*off, *size); v.valid()) return v;
        }
    }
    return {};
}

Located locate(const std::string& path)
{
    // Regular files only: opening a FIFO would wait for a writer.
    if (!fs::isFile(path)) return {};
    Reader r(path);
    unsigned char head[4];
    if (!r.read(0, head, 4)) return {};
    // Both parsers get the same Reader, so pages read while checking the head are reused.
    if (head[0] == 'M' && head[1] == 'Z') return peVersion(r);
    if (std::memcmp(head, "\x7f" "ELF", 4) == 0) return elfVersion(r);
    return {};
}

}  // namespace

// A file without a record gives the FileVersion of an empty Located, which is not valid.
FileVersion GetFileVersion(const std::string& path) { return locate(fs::toNative(path)).version; }

bool SetFileVersion(const std::string& path, const FileVersion& v)
{
    const std::string p = fs::toNative(path);
    Located found = locate(p);
    if (!found.valid()) return false;
    unsigned char words[16];
    // The same two words go to both the file version and the product version.
    const uint32_t values[4] = {uint32_t(v.ms), uint32_t(v.ls), uint32_t(v.ms), uint32_t(v.ls)};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            words[i * 4 + b] = uint8_t(values[i] >> (found.bigEndian ? 8 * (3 - b) : 8 * b));
    // The file version and the product version, which follows it.
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    // Skips the signature and structure version; the 16 bytes cover both version pairs.
    f.seekp(std::streamoff(found.at + 8));
    f.write(reinterpret_cast<const char*>(words), sizeof words);
    // A stream that failed to open stays failed, so flush reports false.
    return bool(f.flush());
}

std::string VersionString(const FileVersion& v)
{
    uint32_t ms = uint32_t(v.ms), ls = uint32_t(v.ls);
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

std::string ProgramVersionText()
{
    // Empty when the running program carries no record.
    FileVersion v = GetFileVersion(folders::programPath());
    return v.valid() ? VersionString(v) : "";
}

}  // namespace zeph::nu
