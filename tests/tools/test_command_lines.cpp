// The programs as command lines: help on stdout, one exit-code scheme, messages named by the tool.
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph::test;

// Exit codes follow one scheme: 0 for help and version, 2 for usage errors, 3 for a file that
// cannot be read. Text goes to exactly one stream, and the other must stay empty.
TEST(ZephtoolCli, HelpVersionAndErrorsFollowOneScheme)
{
    IsolatedHome home;
    TempDir dir;
    // Gives pack and checksum a real input, so their failures come from the bad option and not
    // from a missing file.
    writeFile(dir / "f", "abc");
    enum Stream { Out, Err };
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        Stream stream;       // where the text goes; the other stream stays empty
        std::string text;    // a piece of it
    };
    const Case cases[] = {
        {{"help"}, 0, Out, "zephtool reg get KEY NAME"},
        {{"--help"}, 0, Out, "3  an input/output"},
        {{"-h"}, 0, Out, "zephtool checksum"},
        {{"help", "reg"}, 0, Out, "import FILE"},
        {{"reg", "--help"}, 0, Out, "usage: zephtool reg "},
        {{"reg", "set", "--help"}, 0, Out, "usage: zephtool reg "},
        {{"checksum", "-h"}, 0, Out, "usage: zephtool checksum"},
        {{"--version"}, 0, Out, std::string("zephtool ") + ZEPH_PROJECT_VERSION + "\n"},
        {{}, 2, Err, "usage: zephtool VERB"},
        {{"bogus"}, 2, Err, "zephtool: unknown verb: bogus"},
        {{"help", "bogus"}, 2, Err, "zephtool: unknown verb: bogus"},
        {{"--bogus"}, 2, Err, "zephtool: unknown option: --bogus"},
        {{"pack", dir / "f", "--bogus"}, 2, Err, "zephtool: unknown argument: --bogus"},
        {{"checksum", "--md5", dir / "f"}, 2, Err, "zephtool: unknown checksum: --md5"},
        {{"checksum", "--crc32", "/nonexistent"}, 3, Err, "zephtool: cannot read /nonexistent"},
        {{"verify", dir / "none.dzp"}, 3, Err, "zephtool: cannot read "},
        {{"pack", dir / "none"}, 3, Err, "zephtool: cannot read "},
        {{"reg", "import", "/nonexistent"}, 3, Err, "zephtool: cannot read /nonexistent"},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv{binDir() + "/zephtool"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run(argv);
        // Names a case in failure messages by its first one or two arguments, e.g. {"reg", "set",
        // "--help"} gives "reg set".
        std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
        const std::string& shown = c.stream == Out ? r.out : r.err;
        const std::string& other = c.stream == Out ? r.err : r.out;
        EXPECT_NE(shown.find(c.text), std::string::npos) << what << ":\n" << shown;
        // A whole-stream check: help must not also write to stderr, and an error must not also
        // print to stdout.
        EXPECT_EQ(other, "") << what;
    }
}

// Each listed verb must appear as a "  zephtool VERB" line in the overview. It must also answer
// VERB --help with exit 0 and a usage line at the very start of stdout.
TEST(ZephtoolCli, EveryVerbHasHelp)
{
    auto overview = run({binDir() + "/zephtool", "help"});
    ASSERT_EQ(overview.exitCode, 0);
    for (const char* verb : {"app-update", "checksum", "di8", "pack", "reg", "unpack", "update-databases", "verify", "version"}) {
        EXPECT_NE(overview.out.find(std::string("  zephtool ") + verb), std::string::npos) << verb;
        auto r = run({binDir() + "/zephtool", verb, "--help"});
        EXPECT_EQ(r.exitCode, 0) << verb;
        // rfind with position 0 only matches at the start, so this is a prefix test.
        EXPECT_EQ(r.out.rfind(std::string("usage: zephtool ") + verb, 0), 0u) << verb << ":\n" << r.out;
    }
}

