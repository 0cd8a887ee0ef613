/*
 * Keeps settings as an in-memory tree of StorageSection nodes holding typed StorageKey values, and
 * maps that tree onto a registry key through TRegData. Load empties the tree and rebuilds it
 * recursively from the key's values and subkeys. Save makes the key and its subkeys match the
 * tree, writing values before it drops surplus ones. TPropStorage turns "\"- or "/"-separated
 * paths below its root section into a section plus a key name, and creates sections only when
 * writing. Names are compared after reg::foldName throughout, so names that fold alike address the
 * same key or section.
 */
#include "desktop/prop_storage.h"

#include "platform/files.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zeph::desk {

namespace {

// Every find, put and delete goes through this, so names that fold alike count as one entry, and
// the first such entry in a list wins.
bool sameName(const std::string& a, const std::string& b) { return reg::foldName(a) == reg::foldName(b); }

// Type codes of the 10-byte binary form.
constexpr uint16_t kCodeFloat = 4, kCodeCurrency = 5, kCodeDate = 6, kCodeInt64 = 9;

// Strings become text values. Integer and Boolean keys become DWORDs holding only their low 32
// bits, and Bytes are written as they stand. Float, Date, Currency and Int64 become a 10-byte
// binary value made of a 16-bit type code and the 8 raw bytes of the double or int64.
reg::Value toValue(const StorageKey& k)
{
    auto typed = [&](uint16_t code, const void* v8) {
        // Two code bytes, low byte first, then eight value bytes; fromValue recognises exactly
        // this size.
        std::vector<uint8_t> b(10);
        b[0] = uint8_t(code);
        b[1] = uint8_t(code >> 8);
        std::memcpy(b.data() + 2, v8, 8);  // little-endian host, as the stored form
        return reg::Value::binary(k.name, std::move(b));
    };
    switch (k.type) {
    case KeyType::String: return reg::Value::text(k.name, k.text);
    case KeyType::Integer:
    // Boolean has no registry type of its own, so fromValue reads it back as Integer with the same
    // 0 or 1.
    case KeyType::Boolean: return reg::Value::dword(k.name, uint32_t(int32_t(k.integer)));
    case KeyType::Float: return typed(kCodeFloat, &k.number);
    case KeyType::Date: return typed(kCodeDate, &k.number);
    case KeyType::Currency: return typed(kCodeCurrency, &k.integer);
    case KeyType::Int64: return typed(kCodeInt64, &k.integer);
    case KeyType::Bytes: return reg::Value::binary(k.name, k.bytes);
    }
    // Reached only when k.type holds a value outside KeyType's enumerators.
    return reg::Value::text(k.name, "");
}

// A registry value as a key; false for the types the storage does not read.
bool fromValue(const reg::Value& v, StorageKey& k)
{
    // Resetting first keeps fields from an earlier use of k out of the new key.
    k = StorageKey{};
    k.name = v.name;
    if (v.isText()) {
        k.type = KeyType::String;
        k.text = v.asText();
        return true;
    }
    if (v.type == reg::Type::DWord) {
        k.type = KeyType::Integer;
        // Read back as signed, so 0xFFFFFFFF returns as -1, matching the int32_t that ofInteger
        // takes.
        k.integer = int32_t(v.asDWord());
        return true;
    }
    // Any other registry type is reported as unreadable, and loadKey skips it.
    if (v.type != reg::Type::Binary) return false;
    // A binary value of any size but 10 gets code 0, which matches no case and stays raw Bytes, as
    // does a 10-byte value with an unknown code; a 10-byte value starting 9,0 reads as Int64.
    uint16_t code = v.data.size() == 10 ? uint16_t(v.data[0] | v.data[1] << 8) : 0;
    const uint8_t* p = v.data.data() + 2;
    switch (code) {
    case kCodeFloat: k.type = KeyType::Float; std::memcpy(&k.number, p, 8); break;
    case kCodeDate: k.type = KeyType::Date; std::memcpy(&k.number, p, 8); break;
    case kCodeCurrency: k.type = KeyType::Currency; std::memcpy(&k.integer, p, 8); break;
    case kCodeInt64: k.type = KeyType::Int64; std::memcpy(&k.integer, p, 8); break;
    default: k.type = KeyType::Bytes; k.bytes = v.data;
    }
    return true;
}

// Walks values and subkeys from last to first and inserts each at the front, so the tree ends in
// the key's own order; with names that fold alike, the earlier one replaces the later.
void loadKey(const reg::Key& key, StorageSection& into)
{
    auto values = key.values();
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        StorageKey k;
        if (fromValue(*it, k)) into.putKeyFirst(std::move(k));
    }
    auto subs = key.subkeys();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto sub = key.subkey(*it)) loadKey(*sub, into.sectionFirst(*it));
}

