// patcher [-v] PATCH FILE [>> LOG]
// Applies a delta patch to FILE (see patch.h). The update run and the updater helper start it
// without a shell, so a redirection reaches us as arguments, in either of the forms
//   FILE>> LOG    FILE >>LOG    FILE >> LOG
// and we append our messages to that log ourselves (a bare name lies in the documents folder,
// as the update log does). Exit code 0 only when FILE was replaced.
#include "patch.h"

#include "netupdate/status.h"
#include "platform/datetime.h"
#include "platform/files.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace zeph;

namespace {

struct Arguments {
    bool verbose = false;
    std::vector<std::string> files;
    std::optional<std::string> log;
};

std::optional<Arguments> parse(const std::vector<std::string>& args)
{
    Arguments a;
    bool logNext = false;
    for (const std::string& arg : args) {
        if (logNext) {
            a.log = arg;
            logNext = false;
            continue;
        }
        if ((arg == "-v" || arg == "/v" || arg == "/V") && a.files.empty()) {
            a.verbose = true;
            continue;
        }
        const size_t redirect = arg.find(">>");
        if (redirect == std::string::npos) {
            a.files.push_back(arg);
            continue;
        }
        if (redirect > 0) a.files.push_back(arg.substr(0, redirect));
        std::string rest = arg.substr(redirect + 2);
        if (rest.empty()) logNext = true;
        else a.log = rest;
    }
    if (logNext || a.files.size() != 2 || a.files[0].empty() || a.files[1].empty()) return std::nullopt;
    return a;
}

class Messages {
public:
    explicit Messages(const std::optional<std::string>& log)
    {
        if (log) {
            nu::SetLogFileName(*log);
            fs::createDirectories(fs::folderOf(nu::ResolveLogPath(*log)));
            toLog_ = true;
        }
    }
    void say(const std::string& text, bool error)
    {
        if (error) std::fprintf(stderr, "patcher: %s\n", text.c_str());
        if (!toLog_) {
            if (!error) std::printf("%s\n", text.c_str());
            return;
        }
        try {
            nu::AppendLogLine(nu::LogLine(dt::now(), 0, "patcher: " + text, error ? 1 : 0, 0));
        } catch (const nu::LogError& e) {
            std::fprintf(stderr, "patcher: %s\n", e.what());
            toLog_ = false;
        }
    }

private:
    bool toLog_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    auto args = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!args) {
        std::fprintf(stderr, "usage: patcher [-v] PATCH FILE [>> LOG]\n");
        return 2;
    }
    const std::string& patchFile = args->files[0];
    const std::string& target = args->files[1];
    Messages messages(args->log);
    if (args->verbose) messages.say("Patching " + target + " with " + patchFile, false);
    try {
        patch::ApplyPatchFile(patchFile, target);
    } catch (const std::exception& e) {
        messages.say(e.what(), true);
        return 1;
    }
    if (args->verbose) messages.say(target + " patched", false);
    return 0;
}
