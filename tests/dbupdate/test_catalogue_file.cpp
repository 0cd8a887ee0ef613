// The update catalogue's reading rules and the download job file.
#include "dbupdate/updatecatalogue.h"
#include "platform/files.h"
#include "platform/ini.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::dbu;
using zeph::test::readFile;
using zeph::test::TempDir;

namespace {

// Resets the table before reading, so any cell the text does not set reads as date 0, an empty
// name and size 0, as the tests below expect.
DateArray read(const std::string& text)
{
    DateArray t;
    ResetDateArray(t);
    ReadUpdateDates(text, t);
    return t;
}

TEST(ReadUpdateDates, FillsCellsByRowAndColumnLetters)
{
    // Keys are a row letter then a column letter, plus F for the file name or S for the size. Row
    // letters A, N, F, R, S give rows 0 to 4 and column letters B, S, T, P give columns 0 to 3, so
    // AB is [0][0], SP is [4][3] and NT is [1][2].
    DateArray t = read("[UDates]\r\nAB=39000\r\nABF=anglbas08\r\nABS=12345\r\n"
                       "SP=40000\r\nSPF=spanpro\r\nSPS=777\r\nNT=1\r\n");
    EXPECT_EQ(t[0][0].Date, 39000);
    EXPECT_EQ(t[0][0].FileName, "anglbas08");
    EXPECT_EQ(t[0][0].Size, 12345);
    EXPECT_EQ(t[4][3].Date, 40000);
    EXPECT_EQ(t[4][3].FileName, "spanpro");
    EXPECT_EQ(t[4][3].Size, 777);
    EXPECT_EQ(t[1][2].Date, 1);
    EXPECT_EQ(t[1][2].FileName, "");  // a missing name key reads empty
    EXPECT_EQ(t[1][2].Size, 0);
    // A cell whose key is absent keeps the reset date 0.
    EXPECT_EQ(t[2][1].Date, 0);
}

TEST(ReadUpdateDates, TextFormsLineEndsAndSections)
{
    struct Case {
        const char* what;
        std::string text;
        double date;
        std::string name;
    };
    // Every row targets the AS cell [0][1]. Line ends may be LF, CR or CRLF, blanks around
    // brackets, keys and values are trimmed, and letter case is ignored. ';' starts a comment,
    // only the first value of a key and the first UDates section count, and keys outside that
    // section are ignored.
    const Case cases[] = {
        {"LF", "[UDates]\nAS=5\nASF=x\n", 5, "x"},
        {"CR only", "[UDates]\rAS=5\rASF=x\r", 5, "x"},
        {"blanks and case", "  [ udates ]  \r\n  as = 5 \r\n asf =  x y  \r\n", 5, "x y"},
        {"comment and other sections", "AS=9\n[Other]\nAS=7\n[UDates]\n;AS=8\nAS=5\nASF=x\n", 5, "x"},
        {"first value of a key", "[UDates]\nAS=5\nAS=6\nASF=x\n", 5, "x"},
        {"only the first UDates section", "[UDates]\nAS=5\nASF=x\n[UDATES]\nAS=6\nASF=y\n", 5, "x"},
        {"code page 1250 name", "[UDates]\nAS=5\nASF=\x8a\xe9\x9a\n", 5, "Šéš"},
        {"UTF-8 name", "[UDates]\nAS=5\nASF=Šéš\n", 5, "Šéš"},
        {"no UDates section", "[Dates]\nAS=5\nASF=x\n", 0, ""},
        {"empty text", "", 0, ""},
    };
    for (const Case& c : cases) {
        DateArray t = read(c.text);
        EXPECT_EQ(t[0][1].Date, c.date) << c.what;
        EXPECT_EQ(t[0][1].FileName, c.name) << c.what;
    }
}

TEST(ReadUpdateDates, NumbersAreSigned32BitDecimalOrHex)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // A number may have a sign, a 0x or $ hex prefix, and surrounding blanks; anything that does
    // not state a whole signed 32-bit value reads 0. '$FFFFFFFF' is taken as a 32-bit pattern and
    // reads -1, while '$1FFFFFFFF' needs 33 bits and reads 0.
    const Case cases[] = {
        {"12345", 12345},         {"-17", -17},          {"+8", 8},
        {"0x10", 16},             {"$1F", 31},           {"$FFFFFFFF", -1},
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"3000000000", 0},        // cannot be stated in 32 bits
        {"", 0},                  {"12a", 0},            {"0x", 0},
        {"1.5", 0},               {"$1FFFFFFFF", 0},     {" 42 ", 42},
    };
    for (const Case& c : cases) EXPECT_EQ(CatalogueNumber(c.text), c.value) << c.text;
    // The same rule holds inside the table. RBS is the size of cell [3][0], so 3000000000 stores
    // 0, and RT=$9858 gives the date 0x9858.
    DateArray t = read(std::string("[UDates]\nRBS=3000000000\nRSS=-5\nRT=$9858\n"));
    EXPECT_EQ(t[3][0].Size, 0);
    EXPECT_EQ(t[3][1].Size, -5);
    EXPECT_EQ(t[3][2].Date, 0x9858);
}

