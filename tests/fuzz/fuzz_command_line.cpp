// Windows command lines (from the control file's runbefore/runafter, from the registry, from
// launchers): any line splits without fault, and quoting gives back exactly the arguments.
#include "fuzz_support.h"
#include "platform/process.h"

#include <string>
#include <vector>

using namespace zeph;

namespace {

std::string joined(const std::vector<std::string>& args)
{
    std::string out;
    for (auto& a : args) out += fuzz::shown(a) + " ";
    return out;
}

// The program name takes no escapes: plain when it has no blank, else between quotes (a name
// the splitter gave back never holds both a blank and a quote).
std::string commandLine(const std::vector<std::string>& argv)
{
    const std::string& prog = argv[0];
    std::string line = prog.empty() || prog.find_first_of(" \t") != std::string::npos ? "\"" + prog + "\"" : prog;
    for (size_t i = 1; i < argv.size(); ++i) line += " " + proc::quoteArgument(argv[i]);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input as a command line: what it splits into is written and split again alike.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> split = proc::splitCommandLine(raw);
    if (!split.empty()) {
        const std::vector<std::string> again = proc::splitCommandLine(commandLine(split));
        FUZZ_CHECK(again == split, fuzz::shown(raw) + " -> " + joined(split) + " -> " + joined(again));
    }

    // The input as arguments (NUL-separated): quoting round-trips each of them.
    std::vector<std::string> argv = fuzz::fields(data, size, 64);
    argv.insert(argv.begin(), "/usr/bin/program");
    const std::vector<std::string> back = proc::splitCommandLine(commandLine(argv));
    FUZZ_CHECK(back == argv, joined(argv) + " -> " + joined(back));
    return 0;
}
