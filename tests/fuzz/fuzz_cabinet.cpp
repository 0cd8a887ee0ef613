// Cabinets as the server sends them, extracted into a folder three levels down a scratch tree:
// nothing may appear anywhere else in the tree, whatever names the cabinet stores. Stored names
// are also checked on their own.
#include "fuzz_support.h"
#include "netupdate/cabinet.h"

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
    for (const std::string& entry : fuzz::listTree(root)) {
        bool allowed = entry == "in.cab" || entry == "a/" || entry == "a/b/" || entry.rfind("a/b/target/", 0) == 0;
        FUZZ_CHECK(allowed, entry);
    }
    return 0;
}
