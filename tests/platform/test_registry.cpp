/*
 * Tests the registry kept in SQLite hive files: names matched without case, ordering, typed
 * values, subtree removal, and the configured names that hive and runtime paths come from. It also
 * covers damaged files, held locks, two writing processes and a killed writer. RegIniFile is
 * tested on top of it as an INI-style reader and writer whose sections are subkeys. Each test
 * creates an IsolatedHome first, so its user hive starts empty. The fault tests fork children that
 * write to or lock the same hive file.
 */
#include "platform/folders.h"
#include "platform/names.h"
#include "platform/regini.h"
#include "platform/registry.h"
#include "support/test_env.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeph;
using zeph::test::IsolatedHome;

namespace {

// Collects value names in the order values() returns them, for comparing with an expected list.
std::vector<std::string> names(const std::vector<reg::Value>& vals)
{
    std::vector<std::string> out;
    for (auto& v : vals) out.push_back(v.name);
    return out;
}

}  // namespace

TEST(Registry, NamesCompareWithoutCaseCzechIncluded)
{
    IsolatedHome home;
    auto key = reg::Key::open(reg::Root::CurrentUser, "Software\\Varnholt\\Čeština", true);
    ASSERT_TRUE(key);
    key->setText("Žluťoučký", "kůň");
    // Path and value name differ only in case, Czech letters included, yet reach the same key and
    // value.
    auto again = reg::Key::open(reg::Root::CurrentUser, "SOFTWARE\\varnholt\\ČEŠTINA");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getText("žLUŤOUČKÝ").value_or(""), "kůň");
    // Creating with another case reaches the same key, and keeps the first spelling.
    reg::Key::open(reg::Root::CurrentUser, "software\\VARNHOLT\\čeština", true)->setText("x", "1");
    EXPECT_EQ(reg::Key::open(reg::Root::CurrentUser, "Software\\Varnholt")->subkeys(),
              std::vector<std::string>{"Čeština"});
}

TEST(Registry, SubkeysSortedValuesInCreationOrder)
{
    IsolatedHome home;
    auto key = *reg::Key::open(reg::Root::CurrentUser, "Test", true);
    for (auto n : {"beta", "Alpha", "gamma", "ALPHB"}) key.subkey(n, true);
    // Sorted without case: alpha, alphb, beta, gamma. Plain byte order would put ALPHB before
    // Alpha, since capital letters sort first.
    EXPECT_EQ(key.subkeys(), (std::vector<std::string>{"Alpha", "ALPHB", "beta", "gamma"}));
    key.setText("zeta", "1");
    key.setText("Alpha", "2");
    key.setDWord("mid", 3);
    key.setText("ZETA", "4");  // replaces in place, keeps its position
    // Unlike a key, a value rewritten in another case takes the new spelling, ZETA, while keeping
    // its first slot.
    EXPECT_EQ(names(key.values()), (std::vector<std::string>{"ZETA", "Alpha", "mid"}));
    EXPECT_EQ(key.getText("zeta").value_or(""), "4");
}

