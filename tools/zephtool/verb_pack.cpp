// zephtool pack: writes a database package for publishing on the update server.
#include "verb.h"

#include "dbupdate/package.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <cstdio>

using namespace zeph;

namespace {

int pack(const std::vector<std::string>& args)
{
    std::string input, output, name;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
        else if (args[i] == "--name" && i + 1 < args.size()) name = args[++i];
        else if (input.empty() && !args[i].empty() && args[i][0] != '-') input = args[i];
        else return zephtool::fail("unknown argument: " + args[i]);
    }
    if (input.empty()) return zephtool::fail("missing the file to pack");
    if (!fs::isFile(input)) return zephtool::ioFail("cannot read " + input);
    if (name.empty()) name = fs::fileName(input);
    if (!dbu::IsPlainFileName(name)) return zephtool::fail("the stored name must be a plain file name: " + name);
    if (!text::fitsCp1250(name))
        return zephtool::fail("the stored name is kept in code page 1250, which cannot hold all of: " + name);
    if (output.empty()) {
        std::string base = input.substr(0, input.size() - fs::extension(input).size());
        output = base + ".dzp";
    }
    dbu::PackFile(input, output, name);
    std::printf("%s\n", output.c_str());
    return 0;
}

zephtool::ZephtoolVerb verb("pack", "pack FILE [-o OUT.dzp] [--name STORED]", pack,
                            "Writes a database package of FILE, by default beside it as FILE.dzp, and prints its\n"
                            "name. --name sets the file name stored in the package (a plain name that code page 1250 can\n"
                            "hold).");

}  // namespace
