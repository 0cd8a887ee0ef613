/*
 * Reads compiled HTML help (.chm) files through libmspack, loaded on demand, and maps help
 * requests to a topic inside them. The library gets its own file access: the help file is read
 * from disk, with its header mended on the first read, and each extracted object is appended to
 * the string that Archive's io.target points to for the length of ChmFile::read. ChmFile builds
 * its lookups on read: default topic, title, context numbers, popup texts, contents, index and
 * keywords. resolveHelpPage combines them for one help command, falling back to the default topic
 * and then to an error message.
 */
#include "desktop/chm_file.h"

#include "platform/files.h"
#include "platform/mspack_on_demand.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zeph::desk {

namespace {

// 32 << 20 is 33554432 bytes; the limit is checked against the listed length before extraction and
// again in ioWrite.
constexpr uint64_t kMaxObject = 32u << 20;  // a topic larger than this is not a help topic

// Little-endian 32-bit read; the caller must make sure that at + 4 does not pass the end.
uint32_t le32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// "index.htm" becomes "/index.htm"; an empty topic stays empty, so a missing entry is not turned
// into "/".
std::string absoluteTopic(const std::string& t) { return t.empty() || t[0] == '/' ? t : "/" + t; }

// Only the first 8192 bytes are searched. Offsets found in the lower-cased copy are used on the
// original, which works because ASCII lowering keeps the length. The title text is returned raw.
std::string titleOf(const std::string& html)
{
    std::string l = text::lowerAscii(html.substr(0, 8192));
    size_t a = l.find("<title>");
    size_t b = a == std::string::npos ? a : l.find("</title>", a);
    return b == std::string::npos ? "" : html.substr(a + 7, b - a - 7);
}

// libmspack's file access: the help file is read from disk, an extracted object is written
// into memory, and the library's messages are dropped (a damaged file just fails to open).
struct IoFile {
    // Set when the library opens the help file for reading.
    std::FILE* disk = nullptr;
    // Set when the library opens its output; it points at the caller's string.
    std::string* memory = nullptr;
};

struct MemorySystem {
    mspack_system base;
    std::string* target = nullptr;  // where the object being extracted goes
};

// Only read and write opens are served; other modes and a write open while no target is set give
// nullptr, which the library takes as a failed open.
mspack_file* ioOpen(mspack_system* self, const char* name, int mode)
{
    auto* io = new IoFile;
    if (mode == MSPACK_SYS_OPEN_WRITE) {
        // The cast holds because base is the first member of MemorySystem and the library hands
        // back the pointer it got from createChm.
        io->memory = reinterpret_cast<MemorySystem*>(self)->target;
        // The target is emptied so the object starts with no bytes from earlier use of the string.
        if (io->memory) io->memory->clear();
    } else if (mode == MSPACK_SYS_OPEN_READ) {
        io->disk = std::fopen(name, "rb");
    }
    if (!io->disk && !io->memory) {
        delete io;
        return nullptr;
    }
    return reinterpret_cast<mspack_file*>(io);
}

void ioClose(mspack_file* f)
{
    auto* io = reinterpret_cast<IoFile*>(f);
    if (io->disk) std::fclose(io->disk);
    delete io;
}

// The Free Pascal help compiler (chmcmd) writes the second GUID of the file header as a copy
// of the first ({7C01FD10-...} twice, where {7C01FD11-...} belongs), which libmspack refuses as
// no help file. The header is shown to it with the second GUID as it should be.
void mendHeaderGuid(unsigned char* header, size_t got)
{
    static const unsigned char kFirstGuid[16] = {0x10, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                                                 0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};
    // 0x38 bytes cover both GUIDs, at 0x18 and 0x28, each 16 bytes long.
    if (got < 0x38 || std::memcmp(header, "ITSF", 4) != 0) return;
    // Only the first byte differs between the two GUIDs, so raising it from 0x10 to 0x11 is
    // enough; a header with two different GUIDs is left as it is.
    if (std::memcmp(header + 0x18, kFirstGuid, 16) == 0 && std::memcmp(header + 0x28, kFirstGuid, 16) == 0)
        header[0x28] = 0x11;
}

int ioRead(mspack_file* f, void* buf, int n)
{
    auto* io = reinterpret_cast<IoFile*>(f);
    if (!io->disk || n < 0) return -1;
    // Only a read starting at offset 0 contains the header, so later reads are passed through
    // unchanged.
    off_t at = ftello(io->disk);
    size_t got = std::fread(buf, 1, size_t(n), io->disk);
    if (std::ferror(io->disk)) return -1;
    if (at == 0) mendHeaderGuid(static_cast<unsigned char*>(buf), got);
    return int(got);
}

int ioWrite(mspack_file* f, void* buf, int n)
{
    auto* io = reinterpret_cast<IoFile*>(f);
    // A write that would take the object past kMaxObject is refused, which makes the extraction
    // fail.
    if (!io->memory || n < 0 || io->memory->size() + size_t(n) > kMaxObject) return -1;
    io->memory->append(static_cast<const char*>(buf), size_t(n));
    return n;
}

int ioSeek(mspack_file* f, off_t offset, int mode)
{
    auto* io = reinterpret_cast<IoFile*>(f);
    // libmspack's seek modes map one to one onto the stdio origins; a seek on the in-memory output
    // fails.
    int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    return io->disk ? fseeko(io->disk, offset, whence) : -1;
}

off_t ioTell(mspack_file* f)
{
    auto* io = reinterpret_cast<IoFile*>(f);
    return io->disk ? ftello(io->disk) : -1;
}

// Library messages are dropped.
void ioMessage(mspack_file*, const char*, ...) {}
void* ioAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void ioFree(void* p) { std::free(p); }
// The library's copy takes the source first, so the arguments are swapped for memmove.
void ioCopy(void* from, void* to, size_t bytes) { std::memmove(to, from, bytes); }

bool sameName(const char* a, const std::string& b) { return text::lowerAscii(a) == text::lowerAscii(b); }

// "a.htm#sec" gives "a.htm"; a topic without "#" is returned whole.
std::string withoutFragment(const std::string& topic) { return topic.substr(0, topic.find('#')); }

std::string decodeEntities(std::string s)
{
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<". The search resumes after
    // the inserted text, so an inserted "&" is not scanned again.
    for (auto [from, to] : kEntities)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::strlen(to)))
            s.replace(at, std::strlen(from), to);
    return s;
}