// A value option takes its value as the next argument or joined with "=", anywhere among the
// operands; a reg value may begin with "-". A value option without its value, an unknown option
// and operands too few or too many are usage errors that change nothing, named by the synopsis
// the verb's option table writes.
TEST(ZephtoolCli, ValueOptionsTakeTheirValueApartOrJoined)
{
    IsolatedHome home;
    TempDir dir;
    const std::string exported = dir / "export.reg", none = dir / "none", key = "HKCU\\Software\\Test";
    // A minimal export with one key and no values, enough for import-windows to succeed when the
    // databases folder exists.
    writeFile(exported, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\r\n");
    const std::string importUsage = "zephtool: usage: zephtool import-windows EXPORT.reg [--databases DIR]\n";
    const std::string setUsage = "zephtool: usage: zephtool reg set KEY NAME VALUE [--type sz|expand_sz|dword|binary]\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;    // all of stderr
        std::string value;  // the value "v" of the key afterwards ("" when none)
    };
    // "--databases --x" shows that a value option takes the next argument even when it starts with
    // "-". A trailing "--databases" with no value is reported as an unknown option. With
    // "--bogus=1" before it, the first bad argument is the one named.
    const Case cases[] = {
        {{"import-windows", exported, "--databases=" + none}, 2, "zephtool: no such folder: " + none + "\n", ""},
        {{"import-windows", exported, "--databases", none}, 2, "zephtool: no such folder: " + none + "\n", ""},
        {{"import-windows", "--databases=" + none, exported}, 2, "zephtool: no such folder: " + none + "\n", ""},
        {{"import-windows", "--databases", "--x", exported}, 2, "zephtool: no such folder: --x\n", ""},
        {{"import-windows", exported, "--databases=" + dir.path()}, 0, "", ""},
        {{"import-windows", exported, "--databases"}, 2, "zephtool: unknown option: --databases\n", ""},
        {{"import-windows", exported, "--bogus=1", "--databases"}, 2, "zephtool: unknown option: --bogus=1\n", ""},
        {{"import-windows"}, 2, importUsage, ""},
        {{"import-windows", exported, exported}, 2, importUsage, ""},
        {{"reg", "set", key, "v", "7", "--type=dword"}, 0, "", "7"},
        {{"reg", "set", "--type", "dword", key, "v", "0x10"}, 0, "", "16"},
        {{"reg", "set", key, "v", "-5"}, 0, "", "-5"},
        {{"reg", "set", key, "v", "--type=qword"}, 2, setUsage, ""},
        {{"reg", "set", key, "v", "x", "--type"}, 2, setUsage, ""},
        {{"reg", "set", key, "v"}, 2, setUsage, ""},
        {{"reg", "set", key, "v", "x", "y"}, 2, setUsage, ""},
        {{"reg", "import"}, 2, "zephtool: usage: zephtool reg import FILE [--all]\n", ""},
        {{"restore-database"}, 2, "zephtool: usage: zephtool restore-database FILE [--no]\n", ""},
        {{"restore-database", exported, exported, "--no"}, 2, "zephtool: usage: zephtool restore-database FILE [--no]\n", ""},
    };
    for (auto& c : cases) {
        // Deleting the key first makes the read-back show only what this case wrote, so a usage
        // error that changed nothing reads back as "".
        run({binDir() + "/zephtool", "reg", "delete", key});
        std::vector<std::string> argv{binDir() + "/zephtool"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run(argv);
        std::string what;
        for (auto& a : c.args) what += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << what;
        auto got = run({binDir() + "/zephtool", "reg", "get", key, "v"});
        // reg get prints the value and a newline; e.g. "--type dword" with "0x10" reads back as
        // "16".
        EXPECT_EQ(got.out, c.value.empty() ? "" : c.value + "\n") << what;
    }
    auto help = run({binDir() + "/zephtool", "help", "import-windows"});
    // The help starts with the synopsis that the usage error quotes, without the "zephtool: "
    // prefix.
    EXPECT_EQ(help.out.rfind("usage: zephtool import-windows EXPORT.reg [--databases DIR]\n", 0), 0u) << help.out;
}

TEST(ProgramCommandLines, HelpAndVersionAnswerWithoutADisplay)
{
    // With no display to reach, a program that opened a window here would fail instead.
    ScopedEnv env;
    env.unset("DISPLAY").unset("WAYLAND_DISPLAY").set("QT_QPA_PLATFORM", "xcb");
    struct Case { std::vector<std::string> argv; std::string text; };
    const Case cases[] = {
        {{"quelder8", "--help"}, "/runupdate"},
        {{"quelder8", "-h"}, "/reload"},
        {{"quelder8", "--version"}, std::string("quelder8 ") + ZEPH_PROJECT_VERSION + "\n"},
        {{"didi", "--help"}, "Capt="},
        {{"didi", "-h"}, "Dest="},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv = c.argv;
        argv[0] = binDir() + "/" + argv[0];
        // The third argument is a 20000 ms timeout, so a program that hangs fails its case instead
        // of stalling the run.
        auto r = run(argv, "", 20000);
        EXPECT_EQ(r.exitCode, 0) << c.argv[0] << " " << c.argv[1] << "\n" << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.argv[0] << " " << c.argv[1] << ":\n" << r.out;
        EXPECT_EQ(r.err, "") << c.argv[0] << " " << c.argv[1];
    }
    // An unknown argument to didi gives exit 2 and a Czech message on stderr only.
    auto r = run({binDir() + "/didi", "--bogus"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("didi: neznámý argument --bogus"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}
