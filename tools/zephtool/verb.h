// zephtool verbs: each verb file registers itself with a static ZephtoolVerb object.
#pragma once

#include <string>
#include <vector>

namespace zephtool {

// One exit-code scheme for every verb, documented in `zephtool --help` and zephtool(1).
enum Exit : int {
    ExitOk = 0,
    ExitNo = 1,     // a negative answer: a missing key or value, a package that does not verify
    ExitUsage = 2,  // wrong arguments; nothing was done
    ExitIo = 3,     // input/output, storage or network failure
};

using VerbFn = int (*)(const std::vector<std::string>& args);  // args after the verb

struct ZephtoolVerb {
    // usage: the synopsis without "zephtool "; help: what the verb does, shown by `help VERB`.
    ZephtoolVerb(const char* name, std::string usage, VerbFn fn, const char* help = "");
};

// Prints "zephtool: <message>" on stderr and returns ExitUsage.
int fail(const std::string& message);
// Prints "zephtool: <message>" on stderr and returns ExitIo.
int ioFail(const std::string& message);

}  // namespace zephtool