// The value of attribute name in a tag's text (lower-cased copy in lower), "" when missing.
std::string attribute(const std::string& tag, const std::string& lower, const std::string& name)
{
    // The search uses the lower-cased copy and the value is taken from the original at the same
    // offset.
    size_t at = lower.find(name + "=");
    if (at == std::string::npos) return "";
    at += name.size() + 1;
    if (at >= tag.size()) return "";
    char quote = tag[at];
    // A quoted value runs to the matching quote; an unclosed quote gives "".
    if (quote == '"' || quote == '\'') {
        size_t end = tag.find(quote, at + 1);
        return end == std::string::npos ? "" : tag.substr(at + 1, end - at - 1);
    }
    // An unquoted value ends at whitespace or ">", so value=a.htm> gives "a.htm".
    size_t end = tag.find_first_of(" \t\r\n>", at);
    return tag.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A sitemap (.hhc, .hhk): <UL> nests, each <OBJECT type="text/sitemap"> with its Name and Local
// parameters is one entry. Anything else in the file is skipped.
std::vector<SitemapEntry> parseSitemap(const std::string& html)
{
    std::vector<SitemapEntry> entries;
    const std::string lower = text::lowerAscii(html);
    int depth = 0;
    SitemapEntry pending;
    bool inObject = false;
    for (size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
        size_t end = lower.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = html.substr(at, end - at + 1), ltag = lower.substr(at, end - at + 1);
        // Each <UL> raises the depth and each </UL> lowers it, never below 0.
        if (ltag.starts_with("<ul")) ++depth;
        else if (ltag.starts_with("</ul")) depth = std::max(0, depth - 1);
        else if (ltag.starts_with("<object") && ltag.find("text/sitemap") != std::string::npos) {
            inObject = true;
            // An entry's level is depth - 1, so objects directly inside the outermost <UL> are at
            // level 0.
            pending = SitemapEntry{"", "", std::max(0, depth - 1)};
        } else if (inObject && ltag.starts_with("<param")) {
            std::string name = text::lowerAscii(attribute(tag, ltag, "name"));
            std::string value = text::fromAnsi(decodeEntities(attribute(tag, ltag, "value")));
            // Only the first Name and the first non-empty Local of an object are kept. Local is
            // resolved against "/", so "sub/../a.htm" becomes "/a.htm".
            if (name == "name" && pending.name.empty()) pending.name = value;
            else if (name == "local" && pending.local.empty() && !value.empty())
                pending.local = resolveInside("/", value);
        } else if (inObject && ltag.starts_with("</object")) {
            inObject = false;
            // An object without a Name adds no entry.
            if (!pending.name.empty()) entries.push_back(pending);
        }
        // The next search starts after this tag's ">", so a "<" inside a tag does not start
        // another tag.
        at = end;
    }
    return entries;
}

}  // namespace

