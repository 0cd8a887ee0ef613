// SZDD (LZ) compressed files such as "nusetup.ex_" as they arrive: the expansion in place
// leaves nothing but the expanded file in its folder (or the file untouched when it is not
// SZDD), and nothing anywhere else.
#include "fuzz_support.h"
#include "netupdate/lz_expand.h"

#include <string>

using namespace zeph;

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
        FUZZ_CHECK(tree[1].rfind("in/setup.ex", 0) == 0 && tree[1].size() == 12 && tree[1].back() != '/', tree[1]);
        if (!szdd) FUZZ_CHECK(tree[1] == "in/setup.ex_", tree[1]);
    }

    const std::vector<std::string> f = fuzz::fields(data, size, 2);
    const std::string name = f.size() > 1 ? f[1] : "a.ex_";
    const std::string expanded = nu::LzExpandedName(name, char(size ? data[0] : 0));
    FUZZ_CHECK(expanded.size() == name.size(), fuzz::shown(name));
    FUZZ_CHECK(expanded.find_first_of("/\\:") == name.find_first_of("/\\:"), fuzz::shown(expanded));
    return 0;
}
