// Packages (.dzp) as they arrive from the server: the trailer, the unpack into memory and into
// a folder, and the verification. A corrupt package may raise PackageError, nothing else; an
// unpack to a folder creates at most one plain file in it.
#include "dbupdate/package.h"
#include "fuzz_support.h"

#include <string>

using namespace zeph;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    dbu::MemoryStream source(bytes);
    const auto trailer = dbu::ReadTrailer(source);
    if (trailer) {
        FUZZ_CHECK(trailer->bodyLength >= 0 && trailer->size >= 0, fuzz::shown(bytes));
        FUZZ_CHECK(size_t(trailer->bodyLength) + 20 + trailer->storedName.size() == size, fuzz::shown(bytes));
    }
    try {
        dbu::MemoryStream dest;
        std::string destFile;
        bool ok = dbu::UnpackFile("", "", destFile, &source, &dest);
        // A good package gives exactly the bytes its trailer promises.
        if (ok) FUZZ_CHECK(trailer && int64_t(dest.bytes().size()) == trailer->size, fuzz::shown(bytes));
    } catch (const dbu::PackageError&) {
    }

    const std::string dir = fuzz::freshFolder("package");
    const std::string package = dir + "/in.dzp";
    fuzz::writeBytes(package, data, size);
    fuzz::freshFolder("package/out");
    std::string destFile;
    bool unpacked = false, verified = false;
    try {
        unpacked = dbu::UnpackFile(package, dir + "/out", destFile);
    } catch (const dbu::PackageError&) {
    }
    try {
        verified = dbu::VerifyPackage(package);
    } catch (const dbu::PackageError&) {
    }
    FUZZ_CHECK(unpacked == verified, fuzz::shown(bytes));
    for (const std::string& entry : fuzz::listTree(dir)) {
        bool inOut = entry.rfind("out/", 0) == 0 && entry.find('/', 4) == std::string::npos;
        FUZZ_CHECK(entry == "in.dzp" || entry == "out/" || inOut, entry + " from " + fuzz::shown(bytes));
    }
    return 0;
}
