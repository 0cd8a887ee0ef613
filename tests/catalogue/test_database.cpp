/*
 * Tests ReadDatabaseProperties and the zephtool di8 command against generated, fixture, hostile,
 * mutated and never-answering database files. Each case checks the fields returned and the prompt:
 * exactly one, with caption, error icon and message prefix, or none when the read succeeds or is
 * silent. Databases are built by test::makeDi8 from "Column=value" arguments and flags such as
 * --omit, --null, --table and --no-rows. Several tests inspect /proc to find the one live child of
 * this test process, then check its open descriptors and resource limits. That relies on reads
 * going through a child that outlives a successful read and is gone after a failed one, so the
 * order of reads inside those tests matters.
 */
#include "catalogue/database.h"
#include "catalogue/properties_row.h"
#include "di8_fixture.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeph;
using namespace zeph::cat;

namespace {

// Resolves a fixture name against the source tree, so the tests do not depend on the working
// directory.
std::string fixture(const std::string& name) { return test::sourceDir() + "/tests/catalogue/fixtures/" + name; }

// Prefixes of the two prompt texts. Every comparison uses rfind(prefix, 0) == 0, a starts-with
// check, because the rest of the text carries the path or a detail in parentheses.
const std::string kOpenFailure = "Nastaly potíže s otevřením databáze: ";
const std::string kNoTable = "Databáze neobsahuje informační tabulku!\n\r (";

}  // namespace

TEST(ReadDatabaseProperties, JetFilesWithoutTheTableGiveTheSecondMessage)
{
    // These Jet/Access files open but lack the table, so each gives the second message once. Read
    // silently, the same file gives an empty Name and no prompt at all.
    for (const char* name : {"nwind.mdb", "DateTestDatabase.mdb", "ASampleDatabase.accdb"}) {
        test::ScriptedPrompter prompter;
        auto p = ReadDatabaseProperties(fixture(name), false, &prompter);
        EXPECT_TRUE(p.Name.empty()) << name;
        ASSERT_EQ(prompter.prompts.size(), 1u) << name;
        EXPECT_EQ(prompter.prompts[0].caption, "Otevřít");
        EXPECT_EQ(prompter.prompts[0].icon, Icon::Error);
        EXPECT_EQ(prompter.prompts[0].text.rfind(kNoTable, 0), 0u) << prompter.prompts[0].text;

        test::ScriptedPrompter quiet;
        EXPECT_TRUE(ReadDatabaseProperties(fixture(name), true, &quiet).Name.empty());
        EXPECT_TRUE(quiet.prompts.empty());
    }
}

TEST(ReadDatabaseProperties, HostileFilesAreOpenFailuresNeverCrashes)
{
    test::TempDir dir;
    std::string good = test::readFile(fixture("DateTestDatabase.mdb"));
    std::string random(8192, '\0');
    unsigned seed = 12345;
    // A fixed seed and a multiply-add step fill the buffer. Each byte takes the bits above 16, so
    // the content is the same on every run.
    for (auto& c : random) c = char((seed = seed * 1103515245 + 12345) >> 16);
    // A Jet header followed by garbage pages: the engine gets past its first check.
    std::string jetHeadThenGarbage = good.substr(0, 4096) + random + random;
    struct Case { const char* name; std::string content; };
    // Each content must end in an empty Name and exactly one prompt, starting with either message.
    // Which message appears may depend on how far the engine gets.
    const Case cases[] = {
        {"random.di8", random},
        {"page.di8", "<html><body>404 Not Found</body></html>"},
        {"empty.di8", ""},
        {"jethead.di8", jetHeadThenGarbage},
    };
    for (auto& c : cases) {
        std::string path = dir / c.name;
        test::writeFile(path, c.content);
        test::ScriptedPrompter prompter;
        auto p = ReadDatabaseProperties(path, false, &prompter);
        EXPECT_TRUE(p.Name.empty()) << c.name;
        ASSERT_EQ(prompter.prompts.size(), 1u) << c.name;
        EXPECT_TRUE(prompter.prompts[0].text.rfind(kOpenFailure, 0) == 0 || prompter.prompts[0].text.rfind(kNoTable, 0) == 0)
            << c.name << ": " << prompter.prompts[0].text;
    }
    // For a missing file the text is the open-failure prefix, then the path, then "\n\r (". So the
    // exact path must appear in the message.
    test::ScriptedPrompter prompter;
    ReadDatabaseProperties(dir / "missing.di8", false, &prompter);
    ASSERT_EQ(prompter.texts().size(), 1u);
    EXPECT_EQ(prompter.texts()[0].rfind(kOpenFailure + dir / "missing.di8" + "\n\r (", 0), 0u);
}

