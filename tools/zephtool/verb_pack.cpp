// zephtool pack: writes a database package for publishing on the update server.
#include "options.h"
#include "verb.h"

#include "dbupdate/package.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <cstdio>

using namespace zeph;

namespace {

// Filled by parseOptions through the references that options() binds, so an empty field means that
// option or operand was not given.
struct Args {
    std::string input, output, name;
};

std::vector<zephtool::Option> options(Args& a)
{
    return {zephtool::operand("FILE", a.input), zephtool::value("-o", "OUT.dzp", a.output),
            zephtool::value("--name", "STORED", a.name)};
}

// Builds the synopsis from the same option list that parsing uses, with a throwaway Args, so the
// help text follows that list.
std::string usage()
{
    Args none;
    return zephtool::synopsis("pack", options(none));
}

int pack(const std::vector<std::string>& args)
{
    Args a;
    // parseOptions returns the first argument it cannot place, and any such argument stops the run
    // before anything is checked.
    if (auto refused = zephtool::parseOptions(args, options(a))) return zephtool::fail("unknown argument: " + *refused);
    const std::string& input = a.input;
    std::string &output = a.output, &name = a.name;
    if (input.empty()) return zephtool::fail("missing the file to pack");
    if (!fs::isFile(input)) return zephtool::ioFail("cannot read " + input);
    // Without --name, the stored name is the input's file name, which must then pass the same two
    // checks below.
    if (name.empty()) name = fs::fileName(input);
    if (!dbu::IsPlainFileName(name)) return zephtool::fail("the stored name must be a plain file name: " + name);
    if (!text::fitsCp1250(name))
        return zephtool::fail("the stored name is kept in code page 1250, which cannot hold all of: " + name);
    if (output.empty()) {
        // Strips the extension before adding .dzp, so words.di8 becomes words.dzp beside it.
        std::string base = input.substr(0, input.size() - fs::extension(input).size());
        output = base + ".dzp";
    }
    // The package records the stored name, not the input path.
    dbu::PackFile(input, output, name);
    std::printf("%s\n", output.c_str());
    return 0;
}

zephtool::ZephtoolVerb verb("pack", usage(), pack,
                            "Writes a database package of FILE, by default beside it as FILE.dzp, and prints its\n"
                            "name. --name sets the file name stored in the package (a plain name that code page 1250 can\n"
                            "hold).");

}  // namespace
