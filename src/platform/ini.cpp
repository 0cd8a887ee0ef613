/*
 * Reads and edits INI files by two separate paths. Reading parses the whole text once into a
 * Document: sections in file order, each with its entries, plus an upper-case index of the first
 * section of each name, so lookups never rescan the text. Writing never goes through Document:
 * editFile loads the raw lines, lets one edit lambda change them with findSection and keyName, and
 * writes them back with the file's own line end and encoding, so lines the edit does not touch
 * keep their text.
 */
#include "platform/ini.h"

#include "platform/files.h"
#include "platform/textcodec.h"

#include <functional>

namespace zeph::ini {

namespace {

// "[name]" -> name; nullopt for other lines.
std::optional<std::string> sectionName(const std::string& line)
{
    std::string t = text::trim(line);
    if (t.empty() || t[0] != '[') return std::nullopt;
    size_t close = t.find(']');
    // A missing "]" takes the rest of the line, so "[Setup" names Setup.
    return text::trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// "key=value" -> key; nullopt for other lines.
std::optional<std::string> keyName(const std::string& line)
{
    std::string t = text::trim(line);
    // Lines starting with ";" are comments and those starting with "[" are headers, so neither is
    // read as a key even when it holds "=".
    if (t.empty() || t[0] == ';' || t[0] == '[') return std::nullopt;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return text::trim(t.substr(0, eq));
}

std::string cleanValue(const std::string& raw)
{
    std::string v = text::trim(raw);
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    return text::truncateChars(v, kMaxValueChars);
}

}  // namespace

Document Document::parse(const std::string& bytes)
{
    Document doc;
    std::string content = text::fromAnsi(bytes);
    // A UTF-8 byte order mark is dropped, else the first line would not start with "[" and its
    // header would be missed.
    if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
    Section* current = nullptr;
    for (auto& line : text::splitLines(content)) {
        if (auto name = sectionName(line)) {
            doc.sections_.push_back({*name, {}});
            // emplace keeps an existing key, so a repeated section name still maps to its first
            // occurrence; the later one is stored but never found. current is taken again after
            // each push_back, so growth of the vector cannot leave it pointing at freed storage.
            doc.first_.emplace(text::toUpper(*name), doc.sections_.size() - 1);
            current = &doc.sections_.back();
            continue;
        }
        auto key = keyName(line);
        // Keys before the first header have no section and are dropped.
        if (!key || !current) continue;
        std::string t = text::trim(line);
        // The value is everything after the first "=", so "a=b=c" gives key a and value "b=c".
        current->entries.push_back({*key, cleanValue(t.substr(t.find('=') + 1))});
    }
    return doc;
}

Document Document::load(const std::string& path)
{
    std::string bytes;
    if (!fs::readFile(path, bytes)) return Document();
    return parse(bytes);
}

const Document::Section* Document::find(const std::string& section) const
{
    auto it = first_.find(text::toUpper(section));
    return it == first_.end() ? nullptr : &sections_[it->second];
}

std::optional<std::string> Document::get(const std::string& section, const std::string& key) const
{
    // Only the first section of the name counts; a key missing there is missing.
    const Section* s = find(section);
    if (!s) return std::nullopt;
    const std::string wanted = text::toUpper(key);
    for (auto& e : s->entries)
        if (text::toUpper(e.key) == wanted) return e.value;
    return std::nullopt;
}

std::string Document::get(const std::string& section, const std::string& key, const std::string& def) const
{
    auto v = get(section, key);
    // The default is cut to the same length as a stored value.
    return v ? *v : text::truncateChars(def, kMaxValueChars);
}

std::vector<std::string> Document::sections() const
{
    std::vector<std::string> out;
    for (size_t i = 0; i < sections_.size(); ++i)
        if (first_.at(text::toUpper(sections_[i].name)) == i) out.push_back(sections_[i].name);
    return out;
}

std::vector<std::string> Document::keys(const std::string& section) const
{
    std::vector<std::string> out;
    if (const Section* s = find(section))
        for (auto& e : s->entries) out.push_back(e.key);
    return out;
}

bool Document::hasSection(const std::string& section) const { return find(section) != nullptr; }

std::string readString(const std::string& path, const std::string& section, const std::string& key, const std::string& def)
{
    return Document::load(path).get(section, key, def);
}

namespace {

// Edits the raw lines of a file, keeping its encoding and line ends. edit returns false to
// leave the file unwritten.
template <typename Edit>
bool editFile(const std::string& path, Edit edit)
{
    std::string bytes;
    fs::readFile(path, bytes);
    bool ansi = !text::isValidUtf8(bytes);
    // CRLF is used when the file already has one, and also when it has no newline at all, such as
    // a new file; a file with only LF keeps LF.
    std::string eol = bytes.find("\r\n") != std::string::npos || bytes.find('\n') == std::string::npos ? "\r\n" : "\n";
    std::vector<std::string> lines = text::splitLines(bytes);
    auto decode = [&](const std::string& l) { return ansi ? text::cp1250ToUtf8(l) : l; };
    auto encode = [&](const std::string& l) { return ansi ? text::utf8ToCp1250(l) : l; };
    // An edit that declines still counts as success, so removing something absent reports true.
    if (!edit(lines, decode, encode)) return true;
    std::string out;
    for (auto& l : lines) out += l + eol;
    return fs::writeFile(path, out);
}

// Index of the first line of the first matching section's header, or -1; end is one past its last line.
long findSection(const std::vector<std::string>& lines, const std::string& section,
                 const std::function<std::string(const std::string&)>& decode, size_t& end)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = sectionName(decode(lines[i]));
        if (!name || !text::equalsNoCase(*name, section)) continue;
        end = i + 1;
        while (end < lines.size() && !sectionName(decode(lines[end]))) ++end;
        return long(i);
    }
    return -1;
}

}  // namespace