// A named pipe never delivers a byte: the read must give up on its own and leave the next
// read working.
TEST(ReadDatabaseProperties, AFileThatNeverAnswersIsAnOpenFailureAfterTheTimeLimit)
{
    test::TempDir dir;
    std::string pipe = dir / "pipe.di8";
    // Opening a FIFO for reading blocks until a writer appears, and none ever does. Only the
    // reader's time limit can end this read.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    test::ScriptedPrompter prompter;
    auto stuck = ReadDatabaseProperties(pipe, false, &prompter);
    EXPECT_TRUE(stuck.Name.empty());
    ASSERT_EQ(prompter.texts().size(), 1u);
    EXPECT_EQ(prompter.texts()[0].rfind(kOpenFailure + pipe, 0), 0u) << prompter.texts()[0];

    // The read after the stuck one must succeed with no prompt. This shows the stuck reader did
    // not leave later reads broken.
    std::string good = test::makeDi8(dir / "good.di8", {"Name=Po zaseknutí"});
    test::ScriptedPrompter quiet;
    EXPECT_EQ(ReadDatabaseProperties(good, false, &quiet).Name, "Po zaseknutí");
    EXPECT_TRUE(quiet.prompts.empty());
}

TEST(ZephtoolDi8, FailsWithTheMessageOnStderrAndNothingElse)
{
    test::TempDir dir;
    std::string good = test::readFile(fixture("nwind.mdb"));
    // Cutting nwind.mdb to its first third gives a truncated Jet file rather than random bytes.
    test::writeFile(dir / "cut.di8", good.substr(0, good.size() / 3));
    test::writeFile(dir / "random.di8", std::string(5000, '\x5a'));
    for (std::string path : {fixture("nwind.mdb"), fixture("ASampleDatabase.accdb"), dir / "cut.di8", dir / "random.di8"}) {
        auto r = test::run({test::binDir() + "/zephtool", "di8", path});
        EXPECT_EQ(r.exitCode, 1) << path;
        EXPECT_FALSE(r.signaled);
        EXPECT_TRUE(r.out.empty());
        bool known = r.err.rfind(kOpenFailure, 0) == 0 || r.err.rfind("Databáze neobsahuje informační tabulku!", 0) == 0;
        EXPECT_TRUE(known) << r.err;
        // Exactly two newlines means stderr holds the message and nothing else, such as a trace or
        // a second line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;  // the message's two lines only
    }
}

TEST(NameTables, CombinationTexts)
{
    struct Case { int l1, l2; const char* text; };
    // Known pairs give a full name. For {7,0}, {9,0} and {-1,6} the first part is empty, so the
    // text starts with the hyphen.
    const Case cases[] = {{1, 0, "Anglicko-český"}, {0, 3, "Česko-francouzský"}, {4, 0, "Rusko-český"},
                          {7, 0, "-český"}, {9, 0, "-český"}, {-1, 6, "-polský"}};
    for (auto& c : cases) EXPECT_EQ(CombinationText(c.l1, c.l2), c.text) << c.l1 << "," << c.l2;
    EXPECT_EQ(FillNameTables().subjects[7], "Technický - elektrotechnika, počítače, internet, atd...");
    EXPECT_EQ(FillNameTables().subjects[16], "<rezerva>");
}

