/*
 * Moves property values between objects, reached through the Resolve callback, and typed storage
 * keys. SaveProperties reads each listed property, renders it with textForm and writes an integer,
 * 64-bit, float or string key, or deletes the key when the text is empty. LoadProperties reads
 * each key, converts it to the property's kind and sets it. Both first switch the storage to
 * RootSection and skip paths with no key, no property or no getter or setter. A bad key does not
 * stop loading: the remaining keys are still applied, and afterwards a StorageError names the
 * first bad key only.
 */
#include "desktop/prop_saver.h"

#include "platform/registry.h"

#include <charconv>
#include <cstdio>

namespace zeph::desk {

namespace {

int indexOfName(const std::vector<std::string>& names, const std::string& name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (reg::foldName(names[i]) == reg::foldName(name)) return int(i);
    return -1;
}

std::optional<int64_t> parseInteger(const std::string& s)
{
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be a decimal integer: "12" passes, while "", " 12", "+12" and "0x10"
    // fail, since from_chars skips no spaces and stops after the "0".
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<int64_t> keyInteger(const StorageKey& k)
{
    switch (k.type) {
    case KeyType::Integer:
    case KeyType::Boolean:
    // A Boolean key is read as its integer.
    case KeyType::Int64: return k.integer;
    case KeyType::String: return parseInteger(k.text);
    default: return std::nullopt;
    }
}

// "[a,b]" -> the set's bits; nullopt when a member is unknown or the brackets are missing.
std::optional<int64_t> parseSet(const std::vector<std::string>& names, const std::string& text)
{
    // With names {a,b,c}, "[a, c]" gives 1|4 = 5 and "[]" gives 0. Items are trimmed of spaces
    // only, and empty items such as in "[a,,b]" are skipped.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    int64_t bits = 0;
    std::string inner = text.substr(1, text.size() - 2);
    size_t start = 0;
    // Using <= lets the loop see a trailing empty item after a final comma.
    while (start <= inner.size()) {
        size_t comma = inner.find(',', start);
        std::string item = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (!item.empty()) {
            int i = indexOfName(names, item);
            if (i < 0) return std::nullopt;
            bits |= int64_t(1) << i;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return bits;
}

// The key's content as a value of the property's kind.
std::optional<PropValue> convert(const Property& p, const StorageKey& k)
{
    PropValue v;
    switch (p.kind) {
    case PropKind::Integer:
    case PropKind::Int64: {
        auto i = keyInteger(k);
        if (!i) return std::nullopt;
        v.ordinal = *i;
        return v;
    }
    case PropKind::Enumeration: {
        // Enumerations load only from string keys, by name, never from a stored number.
        if (k.type != KeyType::String) return std::nullopt;
        int i = indexOfName(p.names, k.text);
        if (i < 0) return std::nullopt;
        v.ordinal = i;
        return v;
    }
    case PropKind::Set: {
        if (k.type != KeyType::String) return std::nullopt;
        auto bits = parseSet(p.names, k.text);
        if (!bits) return std::nullopt;
        v.ordinal = *bits;
        return v;
    }
    case PropKind::String:
        // String properties also accept integer-like keys, written out in decimal.
        if (k.type == KeyType::String) v.text = k.text;
        else if (auto i = keyInteger(k)) v.text = std::to_string(*i);
        else return std::nullopt;
        return v;
    case PropKind::Float:
        // Float properties accept float, date or integer-like keys.
        if (k.type == KeyType::Float || k.type == KeyType::Date) v.number = k.number;
        else if (auto i = keyInteger(k)) v.number = double(*i);
        else return std::nullopt;
        return v;
    }
    return std::nullopt;
}

// Used only for the error message; a byte key shows as its size, e.g. "(4 B)".
std::string keyText(const StorageKey& k)
{
    switch (k.type) {
    case KeyType::String: return k.text;
    case KeyType::Float:
    case KeyType::Date: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", k.number);
        return buf;
    }
    case KeyType::Bytes: return "(" + std::to_string(k.bytes.size()) + " B)";
    default: return std::to_string(k.integer);
    }
}

}  // namespace

std::string TPropSaver::textForm(const Property& p, const PropValue& v)
{
    switch (p.kind) {
    case PropKind::Integer:
    case PropKind::Int64: return std::to_string(v.ordinal);
    case PropKind::Enumeration:
        // An ordinal outside the names is written as a number, which convert will not read back.
        return v.ordinal >= 0 && size_t(v.ordinal) < p.names.size() ? p.names[size_t(v.ordinal)] : std::to_string(v.ordinal);
    case PropKind::Set: {
        std::string s = "[";
        for (size_t i = 0; i < p.names.size(); ++i)
            if (v.ordinal & (int64_t(1) << i)) s += (s.size() > 1 ? "," : "") + p.names[i];
        return s + "]";
    }
    case PropKind::String: return v.text;
    case PropKind::Float: {
        char buf[32];
        // Seventeen significant digits let any double be read back unchanged.
        std::snprintf(buf, sizeof buf, "%.17g", v.number);
        return buf;
    }
    }
    return "";
}

void TPropSaver::SaveProperties()
{
    // Without a storage or resolver, nothing happens and nothing is reported.
    if (!Storage || !Resolve) return;
    Storage->setRootSection(RootSection);
    for (const auto& path : Properties) {
        auto p = Resolve(path);
        if (!p || !p->get) continue;
        PropValue v = p->get();
        std::string text = textForm(*p, v);
        // E.g. an empty String property removes its key instead of storing "".
        if (text.empty()) {
            Storage->deleteKey(path);
            continue;
        }
        switch (p->kind) {
        // Integer values are narrowed to 32 bits; enumerations and sets are stored as their names.
        case PropKind::Integer: Storage->writeKey(path, StorageKey::ofInteger(path, int32_t(v.ordinal))); break;
        case PropKind::Int64: Storage->writeKey(path, StorageKey::ofInt64(path, v.ordinal)); break;
        case PropKind::Float: Storage->writeKey(path, StorageKey::ofFloat(path, v.number)); break;
        default: Storage->writeKey(path, StorageKey::ofString(path, text));
        }
    }
}

void TPropSaver::LoadProperties()
{
    if (!Storage || !Resolve) return;
    Storage->setRootSection(RootSection);
    std::string firstError;
    for (const auto& path : Properties) {
        const StorageKey* k = Storage->readKey(path);
        // A missing key leaves the property at its current value.
        if (!k) continue;
        auto p = Resolve(path);
        if (!p || !p->set) continue;
        if (auto v = convert(*p, *k)) p->set(*v);
        else if (firstError.empty()) firstError = "Neplatná hodnota vlastnosti " + path + ": \"" + keyText(*k) + "\"";
    }
    if (!firstError.empty()) throw StorageError(firstError);
}

}  // namespace zeph::desk