bool writeString(const std::string& path, const std::string& section, const std::string& key, const std::string& value)
{
    return editFile(path, [&](std::vector<std::string>& lines, auto decode, auto encode) {
        // Lines are compared in UTF-8 through decode but written through encode, so a code page
        // 1250 file stays in that code page.
        std::string line = encode(key + "=" + value);
        size_t end = 0;
        long head = findSection(lines, section, decode, end);
        if (head < 0) {
            lines.push_back(encode("[" + section + "]"));
            lines.push_back(line);
            return true;
        }
        for (size_t i = head + 1; i < end; ++i) {
            auto k = keyName(decode(lines[i]));
            if (k && text::equalsNoCase(*k, key)) {
                lines[i] = line;
                return true;
            }
        }
        size_t at = end;
        while (at > size_t(head) + 1 && text::trim(decode(lines[at - 1])).empty()) --at;
        lines.insert(lines.begin() + at, line);
        return true;
    });
}

bool removeKey(const std::string& path, const std::string& section, const std::string& key)
{
    if (key.empty()) return removeSection(path, section);
    // A missing file has nothing to remove, so it is not created.
    if (!fs::exists(path)) return true;
    return editFile(path, [&](std::vector<std::string>& lines, auto decode, auto) {
        size_t end = 0;
        long head = findSection(lines, section, decode, end);
        if (head < 0) return false;
        for (size_t i = head + 1; i < end; ++i) {
            auto k = keyName(decode(lines[i]));
            if (k && text::equalsNoCase(*k, key)) {
                // Only the first matching key is removed; a later duplicate stays.
                lines.erase(lines.begin() + i);
                return true;
            }
        }
        return false;
    });
}

bool removeSection(const std::string& path, const std::string& section)
{
    if (!fs::exists(path)) return true;
    return editFile(path, [&](std::vector<std::string>& lines, auto decode, auto) {
        size_t end = 0;
        long head = findSection(lines, section, decode, end);
        if (head < 0) return false;
        lines.erase(lines.begin() + head, lines.begin() + end);
        return true;
    });
}

}  // namespace zeph::ini