TEST(ReadDatabaseProperties, ReadsEveryFieldOfTheFirstRow)
{
    test::TempDir dir;
    std::string db = test::makeDi8(dir / "x.di8", {"Version=8.0", "Name=BAS Anglicko-český", "Lang1ID=1", "Lang2ID=0",
                                                   "LangCombination=4", "LangShift=2", "AvailableDicts=0,1,2,5",
                                                   "Date=2008-03-24T10:30:00", "UpdateVer=3"});
    test::ScriptedPrompter prompter;
    auto p = ReadDatabaseProperties(db, false, &prompter);
    EXPECT_TRUE(prompter.prompts.empty());
    EXPECT_EQ(p.Name, "BAS Anglicko-český");
    EXPECT_EQ(p.Version, "8.0");
    // 39531 whole days from 30 December 1899 to 24 March 2008. 10:30 adds 10.5 / 24 = 0.4375.
    EXPECT_DOUBLE_EQ(p.Date, 39531.4375);  // days since 30 December 1899, 10:30 as the fraction
    EXPECT_EQ(p.Lang1ID, 1);
    EXPECT_EQ(p.Lang2ID, 0);
    EXPECT_EQ(p.LangCombination, 4);
    EXPECT_EQ(p.LangShift, 2);
    EXPECT_EQ(p.AvailableDicts, "0,1,2,5");
    EXPECT_EQ(p.UpdateVer, 3);
}

TEST(ReadDatabaseProperties, MissingNullAndUnconvertibleColumns)
{
    test::TempDir dir;
    const std::string kNoTableLine = "Databáze neobsahuje informační tabulku!\n\r (";
    // Lang1ID shows which fields were read before a failure. UpdateVer is checked only when Name
    // is non-empty (see the test body), since a failed read leaves it unspecified here.
    struct Case {
        std::vector<std::string> args;
        bool message;          // the second message, unless silent
        std::string name;      // the Name read ("" = unreadable)
        std::string version;   // fields read before a failure stay
        int32_t lang1, updateVer;
    };
    // UpdateVer alone may be missing, NULL or unconvertible: it becomes -1 with no message. Any
    // other bad column gives the second message and an empty Name, but fields read earlier stay.
    // For example, Lang1ID=3 survives an omitted LangShift, while a NULL Version leaves Lang1ID at
    // 0.
    const Case cases[] = {
        {{"--omit", "UpdateVer"}, false, "Anglicko-český", "8.0", 1, -1},
        {{"--null", "UpdateVer"}, false, "Anglicko-český", "8.0", 1, -1},
        {{"UpdateVer:text=abc"}, false, "Anglicko-český", "8.0", 1, -1},
        {{"--omit", "LangShift", "Lang1ID=3"}, true, "", "8.0", 3, 0},
        {{"--omit", "AvailableDicts"}, true, "", "8.0", 1, 0},
        {{"--null", "Lang1ID"}, true, "", "8.0", 0, 0},
        {{"--null", "Name"}, true, "", "8.0", 1, 0},
        {{"--null", "Date"}, true, "", "8.0", 1, 0},
        {{"--null", "Version"}, true, "", "", 0, 0},
        {{"LangCombination:text=abc"}, true, "", "8.0", 0, 0},
        {{"Date:text=24.3.2008"}, true, "", "8.0", 1, 0},
        {{"--table", "Vlastnosti"}, true, "", "", 0, 0},
        {{"AvailableDicts=", "Version=8.1"}, false, "Anglicko-český", "8.1", 1, 0},  // empty text is no NULL
        {{"--omit", "Version", "version=8.0"}, false, "Anglicko-český", "8.0", 1, 0},  // names without regard to case
        {{"Name="}, false, "", "8.0", 1, -1},  // an empty name: unreadable, no message
        {{"--no-rows"}, false, "", "", 0, 0},
    };
    int n = 0;
    for (auto& c : cases) {
        // A fresh file name per case keeps one case's database from being read in place of
        // another's.
        std::string db = test::makeDi8(dir / ("c" + std::to_string(n++) + ".di8"), c.args);
        std::string what = db + " " + c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        test::ScriptedPrompter prompter;
        auto p = ReadDatabaseProperties(db, false, &prompter);
        EXPECT_EQ(p.Name, c.name) << what;
        EXPECT_EQ(p.Version, c.version) << what;
        EXPECT_EQ(p.Lang1ID, c.lang1) << what;
        if (!c.name.empty()) {
            EXPECT_EQ(p.UpdateVer, c.updateVer) << what;
        }
        ASSERT_EQ(prompter.prompts.size(), c.message ? 1u : 0u) << what;
        if (c.message) {
            EXPECT_EQ(prompter.prompts[0].caption, "Otevřít");
            EXPECT_EQ(prompter.prompts[0].icon, Icon::Error);
            EXPECT_EQ(prompter.prompts[0].text.rfind(kNoTableLine, 0), 0u) << prompter.prompts[0].text;
            // The parenthesised detail must close the message.
            EXPECT_EQ(prompter.prompts[0].text.back(), ')');
        }
        // Every case, failing or not, must stay silent when silent is requested.
        test::ScriptedPrompter quiet;
        ReadDatabaseProperties(db, true, &quiet);
        EXPECT_TRUE(quiet.prompts.empty()) << what;
    }
}

