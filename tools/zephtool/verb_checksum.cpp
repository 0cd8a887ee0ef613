// zephtool checksum --crc32 FILE | --bytesum FILE: the signed decimal value a publisher writes
// as newchecksum in the update control file.
#include "verb.h"

#include "dbupdate/package.h"
#include "netupdate/checksum.h"
#include "platform/files.h"

#include <cstdio>

namespace {

// Takes the mode flag and the file path as its two arguments, and returns 0 after printing one
// value or the exit code from fail or ioFail.
int runChecksum(const std::vector<std::string>& args)
{
    if (args.size() != 2) return zephtool::fail("usage: zephtool checksum --crc32|--bytesum|--package FILE");
    // The file is checked before the flag, so an unknown flag given with an unreadable file is
    // reported as a read error.
    if (!zeph::fs::isFile(args[1])) return zephtool::ioFail("cannot read " + args[1]);
    if (args[0] == "--package") {
        zeph::dbu::FileStream in(args[1], zeph::dbu::FileStream::Mode::Read);
        // The package sum is printed unsigned with %llu, while the CRC-32 and byte sum below are
        // printed as signed decimal with %d, the form that newchecksum takes.
        std::printf("%llu\n", (unsigned long long)zeph::dbu::PackageChecksum(in));
    } else if (args[0] == "--crc32") std::printf("%d\n", zeph::nu::FileCRC32(args[1]));
    else if (args[0] == "--bytesum") std::printf("%d\n", zeph::nu::ByteSumChecksum(args[1]));
    else return zephtool::fail("unknown checksum: " + args[0]);
    return 0;
}

zephtool::ZephtoolVerb verb("checksum", "checksum --crc32|--bytesum|--package FILE", runChecksum,
                            "Prints a checksum of FILE: the signed decimal CRC-32 (--crc32) or byte sum (--bytesum)\n"
                            "written as newchecksum in the update control file, or the 64-bit byte sum stored\n"
                            "in a package trailer (--package).");

}  // namespace
