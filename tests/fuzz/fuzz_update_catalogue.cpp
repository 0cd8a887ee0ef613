// The update catalogue as the server sends it (the text inside updatedb.dzp): the table of
// dates, package names and sizes, and the numbers in it.
#include "dbupdate/updatecatalogue.h"
#include "fuzz_support.h"

#include <cstdio>
#include <string>

using namespace zeph;

namespace {

// Whatever the catalogue gives as a number must read back the same in either spelling.
void checkNumber(const std::string& raw)
{
    const int32_t n = dbu::CatalogueNumber(raw);
    FUZZ_CHECK(dbu::CatalogueNumber(std::to_string(n)) == n, fuzz::shown(raw) + " -> " + std::to_string(n));
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%08X", uint32_t(n));
    FUZZ_CHECK(dbu::CatalogueNumber(hex) == n, fuzz::shown(raw) + " -> " + hex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    dbu::DateArray table;
    dbu::ResetDateArray(table);
    dbu::ReadUpdateDates(text, table);
    for (auto& row : table)
        for (auto& cell : row) {
            FUZZ_CHECK(cell.FileName.find_first_of("\r\n") == std::string::npos, fuzz::shown(cell.FileName));
            dbu::EditionColumn(cell.FileName);
        }

    // Every value of the text, read as a number.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        size_t eq = line.find('=');
        checkNumber(eq == std::string::npos ? line : line.substr(eq + 1));
        pos = end + 1;
    }
    return 0;
}
