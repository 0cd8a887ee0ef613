// Reads desktop entries as a desktop does (blanks after "=" ignored, string escapes, then the
// Exec quoting, then "%%"), written from the format and independent of our writer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zeph::test {

// The value of a key in the [Desktop Entry] group, with the string escapes undone.
inline std::optional<std::string> keyValue(const std::string& file, const std::string& key)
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
inline std::optional<std::vector<std::string>> execArguments(const std::string& exec)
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


}  // namespace zeph::test