TEST(Registry, TypedValuesKeepTheirType)
{
    IsolatedHome home;
    auto key = *reg::Key::open(reg::Root::CurrentUser, "Types", true);
    key.set(reg::Value::text("s", "text"));
    key.set(reg::Value::text("e", "%HOME%/x", reg::Type::ExpandSz));
    key.set(reg::Value::dword("d", 0xDEADBEEF));
    key.set(reg::Value::binary("b", {0, 1, 255}));
    EXPECT_EQ(key.get("s")->type, reg::Type::Sz);
    EXPECT_EQ(key.get("e")->type, reg::Type::ExpandSz);
    EXPECT_EQ(key.get("d")->asDWord(), 0xDEADBEEFu);
    EXPECT_EQ(key.get("b")->data, (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_FALSE(key.getText("d"));  // not text
    EXPECT_FALSE(key.get("missing"));
}

TEST(Registry, OpenWithoutCreateAndDeleteSubtree)
{
    IsolatedHome home;
    EXPECT_FALSE(reg::Key::open(reg::Root::CurrentUser, "A\\B"));
    reg::Key::open(reg::Root::CurrentUser, "A\\B\\C", true)->setText("v", "1");
    reg::Key::open(reg::Root::CurrentUser, "A\\B", true)->setText("w", "2");
    reg::Key::open(reg::Root::CurrentUser, "A\\Keep", true)->setText("k", "3");
    // Removal matches the path without case and takes the whole subtree, C included, while the
    // sibling Keep stays; removing the same path again returns false.
    EXPECT_TRUE(reg::Key::remove(reg::Root::CurrentUser, "a\\b"));
    EXPECT_FALSE(reg::Key::exists(reg::Root::CurrentUser, "A\\B\\C"));
    EXPECT_FALSE(reg::Key::exists(reg::Root::CurrentUser, "A\\B"));
    EXPECT_EQ(reg::Key::open(reg::Root::CurrentUser, "A\\Keep")->getText("k").value_or(""), "3");
    EXPECT_FALSE(reg::Key::remove(reg::Root::CurrentUser, "A\\B"));
    // A recreated key starts empty: no values of the deleted one come back.
    EXPECT_TRUE(reg::Key::open(reg::Root::CurrentUser, "A\\B\\C", true)->values().empty());
}

TEST(Registry, HivesFollowHomeAndRootsAreSeparate)
{
    IsolatedHome first;
    reg::Key::open(reg::Root::CurrentUser, "K", true)->setText("v", "first");
    {
        IsolatedHome second;
        // A second isolated home sees neither the first home's user key nor any machine key; after
        // it ends, the first home's value is back.
        EXPECT_FALSE(reg::Key::exists(reg::Root::CurrentUser, "K"));
        EXPECT_FALSE(reg::Key::exists(reg::Root::LocalMachine, "K"));
    }
    EXPECT_EQ(reg::Key::open(reg::Root::CurrentUser, "K")->getText("v").value_or(""), "first");
    EXPECT_EQ(reg::hivePath(reg::Root::CurrentUser), first.path() + "/.config/" + platform::names().userHive);
}

// A program that ends without its static destructors closes the hives first: SQLite merges its
// log into the hive file, and a later use opens the hive again.
TEST(Registry, ClosedHivesLeaveNoLogAndOpenAgain)
{
    IsolatedHome home;
    reg::Key::open(reg::Root::CurrentUser, "K", true)->setText("v", "kept");
    // After a write the hive has a -wal log beside it; once closeHives has run, that log must be
    // gone.
    const std::string log = reg::hivePath(reg::Root::CurrentUser) + "-wal";
    ASSERT_TRUE(std::filesystem::exists(log));
    reg::closeHives();
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(reg::Key::open(reg::Root::CurrentUser, "K")->getText("v").value_or(""), "kept");
}

// The names the program gives are the only ones used; before it gives them, every use of a hive
// or the runtime folder fails instead of landing under a guessed name, and nothing is made.
TEST(PlatformNames, UseBeforeConfigureFailsAndTheGivenNamesAreUsed)
{
    // Saves the current names and puts them back when the test ends, so later tests see the names
    // that were in force before.
    struct Restore {
        platform::Names saved = platform::names();
        ~Restore() { platform::configure(saved); }
    } restore;
    IsolatedHome home;
    zeph::test::ScopedEnv env;
    // With XDG_RUNTIME_DIR unset, the runtime folder checked at the end lies under
    // folders::temp().
    env.unset("XDG_RUNTIME_DIR");

    // user hive, machine hive, its variable, runtime prefix
    const platform::Names incomplete[] = {
        {"", "", "", ""},
        {"app/user.db", "/nowhere/machine.db", "", ""},
        {"app/user.db", "", "", "app-"},
        {"", "/nowhere/machine.db", "APP_MACHINE_HIVE", "app-"},
    };
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"user hive path", [] { reg::hivePath(reg::Root::CurrentUser); }},
        {"machine hive path", [] { reg::hivePath(reg::Root::LocalMachine); }},
        {"read", [] { reg::Key::exists(reg::Root::CurrentUser, "Software"); }},
        {"write", [] { reg::Key::open(reg::Root::LocalMachine, "Software", true); }},
        {"batch", [] {
             reg::Change create;
             create.path = "Software";
             reg::apply({create});
         }},
        {"runtime folder", [] { folders::runtimeDir(); }},
    };
    // Each of the four sets leaves at least one name empty. For each set, all six uses must throw
    // NotConfigured, even a use whose own name is given, such as the user hive path with
    // app/user.db.
    for (const auto& names : incomplete) {
        platform::configure(names);
        for (const auto& [what, use] : uses)
            EXPECT_THROW(use(), platform::NotConfigured) << what << " with user hive '" << names.userHive << "'";
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/.config/app")) << "a hive was made before the names were given";
    EXPECT_FALSE(std::filesystem::exists(folders::temp() + "app-" + std::to_string(getuid())));

    zeph::test::TempDir machine("zeph-names");
    platform::configure({.userHive = "app/user.db", .machineHive = machine / "machine.db",
                         .machineHiveVariable = "APP_MACHINE_HIVE", .runtimePrefix = "app-"});
    // With the named variable unset, the machine hive is the configured path.
    env.unset("APP_MACHINE_HIVE");
    EXPECT_EQ(reg::hivePath(reg::Root::CurrentUser), home.path() + "/.config/app/user.db");
    EXPECT_EQ(reg::hivePath(reg::Root::LocalMachine), machine / "machine.db");
    reg::Key::open(reg::Root::LocalMachine, "Software", true)->setText("v", "machine");
    EXPECT_TRUE(std::filesystem::exists(machine / "machine.db"));
    // The variable the program named moves the machine hive; the one it did not name does not.
    env.set("ZEPH_HKLM_HIVE", machine / "not-this.db");
    EXPECT_EQ(reg::hivePath(reg::Root::LocalMachine), machine / "machine.db");
    env.set("APP_MACHINE_HIVE", machine / "elsewhere.db");
    EXPECT_EQ(reg::hivePath(reg::Root::LocalMachine), machine / "elsewhere.db");
    // The key written into machine.db is not seen through elsewhere.db.
    EXPECT_FALSE(reg::Key::exists(reg::Root::LocalMachine, "Software"));

    const std::string runtime = folders::runtimeDir();
    EXPECT_EQ(runtime, folders::temp() + "app-" + std::to_string(getuid()) + "/");
    struct stat st {};
    ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
    // The runtime folder must be the user's alone: exactly 0700, with no set-id or sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Registry, ParsesRootedPaths)
{
    struct Case { const char* in; bool ok; reg::Root root; const char* rest; };
    // Short and long root names are accepted without case. A trailing backslash is dropped and a
    // bare root gives an empty rest. HKCR and an empty string are rejected.
    const Case cases[] = {
        {"HKCU\\Software\\X", true, reg::Root::CurrentUser, "Software\\X"},
        {"hkey_local_machine\\Software\\", true, reg::Root::LocalMachine, "Software"},
        {"HKLM", true, reg::Root::LocalMachine, ""},
        {"HKCR\\x", false, reg::Root::CurrentUser, ""},
        {"", false, reg::Root::CurrentUser, ""},
    };
    for (auto& c : cases) {
        auto r = reg::parseRootedPath(c.in);
        ASSERT_EQ(bool(r), c.ok) << c.in;
        if (r) {
            EXPECT_EQ(r->first, c.root) << c.in;
            EXPECT_EQ(r->second, c.rest) << c.in;
        }
    }
}

TEST(RegistryFaults, FileThatIsNoDatabaseIsAnErrorAndStaysUntouched)
{
    IsolatedHome home;
    std::string path = reg::hivePath(reg::Root::CurrentUser);
    std::string junk(4096, 'x');
    // 4096 bytes of 'x' take the hive's place before any open, so the file is not a SQLite
    // database.
    zeph::test::writeFile(path, junk);
    EXPECT_THROW(reg::Key::open(reg::Root::CurrentUser, "Software"), reg::Error);
    EXPECT_THROW(reg::Key::open(reg::Root::CurrentUser, "Software", true), reg::Error);
    // Neither a read nor a create may overwrite or repair the file.
    EXPECT_EQ(zeph::test::readFile(path), junk);
}

TEST(RegistryFaults, LockedHiveGivesAnErrorAfterAFewSeconds)
{
    IsolatedHome home;
    reg::Key::open(reg::Root::CurrentUser, "K", true)->setText("v", "1");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    // The child takes an exclusive SQLite lock on the hive directly. It writes to the pipe only
    // once the lock is held, then keeps it for up to 30 s.
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(reg::hivePath(reg::Root::CurrentUser).c_str(), &db);
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        ssize_t w = write(ready[1], "x", 1);
        (void)w;
        sleep(30);
        _exit(0);
    }
    char c;
    // Blocks until the child holds the lock, so the write below cannot come first.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    try {
        reg::Key::open(reg::Root::CurrentUser, "K", true)->setText("v", "2");
        ADD_FAILURE() << "write through a held lock succeeded";
    } catch (const reg::Error& e) {
        EXPECT_NE(std::string(e.what()).find("zamčen"), std::string::npos) << e.what();
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The lock is gone with the process; the store is whole.
    EXPECT_EQ(reg::Key::open(reg::Root::CurrentUser, "K")->getText("v").value_or(""), "1");
}

TEST(RegistryFaults, TwoWritingProcessesLoseNoWrite)
{
    IsolatedHome home;
    reg::Key::open(reg::Root::CurrentUser, "Shared", true);
    const int perProcess = 150;
    pid_t kids[2];
    for (int p = 0; p < 2; ++p) {
        kids[p] = fork();
        // Each child opens its own Key and writes 150 names unique to it. _exit skips the
        // exit-time handlers copied from the parent, and an exception exits with 1 so the status
        // check fails.
        if (kids[p] == 0) {
            try {
                auto key = *reg::Key::open(reg::Root::CurrentUser, "Shared");
                for (int i = 0; i < perProcess; ++i) key.setText("p" + std::to_string(p) + "_" + std::to_string(i), "v");
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        waitpid(k, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 2 × 150 = 300 values: every write of both processes must be there.
    EXPECT_EQ(reg::Key::open(reg::Root::CurrentUser, "Shared")->values().size(), size_t(2 * perProcess));
}

TEST(RegistryFaults, KilledWriterLeavesAWholeHiveWithEveryReturnedWrite)
{
    IsolatedHome home;
    reg::Key::open(reg::Root::CurrentUser, "Stream", true);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        auto key = *reg::Key::open(reg::Root::CurrentUser, "Stream");
        for (int i = 0;; ++i) {
            key.setText("v" + std::to_string(i), std::string(200, 'a' + i % 26));
            ssize_t w = write(report[1], &i, sizeof i);  // told only after the write returned
            (void)w;
        }
    }
    // The parent closes its copy of the write end, so once the child is dead read returns
    // end-of-file and the drain loop below ends.
    close(report[1]);
    int last = -1, i;
    while (last < 300 && read(report[0], &i, sizeof i) == sizeof i) last = i;
    // The child is killed after at least 300 reported writes. The drain then picks up every index
    // reported before it died, and each of those must be in the hive.
    kill(child, SIGKILL);
    while (read(report[0], &i, sizeof i) == sizeof i) last = i;
    waitpid(child, nullptr, 0);
    close(report[0]);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(reg::hivePath(reg::Root::CurrentUser).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // integrity_check returns the single row "ok" when the database file is whole.
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ((const char*)sqlite3_column_text(st, 0), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);

    auto key = *reg::Key::open(reg::Root::CurrentUser, "Stream");
    for (int k = 0; k <= last; ++k) ASSERT_TRUE(key.hasValue("v" + std::to_string(k))) << k;
}

TEST(RegIniFile, ReadsDefaultsForMissingUnparsableAndForeignValues)
{
    IsolatedHome home;
    RegIniFile ini("Software\\Varnholt\\Zephlon8");
    EXPECT_EQ(ini.readInteger("Nothing", "X", 7), 7);  // a missing subkey reads as defaults
    EXPECT_FALSE(ini.sectionExists("Nothing"));
    auto key = *reg::Key::open(reg::Root::CurrentUser, "Software\\Varnholt\\Zephlon8\\S", true);
    struct Case { const char* stored; int32_t asInt; bool asBool; };
    // readInteger accepts leading space and a sign. Trailing junk, empty text and a number beyond
    // int32 such as 99999999999 all give the default 99. readBool gives false only for 0, true for
    // other numbers, and its default, true, for unparsable text.
    const Case cases[] = {
        {"12", 12, true}, {" -5", -5, true}, {"0", 0, false}, {"2", 2, true},
        {"abc", 99, true}, {"12abc", 99, true}, {"", 99, true}, {"99999999999", 99, true},
    };
    for (auto& c : cases) {
        key.setText("v", c.stored);
        EXPECT_EQ(ini.readInteger("S", "v", 99), c.asInt) << c.stored;
        EXPECT_EQ(ini.readBool("S", "v", true), c.asBool) << c.stored;
    }
    key.setDWord("dw", 5);  // another type reads as the default
    EXPECT_EQ(ini.readInteger("S", "dw", 1), 1);
    EXPECT_EQ(ini.readString("S", "dw", "def"), "def");
}

TEST(RegIniFile, WritesStringsAndCreatesTheSection)
{
    IsolatedHome home;
    // A trailing backslash on the root path is accepted.
    RegIniFile ini("Software\\Varnholt\\Zephlon8\\");
    ini.writeInteger("New", "I", -3);
    ini.writeBool("New", "B", true);
    ini.writeString("New", "S", "ěščř");
    auto key = *reg::Key::open(reg::Root::CurrentUser, "Software\\Varnholt\\Zephlon8\\New");
    // Integers and booleans are stored as Sz text: -3 as "-3", true as "1".
    EXPECT_EQ(key.get("I")->type, reg::Type::Sz);
    EXPECT_EQ(key.getText("I").value_or(""), "-3");
    EXPECT_EQ(key.getText("B").value_or(""), "1");
    // Section and value names match without case.
    EXPECT_EQ(ini.readString("new", "s", ""), "ěščř");
    EXPECT_EQ(ini.readSection("New"), (std::vector<std::string>{"I", "B", "S"}));
    // Several at once, into a section not there yet; an existing value keeps its place.
    ini.writeStrings("Other\\Deep", {{"A", integerText(7)}, {"B", boolText(false)}});
    ini.writeStrings("New", {{"T", "t"}, {"I", "4"}});
    EXPECT_EQ(ini.readInteger("Other\\Deep", "A", 0), 7);
    EXPECT_FALSE(ini.readBool("Other\\Deep", "B", true));
    EXPECT_EQ(ini.readSection("New"), (std::vector<std::string>{"I", "B", "S", "T"}));
    EXPECT_EQ(ini.readInteger("New", "I", 0), 4);
    ini.eraseSection("New");
    EXPECT_FALSE(ini.sectionExists("New"));
}