TEST(UpdateDatesText, ReadsBackAsTheSameTable)
{
    DateArray t;
    ResetDateArray(t);
    // Cells at both corners of the table, plus a name with non-ASCII letters, check that every
    // field survives writing and reading.
    t[0][0] = {39448, "ANGLBAS", 1234};
    t[2][2] = {40000, "Francouzský", INT32_MAX};  // code page 1250 letters
    t[4][3] = {1, "S", -5};
    const std::string text = UpdateDatesText(t);
    // The text opens with the section header and then lists the cells with CRLF ends, the date key
    // first and then its F name key.
    EXPECT_EQ(text.substr(0, 33), "[UDates]\r\nAB=39448\r\nABF=ANGLBAS\r\n");
    // The name is stored as code page 1250 bytes, not UTF-8, and reading converts it back so the
    // loop below compares equal.
    EXPECT_NE(text.find("FTF=Francouzsk\xfd\r\n"), std::string::npos);
    DateArray back = read(text);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(back[r][c].Date, t[r][c].Date);
            EXPECT_EQ(back[r][c].FileName, t[r][c].FileName);
            EXPECT_EQ(back[r][c].Size, t[r][c].Size);
        }
}

TEST(EditionColumn, FirstThreeCharactersExactly)
{
    // The column depends on the first three characters exactly: BAS gives 0, STA gives 1 and PRO
    // gives 3. Lower case and names shorter than three characters give 2, and an empty name gives
    // -1.
    EXPECT_EQ(EditionColumn("BAS Anglicko-český"), 0);
    EXPECT_EQ(EditionColumn("STANDARD"), 1);
    EXPECT_EQ(EditionColumn("PRO Německo-český"), 3);
    EXPECT_EQ(EditionColumn("pro něco"), 2);  // letter case counts
    EXPECT_EQ(EditionColumn("Technický"), 2);
    EXPECT_EQ(EditionColumn("PR"), 2);        // short names fall into T
    EXPECT_EQ(EditionColumn("B"), 2);
    EXPECT_EQ(EditionColumn(""), -1);
}

TEST(WriteDownloadJob, SectionsPerEntryInOrderAndReplacedNotExtended)
{
    TempDir dir{"dbu-job"};
    std::string job = dir / "upddb.inf";
    // The list holds a duplicate entry, a size beyond 32 bits and a negative size.
    PendingList pending = {{"ANGLBAS08", 1000}, {"ANGLBAS08", 1000}, {"BIG", 3000000000ll}, {"NEG", -5}};
    WriteDownloadJob(pending, dir / "upd", job);
    ini::Document d = ini::Document::load(job);
    // There is one section Up_<i> per entry in list order, each with Capt, Dest and Size keys.
    EXPECT_EQ(d.sections(), (std::vector<std::string>{"Up_0", "Up_1", "Up_2", "Up_3"}));
    EXPECT_EQ(d.keys("Up_0"), (std::vector<std::string>{"Capt", "Dest", "Size"}));
    EXPECT_EQ(d.get("Up_1", "Capt", ""), "ANGLBAS08");  // duplicates are kept
    // Dest gains a trailing slash when the given folder lacks one.
    EXPECT_EQ(d.get("Up_0", "Dest", ""), dir / "upd/");
    // The size is cut to its low 32 bits as a signed value: 3000000000 - 4294967296 = -1294967296.
    EXPECT_EQ(d.get("Up_2", "Size", ""), "-1294967296");  // low 32 bits, signed
    EXPECT_EQ(d.get("Up_3", "Size", ""), "-5");

    // A shorter second write replaces the file, so only Up_0 is left and the four earlier sections
    // are gone.
    WriteDownloadJob({{"ONE", 1}}, dir / "upd/", job);
    d = ini::Document::load(job);
    EXPECT_EQ(d.sections(), (std::vector<std::string>{"Up_0"}));
    EXPECT_EQ(d.get("Up_0", "Capt", ""), "ONE");
    // The exact bytes are checked: CRLF ends, no spaces around '=' and nothing after the last
    // line.
    EXPECT_EQ(readFile(job), "[Up_0]\r\nCapt=ONE\r\nDest=" + dir / "upd/" + "\r\nSize=1\r\n");  // as didi reads it

    WriteDownloadJob({}, dir / "upd/", job);  // nothing pending: the file is left alone
    // The file still exists, so an empty list neither rewrites it nor deletes it.
    EXPECT_TRUE(fs::exists(job));
}

}  // namespace
