/*
 * Checks the compressor that writes SZDD files: the naming rule pairing a compressed name with the
 * character it drops, a byte-exact round trip through the expander for many kinds of input, and
 * the zephtool compress and expand verbs run as a separate program. The size expectations come
 * from the case table: cases marked as shrinking must pack to under half their size, and the
 * others must stay under a fixed bound on growth.
 */
#include "netupdate/lz_compress.h"
#include "netupdate/lz_expand.h"
#include "platform/files.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <random>

using namespace zeph;
using namespace zeph::nu;

namespace {

// Same seed, same bytes, so a failing case can be reproduced; each byte is the low eight bits of
// one draw.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen() & 0xFF);
    return s;
}

// Appends whole copies of unit until there are at least n bytes, then cuts to exactly n; for
// example "ab" with n=5 gives "ababa", and n=0 gives "".
std::string repeated(const std::string& unit, size_t n)
{
    std::string s;
    while (s.size() < n) s += unit;
    return s.substr(0, n);
}

}  // namespace

TEST(LzCompress, NamesFollowTheCompressionUtility)
{
    // compressed is the name with the last character of a kept extension turned into '_', or with
    // "._" appended when there is no extension; missing is that dropped character, or '\0' when
    // nothing was dropped.
    struct Case { std::string name, compressed; char missing; std::string expandedBack; };
    const Case cases[] = {
        {"lib.dll", "lib.dl_", 'l', "lib.dll"},
        {"NUSETUP.EXE", "NUSETUP.EX_", 'E', "NUSETUP.EXE"},
        {"nusetup", "nusetup._", '\0', "nusetup"},
        {"a.cs", "a.cs_", '\0', "a.cs"},
        {"notes.", "notes._", '\0', "notes"},  // a final dot is no extension to keep
        {"dir.d/prog", "dir.d/prog._", '\0', "dir.d/prog"},
    };
    for (auto& c : cases) {
        auto [compressed, missing] = LzCompressedName(c.name);
        EXPECT_EQ(compressed, c.compressed) << c.name;
        EXPECT_EQ(missing, c.missing) << c.name;
        // Expanding with the recorded character must give back the name before compression, except
        // for "notes.", whose final dot is not kept.
        EXPECT_EQ(LzExpandedName(compressed, missing), c.expandedBack) << c.name;
    }
    // "_" alone or after a separator names nothing: the name stays.
    EXPECT_EQ(LzExpandedName("_", '\0'), "_");
    EXPECT_EQ(LzExpandedName("dir/._", '\0'), "dir/._");
}

TEST(LzCompress, RoundTripsThroughTheExpansion)
{
    struct Case { const char* what; std::string data; bool shrinks; };
    const std::string text = repeated("Slovník, řádek textu s opakováním. ", 50000);
    const Case cases[] = {
        {"empty", "", false},
        {"one byte", "x", false},
        {"blanks only: the initial window", std::string(5000, ' '), true},
        {"text", text, true},
        {"random bytes", randomBytes(70000, 7), false},
        {"a run longer than a match", std::string(100000, '\x01'), true},
        {"repeat at the window's far end", [] {
             std::string unit = randomBytes(4095, 3);
             return unit + unit + unit;
         }(), true},
        {"repeat just beyond the window", [] {
             std::string unit = randomBytes(4097, 4);
             return unit + unit;
         }(), false},
        {"mixed", randomBytes(5000, 5) + text.substr(0, 20000) + std::string(300, ' ') + randomBytes(777, 6), true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // 't' is stored as the missing character, which is why expanding "data.tx_" below yields
        // "data.txt".
        const std::string packed = LzCompress(c.data, 't');
        // 14 bytes is the header size that the growth bound below also counts in.
        ASSERT_GE(packed.size(), 14u) << c.what;
        EXPECT_EQ(packed.substr(0, 10), std::string("SZDD\x88\xF0\x27\x33" "At", 10)) << c.what;
        if (c.shrinks) EXPECT_LT(packed.size(), c.data.size() / 2) << c.what;
        else EXPECT_LE(packed.size(), 14 + c.data.size() + c.data.size() / 8 + 1) << c.what;
        test::writeFile(dir / "data.tx_", packed);
        // The expander writes the file under its restored name and removes the compressed input,
        // which the next two checks confirm.
        ExpandLzFile(dir / "data.tx_");
        EXPECT_FALSE(fs::exists(dir / "data.tx_")) << c.what;
        ASSERT_TRUE(fs::exists(dir / "data.txt")) << c.what;
        EXPECT_TRUE(test::readFile(dir / "data.txt") == c.data) << c.what;
    }
}

TEST(LzCompress, ToolVerbsCompressAndExpandFiles)
{
    test::TempDir dir;
    const std::string tool = test::binDir() + "/zephtool";
    const std::string data = repeated("#!/bin/sh\necho packed\n", 3000);
    test::writeFile(dir / "prog", data);
    auto r = test::run({tool, "compress", dir / "prog"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With no output given, the tool prints the path it wrote: no extension, so "._" is appended.
    EXPECT_EQ(r.out, dir / "prog._\n");
    EXPECT_LT(fs::fileSize(dir / "prog._").value_or(0), data.size() / 4);
    // Expanded under the stored name (a new program file: executable) or under a given one.
    fs::removeFile(dir / "prog");
    r = test::run({tool, "expand", dir / "prog._"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::readFile(dir / "prog"), data);
    // The expanded file must be executable by the caller, since it is a new file with no earlier
    // mode to keep.
    EXPECT_EQ(::access((dir / "prog").c_str(), X_OK), 0);
    EXPECT_TRUE(fs::exists(dir / "prog._"));  // the tool keeps its input
    r = test::run({tool, "expand", dir / "prog._", dir / "other"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::readFile(dir / "other"), data);

    r = test::run({tool, "compress", dir / "prog", dir / "named.ex_"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // "prog" has no extension, so '\0' is stored as the missing character and expansion only drops
    // the '_', giving "named.ex" and not "named.exe".
    EXPECT_EQ(LzExpandedPath(dir / "named.ex_"), dir / "named.ex");  // nothing stored for "prog"

    r = test::run({tool, "expand", dir / "prog"});
    // Exit code 3 means bad input, here a file without the SZDD signature or a missing source,
    // while 2 below means a usage error with no path.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("not an SZDD"), std::string::npos) << r.err;
    r = test::run({tool, "compress", dir / "missing"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(test::run({tool, "compress"}).exitCode, 2);
}