std::string resolveInside(const std::string& base, const std::string& rel)
{
    // An absolute path is returned unchanged, without normalising.
    if (!rel.empty() && rel[0] == '/') return rel;
    std::string folder = base.substr(0, base.find_last_of('/') + 1);
    std::vector<std::string> parts;
    std::string joined = folder + rel, cur;
    // Empty and "." parts are dropped, and ".." removes one part but never climbs above the root.
    // Base "/help/a.htm" with "../img/b.htm" joins to "/help/../img/b.htm" and gives "/img/b.htm".
    for (char c : joined + "/") {
        if (c != '/') {
            cur += c;
            continue;
        }
        if (cur == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!cur.empty() && cur != ".") {
            parts.push_back(cur);
        }
        cur.clear();
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The decompressor reads the whole listing once on opening (no links between listing chunks
// are followed, so a damaged listing cannot loop); objects are extracted on demand.
struct ChmFile::Archive {
    // The decompressor is created with &io.base, which is what the io callbacks cast back to
    // MemorySystem.
    MemorySystem io{{ioOpen, ioClose, ioRead, ioWrite, ioSeek, ioTell, ioMessage, ioAlloc, ioFree, ioCopy, nullptr}};
    mschm_decompressor* decompressor = nullptr;
    mschmd_header* header = nullptr;
    std::string path;  // the header keeps a pointer to it and reopens the file by it to extract

    ~Archive()
    {
        // The header is closed before the decompressor is destroyed, since closing goes through
        // the decompressor.
        if (header) decompressor->close(decompressor, header);
        if (decompressor) ondemand::mspack()->destroyChm(decompressor);
    }

    // Names compare without regard to case, an exact match first.
    mschmd_file* find(const std::string& path) const
    {
        // An exact match is returned at once; otherwise the first case-insensitive match wins,
        // searching ordinary files before system files.
        mschmd_file* loose = nullptr;
        for (mschmd_file* list : {header->files, header->sysfiles})
            for (mschmd_file* f = list; f; f = f->next) {
                if (!f->filename) continue;
                if (path == f->filename) return f;
                if (!loose && sameName(f->filename, path)) loose = f;
            }
        return loose;
    }
};

ChmFile::ChmFile(std::unique_ptr<Archive> a) : a_(std::move(a)) {}

// Returns nullptr when the file is missing, the library cannot be loaded, or the decompressor
// cannot be created or cannot open the file; the partly built Archive is freed by its destructor.
std::unique_ptr<ChmFile> ChmFile::open(const std::string& path)
{
    if (!fs::isFile(path)) return nullptr;
    const ondemand::Mspack* mspack = ondemand::mspack();
    if (!mspack) return nullptr;
    auto a = std::make_unique<Archive>();
    a->decompressor = mspack->createChm(&a->io.base);
    if (!a->decompressor) return nullptr;
    a->path = path;
    a->header = a->decompressor->open(a->decompressor, a->path.c_str());
    if (!a->header) return nullptr;
    return std::unique_ptr<ChmFile>(new ChmFile(std::move(a)));
}

ChmFile::~ChmFile() = default;

std::optional<std::string> ChmFile::read(const std::string& objectPath) const
{
    mschmd_file* f = a_->find(objectPath);
    // A negative or over-limit length is refused before anything is extracted.
    if (!f || f->length < 0 || uint64_t(f->length) > kMaxObject) return std::nullopt;
    std::string data;
    // The target is set only for this extraction and reset afterwards, so no later write can reach
    // the local string.
    a_->io.target = &data;
    // The output name is not used: ioOpen sends every write open to the target.
    int rc = a_->decompressor->extract(a_->decompressor, f, "");
    a_->io.target = nullptr;
    // The extraction counts only when it produced exactly the listed length.
    if (rc != MSPACK_ERR_OK || data.size() != uint64_t(f->length)) return std::nullopt;
    return data;
}

std::vector<std::string> ChmFile::objects() const
{
    std::vector<std::string> list;
    for (mschmd_file* l : {a_->header->files, a_->header->sysfiles})
        for (mschmd_file* f = l; f; f = f->next)
            if (f->filename) list.push_back(f->filename);
    return list;
}

std::optional<std::string> ChmFile::systemEntry(uint16_t code) const
{
    // /#SYSTEM: a version DWORD, then entries of code, length and data.
    auto sys = read("/#SYSTEM");
    if (!sys || sys->size() < 4) return std::nullopt;
    size_t at = 4;
    // Each entry is a 2-byte code and a 2-byte length, both little-endian, then the data; an entry
    // running past the end stops the scan.
    while (at + 4 <= sys->size()) {
        uint16_t c = uint16_t(uint8_t((*sys)[at]) | uint8_t((*sys)[at + 1]) << 8);
        size_t len = size_t(uint8_t((*sys)[at + 2]) | uint8_t((*sys)[at + 3]) << 8);
        at += 4;
        if (at + len > sys->size()) break;
        if (c == code) {
            std::string v = sys->substr(at, len);
            // The value is cut at its first NUL: code 3 with length 6 and data "Title\0" gives
            // "Title".
            return v.substr(0, v.find('\0'));
        }
        at += len;
    }
    return std::nullopt;
}

std::string ChmFile::defaultTopic() const { return absoluteTopic(systemEntry(2).value_or("")); }
std::string ChmFile::title() const { return systemEntry(3).value_or(""); }

std::string ChmFile::topicOfContext(uint32_t context) const
{
    // /#IVB: the byte length of the list, then pairs of context number and offset of the
    // alias (a topic file name) in /#STRINGS.
    auto ivb = read("/#IVB");
    auto strings = read("/#STRINGS");
    if (!ivb || !strings || ivb->size() < 4) return "";
    // The list ends at its declared length or at the end of the data, whichever comes first.
    size_t end = std::min<size_t>(ivb->size(), 4 + size_t(le32(*ivb, 0)));
    for (size_t at = 4; at + 8 <= end; at += 8) {
        if (le32(*ivb, at) != context) continue;
        size_t off = le32(*ivb, at + 4);
        // An offset outside /#STRINGS gives no topic instead of reading past it.
        if (off >= strings->size()) return "";
        std::string alias = absoluteTopic(strings->c_str() + off);
        // An alias naming an object is used as it is; otherwise the longest tail of it that names
        // one.
        return a_->find(withoutFragment(alias)) ? alias : objectEndingWith(alias);
    }
    return "";
}

std::vector<uint32_t> ChmFile::contexts() const
{
    std::vector<uint32_t> list;
    auto ivb = read("/#IVB");
    if (!ivb || ivb->size() < 4) return list;
    size_t end = std::min<size_t>(ivb->size(), 4 + size_t(le32(*ivb, 0)));
    for (size_t at = 4; at + 8 <= end; at += 8) list.push_back(le32(*ivb, at));
    return list;
}

// chmcmd stores an alias as the full path of the source file it compiled
// ("/build/data/help/slovniky.htm"): the longest tail of it that names an object is the topic.
std::string ChmFile::objectEndingWith(const std::string& path) const
{
    std::string bare = withoutFragment(path);
    std::string fragment = path.substr(bare.size());
    // The search starts after the leading "/", so the whole path, already tried by the caller, is
    // skipped. "/build/data/help/slovniky.htm#x" tries "/data/help/slovniky.htm",
    // "/help/slovniky.htm" and "/slovniky.htm", and the first that exists gets "#x" appended.
    for (size_t at = bare.find('/', 1); at != std::string::npos; at = bare.find('/', at + 1))
        if (a_->find(bare.substr(at))) return bare.substr(at) + fragment;
    return "";
}

std::vector<SitemapEntry> ChmFile::sitemap(uint16_t systemCode) const
{
    // The #SYSTEM entry with this code names the sitemap file: contents passes 0, index passes 1.
    std::string name = systemEntry(systemCode).value_or("");
    if (name.empty()) return {};
    auto html = read(absoluteTopic(name));
    return html ? parseSitemap(*html) : std::vector<SitemapEntry>{};
}

std::vector<SitemapEntry> ChmFile::contents() const { return sitemap(0); }
std::vector<SitemapEntry> ChmFile::index() const { return sitemap(1); }

std::optional<std::string> ChmFile::popupText(const std::string& topicsObject, uint32_t context) const
{
    auto text = read(absoluteTopic(topicsObject));
    if (!text) return std::nullopt;
    std::string want = std::to_string(context);
    std::string out;
    bool inTopic = false;
    for (const std::string& line : text::splitLines(*text)) {
        // The topics file is a series of ".topic N" header lines, each followed by its text.
        if (line.rfind(".topic", 0) == 0) {
            // The next header after the wanted one ends its text, so inTopic stays true and marks
            // success.
            if (inTopic) break;
            std::string id = line.substr(6);
            id.erase(0, id.find_first_not_of(" \t"));
            id.erase(id.find_last_not_of(" \t") + 1);
            inTopic = id == want;
        } else if (inTopic) {
            // Lines after the wanted header are joined with newlines; trailing newlines and spaces
            // are trimmed after the loop.
            out += (out.empty() ? "" : "\n") + line;
        }
    }
    if (!inTopic) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string ChmFile::topicOfKeyword(const std::string& keyword) const
{
    const std::string wanted = text::toLower(keyword);
    const std::vector<SitemapEntry> entries = index();
    // The first pass looks for an index name equal to the keyword, the second for one starting
    // with it; entries without a Local are skipped.
    for (bool whole : {true, false})
        for (const SitemapEntry& e : entries) {
            std::string name = text::toLower(e.name);
            if (!e.local.empty() && (whole ? name == wanted : name.starts_with(wanted))) return e.local;
        }
    std::string k = text::lowerAscii(keyword);
    for (const auto& path : objects()) {
        std::string l = text::lowerAscii(path);
        // Failing the index, every .htm or .html object is read and the first whose title contains
        // the keyword, compared with ASCII lowering, is the topic.
        if (l.size() < 4 || (l.compare(l.size() - 4, 4, ".htm") != 0 && (l.size() < 5 || l.compare(l.size() - 5, 5, ".html") != 0)))
            continue;
        if (auto html = read(path); html && text::lowerAscii(titleOf(*html)).find(k) != std::string::npos) return path;
    }
    return "";
}

HelpPage resolveHelpPage(const std::string& file, unsigned command, const HelpData& data, const HHPopup* popup)
{
    HelpPage page;
    // Closing all help windows needs no file, so it is answered before anything is opened.
    if (command == HH_CLOSE_ALL) {
        page.closeAll = true;
        return page;
    }
    std::string path = file, inner;
    if (size_t sep = file.find("::/"); sep != std::string::npos) {
        path = file.substr(0, sep);
        // sep + 2 keeps the leading "/", so "help.chm::/CSHelp.txt" gives the file "help.chm" and
        // the inner object "/CSHelp.txt".
        inner = file.substr(sep + 2);
    }
    path = fs::toNative(path);
    page.chmPath = path;
    auto chm = ChmFile::open(path);
    if (!chm) {
        // The message tells a file that exists but cannot be read as a help file from one that is
        // missing.
        page.error = fs::isFile(path) ? "Soubor nápovědy " + path + " nelze otevřít."
                                      : "Soubor nápovědy " + path + " nebyl nalezen.";
        return page;
    }
    switch (command) {
    case HH_HELP_CONTEXT: page.topic = chm->topicOfContext(uint32_t(data.number)); break;
    case HH_DISPLAY_INDEX:
        if (!data.keyword.empty()) page.topic = chm->topicOfKeyword(data.keyword);
        break;
    case HH_DISPLAY_TEXT_POPUP: {
        // A popup structure, when given, supplies the id and the position; otherwise the command's
        // number is the id.
        uint32_t id = popup ? popup->idString : uint32_t(data.number);
        if (popup) page.popupAt = popup->pt;
        // A popup found in the topics file is returned with no topic; otherwise the id is looked
        // up as a context number.
        if (auto text = chm->popupText(inner.empty() ? "/CSHelp.txt" : inner, id)) {
            page.popupText = *text;
            return page;
        }
        page.topic = chm->topicOfContext(id);
        break;
    }
    default: break;
    }
    // A context or keyword the file does not know opens its start page.
    if (page.topic.empty() || !chm->read(withoutFragment(page.topic))) page.topic = chm->defaultTopic();
    // The default topic is checked the same way, so a file without a readable start page ends with
    // no topic and an error message.
    if (page.topic.empty() || !chm->read(withoutFragment(page.topic))) {
        page.topic.clear();
        page.error = "Soubor nápovědy " + path + " neobsahuje požadované téma.";
    }
    return page;
}

}  // namespace zeph::desk
