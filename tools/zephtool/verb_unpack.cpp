// zephtool unpack: unpacks a package as the database update does (a present file is only verified).
#include "verb.h"

#include "dbupdate/package.h"

#include <cstdio>

using namespace zeph;

namespace {

// Unpacks one package through dbu::UnpackFile, passing an empty DIR when none is given, and
// reports its two results separately. The destination path is printed whenever UnpackFile fills it
// in, even if verification failed. A failed verification adds a line on stderr and exits 1.
int unpack(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2) return zephtool::fail("usage: zephtool unpack PACKAGE [DIR]");
    std::string dest;
    bool verified = dbu::UnpackFile(args[0], args.size() > 1 ? args[1] : "", dest);
    if (!dest.empty()) std::printf("%s\n", dest.c_str());
    if (!verified) std::fprintf(stderr, "zephtool: package %s did not verify\n", args[0].c_str());
    return verified ? 0 : 1;
}

zephtool::ZephtoolVerb verb("unpack", "unpack PACKAGE [DIR]", unpack,
                            "Unpacks PACKAGE into DIR (by default its own folder) as the database update does and\n"
                            "prints the path of the unpacked file. A file already there is only verified.");

}  // namespace
