// make-di8 writes what mdbtools' own command-line tools read back.
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph;

namespace {

// Runs the built make-di8 with the database path and the column arguments.
test::RunResult makeDi8(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {test::binDir() + "/make-di8"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv);
}

// `-T` fixes the date format, so Date columns print as "2008-03-24 10:30:00". The exit code is
// checked here, so each caller only compares the text.
std::string exportTable(const std::string& path, const std::string& table = "Properties")
{
    auto r = test::run({"mdb-export", "-T", "%Y-%m-%d %H:%M:%S", path, table});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

}  // namespace

// The column order in the export is the tool's own, not the order of the arguments. Text values
// are quoted and numbers are not.
TEST(MakeDi8, MdbToolsReadBackEveryValueWritten)
{
    test::TempDir dir;
    std::string db = dir / "x.di8";
    auto made = makeDi8({db, "Version=8.0", "Name=BAS Anglicko-český", "Lang1ID=1", "Lang2ID=0", "LangCombination=0",
                         "LangShift=0", "AvailableDicts=0,1,2", "Date=2008-03-24T10:30:00", "UpdateVer=3"});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // `mdb-ver` must see a JET4 file, and `mdb-tables` must see one table, Properties.
    EXPECT_EQ(test::run({"mdb-ver", db}).out, "JET4\n");
    EXPECT_EQ(test::run({"mdb-tables", "-1", db}).out, "Properties\n");
    EXPECT_EQ(exportTable(db),
              "Version,LangCombination,Lang1ID,Lang2ID,LangShift,AvailableDicts,Date,Name,UpdateVer\n"
              "\"8.0\",0,1,0,0,\"0,1,2\",\"2008-03-24 10:30:00\",\"BAS Anglicko-český\",3\n");
    auto schema = test::run({"mdb-schema", db});
    ASSERT_EQ(schema.exitCode, 0) << schema.err;
    // `mdb-schema` separates name and type with three tabs. Text columns are 255 wide, and numbers
    // are Long Integer.
    for (const char* line : {"[Version]\t\t\tText (255)", "[LangCombination]\t\t\tLong Integer", "[Date]\t\t\tDateTime",
                             "[Name]\t\t\tText (255)", "[UpdateVer]\t\t\tLong Integer"})
        EXPECT_NE(schema.out.find(line), std::string::npos) << line << "\n" << schema.out;
}

// Row 3 shows the defaults an argument can override: Version "8.0", LangCombination 0, Lang1ID 1,
// Lang2ID 0, LangShift 0, AvailableDicts "0,1,2", Date 2008-01-01 and Name "Anglicko-český".
TEST(MakeDi8, OmittedNullTypedExtraColumnsNoRowsAndOtherTable)
{
    test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string exported;  // of the table Properties
    };
    // `--omit` drops a column, `--null` stores NULL, and `:text`/`:double` change a column's type.
    // An unknown column such as Extra is appended last as text, and `--no-rows` leaves only the
    // header.
    const Case cases[] = {
        {{"--omit", "UpdateVer", "--omit", "LangShift", "Name=Ž"},
         "Version,LangCombination,Lang1ID,Lang2ID,AvailableDicts,Date,Name\n"
         "\"8.0\",0,1,0,\"0,1,2\",\"2008-01-01 00:00:00\",\"Ž\"\n"},
        {{"--null", "Name", "--null", "Lang1ID", "--null", "Date", "AvailableDicts="},
         "Version,LangCombination,Lang1ID,Lang2ID,LangShift,AvailableDicts,Date,Name,UpdateVer\n"
         "\"8.0\",0,,0,0,,,,0\n"},  // the export prints an empty text as it prints NULL
        {{"LangCombination:text=abc", "Version:double=8.5", "Extra=x", "Lang2ID=-7"},
         "Version,LangCombination,Lang1ID,Lang2ID,LangShift,AvailableDicts,Date,Name,UpdateVer,Extra\n"
         "8.5,\"abc\",1,-7,0,\"0,1,2\",\"2008-01-01 00:00:00\",\"Anglicko-český\",0,\"x\"\n"},
        {{"--no-rows"}, "Version,LangCombination,Lang1ID,Lang2ID,LangShift,AvailableDicts,Date,Name,UpdateVer\n"},
    };
    int n = 0;
    for (auto& c : cases) {
        // Each case writes its own file (case0.di8 to case3.di8), so a failing case cannot spoil
        // the next.
        std::string db = dir / ("case" + std::to_string(n++) + ".di8");
        std::vector<std::string> args = {db};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto made = makeDi8(args);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::string out = exportTable(db);
        // Floating-point columns are printed with the tools' own precision.
        if (auto p = out.find("8.5000000000"); p != std::string::npos) out.replace(p, out.find(',', p) - p, "8.5");
        EXPECT_EQ(out, c.exported) << db;
    }

    std::string other = dir / "other.di8";
    // `--table` changes the table's name. `mdb-tables` must then list only Vlastnosti.
    ASSERT_EQ(makeDi8({other, "--table", "Vlastnosti"}).exitCode, 0);
    EXPECT_EQ(test::run({"mdb-tables", "-1", other}).out, "Vlastnosti\n");
}

// Each bad argument set must end with a non-zero exit code and a message on stderr.
TEST(MakeDi8, RefusesWhatJetCannotHold)
{
    test::TempDir dir;
    // The cases are: a non-number, 4294967296 (2^32, too big for a 32-bit Long Integer), February
    // 30, a date not in ISO form, a 256-character name (the column holds 255), omitting an unknown
    // column, and an unknown type.
    for (std::vector<std::string> bad : {std::vector<std::string>{"Lang1ID=x"}, {"Lang1ID=4294967296"},
                                         {"Date=2008-02-30T00:00:00"}, {"Date=24.3.2008"}, {"Name=" + std::string(256, 'a')},
                                         {"--omit", "Nothing"}, {"Version:blob=1"}}) {
        std::vector<std::string> args = {dir / "bad.di8"};
        args.insert(args.end(), bad.begin(), bad.end());
        auto r = makeDi8(args);
        EXPECT_NE(r.exitCode, 0) << bad[0];
        EXPECT_FALSE(r.err.empty());
    }
}

// Which column decides the flag is what a publisher needs to know: not Lang1ID.
TEST(MakeDi8, HelpSaysWhichColumnDecidesTheFlag)
{
    auto r = makeDi8({"--help"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("LangCombination decides the flag"), std::string::npos) << r.out;
    for (const char* flag : {"0 English", "1 German", "2 French", "3 Russian", "4 Spanish", "5 Polish"})
        EXPECT_NE(r.out.find(flag, r.out.find("LangCombination decides")), std::string::npos) << flag;
    EXPECT_NE(r.out.find("Lang1ID does not change it"), std::string::npos);
}
