// zephtool version FILE: the file version record of a program file.
#include "verb.h"

#include "netupdate/file_version.h"

#include <cstdio>

namespace {

// Reads the version record of one file with GetFileVersion. A result that is not valid prints
// "none" and exits 1; otherwise its VersionString is printed and the exit code is 0.
int runVersion(const std::vector<std::string>& args)
{
    if (args.size() != 1) return zephtool::fail("usage: zephtool version FILE");
    auto v = zeph::nu::GetFileVersion(args[0]);
    if (!v.valid()) {
        std::printf("none\n");
        return 1;
    }
    std::printf("%s\n", zeph::nu::VersionString(v).c_str());
    return 0;
}

zephtool::ZephtoolVerb verb("version", "version FILE", runVersion,
                            "Prints the file version of a program file, or \"none\" (exit 1) when it has none.");

}  // namespace
