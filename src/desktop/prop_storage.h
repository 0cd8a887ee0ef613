// TPropStorage: a tree of sections and typed keys held in memory; TRegData loads the whole
// tree from a registry key and writes it back.
#pragma once

#include "platform/registry.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zeph::desk {

enum class KeyType { String, Integer, Boolean, Float, Currency, Date, Int64, Bytes };

struct StorageKey {
    std::string name;
    KeyType type = KeyType::String;
    std::string text;            // String
    int64_t integer = 0;         // Integer, Boolean, Int64, Currency (scaled by 10000)
    double number = 0;           // Float, Date
    std::vector<uint8_t> bytes;  // Bytes

    static StorageKey ofString(std::string name, std::string v);
    static StorageKey ofInteger(std::string name, int32_t v);
    static StorageKey ofBoolean(std::string name, bool v);
    static StorageKey ofFloat(std::string name, double v);
    static StorageKey ofInt64(std::string name, int64_t v);
};

class StorageSection {
public:
    explicit StorageSection(std::string name = "") : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    const std::vector<StorageKey>& keys() const { return keys_; }
    const std::vector<std::unique_ptr<StorageSection>>& sections() const { return sections_; }

    // Names compare without regard to case, as the registry compares them.
    const StorageKey* findKey(const std::string& name) const;
    StorageSection* findSection(const std::string& name) const;
    void putKey(StorageKey key);       // replaces a key of that name in its place, else appends
    void putKeyFirst(StorageKey key);  // for loading, which reads from the last to the first
    bool deleteKey(const std::string& name);
    StorageSection& section(const std::string& name);  // creates it when missing (appended)
    StorageSection& sectionFirst(const std::string& name);
    void clear();

private:
    std::string name_;
    std::vector<StorageKey> keys_;
    std::vector<std::unique_ptr<StorageSection>> sections_;
};

// A failure of the back end while saving; the text is what the user's error report shows.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRegData {
public:
    reg::Root RootKey = reg::Root::CurrentUser;
    std::string RootPath;

    // Empties the tree and reads the key into it; a missing or unreadable key leaves it empty.
    void Load(StorageSection& tree) const;
    // Makes the key hold exactly the tree. Throws StorageError ("Open/Create key. Code n",
    // "Create key. Code n").
    void Save(const StorageSection& tree) const;
};

class TPropStorage {
public:
    TRegData* StorageData = nullptr;

    bool active() const { return active_; }
    void setActive(bool on);  // becoming active loads the storage

    // Makes the named section (a "\" or "/" separated path from the top) the root section,
    // creating it when missing.
    void setRootSection(const std::string& path);

    void LoadStorage();
    void SaveStorage() const;

    // Keys by path relative to the root section; the last part is the key name, which may
    // itself contain dots.
    const StorageKey* readKey(const std::string& path) const;
    void writeKey(const std::string& path, StorageKey key);
    bool deleteKey(const std::string& path);

    StorageSection& tree() { return tree_; }
    const StorageSection& tree() const { return tree_; }

private:
    StorageSection* rootOf(const std::string& path, std::string& keyName, bool create);
    StorageSection tree_;
    std::string rootSection_;
    bool active_ = false;
};

}  // namespace zeph::desk
