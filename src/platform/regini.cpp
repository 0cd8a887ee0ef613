/*
 * Gives ini-style settings under one registry key: a section is a subkey path built by
 * sectionPath, and an entry is a text value. Reads go through textValue and fall back to the
 * caller's default. Writes become SetValue changes passed to reg::apply.
 */
#include "platform/regini.h"

#include "platform/textcodec.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zeph {

std::optional<int32_t> parseDecimalInt(const std::string& text)
{
    std::string t = text::trim(text);
    if (t.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // The parse is base 10 with an optional sign, and *end must be the terminator, so "12abc" and
    // "0x10" are rejected. errno catches long long overflow and the range check catches values
    // outside int32: "2147483648" gives nullopt, while " -5 " gives -5.
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return int32_t(v);
}

RegIniFile::RegIniFile(std::string base, reg::Root root) : base_(std::move(base)), root_(root) {}

std::string RegIniFile::sectionPath(const std::string& section) const
{
    // Trailing backslashes are dropped so the join leaves one separator: base "Software\\A\\" with
    // section "Opts" gives "Software\\A\\Opts". An empty section names the base key itself.
    std::string b = base_;
    while (!b.empty() && b.back() == '\\') b.pop_back();
    return section.empty() ? b : b + "\\" + section;
}

// One lookup: the key's open and the value's read in one transaction.
std::optional<std::string> RegIniFile::textValue(const std::string& section, const std::string& ident) const
{
    auto v = reg::Key::read(root_, sectionPath(section), ident);
    if (!v || !v->isText()) return std::nullopt;
    return v->asText();
}

std::string RegIniFile::readString(const std::string& section, const std::string& ident, const std::string& def) const
{
    auto v = textValue(section, ident);
    return v ? *v : def;
}

int32_t RegIniFile::readInteger(const std::string& section, const std::string& ident, int32_t def) const
{
    auto v = textValue(section, ident);
    if (!v) return def;
    // Text that is present but not a number, such as "yes", also reads as the default.
    return parseDecimalInt(*v).value_or(def);
}

bool RegIniFile::readBool(const std::string& section, const std::string& ident, bool def) const
{
    // The default goes in as 1 or 0, so a missing value keeps it; any non-zero integer, such as
    // "2" or "-1", reads as true.
    return readInteger(section, ident, def ? 1 : 0) != 0;
}

std::string integerText(int32_t value) { return std::to_string(value); }
std::string boolText(bool value) { return value ? "1" : "0"; }

void RegIniFile::writeString(const std::string& section, const std::string& ident, const std::string& value) const
{
    writeStrings(section, {{ident, value}});
}

void RegIniFile::writeStrings(const std::string& section,
                              const std::vector<std::pair<std::string, std::string>>& values) const
{
    // Setting a value makes its key and the keys above it as needed.
    std::vector<reg::Change> changes;
    // Every pair becomes a SetValue change on the same section key, and all of them are passed to
    // reg::apply in one call.
    for (const auto& [ident, value] : values)
        changes.push_back({root_, sectionPath(section), reg::Change::SetValue, reg::Value::text(ident, value)});
    reg::apply(changes);
}

void RegIniFile::writeInteger(const std::string& section, const std::string& ident, int32_t value) const
{
    writeString(section, ident, integerText(value));
}

void RegIniFile::writeBool(const std::string& section, const std::string& ident, bool value) const
{
    writeString(section, ident, boolText(value));
}

std::vector<std::string> RegIniFile::readSections() const
{
    auto key = reg::Key::open(root_, sectionPath(""));
    return key ? key->subkeys() : std::vector<std::string>{};
}

std::vector<std::string> RegIniFile::readSection(const std::string& section) const
{
    // The section's value names are returned; the list is empty when the key cannot be opened.
    std::vector<std::string> names;
    if (auto key = reg::Key::open(root_, sectionPath(section)))
        for (auto& v : key->values()) names.push_back(v.name);
    return names;
}

bool RegIniFile::sectionExists(const std::string& section) const { return reg::Key::exists(root_, sectionPath(section)); }

bool RegIniFile::valueExists(const std::string& section, const std::string& ident) const
{
    auto key = reg::Key::open(root_, sectionPath(section));
    return key && key->hasValue(ident);
}

void RegIniFile::eraseSection(const std::string& section) const { reg::Key::remove(root_, sectionPath(section)); }

void RegIniFile::deleteKey(const std::string& section, const std::string& ident) const
{
    // Nothing happens when the section key cannot be opened.
    if (auto key = reg::Key::open(root_, sectionPath(section))) key->removeValue(ident);
}

}  // namespace zeph
