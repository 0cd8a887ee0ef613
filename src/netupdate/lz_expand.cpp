#include "netupdate/lz_expand.h"

#include "platform/files.h"
#include "platform/mspack_on_demand.h"


#include <cctype>
#include <optional>

namespace zeph::nu {

namespace {

struct SzddHeader {
    char missing;
    uint64_t length;
};

std::optional<SzddHeader> readHeader(msszdd_decompressor* d, const std::string& path)
{
    msszddd_header* header = d->open(d, const_cast<char*>(path.c_str()));
    if (!header) return std::nullopt;
    SzddHeader h{header->missing_char, uint64_t(header->length)};
    d->close(d, header);
    return h;
}

struct Decompressor {
    const ondemand::Mspack* mspack = ondemand::mspack();
    msszdd_decompressor* d = mspack ? mspack->createSzdd(nullptr) : nullptr;
    ~Decompressor()
    {
        if (d) mspack->destroySzdd(d);
    }
};

}  // namespace

std::string LzExpandedName(const std::string& compressedName, char missingChar)
{
    const unsigned char c = static_cast<unsigned char>(missingChar);
    if (compressedName.empty() || compressedName.back() != '_') return compressedName;
    if (c == 0) {
        // Nothing was dropped: the "_" was added, after a "." for a name without extension.
        std::string name = compressedName.substr(0, compressedName.size() - 1);
        if (!name.empty() && name.back() == '.') name.pop_back();
        return name.empty() || name.back() == '/' || name.back() == '\\' ? compressedName : name;
    }
    // Only a character that can stand in a file name is taken; anything else keeps the name.
    if (c <= ' ' || c >= 0x7F || c == '/' || c == '\\' || c == ':') return compressedName;
    std::string name = compressedName;
    char replacement = missingChar;
    if (name.size() >= 2) {
        unsigned char before = static_cast<unsigned char>(name[name.size() - 2]);
        if (std::isupper(before)) replacement = char(std::toupper(c));
        else if (std::islower(before)) replacement = char(std::tolower(c));
    }
    name.back() = replacement;
    return name;
}

std::string LzExpandedPath(const std::string& compressedPath)
{
    const std::string compressed = fs::toNative(compressedPath);
    Decompressor dec;
    if (!dec.d) return "";
    auto header = readHeader(dec.d, compressed);
    if (!header) return "";
    return fs::folderOf(compressed) + LzExpandedName(fs::fileName(compressed), header->missing);
}

bool ExpandLz(const std::string& compressedPath, const std::string& target)
{
    const std::string compressed = fs::toNative(compressedPath);
    const std::string expanded = fs::toNative(target);
    Decompressor dec;
    if (!dec.d) return false;
    auto header = readHeader(dec.d, compressed);
    if (!header || fs::isDirectory(expanded)) return false;
    // Expanded beside the target first: the target may be the compressed file itself.
    const std::string folder = fs::folderOf(expanded);
    const std::string temp = fs::makeTempFile(folder.empty() ? "." : folder, ".lz-");
    if (temp.empty()) return false;
    bool ok = dec.d->decompress(dec.d, const_cast<char*>(compressed.c_str()), const_cast<char*>(temp.c_str())) ==
              MSPACK_ERR_OK;
    // Data cut short decodes without an error; the stored length tells.
    ok = ok && fs::fileSize(temp) == std::optional<uint64_t>(header->length);
    ok = ok && fs::setInstalledMode(temp, expanded) && fs::moveFile(temp, expanded, true);
    if (!ok) fs::removeFile(temp);
    return ok;
}

void ExpandLzFile(const std::string& path)
{
    const std::string compressed = fs::toNative(path);
    const std::string expanded = LzExpandedPath(compressed);
    if (expanded.empty()) return;  // not an SZDD file: left as it is
    const bool ok = ExpandLz(compressed, expanded);
    // When the names are the same the expanded file has taken the compressed one's place.
    if (!ok || expanded != compressed) fs::removeFile(compressed);
}

}  // namespace zeph::nu
