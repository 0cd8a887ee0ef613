/*
 * Checks the status texts and the log. FormatStatus puts the parameter into the numbered format,
 * StatusFormat returns that format raw, and LogLine, ResolveLogPath, SetLogFileName and
 * AppendLogLine build and write timestamped lines to the log file.
 */
#include "netupdate/status.h"
#include "platform/files.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::nu;

// Rows show the edge cases: 18 passes its parameter through unchanged, 908 and 978 give empty
// text, and 909 drops its parameter.
TEST(Status, TextsAndFormatting)
{
    struct Case { int id; const char* param; const char* text; };
    const Case cases[] = {
        {916, "404", "Http status : 404"},
        {956, "Authentication cancelled", "Authentication cancelled"},
        {968, "Threaded update", "Start update : Threaded update ---------------------------"},
        {909, "x.exe", "Download update file : "},
        {18, "Exec: /bin/true", "Exec: /bin/true"},
        {908, "p", ""},
        {977, "/app/prog", "Patch not applied, fetching the whole file : /app/prog"},
        {978, "p", ""},
        {971, "u[l,nv=1,nd=,ns=0,nc=-1]", "Processing file : u[l,nv=1,nd=,ns=0,nc=-1]"},
    };
    for (auto& c : cases) EXPECT_EQ(FormatStatus(c.id, c.param), c.text) << c.id;
    // The raw format keeps its placeholder for callers that add the parameter themselves;
    // outside the table there is none.
    const std::string raw = StatusFormat(963);
    const auto at = raw.find("%s");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(FormatStatus(963, "2.0.3.4"), raw.substr(0, at) + "2.0.3.4" + raw.substr(at + 2));
    EXPECT_EQ(FormatStatus(963, "2.0.3.4"), "Start NetUpdate process with version : 2.0.3.4");
    EXPECT_EQ(StatusFormat(909) + "x.exe", "Download update file : x.exe");
    for (int id : {18, 908, 978}) EXPECT_EQ(StatusFormat(id), "") << id;
    // Each control byte becomes one space (\r\t gives two, \x1b and \x7f one each), while the
    // UTF-8 bytes of a non-ASCII letter stay.
    EXPECT_EQ(WithoutControlCharacters("a\nb\r\tc\x1b[2J\x7f\xc5\xbe"), "a b  c [2J \xc5\xbe");  // UTF-8 stays
}

TEST(Status, LogLinesAndTheirFile)
{
    test::IsolatedHome home;
    // The test main pins a Czech locale: "." between date parts, ":" between time parts.
    EXPECT_EQ(LogLine({2009, 1, 5, 14, 3, 59, 0}, 956, "Authentication cancelled", 0, 0),
              "05.01.2009 14:03:59 : [956] Authentication cancelled (Status:0) (Error:0)");
    // substr(20) drops the 19-character timestamp and the space after it.
    EXPECT_EQ(LogLine({2009, 1, 5, 14, 3, 59, 0}, 916, FormatStatus(916, "404"), 6, 404).substr(20),
              ": [916] Http status : 404 (Status:6) (Error:404)");
    EXPECT_EQ(LogLine({2009, 1, 5, 0, 0, 0, 0}, 18, "Exec: x", 3, 0).substr(20), ": [18] Exec: x (Status:3) (Error:0)");

    EXPECT_EQ(ResolveLogPath("NUPDATE.LOG"), home.path() + "/Documents/NUPDATE.LOG");
    // An absolute Windows path is kept, with its backslashes turned into forward slashes.
    EXPECT_EQ(ResolveLogPath("C:\\logs\\nu.log"), "C:/logs/nu.log");
    // The documents folder is made when the log is the first thing to go there.
    ASSERT_FALSE(fs::exists(home.path() + "/Documents"));
    SetLogFileName("NUPDATE.LOG");
    AppendLogLine("one");
    AppendLogLine("two");
    // Lines are appended with CRLF endings.
    EXPECT_EQ(test::readFile(home.path() + "/Documents/NUPDATE.LOG"), "one\r\ntwo\r\n");
    SetLogFileName(home.path() + "/logs/missing-folder/nu.log");
    // An absolute path into a folder that does not exist is not created and throws LogError.
    EXPECT_THROW(AppendLogLine("x"), LogError);
    SetLogFileName("NUPDATE.LOG");
}