TEST(ReadDatabaseProperties, MutatedDatabasesFailWithOneMessageAndNeverCrashTheCaller)
{
    test::TempDir dir;
    std::string good = test::readFile(test::makeDi8(dir / "good.di8", {"Name=Německo-český", "UpdateVer=9"}));
    // A fixed seed makes the 120 mutations repeat exactly from run to run.
    std::mt19937 rng(20080324);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    int read = 0, failed = 0;
    for (int i = 0; i < 120; ++i) {
        std::string bytes = good;
        // Every fourth iteration truncates to a random length from 0 to size-1. The others
        // overwrite 1 to 8 random bytes with random values.
        if (i % 4 == 0) {
            bytes.resize(pick(bytes.size()));
        } else {
            for (size_t k = 0, n = 1 + pick(8); k < n; ++k) bytes[pick(bytes.size())] = char(pick(256));
        }
        std::string path = dir / "m.di8";
        test::writeFile(path, bytes);
        test::ScriptedPrompter prompter;
        auto p = ReadDatabaseProperties(path, false, &prompter);
        // A mutation may leave the file readable, so zero prompts is allowed. Two prompts never
        // are.
        ASSERT_LE(prompter.prompts.size(), 1u);
        if (!prompter.prompts.empty()) {
            const std::string& t = prompter.prompts[0].text;
            EXPECT_TRUE(t.rfind(kOpenFailure + path + "\n\r (", 0) == 0 || t.rfind(kNoTable, 0) == 0) << t;
        }
        (p.Name.empty() ? failed : read)++;
    }
    // Only requires that some mutation failed. How many reads succeed is not checked.
    EXPECT_GT(failed, 0);
}

TEST(ReadDatabaseProperties, ChildReplyParserRefusesAnythingButAWholeReply)
{
    PropertiesRow row;
    row.stage = PropertiesRow::Row;
    // A NULL value and an empty string must stay distinct through encoding and decoding.
    row.columns = {{"Name", "Anglicko-český"}, {"UpdateVer", std::nullopt}, {"AvailableDicts", ""}};
    std::string reply = EncodeReply(row);
    auto back = DecodeReply(reply);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->columns, row.columns);
    // Every proper prefix of a valid reply, including the empty one, must be refused.
    for (size_t cut = 0; cut < reply.size(); ++cut) EXPECT_FALSE(DecodeReply(reply.substr(0, cut))) << cut;
    std::string hugeLength = reply;
    // hugeLength differs from a valid reply only in its first byte, set to 0xff.
    hugeLength[0] = '\xff';
    EXPECT_FALSE(DecodeReply(hugeLength));
    // A short hand-built nine-byte string is refused as well.
    EXPECT_FALSE(DecodeReply(std::string("\1\0\0\0X\0\0\0\0", 9)));
}

