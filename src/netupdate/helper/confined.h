// Writing below the program folder as root: every folder on the way is opened without following
// a link, and modes are set explicitly rather than taken from the caller's umask.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zeph::nusetup {

// The parts of a relative path ("/" or "\" between them); nullopt for an absolute path or one
// with an empty, "." or ".." part.
std::optional<std::vector<std::string>> SafeRelativeParts(const std::string& relative);

// A program by its first bytes: an ELF image or a script.
bool IsProgram(const std::string& bytes);

// Puts bytes at folder/relative: missing folders are made 0755, the file is written beside its
// target and renamed over it, never through a link. A new file becomes 0755 when it is a
// program, else 0644; a replaced one keeps its mode but loses group and other write. Owned by
// root when run as root. Returns "" or why nothing was written.
std::string WriteConfined(const std::string& folder, const std::string& relative, const std::string& bytes);

// Reads a regular file without following a link at its name and without blocking on a pipe;
// false for anything else or a file larger than limit.
bool ReadRegularFile(const std::string& path, std::string& out, size_t limit);

}  // namespace zeph::nusetup
