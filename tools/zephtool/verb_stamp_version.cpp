// zephtool stamp-version FILE VERSION: rewrites the version record of a program file in place
// (file and product version, "a.b.c.d"). Tests make a newer build of the programs this way.
#include "verb.h"

#include "netupdate/control_values.h"
#include "netupdate/file_version.h"

#include <cstdio>

namespace {

int runStamp(const std::vector<std::string>& args)
{
    if (args.size() != 2) return zephtool::fail("usage: zephtool stamp-version FILE VERSION");
    const zeph::nu::ParsedVersion v = zeph::nu::ParseVersion(args[1]);
    if (v.high == -1 || v.low == -1) return zephtool::fail("not a version a.b.c.d: " + args[1]);
    if (!zeph::nu::SetFileVersion(args[0], {v.high, v.low})) {
        std::fprintf(stderr, "zephtool: %s carries no version record\n", args[0].c_str());
        return zephtool::ExitNo;
    }
    std::printf("%s\n", zeph::nu::VersionString(zeph::nu::GetFileVersion(args[0])).c_str());
    return 0;
}

zephtool::ZephtoolVerb verb("stamp-version", "stamp-version FILE VERSION", runStamp,
                            "Writes VERSION (a.b.c.d) into the version record of a program file in place, as its file\n"
                            "and product version, and prints it; a file without a record is left alone (exit 1).\n"
                            "Tests make a newer build of the programs this way.");

}  // namespace