namespace {
// Processes whose parent is this test process.
std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> out;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string stat = test::readFile(e.path().string() + "/stat");
        // The command name in /proc/PID/stat sits in parentheses and may itself contain spaces or
        // ')'. Parsing therefore starts after the last ')', where the state and then the parent
        // pid follow. Entries whose text has no ')' are skipped.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        // Zombies are excluded, so a killed but not yet reaped reader does not count.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state != 'Z')
            out.push_back(std::stoi(e.path().filename().string()));
    }
    return out;
}
}  // namespace

TEST(ReadDatabaseProperties, TheReaderProcessHoldsNoFileOfTheCallerAndIsReplacedWhenItDies)
{
    test::TempDir dir;
    std::string db = test::makeDi8(dir / "a.di8", {"Name=Polsko-český"});
    // This descriptor is open in the caller when the reader is created. The check below shows the
    // reader did not keep it.
    int mine = open((dir / "a.di8").c_str(), O_RDONLY);  // a file of the caller, as a lock file would be
    ASSERT_GE(mine, 0);
    ASSERT_EQ(ReadDatabaseProperties(db, true, nullptr).Name, "Polsko-český");
    auto readers = childProcesses();
    ASSERT_EQ(readers.size(), 1u);
    std::vector<std::string> fds;
    for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(readers[0]) + "/fd"))
        fds.push_back(e.path().filename().string());
    std::sort(fds.begin(), fds.end());
    // The reader holds only the three standard descriptors and one more; the caller's file is not
    // among them.
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
    close(mine);

    // Killed between two reads: the next read starts a fresh reader and succeeds.
    ASSERT_EQ(kill(readers[0], SIGKILL), 0);
    // Reaping the killed reader keeps it from lingering before the next read has to notice it is
    // gone.
    waitpid(readers[0], nullptr, 0);
    test::ScriptedPrompter prompter;
    EXPECT_EQ(ReadDatabaseProperties(db, false, &prompter).Name, "Polsko-český");
    EXPECT_TRUE(prompter.prompts.empty());
    // Exactly one reader remains after the restart.
    EXPECT_EQ(childProcesses().size(), 1u);

    // After a failed read the reader is replaced, so no file spoils the reads after it.
    ReadDatabaseProperties(fixture("nwind.mdb"), true, nullptr);
    // The failed read left no child behind, so the next successful read runs in a newly created
    // reader.
    EXPECT_TRUE(childProcesses().empty());
    EXPECT_EQ(ReadDatabaseProperties(db, true, nullptr).Name, "Polsko-český");
}

TEST(ZephtoolDi8, PrintsTheDescriptorOneFieldALine)
{
    test::TempDir dir;
    std::string db = test::makeDi8(dir / "x.di8", {"Version=8.0", "Name=BAS Anglicko-český", "Lang1ID=1", "Lang2ID=0",
                                                   "LangCombination=0", "LangShift=0", "AvailableDicts=0,1,2",
                                                   "Date=2008-03-24T10:30:00", "UpdateVer=3"});
    auto r = test::run({test::binDir() + "/zephtool", "di8", db});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Date comes out as "YYYY-MM-DD hh:mm:ss", and the fields follow a fixed order, not the
    // argument order.
    EXPECT_EQ(r.out, "Name=BAS Anglicko-český\nVersion=8.0\nDate=2008-03-24 10:30:00\nLang1ID=1\nLang2ID=0\n"
                     "LangCombination=0\nLangShift=0\nAvailableDicts=0,1,2\nUpdateVer=3\n");

    std::string empty = test::makeDi8(dir / "empty.di8", {"--no-rows"});
    r = test::run({test::binDir() + "/zephtool", "di8", empty});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // A database with no rows exits with 1 and this single line, and stdout stays empty.
    EXPECT_EQ(r.err, "zephtool: " + empty + " has no descriptor: the Properties table is empty or has no name\n");
}

