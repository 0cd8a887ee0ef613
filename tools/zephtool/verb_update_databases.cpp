// zephtool update-databases: the database update without a window, for unattended use.
// Memo lines go to stdout, message boxes to stderr; the flags answer the question whether to stop
// (--abort) and the one whether to download. The exit code tells scripts what failed (kHelp).
#include "console_prompter.h"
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

const char* const kUsage =
    "update-databases [--server HOST[:PORT]] [--folder DIR] [--abort|--continue] [--download|--no-download]";

const char* const kHelp =
    "Aktualizuje slovníkové databáze ze serveru aktualizací (bez okna, pro skripty).\n"
    "  --server HOST[:PORT]  server aktualizací (jinak ten z nastavení)\n"
    "  --folder DIR          složka databází (jinak ta z nastavení)\n"
    "  --abort               při nalezené aktualizaci nestahovat (jen nainstalovat, co už je staženo)\n"
    "  --continue            při nalezené aktualizaci pokračovat (výchozí)\n"
    "  --download            stahování spustit (výchozí), --no-download nespouštět\n"
    "Návratové kódy:\n"
    "  0  databáze jsou aktuální nebo aktualizované, nebo to uživatel zvolil přepínači\n"
    "  2  chybný argument, nebo nelze vytvořit pracovní složku či složku stahování\n"
    "  3  server aktualizací není dostupný nebo seznam aktualizací nelze načíst\n"
    "  4  některý balíček se nepodařilo stáhnout (i pro nedostatek místa) nebo byl poškozený\n"
    "  5  některou databázi se nepodařilo rozbalit, zálohovat nebo nahradit\n";

int exitCode(dbu::UpdateOutcome outcome)
{
    switch (outcome) {
    case dbu::UpdateOutcome::Done: return 0;
    case dbu::UpdateOutcome::LocalFailure: return 2;
    case dbu::UpdateOutcome::Unreachable: return 3;
    case dbu::UpdateOutcome::FetchFailed: return 4;
    case dbu::UpdateOutcome::InstallFailed: return 5;
    }
    return 2;
}

int updateDatabases(const std::vector<std::string>& args)
{
    zephtool::ConsolePrompter::Answers answers;  // go on and download
    dbu::UpdateEnvironment env;
    env.downloaderOnConsole = true;  // unattended: no window of its own
    std::string folder;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--server" && i + 1 < args.size()) env.server = args[++i];
        else if (a == "--folder" && i + 1 < args.size()) folder = args[++i];
        else if (a == "--abort") answers.stop = true;
        else if (a == "--continue") answers.stop = false;
        else if (a == "--download") answers.goOn = true;
        else if (a == "--no-download") answers.goOn = false;
        else if (a == "--help" || a == "-h") {
            std::printf("použití: zephtool %s\n%s", kUsage, kHelp);
            return 0;
        } else return zephtool::fail("neznámý argument: " + a);
    }
    if (folder.empty()) {
        LoadSharedConfiguration();
        folder = sharedConfig().DatabaseFolder;
    }
    zephtool::ConsolePrompter prompter(stderr, answers);
    env.prompter = &prompter;
    ConsoleMemo memo;
    return exitCode(dbu::UpdateDatabases(&memo, folder, env));
}

zephtool::ZephtoolVerb verb("update-databases", kUsage, updateDatabases);

}  // namespace
