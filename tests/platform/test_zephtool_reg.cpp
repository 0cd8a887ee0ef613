/*
 * Runs the zephtool binary's reg subcommands as a separate process against an IsolatedHome, so
 * every test starts from empty hives, and checks exit codes, standard output and standard error.
 * Values are set and read back, and keys and values are deleted. Whole hives are exported as
 * registry-editor text and imported again, and the export of an import must match its input byte
 * for byte. Exit codes the tests rely on: 0 for success, 1 for a missing key or value, 2 for bad
 * usage or a malformed import file, and 3 for a storage failure such as a damaged hive.
 */
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph::test;

namespace {
// Puts the tool's path in front of the arguments, so each call is one run of the binary; args is
// taken by value and changed only locally.
RunResult zephtool(std::vector<std::string> args)
{
    args.insert(args.begin(), binDir() + "/zephtool");
    return run(args);
}
}  // namespace

TEST(ZephtoolReg, SetGetExportDelete)
{
    IsolatedHome home;
    const std::string key = "HKCU\\Software\\Varnholt\\Zephlon8\\Control";
    ASSERT_EQ(zephtool({"reg", "set", key, "FormLeft", "10"}).exitCode, 0);
    // The key path and value name differ in case from how they were set and still find the value,
    // so lookups ignore case.
    auto got = zephtool({"reg", "get", "hkcu\\SOFTWARE\\varnholt\\zephlon8\\control", "formleft"});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.out, "10\n");
    // The dword text is read as decimal: 10 is exported as dword:0000000a (eight hex digits) and
    // read back by get as 10.
    ASSERT_EQ(zephtool({"reg", "set", key, "D", "10", "--type", "dword"}).exitCode, 0);
    ASSERT_EQ(zephtool({"reg", "set", key, "B", "01,02", "--type", "binary"}).exitCode, 0);
    ASSERT_EQ(zephtool({"reg", "set", key, "E", "%A%", "--type", "expand_sz"}).exitCode, 0);
    EXPECT_EQ(zephtool({"reg", "get", key, "D"}).out, "10\n");
    EXPECT_EQ(zephtool({"reg", "get", key, "B"}).out, "01,02\n");
    // Export of a key covers it and every subkey below it. Each section is opened by its full root
    // name and closed by a blank line, and values keep the order they were set in.
    auto exported = zephtool({"reg", "export", "HKCU\\Software\\Varnholt"});
    EXPECT_EQ(exported.exitCode, 0);
    // expand_sz is written as UTF-16LE bytes with a terminating zero: %A% gives 25,00,41,00,25,00
    // and then 00,00, while binary keeps its bytes as given.
    EXPECT_EQ(exported.out,
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Varnholt]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\Control]\n"
              "\"FormLeft\"=\"10\"\n"
              "\"D\"=dword:0000000a\n"
              "\"B\"=hex:01,02\n"
              "\"E\"=hex(2):25,00,41,00,25,00,00,00\n\n");
    EXPECT_EQ(zephtool({"reg", "delete", key, "FormLeft"}).exitCode, 0);
    EXPECT_EQ(zephtool({"reg", "get", key, "FormLeft"}).exitCode, 1);
    // Deleting the key with no value name removes its whole subtree, so D under Control is gone
    // too and exporting Control fails with 1.
    EXPECT_EQ(zephtool({"reg", "delete", "HKCU\\Software\\Varnholt"}).exitCode, 0);
    EXPECT_EQ(zephtool({"reg", "get", key, "D"}).exitCode, 1);
    EXPECT_EQ(zephtool({"reg", "export", key}).exitCode, 1);
}

