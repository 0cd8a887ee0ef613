// Launchers and autostart entries: the Exec key written for any arguments reads back, by the
// rules a desktop reads it with, as exactly those arguments; name, comment and working folder
// read back as written (on one line), by a reader written from the desktop entry format,
// independent of the writer.
#include "fuzz_support.h"
#include "platform/desktop_entry.h"
#include "support/desktop_entry_reader.h"

#include <optional>
#include <string>

using namespace zeph;

using test::execArguments;
using test::keyValue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> f = fuzz::fields(data, size, 32);
    desktop_entry::Entry e;
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    e.name = f[0];
    e.comment = field(1);
    e.path = field(2);
    e.exec.assign(f.size() > 3 ? f.begin() + 3 : f.end(), f.end());
    e.exec.insert(e.exec.begin(), "/usr/bin/program");

    const std::string file = fuzz::freshFolder("desktop") + "/entry.desktop";
    FUZZ_CHECK(desktop_entry::write(file, e), file);
    std::string text;
    {
        FILE* in = std::fopen(file.c_str(), "rb");
        char buf[4096];
        for (size_t n; in && (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
        if (in) std::fclose(in);
    }
    std::string args;
    for (auto& a : e.exec) args += fuzz::shown(a) + " ";
    const std::optional<std::string> exec = keyValue(text, "Exec");
    FUZZ_CHECK(exec.has_value(), fuzz::shown(text));
    const auto back = execArguments(*exec);
    FUZZ_CHECK(back.has_value(), args + "written as " + fuzz::shown(*exec));
    FUZZ_CHECK(*back == e.exec, args + "written as " + fuzz::shown(*exec));
    // Name, comment and folder stay one line each, so they cannot add keys of their own.
    FUZZ_CHECK(keyValue(text, "Type") == std::optional<std::string>("Application"), fuzz::shown(text));
    auto oneLine = [](std::string s) {
        for (char& c : s)
            if (c == '\n' || c == '\r') c = ' ';
        return s;
    };
    for (auto [key, value] : {std::pair{"Name", e.name}, {"Comment", e.comment}, {"Path", e.path}}) {
        std::optional<std::string> expected;
        if (!value.empty() || std::string(key) == "Name") expected = oneLine(value);
        const std::optional<std::string> read = keyValue(text, key);
        FUZZ_CHECK(read == expected, std::string(key) + " " + fuzz::shown(value) + " read as " + fuzz::shown(read.value_or("(none)")));
    }
    return 0;
}
