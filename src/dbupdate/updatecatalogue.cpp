#include "dbupdate/updatecatalogue.h"

#include "platform/files.h"
#include "platform/textcodec.h"
#include "signing/trust.h"

#include <cctype>
#include <map>

namespace zeph::dbu {

namespace {

// Rows: Lang1ID 1..5; columns: the editions.
constexpr char kRowLetters[5] = {'A', 'N', 'F', 'R', 'S'};
constexpr char kColumnLetters[4] = {'B', 'S', 'T', 'P'};

// The keys of the first section of the wanted name (names upper-cased), read by the
// catalogue's own rules; within it the first value of a repeated key wins.
std::map<std::string, std::string> readSection(const std::string& text, const std::string& wanted, bool& found)
{
    std::map<std::string, std::string> keys;
    found = false;
    bool inWanted = false;
    for (const std::string& raw : text::splitLines(text)) {
        std::string line = text::trim(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            inWanted = !found && text::upperAscii(text::trim(line.substr(1, line.size() - 2))) == wanted;
            found = found || inWanted;
            continue;
        }
        size_t eq = line.find('=');
        if (!inWanted || eq == std::string::npos) continue;
        std::string key = text::upperAscii(text::trim(line.substr(0, eq)));
        keys.emplace(key, text::trim(line.substr(eq + 1)));
    }
    return keys;
}

// A value written so that the profile reading gives it back: the reader takes one pair of
// matching quotes off a value, so a value in quotes gets a further pair.
std::string profileValue(const std::string& v)
{
    bool quoted = v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0];
    return quoted ? "\"" + v + "\"" : v;
}

}  // namespace

CatalogueRelease ReadCatalogueRelease(const std::string& catalogueText)
{
    const std::string text = text::fromAnsi(catalogueText);
    CatalogueRelease release;
    bool found = false;
    auto keys = readSection(text, "RELEASE", found);
    release.serial = sign::parseSerial(keys["SERIAL"]);
    release.digests = readSection(text, "SHA256", found);
    return release;
}

std::string CatalogueReleaseText(const CatalogueRelease& release)
{
    std::string t = "\r\n[Release]\r\nSerial=" + std::to_string(release.serial) + "\r\n\r\n[SHA256]\r\n";
    for (const auto& [name, digest] : release.digests) t += name + "=" + digest + "\r\n";
    return t;
}

std::string CellKey(int row, int column) { return {kRowLetters[row], kColumnLetters[column]}; }

void ResetDateArray(DateArray& table)
{
    for (auto& row : table)
        for (auto& cell : row) cell = TDateArrayRec{};
}

int32_t CatalogueNumber(const std::string& raw)
{
    std::string v = text::trim(raw);
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    int base = 10;
    if (i < v.size() && v[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= v.size()) return 0;
    uint64_t value = 0;
    for (; i < v.size(); ++i) {
        int d;
        unsigned char c = static_cast<unsigned char>(v[i]);
        if (std::isdigit(c)) d = c - '0';
        else if (base == 16 && std::isxdigit(c)) d = std::toupper(c) - 'A' + 10;
        else return 0;
        value = value * uint64_t(base) + uint64_t(d);
        if (value > 0xFFFFFFFFull) return 0;
    }
    if (base == 10) {
        // Decimal must fit a signed 32-bit number.
        if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return 0;
        return negative ? int32_t(-int64_t(value)) : int32_t(value);
    }
    // Hexadecimal spells the 32 bits themselves, so "$FFFFFFFF" is -1.
    int32_t bits = int32_t(uint32_t(value));
    return negative ? int32_t(-int64_t(bits)) : bits;
}

void ReadUpdateDates(const std::string& catalogueText, DateArray& table)
{
    bool found = false;
    std::map<std::string, std::string> keys = readSection(text::fromAnsi(catalogueText), "UDATES", found);
    if (!found) return;
    auto get = [&](const std::string& k) -> std::string {
        auto it = keys.find(k);
        return it == keys.end() ? std::string() : it->second;
    };
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            const std::string cell = CellKey(r, c);
            TDateArrayRec& rec = table[r][c];
            rec.Date = double(CatalogueNumber(get(cell)));
            rec.FileName = get(cell + "F");
            rec.Size = CatalogueNumber(get(cell + "S"));
        }
    }
}

std::string UpdateDatesText(const DateArray& table)
{
    std::string out = "[UDates]\r\n";
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            const std::string cell = CellKey(r, c);
            const TDateArrayRec& rec = table[r][c];
            out += cell + "=" + std::to_string(int64_t(rec.Date)) + "\r\n";
            out += cell + "F=" + rec.FileName + "\r\n";
            out += cell + "S=" + std::to_string(rec.Size) + "\r\n";
        }
    }
    return text::utf8ToCp1250(out);
}

int EditionColumn(const std::string& name)
{
    std::string first = name.substr(0, 3);
    if (first.empty()) return -1;
    if (first == "BAS") return 0;
    if (first == "STA") return 1;
    if (first == "PRO") return 3;
    return 2;
}

void WriteDownloadJob(const PendingList& pending, const std::string& downloadFolder, const std::string& jobFile)
{
    if (pending.empty()) return;
    // The lines that a key-by-key profile write gives, written once: an earlier job is replaced,
    // never extended, and a long job costs one write to disk instead of three per package.
    std::string dest = fs::withTrailingSlash(fs::toNative(downloadFolder));
    std::string text;
    for (size_t i = 0; i < pending.size(); ++i)
        text += "[Up_" + std::to_string(i) + "]\r\nCapt=" + profileValue(pending[i].name) + "\r\nDest=" +
                profileValue(dest) + "\r\nSize=" + std::to_string(int32_t(uint32_t(uint64_t(pending[i].size)))) + "\r\n";
    fs::removeFile(jobFile);
    fs::writeFile(jobFile, text);
}

}  // namespace zeph::dbu
