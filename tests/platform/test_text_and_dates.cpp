/*
 * Tests UTF-8 to code page 1250 conversion, case mapping, line and part splitting, serial day
 * counts from 30 Dec 1899, locale-driven short dates and IPv4 host lookup.
 */
#include "platform/datetime.h"
#include "platform/hostlookup.h"
#include "platform/textcodec.h"

#include <gtest/gtest.h>

using namespace zeph;

TEST(Text, CodePage1250AndCase)
{
    const std::string czech = "Příliš žluťoučký kůň úpěl ďábelské ódy";
    std::string ansi = text::utf8ToCp1250(czech);
    // CP1250 uses one byte per character, so the encoded size equals the UTF-8 character count.
    EXPECT_EQ(ansi.size(), text::lengthChars(czech));
    EXPECT_EQ(text::cp1250ToUtf8(ansi), czech);
    EXPECT_EQ(text::fromAnsi(ansi), czech);
    // fromAnsi gives the same UTF-8 whether handed CP1250 bytes or text already in UTF-8.
    EXPECT_EQ(text::fromAnsi(czech), czech);
    // The euro sign has the CP1250 byte 0x80; a character without one becomes '?'.
    EXPECT_EQ(text::utf8ToCp1250("a€b中"), "a\x80" "b?");
    EXPECT_EQ(text::toUpper("čeština ďábel"), "ČEŠTINA ĎÁBEL");
    EXPECT_EQ(text::toLower("ŘÍJEN"), "říjen");
    EXPECT_TRUE(text::equalsNoCase("Žák", "žÁK"));
    EXPECT_EQ(text::truncateChars("čšř", 2), "čš");
    EXPECT_FALSE(text::isValidUtf8("\xC3"));
}

TEST(Text, AsciiCaseLeavesOtherBytes)
{
    EXPECT_EQ(text::upperAscii("anglBAS.dzp.part"), "ANGLBAS.DZP.PART");
    EXPECT_EQ(text::lowerAscii("<TITLE>Řádek"), "<title>Řádek");
    EXPECT_EQ(text::upperAscii("čaj"), "čAJ");  // not the Czech letters: names compare as ASCII
}

TEST(Text, SplitsLinesAndParts)
{
    using Lines = std::vector<std::string>;
    struct Case { const char* text; Lines lines; };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"a\n\nb\r\r", {"a", "", "b", ""}},
        {"\n\r", {"", ""}},
    };
    // CR LF, LF and a lone CR each end a line, and a final terminator adds no empty line. "\n\r"
    // is two breaks, not one pair, so it gives two empty lines.
    for (const Case& c : cases) EXPECT_EQ(text::splitLines(c.text), c.lines) << c.text;

    // Any character of the second argument separates, and empty parts are dropped.
    EXPECT_EQ(text::splitParts("\\Software\\\\X\\", "\\"), (Lines{"Software", "X"}));
    EXPECT_EQ(text::splitParts("fonts/a\\b", "\\/"), (Lines{"fonts", "a", "b"}));
    EXPECT_EQ(text::splitParts("::", ":"), Lines{});
}

TEST(Dates, SerialDayCounts)
{
    struct Case { dt::DateTime t; double serial; };
    // Day 0 is 30 Dec 1899, and 10:30 adds 10.5/24 = 0.4375. -1.25 is the day before day 0 plus 6
    // hours: the fraction counts forward from that day's midnight.
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{2008, 3, 24, 10, 30, 0, 0}, 39531.4375},
        {{2013, 12, 1, 0, 0, 0, 0}, 41609.0},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
    };
    for (auto& c : cases) {
        EXPECT_DOUBLE_EQ(dt::toSerial(c.t), c.serial);
        EXPECT_EQ(dt::fromSerial(c.serial).value(), c.t) << c.serial;
    }
    // A serial far beyond any representable date yields no date.
    EXPECT_FALSE(dt::fromSerial(1e300));
    EXPECT_EQ(dt::daysBetween({2014, 12, 31}, {2015, 1, 30}), 30);
}

TEST(Dates, ShortDateFormatFollowsTheLocale)
{
    // The test main pins a Czech locale.
    EXPECT_EQ(dt::shortDateFormat(), "d.M.yyyy");
    EXPECT_EQ(dt::dateSeparator(), '.');
    EXPECT_EQ(dt::timeSeparator(), ':');
    EXPECT_EQ(dt::formatShortDate({2013, 12, 1}), "1.12.2013");
    EXPECT_EQ(dt::parseShortDate("31.12.2014").value(), (dt::Date{2014, 12, 31}));
    EXPECT_FALSE(dt::parseShortDate("31.2.2014"));
    EXPECT_FALSE(dt::parseShortDate("1.12.2013x"));
    EXPECT_EQ(dt::formatDate({2008, 3, 4}, "dd/MM/yyyy"), "04/03/2008");
    EXPECT_EQ(dt::parseDate("03/04/2008", "MM/dd/yyyy").value(), (dt::Date{2008, 3, 4}));
}

TEST(HostLookup, ResolvesToIPv4)
{
    EXPECT_EQ(net::resolveIPv4("127.0.0.1").value_or(""), "127.0.0.1");
    EXPECT_EQ(net::resolveIPv4("localhost").value_or(""), "127.0.0.1");
    // The reserved .invalid domain never resolves.
    EXPECT_FALSE(net::resolveIPv4("no-such-host.invalid"));
    EXPECT_FALSE(net::resolveIPv4(""));
}
