// Going back to a database's backup: the question naming both dates, the swap both ways, a
// running dictionary blocking it, a kill at every step of the swap, zephtool restore-database.
#include "dbu_fixtures.h"
#include "dbupdate/install.h"
#include "dbupdate/restore.h"
#include "platform/files.h"
#include "support/scripted_prompter.h"
#include "support/test_env.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeph;
using namespace zeph::dbu;
using zeph::test::readFile;
using zeph::test::TempDir;

namespace {

// Each test starts from a fresh folder holding angl.di8, dated 15 March 2008, and angl.old, dated
// 1 June 2007; the restore code treats angl.old as the backup of angl.di8.
class Restore : public ::testing::Test {
protected:
    TempDir dir{"dbu-restore"};
    std::string db = dir / "angl.di8", old = dir / "angl.old";
    // These hold the exact bytes written by makeDb, so after each swap the tests compare whole
    // file contents rather than dates.
    std::string newer, older;
    // The prompter records every box in prompts and takes answers from answers in order. Once the
    // list is used up it lets the restore go ahead, which the second call in the first test relies
    // on.
    test::ScriptedPrompter prompter;

    void SetUp() override
    {
        // Every test needs real databases, so without the make-di8 helper the whole fixture is
        // skipped instead of failing.
        if (!fs::isFile(test::binDir() + "/make-di8")) GTEST_SKIP() << "make-di8 is not built";
        // The two dates differ, so the question text can show which side is which: 2008-03-15
        // appears as "15.3.2008" (day.month.year with no leading zeros).
        newer = makeDb(db, "2008-03-15T00:00:00");
        older = makeDb(old, "2007-06-01T00:00:00");
    }
    std::string makeDb(const std::string& path, const std::string& date)
    {
        // make-di8 writes a database with these header fields; Date is the value the restore
        // question reports.
        auto r = test::run({test::binDir() + "/make-di8", path, "Version=8.0", "Name=BAS Anglicko-český", "Lang1ID=1",
                            "Lang2ID=0", "LangCombination=1", "LangShift=0", "AvailableDicts=0", "Date=" + date, "UpdateVer=1"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readFile(path);
    }
    // Builds the exact question text: the database path and date, the backup date and path, then
    // "\r\n" line breaks before the closing question.
    std::string question(const std::string& now, const std::string& then) const
    {
        return "Databáze " + db + " z " + now + " bude nahrazena zálohou z " + then + " (" + old +
               ").\r\nNahrazená databáze se stane zálohou; dalším obnovením se vrátí zpět.\r\n\r\nPokračovat?";
    }
};

TEST_F(Restore, SwapsWithTheBackupAfterAQuestionNamingBothDatesAndASecondRestoreUndoesIt)
{
    ASSERT_TRUE(HasBackup(db));
    prompter.answers = {Answer::No};
    // Answering No returns Declined and leaves the database untouched.
    EXPECT_EQ(RestoreBackup(db, prompter), RestoreOutcome::Declined);
    EXPECT_EQ(readFile(db), newer);

    prompter.prompts.clear();
    // The answer list is now empty, so the prompter lets the restore proceed and the files are
    // exchanged.
    EXPECT_EQ(RestoreBackup(db, prompter), RestoreOutcome::Restored);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].caption, "Obnovit zálohu");
    EXPECT_EQ(prompter.prompts[0].icon, Icon::Question);
    EXPECT_EQ(prompter.prompts[0].buttons, Buttons::YesNo);
    // The current database is shown with its 2008 date and the backup with its 2007 date.
    EXPECT_EQ(prompter.prompts[0].text, question("15.3.2008", "1.6.2007"));
    EXPECT_EQ(readFile(db), older);
    EXPECT_EQ(readFile(old), newer);

    prompter.prompts.clear();
    EXPECT_EQ(RestoreBackup(db, prompter), RestoreOutcome::Restored);
    // The second restore swaps back, so the two dates in the question trade places.
    EXPECT_EQ(prompter.prompts[0].text, question("1.6.2007", "15.3.2008"));
    EXPECT_EQ(readFile(db), newer);
    EXPECT_EQ(readFile(old), older);
    // Only the two databases remain; the swap leaves no temporary files in the folder.
    EXPECT_EQ(dbutest::entries(dir.path()), (std::vector<std::string>{"angl.di8", "angl.old"}));

    // The sequence for file systems that cannot exchange gives the same.
    ASSERT_TRUE(SwapWithBackup(db, old, false));
    // Before this call the database held the newer bytes again, so the sequence swap must end with
    // the older ones under the database name.
    EXPECT_EQ(readFile(db), older);
    EXPECT_EQ(readFile(old), newer);
    EXPECT_EQ(dbutest::entries(dir.path()), (std::vector<std::string>{"angl.di8", "angl.old"}));
}

TEST_F(Restore, NoBackupOrAnUnreadableOneChangesNothing)
{
    // The backup exists but is not a database. The result is Unreadable, with a single message box
    // and no question, and neither file changes.
    test::writeFile(old, "not a database");
    EXPECT_EQ(RestoreBackup(db, prompter), RestoreOutcome::Unreadable);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, "Záloha " + old + " není čitelná slovníková databáze; obnovení nebylo provedeno.");
    EXPECT_EQ(readFile(db), newer);
    EXPECT_EQ(readFile(old), "not a database");

    // Once the backup is removed, HasBackup turns false and the restore reports NoBackup in one
    // box.
    fs::removeFile(old);
    EXPECT_FALSE(HasBackup(db));
    prompter.prompts.clear();
    EXPECT_EQ(RestoreBackup(db, prompter), RestoreOutcome::NoBackup);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"Databáze " + db + " nemá zálohu " + old + "."});
    EXPECT_EQ(readFile(db), newer);
}

