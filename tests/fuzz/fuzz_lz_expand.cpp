// SZDD (LZ) compressed files such as "nusetup.ex_" as they arrive: the expansion in place
// leaves nothing but the expanded file in its folder (or the file untouched when it is not
// SZDD), and nothing anywhere else. Where our compressor is built, whatever it compresses
// expands to the same bytes.
#include "fuzz_support.h"
#include "netupdate/lz_expand.h"

#include <fstream>
#include <iterator>
#include <string>

#if __has_include("netupdate/lz_compress.h")
#include "netupdate/lz_compress.h"
#define ZEPH_FUZZ_LZ_ROUND_TRIP 1
#endif

using namespace zeph;

namespace {

#ifdef ZEPH_FUZZ_LZ_ROUND_TRIP
void roundTrip(const std::string& data)
{
    const std::string dir = fuzz::freshFolder("lz-round");
    const std::string compressed = dir + "/data.bi_";
    const std::string packed = nu::LzCompress(data, 'n');
    fuzz::writeBytes(compressed, packed.data(), packed.size());
    nu::ExpandLzFile(compressed);
    std::ifstream in(dir + "/data.bin", std::ios::binary);
    const std::string back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    FUZZ_CHECK(in.is_open() && back == data, fuzz::shown(data.substr(0, 200)) + " expanded to " + fuzz::shown(back.substr(0, 200)));
}
#else
void roundTrip(const std::string&) {}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string root = fuzz::freshFolder("lz");
    fuzz::freshFolder("lz/in");
    const std::string compressed = root + "/in/setup.ex_";
    fuzz::writeBytes(compressed, data, size);
    nu::ExpandLzFile(compressed);

    // Both header forms start with "SZ"; anything else is not touched.
    const bool szdd = size >= 2 && data[0] == 'S' && data[1] == 'Z';
    const std::vector<std::string> tree = fuzz::listTree(root);
    FUZZ_CHECK(tree.size() <= 2 && tree[0] == "in/", std::to_string(tree.size()) + " entries");
    if (tree.size() == 2) {
        // The missing letter put back, or (none recorded) the added "_" taken off.
        FUZZ_CHECK(tree[1].rfind("in/setup.ex", 0) == 0 && tree[1].size() <= 12 && tree[1].back() != '/', tree[1]);
        if (!szdd) FUZZ_CHECK(tree[1] == "in/setup.ex_", tree[1]);
    }

    const std::vector<std::string> f = fuzz::fields(data, size, 2);
    const std::string name = f.size() > 1 ? f[1] : "a.ex_";
    const std::string expanded = nu::LzExpandedName(name, char(size ? data[0] : 0));
    const bool noneRecorded = size == 0 || data[0] == 0;
    if (noneRecorded && !name.empty() && name.back() == '_')
        FUZZ_CHECK(expanded == name || (expanded.size() < name.size() && expanded.size() + 2 >= name.size() &&
                                         name.rfind(expanded, 0) == 0),
                   fuzz::shown(name) + " -> " + fuzz::shown(expanded));
    else
        FUZZ_CHECK(expanded.size() == name.size(), fuzz::shown(name));
    FUZZ_CHECK(expanded.find_first_of("/\\:") == name.find_first_of("/\\:"), fuzz::shown(expanded));

    roundTrip(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
