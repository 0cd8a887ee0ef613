// The value types of the update control file on their own: integers, versions, dates and
// times in any date format the host may set, and directory macros.
#include "fuzz_support.h"
#include "netupdate/control_values.h"

#include <string>

using namespace zeph;
using namespace zeph::nu;

namespace {

void checkInteger(const std::string& value)
{
    const int32_t a = ReadControlInteger(value, 17), b = ReadControlInteger(value, -17);
    // The default shows only for a value that is not a number; a number reads back the same.
    if (a != b) {
        FUZZ_CHECK(a == 17 && b == -17, fuzz::shown(value));
        return;
    }
    FUZZ_CHECK(ReadControlInteger(std::to_string(a), 0) == a, fuzz::shown(value));
}

void checkVersion(const std::string& text)
{
    const ParsedVersion v = ParseVersion(text);
    if (v.high == -1 || v.low == -1) return;
    // What the engine prints of a version is read as that version again.
    FUZZ_CHECK(ParseVersion(VersionText(v)) == v, fuzz::shown(text) + " -> " + VersionText(v));
}

void checkDateTime(const std::string& date, const std::string& time, const std::string& format, char dateSep,
                   char timeSep)
{
    const dt::DateTime t = ParseControlDateTime(date, time, format, dateSep, "hh:nn:ss", timeSep);
    FUZZ_CHECK(dt::isValidDate(t.year, t.month, t.day), fuzz::shown(date) + " as " + fuzz::shown(format));
    FUZZ_CHECK(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59,
               fuzz::shown(time));
}

void checkMacros(const std::string& text)
{
    auto convert = [](const std::string& name) -> std::string {
        if (name == "A") return "/a";
        if (name == "LOOP") return "x{LOOP}";
        if (name == "GROW") return "{GROW}{GROW}";  // the longest: 12 characters
        return name.size() == 1 ? "{" + name + name + "}" : "";
    };
    const std::string out = ExpandPrefixes(text, {}, convert);
    // Macros that name macros stop after 32 replacements, each adding at most the longest text.
    FUZZ_CHECK(out.size() <= text.size() + 32 * 12, fuzz::shown(text) + " -> " + std::to_string(out.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> f = fuzz::fields(data, size, 6);
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    const std::string& first = f[0];

    checkInteger(first);
    ReadControlFlag(first);
    UnescapeLineBreaks(first);
    checkVersion(first);
    checkMacros(first);

    // date, time, date format, then the two separators.
    const std::string seps = field(4);
    const char dateSep = seps.size() > 0 ? seps[0] : '/', timeSep = seps.size() > 1 ? seps[1] : ':';
    checkDateTime(field(1), field(2), f.size() > 3 ? field(3) : "dd/mm/yyyy", dateSep, timeSep);
    checkDateTime(first, field(1), "d.m.yyyy", '.', ':');
    return 0;
}
