/*
 * Converts between registry values and the lines of an export file. exportLine picks a quoted,
 * dword or wrapped hex form by value type, built from escape, hexLine and the UTF-16 helpers.
 * parseImport normalises the encoding, detects the current or the ANSI header, joins continued
 * lines, then reads key and value lines in order, the last created key receiving the values after
 * it. parseValueLine parses one value line, and parseImport adds its key and line number. Nothing
 * is applied to the registry here.
 */
#include "platform/reg_file.h"

#include "platform/textcodec.h"

#include <algorithm>
#include <cstdio>

namespace zeph::regfile {

constexpr unsigned kMultiSz = 7;

// Each byte becomes two lower-case digits, with commas only between bytes: {0x0a, 0xff} gives
// "0a,ff", and empty data gives "".
std::string hexBytes(const std::vector<uint8_t>& data)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        out += (i ? "," : "") + std::string(buf);
    }
    return out;
}

// A backslash goes before every backslash and double quote, the two characters readQuoted treats
// specially: a"b\c becomes a\"b\\c.
static std::string escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// UTF-8 text as UTF-16LE, without a terminator.
static std::vector<uint8_t> utf16le(const std::string& data)
{
    std::vector<uint8_t> utf16;
    for (size_t i = 0; i < data.size();) {
        unsigned char c = data[i];
        uint32_t cp = c;
        // The lead byte gives the sequence length, and the mask keeps its payload bits (0x1F, 0x0F
        // or 0x07 for 2, 3 or 4 bytes). A sequence cut short by the end of data uses only the
        // bytes present.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        if (len > 1) {
            cp = c & (0x3F >> (len - 1));
            for (int k = 1; k < len && i + k < data.size(); ++k) cp = (cp << 6) | (data[i + k] & 0x3F);
        }
        i += len;
        // Code points above the BMP become a surrogate pair, low byte first: U+1F600 gives 0xD83D
        // 0xDE00, stored as 3D D8 00 DE.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            uint16_t hi = 0xD800 + (cp >> 10), lo = 0xDC00 + (cp & 0x3FF);
            utf16.insert(utf16.end(), {uint8_t(hi), uint8_t(hi >> 8), uint8_t(lo), uint8_t(lo >> 8)});
        } else {
            utf16.insert(utf16.end(), {uint8_t(cp), uint8_t(cp >> 8)});
        }
    }
    return utf16;
}

// UTF-8 text as a registry editor writes it in hex form: UTF-16LE with its terminator.
static std::vector<uint8_t> utf16Terminated(const std::string& data)
{
    std::vector<uint8_t> utf16 = utf16le(data);
    utf16.insert(utf16.end(), {0, 0});
    return utf16;
}

// "name=hex(N):" and the bytes, wrapped as the registry editor wraps them: a line goes on with
// "\" once it has reached 77 characters (counted in UTF-16 units), the next starts with two blanks.
static std::string hexLine(const std::string& head, const std::vector<uint8_t>& data)
{
    std::string out = head;
    size_t width = utf16le(head).size() / 2;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        out += buf;
        if (i + 1 == data.size()) break;
        out += ',';
        // Each non-last byte adds "xx," to the line. With head "@=hex:" (6 units), the first line
        // takes 24 bytes (6+72=78) before it breaks; continuation lines start at 2 and take 25
        // bytes (2+75=77). The last byte leaves the loop before the check, so the final line has
        // no trailing backslash.
        width += 3;
        if (width >= 77) {
            out += "\\\n  ";
            width = 2;
        }
    }
    return out;
}

