// The programs as command lines: help on stdout, one exit-code scheme, messages named by the tool.
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph::test;

TEST(ZephtoolCli, HelpVersionAndErrorsFollowOneScheme)
{
    IsolatedHome home;
    TempDir dir;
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
        std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
        const std::string& shown = c.stream == Out ? r.out : r.err;
        const std::string& other = c.stream == Out ? r.err : r.out;
        EXPECT_NE(shown.find(c.text), std::string::npos) << what << ":\n" << shown;
        EXPECT_EQ(other, "") << what;
    }
}

TEST(ZephtoolCli, EveryVerbHasHelp)
{
    auto overview = run({binDir() + "/zephtool", "help"});
    ASSERT_EQ(overview.exitCode, 0);
    for (const char* verb : {"app-update", "checksum", "di8", "pack", "reg", "unpack", "update-databases", "verify", "version"}) {
        EXPECT_NE(overview.out.find(std::string("  zephtool ") + verb), std::string::npos) << verb;
        auto r = run({binDir() + "/zephtool", verb, "--help"});
        EXPECT_EQ(r.exitCode, 0) << verb;
        EXPECT_EQ(r.out.rfind(std::string("usage: zephtool ") + verb, 0), 0u) << verb << ":\n" << r.out;
    }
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
        auto r = run(argv, "", 20000);
        EXPECT_EQ(r.exitCode, 0) << c.argv[0] << " " << c.argv[1] << "\n" << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.argv[0] << " " << c.argv[1] << ":\n" << r.out;
        EXPECT_EQ(r.err, "") << c.argv[0] << " " << c.argv[1];
    }
    auto r = run({binDir() + "/didi", "--bogus"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("didi: neznámý argument --bogus"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}
