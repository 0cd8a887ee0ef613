/*
 * Checks the stored dictionary profiles and `DictionaryList`, the panel's list that registers,
 * renames, deletes, restores and shows databases. Profiles live under `kProfilesKey`, one subkey
 * per `ProfileKey(path)`, and `LoadProfiles` and `profileStore` read them back. `ScriptedPrompter`
 * records every message, question and file dialog, and answers from its queued answers and file
 * lists. The tests therefore check the exact texts and their order. `onChanged` and `onBusy` let a
 * test count list changes and busy spans, and `databaseFolder` chooses where a restore searches.
 */
#include "catalogue/profiles.h"
#include "di8_fixture.h"
#include "platform/registry.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace zeph;
using namespace zeph::cat;

namespace {
// This is the caption that restore messages use when no database was found.
const std::string kRestoreCaption = "Inicializace slovníkových databází";

// Writes a profile subkey directly as text values, bypassing `DictionaryList`. This lets a test
// start from any stored state, including a "Default" entry.
void storeProfile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values)
{
    auto key = reg::Key::open(reg::Root::CurrentUser, std::string(kProfilesKey) + "\\" + ProfileKey(path), true);
    for (auto& [n, v] : values) key->setText(n, v);
}
}  // namespace

TEST(Profiles, KeysNeverHoldASeparator)
{
    // Both '\' and '/' become '#', so a path never splits the key into further subkeys.
    EXPECT_EQ(ProfileKey("C:\\Slovniky\\AC.di8"), "C:#Slovniky#AC.di8");
    EXPECT_EQ(ProfileKey("/home/eva/ZephDict/AC.di8"), "#home#eva#ZephDict#AC.di8");
}

TEST(Profiles, LoadSkipsDefaultAndFillsDefaults)
{
    test::IsolatedHome home;
    storeProfile("/d/a.di8", {{"DataSource", "/d/a.di8"}, {"LangCombination", "2"}, {"OriginalDatabaseName", "Orig"}});
    // This profile has no `DataSource`, so it gets "<nezadáno>". `NewName` wins over
    // `OriginalDatabaseName`, and a `LangCombination` that is not a number gives 0.
    storeProfile("/d/b.di8", {{"OriginalDatabaseName", "B"}, {"NewName", "Mine"}, {"LangCombination", "x"}});
    // The "Default" subkey is never listed as a profile.
    storeProfile("Default", {{"DataSource", "/never"}});
    auto list = LoadProfiles();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].DataSource, "/d/a.di8");
    EXPECT_EQ(list[0].Name, "Orig");
    EXPECT_EQ(list[0].LangCombination, 2);
    EXPECT_EQ(list[1].DataSource, "<nezadáno>");
    EXPECT_EQ(list[1].Name, "Mine");
    EXPECT_EQ(list[1].LangCombination, 0);
}

TEST(Profiles, RenameToEmptyRestoresTheOriginalAndRemovalSurvivesARestart)
{
    test::IsolatedHome home;
    storeProfile("/d/a.di8", {{"DataSource", "/d/a.di8"}, {"OriginalDatabaseName", "Anglicko-český"}});
    storeProfile("/d/b.di8", {{"DataSource", "/d/b.di8"}, {"OriginalDatabaseName", "B"}});
    test::ScriptedPrompter prompter;
    int changes = 0;
    DictionaryList list(prompter);
    list.onChanged = [&] { ++changes; };
    list.LoadFromStore();
    ASSERT_EQ(list.items().size(), 2u);
    EXPECT_EQ(list.Rename(0, "Můj"), "Můj");
    EXPECT_EQ(list.Rename(0, ""), "Anglicko-český");
    EXPECT_EQ(LoadProfiles()[0].Name, "Anglicko-český");
    // Answers are used in order. The first deletion is declined and keeps both items; the second
    // is accepted.
    prompter.answers = {Answer::No, Answer::Yes};
    list.DeleteProfile(1);
    EXPECT_EQ(list.items().size(), 2u);
    list.DeleteProfile(1);
    EXPECT_EQ(list.items().size(), 1u);
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"Opravdu chcete odebrat vybraného zástupce?",
                                                          "Opravdu chcete odebrat vybraného zástupce?"}));
    // A fresh list read from the store proves that the removal was saved, not just held in memory.
    DictionaryList again(prompter);
    again.LoadFromStore();
    ASSERT_EQ(again.items().size(), 1u);
    EXPECT_EQ(again.items()[0].path, "/d/a.di8");
    EXPECT_EQ(changes, 2 + 2 + 1);
}

