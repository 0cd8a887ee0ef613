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
// The older form: text and the bytes of strings in hex form in the ANSI code page.
constexpr const char* kAnsiExportHeader = "REGEDIT4";

// `"name"=data` (`@=data` for the unnamed value) of one value; long hex data goes on over
// further lines ending in "\\", indented by two blanks, as the registry editor wraps it.
std::string exportLine(const reg::Value& v);
// Lower-case hexadecimal bytes separated by commas.
std::string hexBytes(const std::vector<uint8_t>& data);
// Hexadecimal digits in pairs, commas, blanks and colons between them allowed; nullopt otherwise.
std::optional<std::vector<uint8_t>> parseHex(const std::string& s);

// One change read from an export file. Value types other than text are kept as their type
// number with the bytes as written (REG_MULTI_SZ as UTF-16LE), so they export back the same.
using ImportStep = reg::Change;
struct ParsedImport {
    std::vector<ImportStep> steps;  // complete only when error is empty
    size_t errorLine = 0;
    std::string error;
};
// The whole file as a registry editor writes it: "Windows Registry Editor Version 5.00" in
// UTF-16LE with a byte order mark or in UTF-8, or "REGEDIT4" in the ANSI code page (code page
// 1250 unless valid UTF-8); nothing is applied here.
ParsedImport parseImport(std::string text);

}  // namespace zeph::regfile
