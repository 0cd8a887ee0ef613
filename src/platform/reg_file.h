// Registry export files, as a registry editor writes and reads them: the line of each value,
// and the changes an export file asks for.
#pragma once

#include "platform/registry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zeph::regfile {

constexpr const char* kExportHeader = "Windows Registry Editor Version 5.00";

// `"name"=data` (`@=data` for the unnamed value) of one value.
std::string exportLine(const reg::Value& v);
// Lower-case hexadecimal bytes separated by commas.
std::string hexBytes(const std::vector<uint8_t>& data);
// Hexadecimal digits in pairs, commas, blanks and colons between them allowed; nullopt otherwise.
std::optional<std::vector<uint8_t>> parseHex(const std::string& s);

// One change read from an export file.
struct ImportStep {
    reg::Root root;
    std::string path;
    enum { CreateKey, RemoveKey, SetValue, RemoveValue } what;
    reg::Value value;
};
struct ParsedImport {
    std::vector<ImportStep> steps;  // complete only when error is empty
    size_t errorLine = 0;
    std::string error;
};
// The whole file (a leading UTF-8 byte order mark allowed); nothing is applied here.
ParsedImport parseImport(std::string text);

}  // namespace zeph::regfile