TEST(Profiles, FindsSubfolderFilesFirst)
{
    test::TempDir dir;
    // A and a differ only in case, x.txt does not match, and the symlinks added later lead back up
    // the tree.
    for (auto f : {"z.di8", "a.di8", "A.DI8", "sub/b.di8", "sub/deeper/c.di8", "sub/x.txt", "b2/d.di8"})
        test::writeFile(dir / f, "x");
    auto files = FindDatabaseFiles(dir.path(), "*.di8", true);
    std::vector<std::string> rel;
    for (auto& f : files) rel.push_back(f.substr(dir.path().size() + 1));
    // Subfolders come before a folder's own files, and folders and files go in byte order, so
    // "A.DI8" precedes "a.di8". The pattern matches regardless of case.
    EXPECT_EQ(rel, (std::vector<std::string>{"b2/d.di8", "sub/deeper/c.di8", "sub/b.di8", "A.DI8", "a.di8", "z.di8"}));
    // Without recursion only the three top-level files are found.
    EXPECT_EQ(FindDatabaseFiles(dir.path(), "*.di8", false).size(), 3u);

    // Links back up the tree: every folder is searched once, and the search ends.
    ASSERT_EQ(symlink("..", (dir / "sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (dir / "sub/deeper/here").c_str()), 0);
    EXPECT_EQ(FindDatabaseFiles(dir.path(), "*.di8", true).size(), files.size());
}

TEST(Profiles, RestoreInAMissingFolderShowsBothMessagesAndEmptiesTheList)
{
    test::IsolatedHome home;
    storeProfile("/d/a.di8", {{"DataSource", "/d/a.di8"}});
    storeProfile("Default", {{"x", "1"}});
    test::ScriptedPrompter prompter;
    DictionaryList list(prompter);
    list.LoadFromStore();
    list.databaseFolder = [&] { return home.path() + "/nowhere"; };
    // The restore continues after the question, as the later messages show. It reports the missing
    // folder and then that nothing was found.
    list.RestoreDictionaryList(false);
    auto texts = prompter.texts();
    ASSERT_EQ(texts.size(), 3u);
    // "\n\n\r" is the line break the message text itself uses around the folder.
    EXPECT_NE(texts[0].find("Budou automaticky prohledány následující složky (včetně podsložek): \n\n\r" + home.path() +
                            "/nowhere\n\n\rPokračovat?"),
              std::string::npos);
    EXPECT_EQ(texts[1], "Složka " + home.path() + "/nowhere neexistuje!");
    EXPECT_EQ(texts[2].rfind("Nebyla nalezena žádná slovníková databáze!", 0), 0u);
    EXPECT_EQ(prompter.prompts[1].caption, kRestoreCaption);
    EXPECT_TRUE(list.items().empty());
    // Restoring clears the whole store, including "Default", even though no database was found.
    EXPECT_TRUE(profileStore().readSections().empty());  // "Default" erased too
}

TEST(Profiles, RestoreWithUnreadableFilesReportsEachThenTheSummary)
{
    test::IsolatedHome home;
    test::TempDir dir;
    test::writeFile(dir / "a.di8", "not a database");
    test::writeFile(dir / "sub/b.di8", std::string(3000, 'q'));
    test::ScriptedPrompter prompter;
    DictionaryList list(prompter);
    list.databaseFolder = [&] { return dir.path(); };
    // With `true`, there is no question. The three messages are two open failures and the summary.
    list.RestoreDictionaryList(true);  // silent: no question
    auto texts = prompter.texts();
    ASSERT_EQ(texts.size(), 3u);
    // b.di8 in the subfolder fails first, because subfolders are searched before the folder's own
    // files.
    EXPECT_EQ(texts[0].rfind("Nastaly potíže s otevřením databáze: " + dir.path() + "/sub/b.di8", 0), 0u);
    EXPECT_EQ(texts[1].rfind("Nastaly potíže s otevřením databáze: " + dir.path() + "/a.di8", 0), 0u);
    EXPECT_EQ(texts[2].rfind("Nebylo možné otevřít slovníkové databáze!", 0), 0u);
}

TEST(Profiles, AddIgnoresNamesNotEndingInLowerCaseDi8)
{
    test::IsolatedHome home;
    test::TempDir dir;
    test::writeFile(dir / "X.DI8", "junk");
    test::writeFile(dir / "y.txt", "junk");
    test::ScriptedPrompter prompter;
    DictionaryList list(prompter);
    // Only names ending in lower-case ".di8" are taken, so X.DI8 and y.txt are passed over without
    // a message.
    list.AddProfiles({dir / "X.DI8", dir / "y.txt"});
    EXPECT_TRUE(prompter.prompts.empty());
    list.AddProfiles({dir / "missing.di8"});
    // A missing .di8 is still attempted, and its read failure is the one message.
    EXPECT_EQ(prompter.prompts.size(), 1u);  // a .di8 is read, and its failure shown
}

TEST(Profiles, PropertiesListingHeadingsByFirstLanguage)
{
    // Turns the properties text into a pattern. Each line starting with four spaces and a tab is a
    // field ("f"), and each group heading line is shown in brackets.
    auto headings = [](int lang1) {
        TDatabaseProperties p;
        p.Version = "8.0";
        p.Lang1ID = lang1;
        p.Date = 39531.4375;
        std::string t = PropertiesText("/d/x.di8", p), out;
        size_t pos = 0;
        while (pos < t.size()) {
            size_t end = t.find("\r\n", pos);
            std::string line = t.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (line.rfind("    \t", 0) == 0) out += "f";
            else if (line == "basic" || line == "standard" || line == "technology" || line == "business" ||
                     line == "professional")
                out += "[" + line + "]";
            if (end == std::string::npos) break;
            pos = end + 2;
        }
        return out;
    };
    // Every language has 16 fields, and only the headings move. For 1 the groups hold 1+1+2+4+8
    // fields; for 3, 1+1+2+5+7 under business; for 4, 1+1+2+12 with no fourth heading.
    EXPECT_EQ(headings(1), "f[basic]f[standard]ff[technology]ffff[professional]ffffffff");
    EXPECT_EQ(headings(3), "f[basic]f[standard]ff[business]fffff[professional]fffffff");
    EXPECT_EQ(headings(4), "f[basic]f[standard]ff[professional]ffffffffffff");
    TDatabaseProperties p;
    p.Version = "8.0";
    p.Lang1ID = 1;
    p.Date = 39531.4375;
    std::string t = PropertiesText("/d/x.di8", p);
    EXPECT_EQ(t.rfind("Soubor: /d/x.di8\r\nVerze: 8.0\r\nDatum: 24.3.2008\r\nKombinace: Anglicko-český\r\nObory:\r\n", 0), 0u);
    EXPECT_EQ(t.substr(t.size() - 2), "\r\n");  // the closing empty line
}

TEST(Profiles, RegisterAdmitsOnlyVersion80AndStoresTheProfile)
{
    test::IsolatedHome home;
    test::TempDir dir;
    auto de = test::makeDi8(dir / "de.di8", {"Name=Německo-český", "LangCombination=1", "Lang1ID=2"});
    auto ru = test::makeDi8(dir / "ru.di8", {"Name=Rusko-český", "LangCombination=3"});
    auto v81 = test::makeDi8(dir / "v81.di8", {"Version=8.1"});
    auto v8 = test::makeDi8(dir / "v8.di8", {"Version:double=8"});
    test::ScriptedPrompter prompter;
    DictionaryList list(prompter);
    int busy = 0, changes = 0;
    // The busy count adds 1 when busy starts and subtracts 1 when it ends. A count of 0 means
    // every busy span was closed, including on refusal.
    list.onBusy = [&](bool on) { busy += on ? 1 : -1; };
    list.onChanged = [&] { ++changes; };
    EXPECT_TRUE(list.RegisterDatabase(de));
    EXPECT_TRUE(list.RegisterDatabase(ru));
    EXPECT_FALSE(list.RegisterDatabase(v81));
    EXPECT_FALSE(list.RegisterDatabase(v8));
    EXPECT_TRUE(prompter.prompts.empty());
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(list.items().size(), 2u);
    EXPECT_EQ(list.items()[0].caption, "Německo-český");
    EXPECT_EQ(list.items()[0].image, 1);
    EXPECT_EQ(list.items()[0].path, de);

    RegIniFile store = profileStore();
    EXPECT_EQ(store.readSections(), (std::vector<std::string>{ProfileKey(de), ProfileKey(ru)}));
    EXPECT_EQ(store.readString(ProfileKey(de), "DataSource", ""), de);
    EXPECT_EQ(store.readString(ProfileKey(de), "LangCombination", ""), "1");
    EXPECT_EQ(store.readString(ProfileKey(de), "OriginalDatabaseName", ""), "Německo-český");
    // `ShowArticles` is written for `LangCombination` 1 but not 3, and `NewName` is written only
    // after a rename.
    EXPECT_EQ(store.readString(ProfileKey(de), "ShowArticles", ""), "1");
    EXPECT_FALSE(store.valueExists(ProfileKey(ru), "ShowArticles"));
    EXPECT_FALSE(store.valueExists(ProfileKey(de), "NewName"));
}

TEST(Profiles, RegisteringTheSameDatabaseAgainIsRefusedWhateverTheCase)
{
    test::IsolatedHome home;
    test::TempDir dir;
    auto db = test::makeDi8(dir / "ac.di8");
    test::ScriptedPrompter prompter;
    DictionaryList list(prompter);
    ASSERT_TRUE(list.RegisterDatabase(db));
    // The store compares keys without regard to case: another spelling of the path is the same.
    test::makeDi8(dir / "AC.di8", {"Name=Jiný"});
    for (const std::string& again : {db, dir / "AC.di8"}) {
        prompter.prompts.clear();
        EXPECT_FALSE(list.RegisterDatabase(again));
        ASSERT_EQ(prompter.prompts.size(), 1u) << again;
        EXPECT_EQ(prompter.prompts[0].caption, "Přidat");
        EXPECT_EQ(prompter.prompts[0].text, "Tato databáze již je zaevidována!");
        EXPECT_EQ(prompter.prompts[0].icon, Icon::Error);
    }
    EXPECT_EQ(list.items().size(), 1u);
    EXPECT_EQ(profileStore().readSections().size(), 1u);
    // The first registration keeps the default name. The second file's "Jiný" never reaches the
    // store.
    EXPECT_EQ(profileStore().readString(ProfileKey(db), "OriginalDatabaseName", ""), "Anglicko-český");
}

TEST(Profiles, AddProfileOpensTheDialogInTheDatabaseFolderThenTheLastOneAndTakesOnlyLowerCaseDi8)
{
    test::IsolatedHome home;
    test::TempDir dir;
    auto a = test::makeDi8(dir / "a.di8", {"Name=A"});
    auto b = test::makeDi8(dir / "b.di8", {"Name=B"});
    test::makeDi8(dir / "C.DI8", {"Name=C"});
    test::ScriptedPrompter prompter;
    // The dialog returns these four paths at once. Only the two lower-case .di8 files are
    // registered, in the dialog's order.
    prompter.files = {{b, dir / "C.DI8", a, dir / "readme.txt"}};
    int pumped = 0;
    // The second argument is called before each chosen file is handled, so it runs four times,
    // including for the two skipped names.
    DictionaryList list(prompter, [&] { ++pumped; });
    list.databaseFolder = [] { return std::string("/data/Slovníky/"); };
    list.AddProfileExecute();
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].kind, "openFiles");
    EXPECT_NE(prompter.prompts[0].text.find("/data/Slovníky/"), std::string::npos) << prompter.prompts[0].text;
    ASSERT_EQ(list.items().size(), 2u);
    EXPECT_EQ(list.items()[0].caption, "B");  // the dialog's order
    EXPECT_EQ(list.items()[1].caption, "A");
    EXPECT_EQ(pumped, 4);  // before each chosen file

    prompter.prompts.clear();
    // The file list is used up, so the dialog counts as cancelled. It opens in the folder last
    // chosen from, not `databaseFolder`.
    list.AddProfileExecute();  // cancelled: nothing chosen, in the folder last chosen from
    EXPECT_EQ(list.items().size(), 2u);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_NE(prompter.prompts[0].text.find(dir.path() + "/"), std::string::npos) << prompter.prompts[0].text;
    EXPECT_EQ(prompter.prompts[0].text.find("/data/Slovníky/"), std::string::npos) << prompter.prompts[0].text;
}

TEST(Profiles, RestoreListsSubfoldersFirstReportsUnreadableFilesAndMovesIntoTheFolder)
{
    test::IsolatedHome home;
    test::TempDir dir;
    storeProfile("/old/x.di8", {{"DataSource", "/old/x.di8"}});
    test::makeDi8(dir / "root.di8", {"Name=Kořen", "LangCombination=5"});
    test::makeDi8(dir / "sub/deeper/deep.di8", {"Name=Hluboko"});
    test::makeDi8(dir / "sub/old.di8", {"Name=Stará", "Version=7.0"});
    test::writeFile(dir / "sub/broken.di8", "<html>not found</html>");
    // The restore skips old.di8 (Version 7.0) and norow.di8 (no rows) without a message. Only
    // broken.di8 is reported.
    test::makeDi8(dir / "sub/norow.di8", {"--no-rows"});
    test::ScriptedPrompter prompter;
    prompter.answers = {Answer::Yes};
    DictionaryList list(prompter);
    list.databaseFolder = [&] { return dir.path(); };
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));
    list.RestoreDictionaryList(false);
    char after[4096];
    ASSERT_TRUE(getcwd(after, sizeof after));
    // The restore leaves the working folder set to the database folder. The test checks this, then
    // changes back so later tests are unaffected.
    EXPECT_EQ(std::string(after), dir.path());
    ASSERT_EQ(chdir(before), 0);

    auto texts = prompter.texts();
    ASSERT_EQ(texts.size(), 2u);  // the question, then one open failure; no summary
    EXPECT_EQ(prompter.prompts[0].caption, "Obnovení seznamu nainstalovaných slovníkových databází");
    EXPECT_EQ(texts[0],
              "Původní seznam slovníků bude vymazán a nastaveny základní hodnoty všech parametrů!\n\rBudou automaticky "
              "prohledány následující složky (včetně podsložek): \n\n\r" +
                  dir.path() + "\n\n\rPokračovat?");
    EXPECT_EQ(texts[1].rfind("Nastaly potíže s otevřením databáze: " + dir.path() + "/sub/broken.di8\n\r (", 0), 0u);
    std::vector<std::string> captions;
    for (auto& item : list.items()) captions.push_back(item.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"Hluboko", "Kořen"}));
    auto stored = LoadProfiles();
    // "…#root.di8" sorts before "…#sub#deeper#deep.di8" because 'r' precedes 's'. So `stored[0]`
    // is the root file, even though the list shows the deeper one first.
    ASSERT_EQ(stored.size(), 2u);  // the old profile is gone; subkeys come sorted by name
    EXPECT_EQ(stored[0].DataSource, dir / "root.di8");
    EXPECT_EQ(stored[0].LangCombination, 5);

    prompter.prompts.clear();
    prompter.answers = {Answer::No};
    // The question is answered No, so only the question appears and the list is untouched.
    list.RestoreDictionaryList(false);
    EXPECT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(list.items().size(), 2u);  // declined: nothing touched
}

