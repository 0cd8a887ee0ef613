/*
 * Runs zephtool's reg verbs as a separate program and checks their exit codes and output: set,
 * get, delete and export round trips, import of the text the registry editor writes in each of its
 * encodings, refusal of malformed or out-of-scope imports, and the file modes of the machine hive.
 * Each test builds its input, runs the binary through the zephtool helper and compares stdout and
 * stderr. The exit codes used are 0 for success, 1 for a key or value not found, 2 for usage and
 * parse errors and 3 for storage errors. An IsolatedHome gives a fresh, empty hive for as long as
 * it lives, so an import made in one scope is gone in the next.
 */
#include "platform/registry.h"
#include "support/test_env.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zeph::test;
namespace reg = zeph::reg;

namespace {
// Puts the binary's path in front so callers pass only the verb and its arguments; args is taken
// by value, so the insert never changes the caller's vector.
RunResult zephtool(std::vector<std::string> args)
{
    args.insert(args.begin(), binDir() + "/zephtool");
    return run(args);
}
}  // namespace

TEST(ZephtoolReg, SetGetExportDelete)
{
    // The hive starts empty, so the export below holds only what this test sets.
    IsolatedHome home;
    const std::string key = "HKCU\\Software\\Varnholt\\Zephlon8\\Control";
    ASSERT_EQ(zephtool({"reg", "set", key, "FormLeft", "10"}).exitCode, 0);
    // Key path and value name are given in different case from the set, yet the value is found:
    // lookups ignore case, while export keeps the case used when setting (FormLeft).
    auto got = zephtool({"reg", "get", "hkcu\\SOFTWARE\\varnholt\\zephlon8\\control", "formleft"});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.out, "10\n");
    // A dword value is given in decimal; export writes it as dword:0000000a (0x0a = 10), and get
    // prints 10 again.
    ASSERT_EQ(zephtool({"reg", "set", key, "D", "10", "--type", "dword"}).exitCode, 0);
    ASSERT_EQ(zephtool({"reg", "set", key, "B", "01,02", "--type", "binary"}).exitCode, 0);
    // expand_sz is stored as UTF-16LE with a terminating NUL: "%A%" becomes 25,00,41,00,25,00 plus
    // 00,00, eight bytes, as the export shows.
    ASSERT_EQ(zephtool({"reg", "set", key, "E", "%A%", "--type", "expand_sz"}).exitCode, 0);
    EXPECT_EQ(zephtool({"reg", "get", key, "D"}).out, "10\n");
    EXPECT_EQ(zephtool({"reg", "get", key, "B"}).out, "01,02\n");
    // Exporting a parent writes every key of its subtree, parents before children, including keys
    // that hold no values, and each key's block ends with a blank line; values keep the order they
    // were set in.
    auto exported = zephtool({"reg", "export", "HKCU\\Software\\Varnholt"});
    EXPECT_EQ(exported.exitCode, 0);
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
    // A value that was deleted reads as not found, which is exit 1, not an error.
    EXPECT_EQ(zephtool({"reg", "get", key, "FormLeft"}).exitCode, 1);
    // Deleting a key removes its whole subtree, so both the value D below and the export of the
    // subkey fail with exit 1.
    EXPECT_EQ(zephtool({"reg", "delete", "HKCU\\Software\\Varnholt"}).exitCode, 0);
    EXPECT_EQ(zephtool({"reg", "get", key, "D"}).exitCode, 1);
    EXPECT_EQ(zephtool({"reg", "export", key}).exitCode, 1);
}

