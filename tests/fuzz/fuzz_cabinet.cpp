// Cabinets as the server sends them, extracted into a folder three levels down a scratch tree:
// nothing may appear anywhere else in the tree, whatever names the cabinet stores, and no more
// is written than the cabinet's folders hold. Stored names are also checked on their own.
#include "fuzz_support.h"
#include "netupdate/cabinet.h"
#include "platform/mspack_on_demand.h"

#include <filesystem>
#include <string>

using namespace zeph;

namespace {

void checkStoredName(const std::string& stored)
{
    const std::string safe = nu::SafeStoredName(stored);
    if (safe.empty()) return;
    FUZZ_CHECK(safe.front() != '/' && safe.back() != '/', fuzz::shown(stored));
    FUZZ_CHECK(safe.find('\\') == std::string::npos, fuzz::shown(stored));
    const std::string wrapped = "/" + safe + "/";
    FUZZ_CHECK(wrapped.find("/../") == std::string::npos, fuzz::shown(stored));
}

// What the cabinet's folders can hold: every data block expands to 32 KiB at most.
uint64_t folderCapacity(const std::string& cabinet)
{
    uint64_t bytes = 0;
    mscab_decompressor* d = zeph::ondemand::mspack()->createCab(nullptr);
    if (mscabd_cabinet* cab = d->open(d, const_cast<char*>(cabinet.c_str()))) {
        for (mscabd_folder* f = cab->folders; f; f = f->next) bytes += uint64_t(f->num_blocks) * 32768;
        d->close(d, cab);
    }
    zeph::ondemand::mspack()->destroyCab(d);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkStoredName(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300)));

    const std::string root = fuzz::freshFolder("cab");
    const std::string cabinet = root + "/in.cab";
    fuzz::writeBytes(cabinet, data, size);
    const std::string target = root + "/a/b/target";
    fuzz::freshFolder("cab/a/b/target");
    const int rc = nu::ExtractCabinet(cabinet, target);
    FUZZ_CHECK(rc == 0 || rc == -1, std::to_string(rc));
    uint64_t written = 0;
    for (const std::string& entry : fuzz::listTree(root)) {
        bool allowed = entry == "in.cab" || entry == "a/" || entry == "a/b/" || entry.rfind("a/b/target/", 0) == 0;
        FUZZ_CHECK(allowed, entry);
        std::error_code ec;
        if (entry.back() != '/' && entry != "in.cab") written += std::filesystem::file_size(root + "/" + entry, ec);
    }
    FUZZ_CHECK(written <= folderCapacity(cabinet), std::to_string(written) + " bytes written");
    return 0;
}