namespace {
// A value of /proc/PID/limits ("Max file size  0  0  bytes"): the soft limit, -1 for unlimited.
long long processLimit(pid_t pid, const std::string& name)
{
    std::string text = test::readFile("/proc/" + std::to_string(pid) + "/limits");
    auto at = text.find(name);
    // -2 marks a limit name that was not found. -1 is kept for "unlimited".
    if (at == std::string::npos) return -2;
    std::string soft;
    // The first token after the name is the soft limit. For "Max file size  0  0  bytes" it is
    // "0", giving 0.
    std::istringstream(text.substr(at + name.size())) >> soft;
    return soft == "unlimited" ? -1 : std::stoll(soft);
}

long long mappedBytes(pid_t pid)
{
    long long pages = 0;
    // The first field of statm is the total program size in pages. Multiplying by the page size
    // gives bytes.
    std::istringstream(test::readFile("/proc/" + std::to_string(pid) + "/statm")) >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}
}  // namespace

// A caller that has mapped much (an update run's threads and libraries) still reads: the
// reader's memory bound counts from what it inherits, and the bounds against a hostile file
// (memory, processor time, no writes, the time-out) still hold.
TEST(ReadDatabaseProperties, ACallerWithALargeAddressSpaceStillReadsWithinTheReadersBounds)
{
    // 700 << 20 is 700 MiB of address space.
    const size_t reserved = size_t(700) << 20;
    // PROT_NONE with MAP_NORESERVE takes address space but no memory. A forked reader inherits the
    // mapping, so it counts toward that reader's address-space limit.
    void* block = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    // The destructor unmaps the block even when an ASSERT returns early.
    struct Unmap { void* p; size_t n; ~Unmap() { munmap(p, n); } } unmap{block, reserved};

    test::TempDir dir;
    std::string db = test::makeDi8(dir / "big.di8", {"Name=Po aktualizaci"});
    ReadDatabaseProperties(fixture("nwind.mdb"), true, nullptr);  // ends any reader forked before the reservation
    test::ScriptedPrompter prompter;
    EXPECT_EQ(ReadDatabaseProperties(db, false, &prompter).Name, "Po aktualizaci");
    EXPECT_TRUE(prompter.prompts.empty()) << (prompter.prompts.empty() ? "" : prompter.prompts[0].text);

    auto readers = childProcesses();
    ASSERT_EQ(readers.size(), 1u);
    pid_t reader = readers[0];
    long long bound = processLimit(reader, "Max address space");
    long long mapped = mappedBytes(reader);
#if !defined(__SANITIZE_ADDRESS__)
    ASSERT_GT(bound, 0);
    // A bound above the 700 MiB reservation shows the bound starts from what the reader inherited,
    // not from zero.
    EXPECT_GT(bound, (long long)reserved);
    // Headroom above what the reader holds now: at most the reader's own 512 MiB.
    EXPECT_LE(bound - mapped, 512ll << 20);
    // The headroom above current use must lie between 256 and 512 MiB.
    EXPECT_GT(bound - mapped, 256ll << 20);
#endif
    // A file size limit of 0 forbids the reader to write, and the CPU limit caps it at 30 seconds.
    EXPECT_EQ(processLimit(reader, "Max file size"), 0);
    EXPECT_EQ(processLimit(reader, "Max cpu time"), 30);

    // With these bounds in place, a never-answering pipe must still time out with the open-failure
    // message, and the next read must succeed.
    std::string pipe = dir / "pipe.di8";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    test::ScriptedPrompter stuck;
    EXPECT_TRUE(ReadDatabaseProperties(pipe, false, &stuck).Name.empty());
    ASSERT_EQ(stuck.texts().size(), 1u);
    EXPECT_EQ(stuck.texts()[0].rfind(kOpenFailure + pipe, 0), 0u) << stuck.texts()[0];
    EXPECT_EQ(ReadDatabaseProperties(db, true, nullptr).Name, "Po aktualizaci");
}