// The platform's error number for a hive that refused a change: why its file cannot be written.
int hiveErrorCode(reg::Root root)
{
    // A hive file that exists but is not writable is blamed itself; a missing one (ENOENT) is
    // blamed on its folder; if both are writable, EIO stands for the failure.
    std::string hive = reg::hivePath(root);
    if (::access(hive.c_str(), W_OK) != 0 && errno != ENOENT) return errno;
    if (::access(fs::folderOf(hive).c_str(), W_OK) != 0) return errno;
    return EIO;
}

// Makes key hold exactly section. Values are replaced in place and only the surplus removed
// afterwards, so a save cut short never leaves the key empty.
void saveKey(const reg::Key& key, const StorageSection& section)
{
    // set overwrites a value of the same name, so this pass only adds or replaces.
    for (const auto& k : section.keys()) key.set(toValue(k));
    for (const auto& v : key.values())
        if (!section.findKey(v.name)) key.removeValue(v.name);
    for (const auto& s : section.sections()) {
        std::optional<reg::Key> sub;
        try {
            // true creates the subkey when it is missing; a thrown reg::Error and an empty result
            // both become one StorageError carrying the hive's error number.
            sub = key.subkey(s->name(), true);
        } catch (const reg::Error&) {
        }
        if (!sub) throw StorageError("Create key. Code " + std::to_string(hiveErrorCode(key.root())));
        saveKey(*sub, *s);
    }
    for (const auto& name : key.subkeys())
        if (!section.findSection(name)) reg::Key::remove(key.root(), key.path() + "\\" + name);
}

}  // namespace

// The type stays the default String.
StorageKey StorageKey::ofString(std::string name, std::string v)
{
    StorageKey k;
    k.name = std::move(name);
    k.text = std::move(v);
    return k;
}

StorageKey StorageKey::ofInteger(std::string name, int32_t v)
{
    StorageKey k;
    k.name = std::move(name);
    k.type = KeyType::Integer;
    k.integer = v;
    return k;
}

StorageKey StorageKey::ofBoolean(std::string name, bool v)
{
    // Built as Integer and then retyped, so the stored value is always 0 or 1.
    StorageKey k = ofInteger(std::move(name), v ? 1 : 0);
    k.type = KeyType::Boolean;
    return k;
}

StorageKey StorageKey::ofFloat(std::string name, double v)
{
    StorageKey k;
    k.name = std::move(name);
    k.type = KeyType::Float;
    k.number = v;
    return k;
}

StorageKey StorageKey::ofInt64(std::string name, int64_t v)
{
    StorageKey k;
    k.name = std::move(name);
    k.type = KeyType::Int64;
    k.integer = v;
    return k;
}

const StorageKey* StorageSection::findKey(const std::string& name) const
{
    for (const auto& k : keys_)
        if (sameName(k.name, name)) return &k;
    return nullptr;
}

// A linear search by folded name: the first match, or null when there is none.
StorageSection* StorageSection::findSection(const std::string& name) const
{
    for (const auto& s : sections_)
        if (sameName(s->name(), name)) return s.get();
    return nullptr;
}

// A replaced key keeps its position, so saving preserves the order; it takes the new key's
// spelling of the name.
void StorageSection::putKey(StorageKey key)
{
    for (auto& k : keys_)
        if (sameName(k.name, key.name)) {
            k = std::move(key);
            return;
        }
    keys_.push_back(std::move(key));
}

void StorageSection::putKeyFirst(StorageKey key)
{
    // Deleting first keeps at most one entry per folded name before the newcomer takes the front.
    deleteKey(key.name);
    keys_.insert(keys_.begin(), std::move(key));
}

bool StorageSection::deleteKey(const std::string& name)
{
    auto it = std::find_if(keys_.begin(), keys_.end(), [&](const StorageKey& k) { return sameName(k.name, name); });
    if (it == keys_.end()) return false;
    keys_.erase(it);
    return true;
}

