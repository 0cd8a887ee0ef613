// zephtool restore-database FILE: "Obnovit zálohu" of the control panel from a terminal.
#include "console_prompter.h"
#include "options.h"
#include "verb.h"

#include "dbupdate/restore.h"

using namespace zeph;

namespace {

// Runs a backup restore from a terminal: runRestore parses exactly one FILE and an optional --no
// through the option list built here, hands FILE and a console prompter to dbu::RestoreBackup, and
// turns its outcome into an exit code. The prompter answers the restore's confirmation itself, yes
// by default and no when --no was given, since goOn is the negation of ask; stop is always false.
std::vector<zephtool::Option> options(std::vector<std::string>& files, bool& ask)
{
    return {zephtool::operands("FILE", files), zephtool::flag("--no", [&ask] { ask = true; })};
}

std::string usage()
{
    // Throwaway targets: usage needs the option list only for its synopsis, so whatever the
    // lambdas would set is discarded.
    std::vector<std::string> files;
    bool ask = false;
    return zephtool::synopsis("restore-database", options(files, ask));
}

int runRestore(const std::vector<std::string>& args)
{
    std::vector<std::string> pos;
    bool ask = false;  // the confirmation is printed and answered yes unless --no
    // A true parse result means an argument was refused; zero files or two files
    // ("restore-database a b") also end here with the usage.
    if (zephtool::parseOptions(args, options(pos, ask)) || pos.size() != 1) return zephtool::fail("usage: zephtool " + usage());
    zephtool::ConsolePrompter prompter(stderr, {.goOn = !ask, .stop = false});
    // Declined and missing backups share ExitNo, and the three file-side outcomes share ExitIo;
    // the return after the switch covers a value outside the listed outcomes.
    switch (dbu::RestoreBackup(pos[0], prompter)) {
    case dbu::RestoreOutcome::Restored: return zephtool::ExitOk;
    case dbu::RestoreOutcome::Declined:
    case dbu::RestoreOutcome::NoBackup: return zephtool::ExitNo;
    case dbu::RestoreOutcome::Unreadable:
    case dbu::RestoreOutcome::InUse:
    case dbu::RestoreOutcome::Failed: return zephtool::ExitIo;
    }
    return zephtool::ExitIo;
}

zephtool::ZephtoolVerb verb(
    "restore-database", usage(), runRestore,
    "Brings back the backup FILE's database update kept (NAME.old beside NAME.di8): the two files\n"
    "change places at once, so the newer database becomes the backup and a second run undoes the\n"
    "first. The question naming both dates is printed and answered yes (--no answers no); a\n"
    "running dictionary that holds either file open stops it. Exit 1 when there is no backup or\n"
    "the answer was no, 3 when the files cannot be swapped.");

}  // namespace
