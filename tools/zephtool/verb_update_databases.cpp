// zephtool update-databases: the database update without a window, for unattended use.
// Memo lines go to stdout, message boxes to stderr; the flags answer the question whether to stop
// (--abort) and the one whether to download. The exit code tells scripts what failed.
#include "console_prompter.h"
#include "options.h"
#include "verb.h"

#include "config/settings.h"
#include "dbupdate/dbupdate.h"
#include "dbupdate/stream.h"

#include <cstdio>

using namespace zeph;

namespace {

class ConsoleMemo : public dbu::Memo {
public:
    void append(const std::string& line) override
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
};

// Beyond the codes of every verb: what a script may want to tell apart.
constexpr int kExitFetchFailed = 4;
constexpr int kExitInstallFailed = 5;

int exitCode(dbu::UpdateOutcome outcome)
{
    switch (outcome) {
    case dbu::UpdateOutcome::Done: return zephtool::ExitOk;
    case dbu::UpdateOutcome::LocalFailure:
    case dbu::UpdateOutcome::Unreachable: return zephtool::ExitIo;
    case dbu::UpdateOutcome::FetchFailed: return kExitFetchFailed;
    case dbu::UpdateOutcome::InstallFailed: return kExitInstallFailed;
    }
    return zephtool::ExitIo;
}

std::vector<zephtool::Option> options(std::string& server, std::string& folder, zephtool::ConsolePrompter::Answers& answers)
{
    using namespace zephtool;
    return {value("--server", "HOST[:PORT]", server), value("--folder", "DIR", folder),
            flag("--abort", [&answers] { answers.stop = true; }), orFlag("--continue", [&answers] { answers.stop = false; }),
            flag("--download", [&answers] { answers.goOn = true; }),
            orFlag("--no-download", [&answers] { answers.goOn = false; })};
}

std::string usage()
{
    std::string server, folder;
    zephtool::ConsolePrompter::Answers answers;
    return zephtool::synopsis("update-databases", options(server, folder, answers));
}

int updateDatabases(const std::vector<std::string>& args)
{
    zephtool::ConsolePrompter::Answers answers;  // go on and download
    dbu::UpdateEnvironment env;
    env.downloaderOnConsole = true;  // unattended: no window of its own
    std::string folder;
    if (auto refused = zephtool::parseOptions(args, options(env.server, folder, answers)))
        return zephtool::fail("neznámý argument: " + *refused);
    if (folder.empty()) {
        LoadSharedConfiguration();
        folder = sharedConfig().DatabaseFolder;
    }
    zephtool::ConsolePrompter prompter(stderr, answers);
    env.prompter = &prompter;
    ConsoleMemo memo;
    return exitCode(dbu::UpdateDatabases(&memo, folder, env));
}

zephtool::ZephtoolVerb verb(
    "update-databases", usage(), updateDatabases,
    "Runs the database update without a window: its lines on standard output, its messages on\n"
    "standard error, each question followed by its answer. --folder names the database folder (by\n"
    "default the one of the settings); --abort answers the question whether to stop with yes\n"
    "(--continue, the default, with no); --no-download declines the download (--download is the\n"
    "default). A package that does not unpack or verify is moved to the quarantine folder beside\n"
    "the download folder and fetched again by the next run.\n"
    "\n"
    "Up to date, updated, or a download that the flags declined: 0. Besides:\n"
    "  3  also: the update server cannot be reached or its catalogue read, or a work folder\n"
    "     cannot be created\n"
    "  4  a package could not be fetched (not enough space included) or arrived damaged\n"
    "  5  a database could not be unpacked, backed up or replaced (the dictionary program has\n"
    "     it open, for example)");

}  // namespace