TEST(ZephtoolReg, UsageErrorsExitTwoStorageErrorsThreeWithOneLine)
{
    IsolatedHome home;
    struct Case { std::vector<std::string> args; };
    // Each case is a usage error: a verb without arguments, get without a value name, an unknown
    // root, a type the tool does not take, a dword that is not a number, one above 0xFFFFFFFF
    // (0x1FFFFFFFF needs 33 bits), and an unknown verb.
    const Case cases[] = {
        {{"reg"}}, {{"reg", "get", "HKCU\\x"}}, {{"reg", "get", "HKXX\\a", "b"}},
        {{"reg", "set", "HKCU\\x", "n", "v", "--type", "qword"}}, {{"reg", "set", "HKCU\\x", "n", "zz", "--type", "dword"}},
        {{"reg", "set", "HKCU\\x", "n", "0x1FFFFFFFF", "--type", "dword"}}, {{"nosuchverb"}},
    };
    for (auto& c : cases) {
        auto r = zephtool(c.args);
        // The last argument labels a failing case.
        EXPECT_EQ(r.exitCode, 2) << c.args.back();
    }
    // Overwrites the user's hive file with 2048 bytes of 'z', so opening it fails as a damaged
    // database rather than a missing one.
    writeFile(home.path() + "/.config/zephlon8/hkcu.db", std::string(2048, 'z'));
    auto r = zephtool({"reg", "get", "HKCU\\Software", "x"});
    EXPECT_EQ(r.exitCode, 3);
    // A damaged hive ends in exit 3 with a message, not in a crash by signal.
    EXPECT_FALSE(r.signaled);
    EXPECT_NE(r.err.find("není platná databáze"), std::string::npos) << r.err;
    // The whole diagnostic is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

namespace {
// The first line and blank line that every import must begin with and every export writes.
const char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

// Every value type the hives hold (each hive in an IsolatedHome starts empty), Czech names, escapes, the default value, a character
// outside the BMP in an expandable string and a type the editor writes as hex(N).
const std::string kFull = std::string(kHeader) +
    "[HKEY_CURRENT_USER\\Software]\n\n"
    "[HKEY_CURRENT_USER\\Software\\Varnholt]\n\n"
    "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n"
    "@=\"výchozí\"\n"
    "\"Cesta \\\"k\\\" souboru\"=\"C:\\\\Slovníky\\\\č.di8\"\n"
    "\"Počet\"=dword:ffffffff\n"
    "\"Data\"=hex:00,ff,7f\n"
    "\"Prázdná\"=hex:\n"
    "\"Rozšířená\"=hex(2):25,00,41,00,25,00,0d,01,3d,d8,00,de,00,00\n"
    "\"Více\"=hex(7):61,00,00,00,00,00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\Slovníky Čeština]\n"
    "\"Název\"=\"Anglicko-český\"\n\n"
    "[HKEY_LOCAL_MACHINE\\Software]\n\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Varnholt]\n"
    "\"Složka\"=\"/usr/share/zeph8\"\n\n";
}  // namespace

TEST(ZephtoolReg, ImportReadsWhatExportWrites)
{
    TempDir dir;
    std::string firstExport;
    {
        IsolatedHome home;
        writeFile(dir / "full.reg", kFull);
        auto imported = zephtool({"reg", "import", dir / "full.reg"});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        auto exported = zephtool({"reg", "export"});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        // Export reproduces the imported text exactly, so kFull must list keys, values and their
        // order just as the export writes them.
        EXPECT_EQ(exported.out, kFull);
        // get decodes the UTF-16 bytes of the hex(2) value, including the surrogate pair
        // 3d,d8,00,de, into UTF-8, and drops the terminating zero.
        EXPECT_EQ(zephtool({"reg", "get", "HKCU\\Software\\Varnholt\\Zephlon8", "Rozšířená"}).out, "%A%č😀\n");
        // dword:ffffffff is printed unsigned, as 4294967295, not as -1.
        EXPECT_EQ(zephtool({"reg", "get", "HKCU\\Software\\Varnholt\\Zephlon8", "Počet"}).out, "4294967295\n");
        firstExport = exported.out;
    }
    // Into an empty hive again, from the export itself.
    IsolatedHome home;
    writeFile(dir / "again.reg", firstExport);
    ASSERT_EQ(zephtool({"reg", "import", dir / "again.reg"}).exitCode, 0);
    // Importing the export into a fresh hive and exporting again gives the same text: the round
    // trip is stable.
    EXPECT_EQ(zephtool({"reg", "export"}).out, firstExport);

    // [-KEY] deletes the key with its subtree, "NAME"=- one value; other keys stay.
    writeFile(dir / "delete.reg", std::string(kHeader) +
                                      "[-HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\slovníky čeština]\n\n"
                                      "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n"
                                      "\"POČET\"=-\n"
                                      "\"Nová\"=\"ano\"\n");
    // The key and value names in delete.reg differ in case from those stored, non-ASCII letters
    // included, and still match.
    auto r = zephtool({"reg", "import", dir / "delete.reg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The subkey section is gone with its key, Počet is gone, and the new value Nová comes after
    // the values already there.
    EXPECT_EQ(zephtool({"reg", "export", "HKCU\\Software\\Varnholt\\Zephlon8"}).out,
              std::string(kHeader) +
                  "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n"
                  "@=\"výchozí\"\n"
                  "\"Cesta \\\"k\\\" souboru\"=\"C:\\\\Slovníky\\\\č.di8\"\n"
                  "\"Data\"=hex:00,ff,7f\n"
                  "\"Prázdná\"=hex:\n"
                  "\"Rozšířená\"=hex(2):25,00,41,00,25,00,0d,01,3d,d8,00,de,00,00\n"
                  "\"Více\"=hex(7):61,00,00,00,00,00\n"
                  "\"Nová\"=\"ano\"\n\n");
}

// A text with line breaks would end its line early: it is written in hex form, UTF-16 as the
// registry editor writes such strings, and read back the same.
TEST(ZephtoolReg, TextWithLineBreaksSurvivesExportAndImport)
{
    TempDir dir;
    // CR, LF and a tab in one value, so a plain quoted form would run over several lines.
    const std::string text = "první řádek\r\ndruhý\ttřetí\n";
    std::string exported;
    {
        IsolatedHome home;
        ASSERT_EQ(zephtool({"reg", "set", "HKCU\\Software\\Varnholt", "Poznámka", text}).exitCode, 0);
        exported = zephtool({"reg", "export", "HKCU\\Software\\Varnholt"}).out;
        // hex(1) holds the text as UTF-16LE; its first bytes, 70,00, are the letter p.
        EXPECT_NE(exported.find("\"Poznámka\"=hex(1):70,00,"), std::string::npos) << exported;
        EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 5) << exported;  // header, blank, key, value, blank
    }
    IsolatedHome home;
    writeFile(dir / "lines.reg", exported);
    ASSERT_EQ(zephtool({"reg", "import", dir / "lines.reg"}).exitCode, 0);
    // get prints the text with its line breaks unchanged, followed by its own newline.
    EXPECT_EQ(zephtool({"reg", "get", "HKCU\\Software\\Varnholt", "Poznámka"}).out, text + "\n");
    EXPECT_EQ(zephtool({"reg", "export", "HKCU\\Software\\Varnholt"}).out, exported);
}

TEST(ZephtoolReg, MalformedImportChangesNothingAndMissingKeyExportsNothing)
{
    IsolatedHome home;
    TempDir dir;
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Nové]\n";
    struct Case { const char* what; std::string text; int exitCode; };
    // Several cases name the Nové key before their bad line; the export after the loop shows that
    // none of them created it.
    const Case cases[] = {
        {"no header", key + "\"a\"=\"b\"\n", 2},
        {"value outside a key", std::string(kHeader) + "\"a\"=\"b\"\n", 2},
        {"short dword", std::string(kHeader) + key + "\"a\"=dword:1\n", 2},
        {"odd hex", std::string(kHeader) + key + "\"a\"=hex:0\n", 2},
        {"unclosed string", std::string(kHeader) + key + "\"a\"=\"b\n", 2},
        {"unknown root", std::string(kHeader) + "[HKEY_USERS\\x]\n", 2},
        {"root key", std::string(kHeader) + "[-HKEY_CURRENT_USER]\n", 2},
    };
    for (auto& c : cases) {
        writeFile(dir / "bad.reg", c.text);
        auto r = zephtool({"reg", "import", dir / "bad.reg"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        // rfind at position 0 is a prefix test: each message starts with the tool's name and the
        // file's path.
        EXPECT_EQ(r.err.rfind("zephtool: " + (dir / "bad.reg") + ":", 0), 0u) << c.what << ": " << r.err;
    }
    auto r = zephtool({"reg", "export", "HKCU\\Software\\Nové"});
    EXPECT_EQ(r.exitCode, 1);  // the key of the first lines was never made
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("key not found"), std::string::npos);
    // An import file that is not there is a storage error (3), unlike a malformed one (2).
    EXPECT_EQ(zephtool({"reg", "import", dir / "none.reg"}).exitCode, 3);
}
