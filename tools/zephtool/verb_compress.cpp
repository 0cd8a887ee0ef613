// zephtool compress FILE [COMPRESSED]: SZDD compression of one file, as publishers ship packed
// update files ("lib.dll" becomes "lib.dl_", "nusetup" becomes "nusetup._").
// zephtool expand COMPRESSED [FILE]: the reverse, under the stored name unless one is given.
#include "verb.h"

#include "netupdate/lz_compress.h"
#include "netupdate/lz_expand.h"
#include "platform/files.h"

#include <cstdio>

namespace {

using namespace zeph;

int runCompress(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2) return zephtool::fail("usage: zephtool compress FILE [COMPRESSED]");
    // The compressed name comes from the file name alone, before the input is checked; the second
    // value, missing, is passed on to LzCompressFile unchanged.
    const auto [name, missing] = nu::LzCompressedName(fs::fileName(args[0]));
    // Without a second argument the output goes into the input's own folder under the compressed
    // name, so lib.dll there becomes lib.dl_.
    const std::string out = args.size() == 2 ? args[1] : fs::folderOf(args[0]) + name;
    if (!fs::isFile(args[0])) return zephtool::ioFail("cannot read " + args[0]);
    // A false result from LzCompressFile is reported as a failure to write the output, whatever
    // step failed.
    if (!nu::LzCompressFile(args[0], out, missing)) return zephtool::ioFail("cannot write " + out);
    std::printf("%s\n", out.c_str());
    return 0;
}

int runExpand(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2) return zephtool::fail("usage: zephtool expand COMPRESSED [FILE]");
    // LzExpandedPath reads the name stored in the file, and an empty result marks a file that is
    // not SZDD, so this one call serves as both the format check and the default output name.
    const std::string stored = nu::LzExpandedPath(args[0]);
    if (stored.empty()) return zephtool::ioFail(args[0] + " is not an SZDD compressed file");
    // An explicit second argument overrides the stored name.
    const std::string out = args.size() == 2 ? args[1] : stored;
    // Writes the expanded bytes to out and leaves the compressed file args[0] in place.
    if (!nu::ExpandLz(args[0], out)) return zephtool::ioFail("cannot expand " + args[0] + " into " + out);
    std::printf("%s\n", out.c_str());
    return 0;
}

zephtool::ZephtoolVerb compressVerb("compress", "compress FILE [COMPRESSED]", runCompress,
                                    "Compresses FILE in the SZDD format that the update engine expands for entries marked\n"
                                    "compressed, by default beside it under the compressed name (lib.dll becomes lib.dl_,\n"
                                    "a name without extension gains \"._\"), and prints that name.");
zephtool::ZephtoolVerb expandVerb("expand", "expand COMPRESSED [FILE]", runExpand,
                                  "Expands an SZDD file, by default under the name stored in it, and prints the name;\n"
                                  "the compressed file is kept.");

}  // namespace
