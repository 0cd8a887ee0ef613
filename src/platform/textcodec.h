// Text: code page 1250 (Central European ANSI) and UTF-8, letter case, blanks and lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeph::text {

bool isValidUtf8(const std::string& bytes);
std::string cp1250ToUtf8(const std::string& bytes);
// Characters without a code page 1250 form become "?".
std::string utf8ToCp1250(const std::string& utf8);
// Valid UTF-8 whose every character has a code page 1250 form.
bool fitsCp1250(const std::string& utf8);
// Text from a Windows-format source: kept when valid UTF-8, else read as code page 1250.
std::string fromAnsi(const std::string& bytes);

// Upper case of UTF-8 text (Czech, Latin and Cyrillic letters included).
std::string toUpper(const std::string& utf8);
std::string toLower(const std::string& utf8);
bool equalsNoCase(const std::string& a, const std::string& b);
size_t lengthChars(const std::string& utf8);
std::string truncateChars(const std::string& utf8, size_t maxChars);
std::string trim(const std::string& s);  // blanks, tabs, CR and LF at both ends

// Case of the letters A to Z only, every other byte kept: for names that compare as ASCII
// whatever the locale (package names, file extensions, markup).
std::string upperAscii(std::string s);
std::string lowerAscii(std::string s);

// Lines ended by CR LF, LF or a lone CR; a line break at the very end opens no further line.
std::vector<std::string> splitLines(const std::string& text);
// The parts between separator characters, empty ones dropped: "/a//b/" split at "/" is a, b.
std::vector<std::string> splitParts(const std::string& text, std::string_view separators);

}  // namespace zeph::text
