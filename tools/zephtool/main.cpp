/*
 * Dispatches the command line to registered verbs. Each ZephtoolVerb constructor, run while the
 * verb files are statically initialised, adds an entry to the map from verbs(). main handles the
 * help and version forms, looks up the first argument and runs that verb with the arguments after
 * it. Any exception the verb lets out becomes ExitIo. The map is sorted by name, and that order is
 * the order of the overview's verb list.
 */
#include "verb.h"

#include "config/product.h"
#include "netupdate/file_version.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>

namespace zephtool {
namespace {
struct Entry { std::string usage; const char* help; VerbFn fn; };
std::map<std::string, Entry>& verbs()
{
    // A function-local static is built on first use, so verb objects in other files can register
    // whatever their initialisation order.
    static std::map<std::string, Entry> all;
    return all;
}

int message(const std::string& text, int code)
{
    std::fprintf(stderr, "zephtool: %s\n", text.c_str());
    return code;
}

const char kExitCodes[] =
    "exit status:\n"
    "  0  success\n"
    "  1  a negative answer: a missing key or value, a package that does not verify\n"
    "  2  wrong arguments; nothing was done\n"
    "  3  an input/output, storage or network failure\n";

void overview(std::FILE* out)
{
    std::fprintf(out, "usage: zephtool VERB [ARGUMENTS...]\n"
                      "       zephtool help [VERB] | --help | --version\n\nverbs:\n");
    for (auto& [name, e] : verbs()) std::fprintf(out, "  zephtool %s\n", e.usage.c_str());
    std::fprintf(out, "\n%s\nSee zephtool(1) for details.\n", kExitCodes);
}

int verbHelp(const std::string& name)
{
    auto it = verbs().find(name);
    if (it == verbs().end()) return message("unknown verb: " + name + " (see zephtool --help)", ExitUsage);
    std::printf("usage: zephtool %s\n", it->second.usage.c_str());
    // An empty help string, the default, adds nothing between the usage and the exit codes.
    if (*it->second.help) std::printf("\n%s\n", it->second.help);
    std::printf("\n%s", kExitCodes);
    return ExitOk;
}

bool asksForHelp(const std::vector<std::string>& args)
{
    // "-h" counts only as the first argument after the verb, while "--help" counts anywhere, even
    // where it would be an option's value.
    if (!args.empty() && args[0] == "-h") return true;
    for (auto& a : args)
        if (a == "--help") return true;
    return false;
}
}  // namespace

ZephtoolVerb::ZephtoolVerb(const char* name, std::string usage, VerbFn fn, const char* help)
{
    verbs()[name] = {std::move(usage), help, fn};
}

int fail(const std::string& text) { return message(text, ExitUsage); }
int ioFail(const std::string& text) { return message(text, ExitIo); }
}  // namespace zephtool

int main(int argc, char** argv)
{
    using namespace zephtool;
    zeph::configurePlatform();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        // No arguments is a usage error: the overview goes to stderr with ExitUsage. An explicit
        // help request prints it to stdout with ExitOk.
        overview(stderr);
        return ExitUsage;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h" || (first == "help" && args.size() == 1)) {
        overview(stdout);
        return ExitOk;
    }
    if (first == "help") return args.size() == 2 ? verbHelp(args[1]) : fail("usage: zephtool help [VERB]");
    if (first == "--version") {
        std::printf("zephtool %s\n", zeph::nu::ProgramVersionText().c_str());
        return ExitOk;
    }
    // For an empty first argument, first[0] is the terminating null, so "" falls through to the
    // unknown-verb message.
    if (first[0] == '-') return fail("unknown option: " + first + " (see zephtool --help)");
    auto it = verbs().find(first);
    if (it == verbs().end()) return fail("unknown verb: " + first + " (see zephtool --help)");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (asksForHelp(rest)) return verbHelp(first);
    try {
        return it->second.fn(rest);
    } catch (const std::exception& e) {
        // Whatever a verb did not catch comes from the files, the hive or the network.
        return ioFail(e.what());
    }
}