StorageSection& StorageSection::section(const std::string& name)
{
    if (auto* s = findSection(name)) return *s;
    // Sections are held through unique_ptr, so the reference returned stays valid when the vector
    // later grows.
    sections_.push_back(std::make_unique<StorageSection>(name));
    return *sections_.back();
}

StorageSection& StorageSection::sectionFirst(const std::string& name)
{
    if (auto* s = findSection(name)) return *s;
    // Inserting at the front keeps loadKey's reverse walk in the key's own order.
    sections_.insert(sections_.begin(), std::make_unique<StorageSection>(name));
    return *sections_.front();
}

void StorageSection::clear()
{
    keys_.clear();
    sections_.clear();
}

void TRegData::Load(StorageSection& tree) const
{
    // Cleared before opening, so a missing key, for which open returns nothing, also leaves the
    // tree empty.
    tree.clear();
    try {
        if (auto key = reg::Key::open(RootKey, RootPath)) loadKey(*key, tree);
    } catch (const reg::Error&) {
        tree.clear();  // an unreadable key: the design values stay in force
    }
}

void TRegData::Save(const StorageSection& tree) const
{
    std::optional<reg::Key> key;
    try {
        // true creates the path when it is missing; a thrown reg::Error and an empty result both
        // lead to the StorageError below.
        key = reg::Key::open(RootKey, RootPath, true);
    } catch (const reg::Error&) {
    }
    if (!key) throw StorageError("Open/Create key. Code " + std::to_string(hiveErrorCode(RootKey)));
    try {
        saveKey(*key, tree);
    } catch (const reg::Error&) {
        // Only reg::Error is translated here; a StorageError from saveKey passes through
        // unchanged.
        throw StorageError("Create key. Code " + std::to_string(hiveErrorCode(RootKey)));
    }
}

void TPropStorage::setActive(bool on)
{
    // Setting the current state again does nothing, so it never reloads and discards changes held
    // in memory; deactivating does not save.
    if (on == active_) return;
    active_ = on;
    if (on) LoadStorage();
}

void TPropStorage::setRootSection(const std::string& path)
{
    rootSection_ = path;
    std::string ignored;
    // An empty relative path with create set makes every section of the new root exist at once;
    // the key name it yields is unused.
    rootOf("", ignored, true);
}

void TPropStorage::LoadStorage()
{
    // Cleared even without StorageData, which leaves an empty tree.
    tree_.clear();
    if (StorageData) StorageData->Load(tree_);
}

void TPropStorage::SaveStorage() const
{
    if (StorageData) StorageData->Save(tree_);
}

// Joins the root section's parts with the relative path's parts minus its last, which becomes
// keyName; root "Forms\Main" with path "Grid/Font.Size" walks Forms, Main, Grid and yields
// "Font.Size". An empty path gives keyName "" and the root section itself.
StorageSection* TPropStorage::rootOf(const std::string& path, std::string& keyName, bool create)
{
    StorageSection* s = &tree_;
    std::vector<std::string> parts = text::splitParts(rootSection_, "\\/");
    std::vector<std::string> rel = text::splitParts(path, "\\/");
    keyName = rel.empty() ? "" : rel.back();
    if (!rel.empty()) rel.pop_back();
    parts.insert(parts.end(), rel.begin(), rel.end());
    for (const auto& p : parts) {
        StorageSection* next = s->findSection(p);
        // Without create, a missing section ends the walk with null, so reads and deletes never
        // add sections.
        if (!next && !create) return nullptr;
        s = next ? next : &s->section(p);
    }
    return s;
}

const StorageKey* TPropStorage::readKey(const std::string& path) const
{
    std::string name;
    // The const_cast only reaches rootOf with create false, a walk that changes nothing.
    const StorageSection* s = const_cast<TPropStorage*>(this)->rootOf(path, name, false);
    return s ? s->findKey(name) : nullptr;
}

void TPropStorage::writeKey(const std::string& path, StorageKey key)
{
    std::string name;
    StorageSection* s = rootOf(path, name, true);
    // The key's own name is replaced by the path's last part.
    key.name = name;
    s->putKey(std::move(key));
}

bool TPropStorage::deleteKey(const std::string& path)
{
    std::string name;
    StorageSection* s = rootOf(path, name, false);
    // false when either the section or the key is missing.
    return s && s->deleteKey(name);
}

}  // namespace zeph::desk
