// Launchers and autostart entries: the Exec key written for any arguments reads back, by the
// rules a desktop reads it with, as exactly those arguments; name, comment and working folder
// read back as written (on one line). The reader here is written from the desktop entry format
// (blanks after "=" ignored, string escapes, then the quoting, then "%%"), independent of the
// writer.
#include "fuzz_support.h"
#include "platform/desktop_entry.h"

#include <optional>
#include <string>
#include <vector>

using namespace zeph;

namespace {

// The value of a key in the [Desktop Entry] group, with the string escapes undone.
std::optional<std::string> keyValue(const std::string& file, const std::string& key)
{
    size_t pos = 0;
    bool inGroup = false;
    while (pos < file.size()) {
        size_t end = file.find('\n', pos);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup || line.rfind(key + "=", 0) != 0) continue;
        std::string raw = line.substr(key.size() + 1), out;
        raw.erase(0, raw.find_first_not_of(" \t"));
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                out += raw[i];
                continue;
            }
            switch (raw[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: return std::nullopt;  // not a valid escape
            }
        }
        return out;
    }
    return std::nullopt;
}

// The arguments of an Exec value; nullopt when the quoting is broken.
std::optional<std::vector<std::string>> execArguments(const std::string& exec)
{
    std::vector<std::string> args;
    size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (exec[i] == '"') {
            for (++i;; ++i) {
                if (i >= exec.size()) return std::nullopt;
                if (exec[i] == '"') break;
                if (exec[i] == '\\') {
                    if (i + 1 >= exec.size() || std::string("\"`$\\").find(exec[i + 1]) == std::string::npos)
                        return std::nullopt;
                    ++i;
                } else if (exec[i] == '`' || exec[i] == '$') {
                    return std::nullopt;  // must be escaped inside quotes
                }
                arg += exec[i];
            }
            ++i;
            if (i < exec.size() && exec[i] != ' ') return std::nullopt;
        } else {
            while (i < exec.size() && exec[i] != ' ') arg += exec[i++];
        }
        // Field codes: "%%" is a percent sign, and our entries carry no other.
        std::string plain;
        for (size_t k = 0; k < arg.size(); ++k) {
            if (arg[k] == '%') {
                if (k + 1 >= arg.size() || arg[k + 1] != '%') return std::nullopt;
                ++k;
            }
            plain += arg[k];
        }
        args.push_back(plain);
    }
    return args;
}

}  // namespace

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