// A text with a line break or another control character cannot stand on one quoted line.
static bool fitsOneLine(const std::string& text)
{
    // The cast stops UTF-8 bytes of 0x80 and above, which are negative where char is signed, from
    // counting as control characters.
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string exportLine(const reg::Value& v)
{
    std::string name = (v.name.empty() ? "@" : "\"" + escape(v.name) + "\"") + "=";
    char buf[16];
    switch (v.type) {
    case reg::Type::Sz:
        // Such text is written as hex(1), UTF-16LE with its terminator, which parseValueLine
        // decodes back into text.
        if (fitsOneLine(v.asText())) return name + "\"" + escape(v.asText()) + "\"";
        return hexLine(name + "hex(1):", utf16Terminated(v.asText()));
    case reg::Type::DWord:
        std::snprintf(buf, sizeof buf, "%08x", v.asDWord());
        return name + "dword:" + buf;
    case reg::Type::ExpandSz: return hexLine(name + "hex(2):", utf16Terminated(v.asText()));
    case reg::Type::Binary: return hexLine(name + "hex:", v.data);
    default:
        // Any other type keeps its number in lower-case hex and its bytes unchanged: type 11 gives
        // hex(b):.
        std::snprintf(buf, sizeof buf, "%x", unsigned(v.type));
        return hexLine(name + "hex(" + buf + "):", v.data);
    }
}

std::optional<std::vector<uint8_t>> parseHex(const std::string& s)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : s) {
        // Separators are dropped before pairing, so pairs are taken from the digit string alone.
        // An input that is empty or holds only separators gives an empty vector, not nullopt.
        if (c == ',' || c == ' ' || c == ':') continue;
        if (!isxdigit((unsigned char)c)) return std::nullopt;
        digits += c;
    }
    if (digits.size() % 2) return std::nullopt;
    for (size_t i = 0; i < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}



// UTF-16LE as UTF-8; a string value ends at its terminator, a whole file does not.
static std::string utf16ToUtf8(const std::vector<uint8_t>& b, bool toTerminator = true)
{
    std::string out;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        uint32_t cp = b[i] | (b[i + 1] << 8);
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600. A lone surrogate is encoded as it stands, as three bytes.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < b.size()) {
            uint32_t lo = b[i + 2] | (b[i + 3] << 8);
            if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        // Without toTerminator, a NUL unit is kept as a zero char, so a whole file is not cut
        // short at one.
        if (cp == 0 && toTerminator) break;
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) out += {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000) out += {char(0xE0 | cp >> 12), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
        else
            out += {char(0xF0 | cp >> 18), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
                    char(0x80 | (cp & 0x3F))};
    }
    return out;
}

// Reads a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
static std::optional<std::string> readQuoted(const std::string& s, size_t& pos)
{
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        if (s[pos] == '"') {
            ++pos;
            return out;
        }
        // A backslash takes the next character literally. A backslash as the last character is
        // kept as itself, and the missing closing quote then gives nullopt.
        if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
        out += s[pos];
    }
    return std::nullopt;
}