TEST(Profiles, PropertiesOfARealDatabase)
{
    test::IsolatedHome home;
    test::TempDir dir;
    auto db = test::makeDi8(dir / "es.di8",
                            {"Name=Rusko-český", "Lang1ID=4", "Lang2ID=0", "Date=2008-03-24T10:30:00", "Version=8.0"});
    test::ScriptedPrompter prompter;
    DictionaryList list(prompter);
    ASSERT_TRUE(list.RegisterDatabase(db));
    list.ShowProperties(0);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].caption, "Vlastnosti databáze");
    EXPECT_EQ(prompter.prompts[0].icon, Icon::Information);
    EXPECT_EQ(prompter.prompts[0].text,
              "Soubor: " + db + "\r\nVerze: 8.0\r\nDatum: 24.3.2008\r\nKombinace: Rusko-český\r\nObory:\r\n"
              "    \tUživatelský\r\nbasic\r\n    \tVšeobecný - základní\r\nstandard\r\n    \tVšeobecný - rozšířený\r\n"
              "    \tVšeobecný - konverzace\r\nprofessional\r\n    \tTechnický - obecně\r\n"
              "    \tTechnický - strojírenské obory\r\n    \tTechnický - stavební obory, architektura, atd...\r\n"
              "    \tTechnický - elektrotechnika, počítače, internet, atd...\r\n    \tObchodně-právnický\r\n"
              "    \tChemicko-lékařský\r\n    \tPřírodovědný\r\n    \tHumanitní podobory\r\n"
              "    \tSpeciální podobory\r\n    \tVojenský\r\n    \tAmerická angličtina\r\n"
              "    \tObchodní korespondence\r\n");

    // The file went away: the read's own message, and no properties.
    ASSERT_EQ(unlink(db.c_str()), 0);
    prompter.prompts.clear();
    // Once the file is gone, the read's own message with caption "Otevřít" is the only prompt, and
    // no properties are shown.
    list.ShowProperties(0);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].caption, "Otevřít");
}