// A running dictionary holds its database open; as with the update, it blocks the swap, whichever
// of the two files it holds.
TEST_F(Restore, ADatabaseOpenInAnotherProcessBlocksTheRestore)
{
    // The loop runs twice: once with the database held open and once with the backup held open.
    // Both must block.
    for (const std::string& held : {db, old}) {
        int ready[2];
        // The pipe makes the parent wait until the child has actually opened the file. Without it
        // the restore could run before the file is held.
        ASSERT_EQ(pipe(ready), 0);
        pid_t holder = fork();
        if (holder == 0) {
            int fd = open(held.c_str(), O_RDWR);
            // The child reports '1' if open succeeded and '0' if not, then pause keeps the
            // descriptor open until it is killed.
            if (write(ready[1], fd >= 0 ? "1" : "0", 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        close(ready[1]);
        ASSERT_EQ(c, '1');

        prompter.prompts.clear();
        EXPECT_EQ(RestoreBackup(db, prompter), RestoreOutcome::InUse) << held;
        // The first box is the restore question and the second is the error. The error names the
        // database path even when only the backup is held.
        ASSERT_EQ(prompter.prompts.size(), 2u);
        EXPECT_EQ(prompter.prompts[1].caption, "Chyba");
        EXPECT_EQ(prompter.prompts[1].icon, Icon::Error);
        EXPECT_EQ(prompter.prompts[1].text, "Nepodařilo se zálohovat původní databázi: \n\r" + db +
                                                "\n\rAktualizační program nemá přístup k souboru.\r\nOvěřte, zda "
                                                "není spuštěný slovník.");
        EXPECT_EQ(readFile(db), newer);
        EXPECT_EQ(readFile(old), older);
        // Killing and reaping the holder releases the file before the next round, and before the
        // final restore below, which must then succeed.
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    prompter.prompts.clear();
    EXPECT_EQ(RestoreBackup(db, prompter), RestoreOutcome::Restored);
    EXPECT_EQ(readFile(db), older);
}

// Killed at each step of either way of swapping: the database's name always holds one whole
// database, and after the recovery of the next run the two files are the two databases, swapped
// or not, with nothing left beside them.
TEST_F(Restore, KilledAtEveryStepLeavesOneWholeDatabaseUnderTheName)
{
    // exchange picks RestoreBackup (whose steps include restore-checked) rather than the
    // three-step SwapWithBackup sequence. step is the kill point, and swapped says whether
    // recovery must finish the swap or undo it.
    struct Case { bool exchange; const char* step; bool swapped; };
    const Case cases[] = {
        {true, "restore-checked", false},  {true, "restore-swapped", true},  {false, "restore-linked", false},
        {false, "restore-replaced", true}, {false, "restore-swapped", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.exchange ? " (exchange)" : " (sequence)"));
        // Both files are rewritten each round, so every case starts from the unswapped pair.
        test::writeFile(db, newer);
        test::writeFile(old, older);
        pid_t pid = fork();
        if (pid == 0) {
            // ZEPH_DBU_KILL_AT makes the child die with SIGKILL at the named step. If the step is
            // never reached the child exits normally and the assertion below fails.
            setenv("ZEPH_DBU_KILL_AT", c.step, 1);
            if (c.exchange) {
                // An empty prompter answers the restore question with a go-ahead, so the exchange
                // path runs up to its kill point.
                test::ScriptedPrompter yes;
                RestoreBackup(db, yes);
            } else {
                SwapWithBackup(db, old, false);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // Even before any recovery, the database name must already hold one complete database.
        const std::string at = readFile(db);
        EXPECT_TRUE(at == newer || at == older);
        // Recovery runs as the next program run would. The expected outcome follows the step: a
        // kill after restore-swapped or restore-replaced leaves the swap completed, while earlier
        // kills roll it back.
        RecoverInterruptedInstalls(dir.path());
        EXPECT_EQ(readFile(db), c.swapped ? older : newer);
        EXPECT_EQ(readFile(old), c.swapped ? newer : older);
        EXPECT_EQ(dbutest::entries(dir.path()), (std::vector<std::string>{"angl.di8", "angl.old"}));
    }
}

TEST_F(Restore, ZephtoolRestoreDatabase)
{
    const std::string zephtool = test::binDir() + "/zephtool";
    // With --no the question is declined. The exit code is 1, the question text goes to stderr,
    // and the database is unchanged.
    auto no = test::run({zephtool, "restore-database", db, "--no"});
    EXPECT_EQ(no.exitCode, 1) << no.err;
    EXPECT_NE(no.err.find("Databáze " + db + " z 15.3.2008 bude nahrazena zálohou z 1.6.2007 (" + old + ")."), std::string::npos)
        << no.err;
    EXPECT_EQ(readFile(db), newer);

    auto yes = test::run({zephtool, "restore-database", db});
    EXPECT_EQ(yes.exitCode, 0) << yes.err;
    EXPECT_EQ(readFile(db), older);
    EXPECT_EQ(readFile(old), newer);
    // A second restore swaps the files back, just like the library call.
    EXPECT_EQ(test::run({zephtool, "restore-database", db}).exitCode, 0);
    EXPECT_EQ(readFile(db), newer);

    fs::removeFile(old);
    // With no backup the exit code is 1; with the database argument missing it is 2.
    EXPECT_EQ(test::run({zephtool, "restore-database", db}).exitCode, 1);
    EXPECT_EQ(test::run({zephtool, "restore-database"}).exitCode, 2);
}

}  // namespace