// Parses `"name"=data` or `@=data`; nullopt when the line is not one.
// In the ANSI form the bytes of strings in hex form are ANSI text, NUL-terminated.
static std::optional<ImportStep> parseValueLine(const std::string& line, bool ansi)
{
    ImportStep step{};
    size_t pos = 0;
    std::string name;
    // The line must not be empty; parseImport skips empty lines before it calls this.
    if (line[0] == '@') pos = 1;
    else if (auto n = readQuoted(line, pos)) name = *n;
    else return std::nullopt;
    if (pos >= line.size() || line[pos] != '=') return std::nullopt;
    std::string data = line.substr(pos + 1);
    if (data == "-") {
        step.what = ImportStep::RemoveValue;
        step.value.name = name;
        return step;
    }
    step.what = ImportStep::SetValue;
    if (data.size() >= 2 && data.front() == '"') {
        size_t p = 0;
        auto text = readQuoted(data, p);
        // The closing quote must end the line, so "a"="x"y is rejected.
        if (!text || p != data.size()) return std::nullopt;
        step.value = reg::Value::text(name, *text);
    } else if (data.rfind("dword:", 0) == 0) {
        std::string digits = data.substr(6);
        if (digits.size() != 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        step.value = reg::Value::dword(name, uint32_t(std::stoul(digits, nullptr, 16)));
    } else if (data.rfind("hex", 0) == 0) {
        unsigned type = unsigned(reg::Type::Binary);
        size_t colon = data.find(':');
        if (colon == std::string::npos) return std::nullopt;
        // The tag is the text between "hex" and the first colon. It is empty for plain binary;
        // otherwise it is "(N)", with one to eight hex digits giving the type number.
        std::string tag = data.substr(3, colon - 3);
        if (!tag.empty()) {
            if (tag.size() < 3 || tag.front() != '(' || tag.back() != ')') return std::nullopt;
            std::string digits = tag.substr(1, tag.size() - 2);
            if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return std::nullopt;
            type = unsigned(std::stoul(digits, nullptr, 16));
        }
        auto bytes = parseHex(data.substr(colon + 1));
        if (!bytes) return std::nullopt;
        // The hex(1) and hex(2) forms that exportLine writes become text again. In the ANSI form
        // the bytes up to the first zero are ANSI text; otherwise they are UTF-16LE up to its
        // terminator.
        if (type == unsigned(reg::Type::ExpandSz) || type == unsigned(reg::Type::Sz)) {
            std::string text = ansi ? text::fromAnsi(std::string(bytes->begin(), std::find(bytes->begin(), bytes->end(), 0)))
                                    : utf16ToUtf8(*bytes);
            step.value = reg::Value::text(name, text, reg::Type(type));
        } else if (ansi && type == kMultiSz) {
            // Kept as the newer form writes it, so the export reads back on Windows too.
            step.value = {name, reg::Type(type), utf16le(text::fromAnsi(std::string(bytes->begin(), bytes->end())))};
        } else {
            step.value.name = name;
            step.value.type = reg::Type(type);
            step.value.data = *bytes;
        }
    } else {
        return std::nullopt;
    }
    return step;
}

ParsedImport parseImport(std::string text)
{
    ParsedImport out;
    // Every error empties the steps, so a caller gets either all the steps or none, along with the
    // line and the reason.
    auto bad = [&](size_t lineNo, const std::string& why) {
        out.steps.clear();
        out.errorLine = lineNo;
        out.error = why;
        return out;
    };
    // After a UTF-16LE byte order mark, the rest is decoded without stopping at a NUL unit. A
    // UTF-8 byte order mark is simply dropped.
    if (text.rfind("\xFF\xFE", 0) == 0) text = utf16ToUtf8(std::vector<uint8_t>(text.begin() + 2, text.end()), false);
    else if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // The trimmed first line must be exactly the old header, so "REGEDIT4x" does not count as the
    // ANSI form.
    const bool ansi = text.rfind(kAnsiExportHeader, 0) == 0 &&
                      text::trim(text.substr(0, text.find_first_of("\r\n"))) == kAnsiExportHeader;
    if (ansi) text = text::fromAnsi(text);
    // Backslash-newline continues a line, as long hex data is written by registry editors.
    std::vector<std::pair<size_t, std::string>> lines;
    size_t lineNo = 0, firstNo = 0;
    std::string pending;
    for (auto& raw : text::splitLines(text)) {
        ++lineNo;
        std::string line = text::trim(raw);
        if (!pending.empty()) line = pending + line;
        else firstNo = lineNo;
        if (!line.empty() && line.back() == '\\' && line.find('=') != std::string::npos && line[0] != '[') {
            pending = line.substr(0, line.size() - 1);
            continue;
        }
        pending.clear();
        lines.emplace_back(firstNo, line);
    }
    // A continuation on the last line is reported at the line where the value began.
    if (!pending.empty()) return bad(firstNo, "the value goes on past the end of the file");
    if (lines.empty() || (lines[0].second != kExportHeader && !ansi))
        return bad(1, std::string("expected \"") + kExportHeader + "\" or \"" + kAnsiExportHeader + "\"");
    std::optional<std::pair<reg::Root, std::string>> current;
    for (size_t i = 1; i < lines.size(); ++i) {
        auto& [no, line] = lines[i];
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return bad(no, "unclosed key name");
            // [-path] deletes the key. The substr drops "[-" and "]" in that case, or "[" and "]"
            // for a plain key.
            bool remove = line.size() > 2 && line[1] == '-';
            auto k = reg::parseRootedPath(line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2)));
            if (!k) return bad(no, "unknown root key: " + line);
            if (k->second.empty()) return bad(no, "a root key cannot be imported or deleted");
            ImportStep step{k->first, k->second, remove ? ImportStep::RemoveKey : ImportStep::CreateKey, {}, no};
            out.steps.push_back(step);
            // After a deletion no key is current, so value lines that follow are rejected until
            // the next key line.
            if (remove) current.reset();
            else current = k;
            continue;
        }
        // The line is parsed before the current key is checked, so a malformed line outside a key
        // is reported as not a value line.
        auto step = parseValueLine(line, ansi);
        if (!step) return bad(no, "not a value line: " + line);
        if (!current) return bad(no, "a value outside a key");
        step->root = current->first;
        step->path = current->second;
        step->line = no;
        out.steps.push_back(*step);
    }
    return out;
}

}  // namespace zeph::regfile
