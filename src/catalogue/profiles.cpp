/*
 * Keeps the dictionary list and the profile store in step: LoadFromStore fills items_ from the
 * registry subkeys under kProfilesKey, and the add, delete, rename and restore actions write the
 * store and then change items_. Every change to items_ goes through changed(), so the onChanged
 * observer sees each one. Database descriptors are read by ReadDatabaseProperties inside a Busy
 * scope, which raises and lowers onBusy around the read only. A database is registered only when
 * its descriptor has a name and version "8.0" and no subkey for its path exists yet.
 */
#include "catalogue/profiles.h"

#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/registry.h"

#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::cat {

namespace {
constexpr const char* kUnset = "<nezadáno>";
constexpr const char* kRestoreCaption = "Inicializace slovníkových databází";
}  // namespace

// Both separator kinds become "#", so "/data/en.di8" gives the key "#data#en.di8", and "a/b" and
// "a\b" give the same key.
std::string ProfileKey(const std::string& path)
{
    std::string key = path;
    for (char& c : key)
        if (c == '\\' || c == '/') c = '#';
    return key;
}

RegIniFile profileStore() { return RegIniFile(kProfilesKey); }

std::vector<TDatabaseInfoClass> LoadProfiles() { return LoadProfiles(profileStore()); }

std::vector<TDatabaseInfoClass> LoadProfiles(const RegIniFile& store)
{
    std::vector<TDatabaseInfoClass> out;
    // Sections come in the order the store returns them; "Default" is skipped because it is not a
    // dictionary.
    for (auto& key : store.readSections()) {
        if (key == "Default") continue;
        TDatabaseInfoClass info;
        info.DataSource = store.readString(key, "DataSource", kUnset);
        info.Name = store.readString(key, "NewName", store.readString(key, "OriginalDatabaseName", kUnset));
        info.LangCombination = store.readInteger(key, "LangCombination", 0);
        out.push_back(info);
    }
    return out;
}