TEST(ZephtoolReg, UsageErrorsExitTwoStorageErrorsThreeWithOneLine)
{
    IsolatedHome home;
    struct Case { std::vector<std::string> args; };
    // Each case is a usage error: a verb with no action, get without a value name, an unknown
    // root, an unsupported type, a non-numeric dword, and a dword that needs 33 bits.
    const Case cases[] = {
        {{"reg"}}, {{"reg", "get", "HKCU\\x"}}, {{"reg", "get", "HKXX\\a", "b"}},
        {{"reg", "set", "HKCU\\x", "n", "v", "--type", "qword"}}, {{"reg", "set", "HKCU\\x", "n", "zz", "--type", "dword"}},
        {{"reg", "set", "HKCU\\x", "n", "0x1FFFFFFFF", "--type", "dword"}}, {{"nosuchverb"}},
    };
    for (auto& c : cases) {
        auto r = zephtool(c.args);
        // The last argument labels which case failed.
        EXPECT_EQ(r.exitCode, 2) << c.args.back();
    }
    // Replaces the hive file with 2048 bytes that are no database: the read must fail with exit 3
    // rather than a signal, printing exactly one line that holds the Czech message.
    writeFile(home.path() + "/.config/zephlon8/hkcu.db", std::string(2048, 'z'));
    auto r = zephtool({"reg", "get", "HKCU\\Software", "x"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.signaled);
    EXPECT_NE(r.err.find("není platná databáze"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

namespace {
// Every export begins with this header and blank line, and import without it is refused (see the
// "no header" case below).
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
        // --all is needed because kFull also holds keys outside the product's own key, which a
        // plain import refuses.
        auto imported = zephtool({"reg", "import", "--all", dir / "full.reg"});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        auto exported = zephtool({"reg", "export"});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        // Exporting with no key writes both hives in full, and the output equals the input byte
        // for byte, so escaping, hex forms and key order all round-trip.
        EXPECT_EQ(exported.out, kFull);
        // The hex(2) bytes are read as UTF-16LE, and the surrogate pair among them comes out as
        // one four-byte UTF-8 character; the terminating 00,00 is not printed.
        EXPECT_EQ(zephtool({"reg", "get", "HKCU\\Software\\Varnholt\\Zephlon8", "Rozšířená"}).out, "%A%č😀\n");
        // dword:ffffffff prints as unsigned 4294967295, not -1.
        EXPECT_EQ(zephtool({"reg", "get", "HKCU\\Software\\Varnholt\\Zephlon8", "Počet"}).out, "4294967295\n");
        firstExport = exported.out;
    }
    // Into an empty hive again, from the export itself.
    IsolatedHome home;
    // A new IsolatedHome starts empty again, so this proves that the export output is itself a
    // valid import.
    writeFile(dir / "again.reg", firstExport);
    ASSERT_EQ(zephtool({"reg", "import", "--all", dir / "again.reg"}).exitCode, 0);
    EXPECT_EQ(zephtool({"reg", "export"}).out, firstExport);

    // [-KEY] deletes the key with its subtree, "NAME"=- one value; other keys stay.
    writeFile(dir / "delete.reg", std::string(kHeader) +
                                      "[-HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\slovníky čeština]\n\n"
                                      "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n"
                                      "\"POČET\"=-\n"
                                      "\"Nová\"=\"ano\"\n");
    // No --all: both keys lie under the product's key. The lower-case key name and upper-case
    // "POČET" still match, so deletion ignores case in non-ASCII letters too; the new value "Nová"
    // is appended after the existing ones.
    auto r = zephtool({"reg", "import", dir / "delete.reg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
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
    // CR LF, a tab and a trailing LF: any of these written raw would break the line-based .reg
    // format.
    const std::string text = "první řádek\r\ndruhý\ttřetí\n";
    std::string exported;
    {
        IsolatedHome home;
        ASSERT_EQ(zephtool({"reg", "set", "HKCU\\Software\\Varnholt", "Poznámka", text}).exitCode, 0);
        exported = zephtool({"reg", "export", "HKCU\\Software\\Varnholt"}).out;
        // hex(1) is the string type in hex form; the first character 'p' is 0x70, stored as 70,00
        // in UTF-16LE.
        EXPECT_NE(exported.find("\"Poznámka\"=hex(1):70,00,"), std::string::npos) << exported;
        // Header, blank, key, the value wrapped over three lines as the editor wraps it, blank.
        EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 7) << exported;
        // The wrap is a comma, a backslash, a line end and a two-space indent, the same
        // continuation the import reads.
        EXPECT_NE(exported.find(",\\\n  "), std::string::npos) << exported;
    }
    IsolatedHome home;
    writeFile(dir / "lines.reg", exported);
    ASSERT_EQ(zephtool({"reg", "import", "--all", dir / "lines.reg"}).exitCode, 0);
    // get prints the text with its own line breaks, followed by the newline it always adds.
    EXPECT_EQ(zephtool({"reg", "get", "HKCU\\Software\\Varnholt", "Poznámka"}).out, text + "\n");
    // Exporting again after the import gives the same bytes, so the wrapping points do not depend
    // on how the value arrived.
    EXPECT_EQ(zephtool({"reg", "export", "HKCU\\Software\\Varnholt"}).out, exported);
}

TEST(ZephtoolReg, MalformedImportChangesNothingAndMissingKeyExportsNothing)
{
    IsolatedHome home;
    TempDir dir;
    // Every case fails, so this key must never be created, which the export after the loop checks.
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Nové]\n";
    struct Case { const char* what; std::string text; int exitCode; };
    // "short dword" lacks the eight hex digits, "odd hex" has a lone digit, "unknown root" uses a
    // root outside the two hives, and "root key" would delete a whole hive; each is a parse error,
    // exit 2.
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
        auto r = zephtool({"reg", "import", "--all", dir / "bad.reg"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(r.err.rfind("zephtool: " + (dir / "bad.reg") + ":", 0), 0u) << c.what << ": " << r.err;
    }
    auto r = zephtool({"reg", "export", "HKCU\\Software\\Nové"});
    EXPECT_EQ(r.exitCode, 1);  // the key of the first lines was never made
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("key not found"), std::string::npos);
    // A file that does not exist is an I/O failure (3), not a parse error (2).
    EXPECT_EQ(zephtool({"reg", "import", dir / "none.reg"}).exitCode, 3);
}

namespace {

// The product's key as the registry editor on a Czech Windows exports it: every value type it
// writes, hex data wrapped over lines as it wraps them, the default value, subkeys.
const std::string kRegeditBody = R"([HKEY_CURRENT_USER\Software\Varnholt\Zephlon8]
@="Zephlon 8"
"DatabasePath"="C:\\Program Files\\Varnholt\\Slovníky"
"Jazyk"=dword:00000405
"Dočasná složka"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,\
  49,00,4c,00,45,00,25,00,5c,00,44,00,6f,00,6b,00,75,00,6d,00,65,00,6e,00,74,\
  00,79,00,5c,00,53,00,6c,00,6f,00,76,00,6e,00,ed,00,6b,00,79,00,00,00
"Nedávné"=hex(7):61,00,6e,00,67,00,6c,00,2e,00,64,00,69,00,38,00,00,00,6e,00,\
  1b,01,6d,00,0d,01,2e,00,64,00,69,00,38,00,00,00,00,00
"Velikost"=hex(b):00,e4,0b,54,02,00,00,00
"Prázdná"=hex(0):
"Okno"=hex:28,29,2a,2b,2c,2d,2e,2f,30,31,32,33,34,35,36,37,38,39,3a,3b,3c,3d,\
  3e,3f,40,41,42,43,44,45,46,47,48,49,4a,4b,4c,4d,4e,4f,50,51,52,53

[HKEY_CURRENT_USER\Software\Varnholt\Zephlon8\Profiles]

[HKEY_CURRENT_USER\Software\Varnholt\Zephlon8\Profiles\Angličtina]
"File"="C:\\Slovníky\\angl.di8"

)";

// The same key in the older form: text in code page 1250, strings in hex form as ANSI bytes.
const std::string kRegedit4Body = R"([HKEY_CURRENT_USER\Software\Varnholt\Zephlon8]
@="Zephlon 8"
"DatabasePath"="C:\\Program Files\\Varnholt\\Slovníky"
"Jazyk"=dword:00000405
"Dočasná složka"=hex(2):25,55,53,45,52,50,52,4f,46,49,4c,45,25,5c,44,6f,6b,75,\
  6d,65,6e,74,79,5c,53,6c,6f,76,6e,ed,6b,79,00
"Nedávné"=hex(7):61,6e,67,6c,2e,64,69,38,00,6e,ec,6d,e8,2e,64,69,38,00,00
"Velikost"=hex(b):00,e4,0b,54,02,00,00,00
"Prázdná"=hex(0):
"Okno"=hex:28,29,2a,2b,2c,2d,2e,2f,30,31,32,33,34,35,36,37,38,39,3a,3b,3c,3d,\
  3e,3f,40,41,42,43,44,45,46,47,48,49,4a,4b,4c,4d,4e,4f,50,51,52,53

[HKEY_CURRENT_USER\Software\Varnholt\Zephlon8\Profiles]

[HKEY_CURRENT_USER\Software\Varnholt\Zephlon8\Profiles\Angličtina]
"File"="C:\\Slovníky\\angl.di8"

)";

// Bytes as the registry editor writes its files.
std::string regeditUtf16(const std::string& text) { return asWindowsText(text, "UTF-16LE", true); }
// Encodes the text as code page 1250 for the REGEDIT4 cases; unlike regeditUtf16 it passes no
// third argument.
std::string regedit4(const std::string& text) { return asWindowsText(text, "CP1250"); }

}  // namespace

TEST(ZephtoolReg, ImportsWhatTheRegistryEditorWritesAndExportsItBackEqual)
{
    TempDir dir;
    // kHeader is also the exact start of every export, so v5 is the expected export text for every
    // case.
    const std::string v5 = std::string(kHeader) + kRegeditBody;
    const std::string v4 = "REGEDIT4\n\n" + kRegedit4Body;
    struct Case { const char* what; std::string bytes; };
    // Five encodings of the same content: the import must detect the UTF-16 byte order mark, a
    // UTF-8 byte order mark, CRLF and the older header with its ANSI bytes.
    const Case cases[] = {
        {"5.00, UTF-16LE with a byte order mark, CRLF", regeditUtf16(v5)},
        {"5.00, UTF-8, CRLF", asWindowsText(v5, "UTF-8")},
        {"5.00, UTF-8 with a byte order mark, LF", "\xEF\xBB\xBF" + v5},
        {"REGEDIT4, code page 1250, CRLF", regedit4(v4)},
        {"REGEDIT4, UTF-8", v4},
    };
    const std::string key = "HKCU\\Software\\Varnholt\\Zephlon8";
    for (const auto& c : cases) {
        IsolatedHome home;
        writeFile(dir / "export.reg", c.bytes);
        // No --all: every key in the body lies under the product's HKCU key.
        auto r = zephtool({"reg", "import", dir / "export.reg"});
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        // Whatever the input form, export writes the version 5 UTF-8 text, so REGEDIT4's one-byte
        // hex strings must be converted to the UTF-16LE form.
        EXPECT_EQ(zephtool({"reg", "export", key}).out, v5) << c.what;
        // get prints an expandable string as stored, without expanding %USERPROFILE%.
        EXPECT_EQ(zephtool({"reg", "get", key, "Dočasná složka"}).out, "%USERPROFILE%\\Dokumenty\\Slovníky\n") << c.what;
        // dword:00000405 is 0x405 = 1029.
        EXPECT_EQ(zephtool({"reg", "get", key, "Jazyk"}).out, "1029\n") << c.what;
        EXPECT_EQ(zephtool({"reg", "get", key + "\\Profiles\\Angličtina", "File"}).out, "C:\\Slovníky\\angl.di8\n") << c.what;
    }

    // Deletions in the editor's own form: [-KEY] with its subtree, "NAME"=- one value.
    IsolatedHome home;
    writeFile(dir / "export.reg", regeditUtf16(v5));
    ASSERT_EQ(zephtool({"reg", "import", dir / "export.reg"}).exitCode, 0);
    // The deletion file is UTF-16 too, and its ';' line must be skipped, not taken as a value
    // line.
    writeFile(dir / "delete.reg", regeditUtf16(std::string(kHeader) +
                                               "; Comments are skipped\n"
                                               "[-HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\Profiles]\n\n"
                                               "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n"
                                               "\"Nedávné\"=-\n"
                                               "@=-\n\n"));
    auto r = zephtool({"reg", "import", dir / "delete.reg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string exported = zephtool({"reg", "export", key}).out;
    EXPECT_EQ(exported.find("Profiles"), std::string::npos) << exported;
    EXPECT_EQ(exported.find("Nedávné"), std::string::npos) << exported;
    EXPECT_EQ(exported.find("@="), std::string::npos) << exported;
    // Values not named in the deletion file stay, with their type and bytes unchanged.
    EXPECT_NE(exported.find("\"Velikost\"=hex(b):00,e4,0b,54,02,00,00,00\n"), std::string::npos) << exported;
}

TEST(ZephtoolReg, ImportRefusesKeysOutsideTheProductAndBadLinesByNumberAndWritesNothing)
{
    TempDir dir;
    const std::string own = "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\Nový]\n\"a\"=\"b\"\n\n";
    struct Case { const char* what; std::string text; std::string says; };
    // "Zephlon88" checks that a key must match the product's key as a whole path component, not
    // just as a prefix; for "hex going on past the end", the line reported is 7, where the value
    // begins, not the file's last line.
    const Case cases[] = {
        {"another program's key",
         own + "[HKEY_CURRENT_USER\\Software\\Jiný]\n\"a\"=\"b\"\n",
         ":6: HKEY_CURRENT_USER\\Software\\Jiný lies outside HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8 and "
         "HKEY_LOCAL_MACHINE\\Software\\Varnholt\\Zephlon8; --all imports it"},
        {"the maker's key above the product's", "[-HKEY_CURRENT_USER\\Software\\Varnholt]\n" + own,
         ":3: HKEY_CURRENT_USER\\Software\\Varnholt lies outside"},
        {"a name that only begins like the product's", own + "[HKEY_LOCAL_MACHINE\\Software\\Varnholt\\Zephlon88]\n",
         ":6: HKEY_LOCAL_MACHINE\\Software\\Varnholt\\Zephlon88 lies outside"},
        {"a malformed line", own + "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n\"x\"=dword:12\n", ":7: not a value line"},
        {"hex going on past the end", own + "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n\"x\"=hex:01,\\\n  02,\\\n",
         ":7: the value goes on past the end of the file"},
        {"a bad byte in a continued line", own + "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\n\"x\"=hex:01,\\\n  0g\n",
         ":7: not a value line"},
    };
    for (const auto& c : cases) {
        // The UTF-16 encoding gives the same line numbers, so lines are counted in the decoded
        // text, not in bytes.
        for (bool utf16 : {false, true}) {
            IsolatedHome home;
            writeFile(dir / "bad.reg", utf16 ? regeditUtf16(kHeader + c.text) : kHeader + c.text);
            auto r = zephtool({"reg", "import", dir / "bad.reg"});
            EXPECT_EQ(r.exitCode, 2) << c.what;
            EXPECT_EQ(r.err.rfind("zephtool: " + (dir / "bad.reg") + c.says, 0), 0u) << c.what << ": " << r.err;
            // The valid key from the file's first lines was not written: the whole file is checked
            // before anything is stored.
            EXPECT_EQ(zephtool({"reg", "export", "HKCU\\Software\\Varnholt\\Zephlon8\\Nový"}).exitCode, 1) << c.what;
        }
    }
    // --all takes another program's keys as well.
    IsolatedHome home;
    writeFile(dir / "other.reg", kHeader + own + "[HKEY_CURRENT_USER\\Software\\Jiný]\n\"a\"=\"b\"\n");
    // With --all, the key outside the product is imported along with the product's own.
    auto r = zephtool({"reg", "import", "--all", dir / "other.reg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zephtool({"reg", "get", "HKCU\\Software\\Jiný", "a"}).out, "b\n");
    EXPECT_EQ(zephtool({"reg", "get", "HKCU\\Software\\Varnholt\\Zephlon8\\Nový", "a"}).out, "b\n");
}

// The machine hive as installed: the administrator sets a value with zephtool, whatever the
// umask, and a user who cannot write in the hive's folder reads it (and cannot change it). A
// hive and folder that an earlier writer left private become readable with the next change.
TEST(ZephtoolReg, MachineHiveWrittenByTheAdministratorIsReadableByUsers)
{
    // Writing as one user and reading as another needs root; elsewhere the test is skipped, not
    // failed.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to write as one user and read as another";
    zeph::test::TempDir dir("zeph-hklm");
    // The other user must be able to pass through the temporary folder to reach etc.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string etc = dir / "etc", folder = etc + "/zephlon8", hive = folder + "/hklm.db";
    // The shell sets the umask and then execs zephtool, so the umask applies to zephtool itself;
    // "sh" fills $0, and ZEPH_HKLM_HIVE points the machine hive into the temporary folder.
    auto set = [&](const std::string& umask, const std::string& value) {
        return zeph::test::run({"sh", "-c", "umask " + umask + " && exec \"$@\"", "sh", "env", "ZEPH_HKLM_HIVE=" + hive,
                                zeph::test::binDir() + "/zephtool", "reg", "set", "HKLM\\Software\\Varnholt\\Zephlon8",
                                "UpdateServer", value});
    };
    // What another user reads, and whether a change of theirs is refused.
    auto readAsAnotherUser = [&] {
        return zeph::test::asNobody(
            [] {
                // The hive path is relative, matching the layout under dir.path(), which is passed
                // to asNobody.
                setenv("ZEPH_HKLM_HIVE", "etc/zephlon8/hklm.db", 1);
                std::string got;
                try {
                    auto key = reg::Key::open(reg::Root::LocalMachine, "Software\\Varnholt\\Zephlon8");
                    // Gives the stored text, or a marker for a missing key or value; a
                    // reg::Error's text ends up in the result instead.
                    got = key ? key->getText("UpdateServer").value_or("(no value)") : "(no key)";
                } catch (const reg::Error& e) {
                    got = e.what();
                }
                try {
                    // Any change to the machine hive by this user must throw reg::Error;
                    // "|written" in the result would fail the comparison.
                    reg::Key::open(reg::Root::LocalMachine, "Software", true)->setText("x", "y");
                    got += "|written";
                } catch (const reg::Error&) {
                    got += "|refused";
                }
                return got;
            },
            dir.path());
    };
    // Returns only the permission bits, or 0 when stat fails, so a missing file fails the mode
    // checks.
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    struct Case {
        const char* what;
        const char* umask;
        std::function<void()> before;
    };
    // The first two cases create the folders and hive from nothing, once under a permissive and
    // once under a private umask; the third makes the existing files private first, so the set
    // must widen them again.
    const Case cases[] = {
        {"new, umask 022", "022", [&] { std::filesystem::remove_all(etc); }},
        {"new, umask 077", "077", [&] { std::filesystem::remove_all(etc); }},
        {"left private by an earlier writer, umask 077", "077", [&] {
             chmod(hive.c_str(), 0600);
             chmod(folder.c_str(), 0700);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        auto r = set(c.umask, c.what);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Whatever the umask, the hive ends up 0644 and every folder up to etc 0755.
        EXPECT_EQ(mode(hive), 0644u);
        EXPECT_EQ(mode(folder), 0755u);
        EXPECT_EQ(mode(etc), 0755u);
        // The value each case sets is its own description, so the other user reads exactly c.what.
        EXPECT_EQ(readAsAnotherUser(), std::string(c.what) + "|refused");
    }
}
