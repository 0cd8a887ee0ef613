// SZDD compression (mode "A": LZSS over a 4096-byte window that starts filled with blanks), as
// the file compression utility writes it; ExpandLzFile expands what it writes.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zeph::nu {

// The compressed name of a file and the character stored for its expansion: "lib.dll" gives
// "lib.dl_" and 'l'. A shorter extension gains "_" ("a.cs" gives "a.cs_"), a name without one
// gains "._" ("nusetup" gives "nusetup._"); nothing is stored then ('\0').
std::pair<std::string, char> LzCompressedName(const std::string& name);

// The whole compressed file: header, expanded length and the compressed data.
std::string LzCompress(std::string_view data, char missingChar);

// Compresses the file from into to (replacing it); false when either cannot be used.
bool LzCompressFile(const std::string& from, const std::string& to, char missingChar);

}  // namespace zeph::nu