namespace {

// Subfolders first, then the folder's own files. A folder reached again (through a link that
// points back up the tree) is searched once only, so a link loop cannot make the search endless.
void findFiles(const std::string& folder, const std::string& mask, bool recursive, std::set<std::pair<dev_t, ino_t>>& seen,
               std::vector<std::string>& out)
{
    // A folder whose stat succeeds is recorded by device and inode; one already in seen returns at
    // once. A folder that cannot be stat'ed is not recorded but is still listed.
    std::string base = fs::withTrailingSlash(folder);
    struct stat st;
    if (::stat(fs::toNative(base).c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second) return;
    // Subfolders are listed with "*" rather than the mask, so a subfolder is searched even when
    // its name does not match the mask.
    if (recursive)
        for (auto& e : fs::list(base, "*"))
            if (e.directory) findFiles(base + e.name, mask, true, seen, out);
    // The mask applies to files only; directories matching it are left out.
    for (auto& e : fs::list(base, mask))
        if (!e.directory) out.push_back(base + e.name);
}

}  // namespace

std::vector<std::string> FindDatabaseFiles(const std::string& folder, const std::string& mask, bool recursive)
{
    std::vector<std::string> out;
    std::set<std::pair<dev_t, ino_t>> seen;
    findFiles(folder, mask, recursive, seen, out);
    return out;
}

std::string PropertiesText(const std::string& path, const TDatabaseProperties& p)
{
    auto& names = FillNameTables();
    // A serial that cannot be converted shows as 1899-12-30 instead of failing.
    auto date = dt::fromSerial(p.Date).value_or(dt::DateTime{1899, 12, 30});
    std::vector<std::string> lines = {"Soubor: " + path, "Verze: " + p.Version,
                                      "Datum: " + dt::formatShortDate(date.date()),
                                      "Kombinace: " + CombinationText(p.Lang1ID, p.Lang2ID), "Obory:"};
    // The language of the first side picks the headings: 1 or 2 (l12), 4 (l4), or any other value.
    bool l12 = p.Lang1ID == 1 || p.Lang1ID == 2, l4 = p.Lang1ID == 4;
    bool professionalShown = false;
    // Headings go in before fields 1, 2 and 4, and "professional" exactly once: for Lang1ID 1
    // before field 8, for 4 at field 4, otherwise before field 9. With Lang1ID 1 the order is
    // subject 0, basic, 1, standard, 2, 3, technology, 4..7, professional, 8..15. names.subjects
    // needs at least 16 entries.
    for (int field = 0; field <= 15; ++field) {
        auto heading = [&](const char* h) { lines.push_back(h); };
        if (field == 1) heading("basic");
        if (field == 2) heading("standard");
        if (field == 4) {
            if (l12) heading("technology");
            else if (l4) { heading("professional"); professionalShown = true; }
            else heading("business");
        }
        if (field == 8 && l12 && !professionalShown) { heading("professional"); professionalShown = true; }
        if (field == 9 && !l12 && !l4 && !professionalShown) { heading("professional"); professionalShown = true; }
        lines.push_back("    \t" + names.subjects[field]);
    }
    // The empty last line makes the joined text end with "\r\n".
    lines.push_back("");
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
}

// The hourglass for the life of the object, also when the work fails.
struct DictionaryList::Busy {
    // Busy is scoped so the cursor returns to normal before any message box that follows the read.
    explicit Busy(DictionaryList& list) : list_(list)
    {
        if (list_.onBusy) list_.onBusy(true);
    }
    // Runs during stack unwinding too, so a throwing read still clears the busy state.
    ~Busy()
    {
        if (list_.onBusy) list_.onBusy(false);
    }
    DictionaryList& list_;
};

void DictionaryList::LoadFromStore()
{
    for (auto& info : LoadProfiles()) AddDictionaryItem(info.DataSource, info.Name, info.LangCombination);
}

void DictionaryList::AddDictionaryItem(const std::string& path, const std::string& name, int32_t langCombination)
{
    // Only the in-memory list changes; the store is not written here and duplicates are not
    // checked.
    items_.push_back({name, langCombination, path});
    changed();
}

bool DictionaryList::RegisterDatabase(const std::string& path)
{
    TDatabaseProperties p;
    {
        Busy busy(*this);
        p = ReadDatabaseProperties(path, false, &prompter_);
    }
    // An empty Name means the descriptor could not be read; any version other than "8.0" is
    // refused without a message.
    if (p.Name.empty() || p.Version != "8.0") return false;
    std::string key = kProfilesKey + "\\" + ProfileKey(path);
    try {
        // An existing subkey for the path means a duplicate: it is reported and left as it is.
        if (reg::Key::exists(reg::Root::CurrentUser, key)) {
            prompter_.message("Přidat", "Tato databáze již je zaevidována!", Icon::Error, Buttons::Ok);
            return false;
        }
        auto profile = reg::Key::open(reg::Root::CurrentUser, key, true);
        profile->setText("DataSource", path);
        profile->setText("LangCombination", std::to_string(p.LangCombination));
        profile->setText("OriginalDatabaseName", p.Name);
        // ShowArticles is written only for combinations 1 and 2.
        if (p.LangCombination == 1 || p.LangCombination == 2) profile->setText("ShowArticles", "1");
    } catch (const std::exception& e) {
        // A registry that cannot be written goes to the general error report, as a raised error.
        prompter_.showError(e.what());
        return false;
    }
    // The list gains the item only after every store write has succeeded.
    AddDictionaryItem(path, p.Name, p.LangCombination);
    return true;
}

void DictionaryList::AddProfileExecute()
{
    FileDialogRequest r;
    r.title = "Přidat slovníky";
    // Folder order: the one last chosen this session, then databaseFolder(), else empty, leaving
    // the start folder to the dialog.
    r.folder = !lastAddFolder_.empty() ? lastAddFolder_ : databaseFolder ? databaseFolder() : std::string();
    r.filter = "Soubory slovníků (*.di8)|*.di8";
    r.multiSelect = true;
    const auto files = prompter_.openFiles(r);
    // A cancelled dialog returns nothing and keeps the previous folder; otherwise the first file's
    // folder is kept.
    if (!files.empty()) lastAddFolder_ = fs::folderOf(files.front());
    AddProfiles(files);
}

void DictionaryList::AddProfiles(const std::vector<std::string>& files)
{
    for (auto& f : files) {
        // pump_, when set, runs before each file, since each registration reads a database.
        if (pump_) pump_();
        if (fs::extension(f) == ".di8") RegisterDatabase(f);
    }
}

void DictionaryList::DeleteProfile(size_t index)
{
    // An out-of-range index is ignored without asking.
    if (index >= items_.size()) return;
    if (prompter_.message("Odebrat", "Opravdu chcete odebrat vybraného zástupce?", Icon::Question, Buttons::YesNo) !=
        Answer::Yes)
        return;
    try {
        // The item is removed from the list even when erasing its section throws.
        profileStore().eraseSection(ProfileKey(items_[index].path));
    } catch (const std::exception&) {
        // Not reported, as a failed removal in the store never was.
    }
    items_.erase(items_.begin() + long(index));
    changed();
}

std::string DictionaryList::Rename(size_t index, const std::string& caption)
{
    // An out-of-range index stores nothing and echoes the caption.
    if (index >= items_.size()) return caption;
    RegIniFile store = profileStore();
    std::string key = ProfileKey(items_[index].path);
    // An empty caption falls back to the stored OriginalDatabaseName, or "<změňte název>" when
    // that is missing; the fallback itself is then written as NewName.
    std::string shown = caption.empty() ? store.readString(key, "OriginalDatabaseName", "<změňte název>") : caption;
    try {
        // A failed write is ignored: the new caption is still shown for this session.
        store.writeString(key, "NewName", shown);
    } catch (const std::exception&) {
    }
    items_[index].caption = shown;
    changed();
    return shown;
}

void DictionaryList::RestoreDictionaryList(bool silent)
{
    // Without a databaseFolder callback the folder is empty.
    std::string folder = databaseFolder ? databaseFolder() : std::string();
    if (!silent &&
        prompter_.message("Obnovení seznamu nainstalovaných slovníkových databází",
                          "Původní seznam slovníků bude vymazán a nastaveny základní hodnoty všech parametrů!\n\r"
                          "Budou automaticky prohledány následující složky (včetně podsložek): \n\n\r" +
                              folder + "\n\n\r" + "Pokračovat?",
                          Icon::Question, Buttons::YesNo) != Answer::Yes)
        return;
    RegIniFile store = profileStore();
    try {
        // Every section is erased, "Default" included.
        for (auto& key : store.readSections()) store.eraseSection(key);
    } catch (const std::exception&) {
        // What could not be erased is registered again below or reported as a duplicate.
    }
    // The list is emptied and announced before the search, so observers show an empty list while
    // it runs.
    items_.clear();
    changed();
    bool found = false;
    {
        Busy busy(*this);
        if (!fs::isDirectory(folder)) {
            prompter_.message(kRestoreCaption, "Složka " + folder + " neexistuje!", Icon::Error, Buttons::Ok);
        } else if (!folder.empty()) {
            if (pump_) pump_();
            // A failed chdir is ignored.
            if (chdir(fs::toNative(folder).c_str()) != 0) {
                // The search below works on full paths all the same.
            }
            // found only says that files matched; whether any registered shows in items_
            // afterwards.
            auto files = FindDatabaseFiles(folder, "*.di8", true);
            found = !files.empty();
            for (auto& f : files) RegisterDatabase(f);
        }
    }
    // Nothing found and found but none registered get different messages; duplicates refused above
    // also count as not registered.
    if (!found)
        prompter_.message(kRestoreCaption,
                          "Nebyla nalezena žádná slovníková databáze!\n\rJe potřeba znovu spustit instalaci nebo v "
                          "Nastavení zvolit správnou složku, kde jsou tyto databáze umístěny.\n\r",
                          Icon::Error, Buttons::Ok);
    else if (items_.empty())
        prompter_.message(kRestoreCaption,
                          "Nebylo možné otevřít slovníkové databáze! Pravděpodobou příčinou je chybějící doplňěk MDAC "
                          "a MSJet v systému Windows.\n\rKontaktujte technickou podporu.",
                          Icon::Error, Buttons::Ok);
}

void DictionaryList::ShowProperties(size_t index)
{
    if (index >= items_.size()) return;
    // The path is copied so it stays valid whatever the callbacks below do to items_.
    const std::string path = items_[index].path;
    TDatabaseProperties p;
    {
        Busy busy(*this);
        p = ReadDatabaseProperties(path, false, &prompter_);
    }
    // An unreadable descriptor shows no properties box.
    if (p.Name.empty()) return;
    // The "Obnovit zálohu" action appears only when both callbacks are set and hasBackup answers
    // true for this path.
    if (hasBackup && restoreBackup && hasBackup(path)) {
        if (prompter_.messageWithAction("Vlastnosti databáze", PropertiesText(path, p), Icon::Information, "Obnovit zálohu"))
            restoreBackup(path);
        return;
    }
    prompter_.message("Vlastnosti databáze", PropertiesText(path, p), Icon::Information, Buttons::Ok);
}

}  // namespace zeph::cat
