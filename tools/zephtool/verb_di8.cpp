// zephtool di8 FILE: the descriptor of a dictionary database, one field a line.
#include "console_prompter.h"
#include "verb.h"

#include "catalogue/database.h"
#include "platform/datetime.h"

#include <cstdio>

namespace {

int runDi8(const std::vector<std::string>& args)
{
    if (args.size() != 1) return zephtool::fail("usage: zephtool di8 FILE");
    zephtool::ConsolePrompter prompter(stderr, {});
    auto p = zeph::cat::ReadDatabaseProperties(args[0], false, &prompter);
    if (p.Name.empty()) {
        // A table without rows (or a row without a name) is unreadable without a message of
        // its own; say so here, or the tool would fail without a word.
        if (!prompter.shown())
            std::fprintf(stderr, "zephtool: %s has no descriptor: the Properties table is empty or has no name\n", args[0].c_str());
        return 1;
    }
    auto t = zeph::dt::fromSerial(p.Date).value_or(zeph::dt::DateTime{});
    std::printf("Name=%s\nVersion=%s\nDate=%04d-%02d-%02d %02d:%02d:%02d\nLang1ID=%d\nLang2ID=%d\n"
                "LangCombination=%d\nLangShift=%d\nAvailableDicts=%s\nUpdateVer=%d\n",
                p.Name.c_str(), p.Version.c_str(), t.year, t.month, t.day, t.hour, t.minute, t.second, p.Lang1ID,
                p.Lang2ID, p.LangCombination, p.LangShift, p.AvailableDicts.c_str(), p.UpdateVer);
    return 0;
}

zephtool::ZephtoolVerb verb("di8", "di8 FILE", runDi8,
                            "Prints the descriptor of the dictionary database FILE, one field a line.");

}  // namespace
