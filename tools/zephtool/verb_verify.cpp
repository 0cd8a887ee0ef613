// zephtool verify: checks a package's trailer and checksum without writing anything.
#include "verb.h"

#include "dbupdate/package.h"
#include "platform/files.h"

#include <cstdio>

using namespace zeph;

namespace {

// Checks one package without writing. A path that fs::isFile rejects fails early as an I/O error;
// otherwise dbu::VerifyPackage decides between OK with exit 0 and CHYBA with exit 1.
int verify(const std::vector<std::string>& args)
{
    if (args.size() != 1) return zephtool::fail("usage: zephtool verify PACKAGE");
    if (!fs::isFile(args[0])) return zephtool::ioFail("cannot read " + args[0]);
    bool ok = dbu::VerifyPackage(args[0]);
    std::printf("%s\n", ok ? "OK" : "CHYBA");
    return ok ? 0 : 1;
}

zephtool::ZephtoolVerb verb("verify", "verify PACKAGE", verify,
                            "Checks the trailer and checksum of PACKAGE without writing anything and prints\n"
                            "OK (exit 0) or CHYBA (exit 1).");

}  // namespace
