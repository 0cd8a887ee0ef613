// zephtool update-databases: the database update without a window, for unattended use.
// Memo lines go to stdout, message boxes to stderr; the flags answer the question whether to stop
// (--abort) and the one whether to download.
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
        else return zephtool::fail("neznámý argument: " + a);
    }
    if (folder.empty()) {
        LoadSharedConfiguration();
        folder = sharedConfig().DatabaseFolder;
    }
    zephtool::ConsolePrompter prompter(stderr, answers);
    env.prompter = &prompter;
    ConsoleMemo memo;
    try {
        dbu::UpdateDatabases(&memo, folder, env);
    } catch (const dbu::PackageError& e) {
        return zephtool::fail(e.what());
    }
    return 0;
}

zephtool::ZephtoolVerb verb("update-databases",
                            "update-databases [--server HOST[:PORT]] [--folder DIR] [--abort|--continue] "
                            "[--download|--no-download]",
                            updateDatabases);

}  // namespace
