// Expansion of single files compressed in the SZDD (LZ) format, such as "nusetup._".
#pragma once

#include <string>

namespace zeph::nu {

// The name a compressed file expands to: its final "_" replaced by the stored missing
// character (in the case of the letter before it). With nothing stored the "_" goes, and a
// final "." with it ("nusetup._" expands to "nusetup"). The name itself when the stored
// character cannot stand in a file name.
std::string LzExpandedName(const std::string& compressedName, char missingChar);

// The path the compressed file expands to (same folder); "" when it is not an SZDD file.
std::string LzExpandedPath(const std::string& compressedPath);

// Expands the compressed file into target (replacing it, with the installed file mode); false
// for a file that is not SZDD or whose data is damaged, and then target is left as it was.
bool ExpandLz(const std::string& compressedPath, const std::string& target);

// Expands the file in place: afterwards the expanded file lies in the same folder under its
// expanded name and the compressed file is gone, also when the data was damaged (then no
// expanded file is left). A file that is not in the SZDD format is left untouched and nothing
// is created.
void ExpandLzFile(const std::string& path);

}  // namespace zeph::nu
