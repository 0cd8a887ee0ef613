// What the fuzz targets share: a private scratch folder, a check that stops the run with a
// message, and the input cut into fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zeph::fuzz {

// Reports the broken property and aborts, so that libFuzzer keeps the input and the corpus
// run of the test command fails.
[[noreturn]] void fail(const char* property, const std::string& detail);

#define FUZZ_CHECK(cond, detail)                                   \
    do {                                                           \
        if (!(cond)) ::zeph::fuzz::fail(#cond, (detail));          \
    } while (0)

// This process's own folder (mkdtemp below TMPDIR), removed at exit.
const std::string& scratch();
// scratch()/name, emptied (created when missing).
std::string freshFolder(const std::string& name);
void writeBytes(const std::string& path, const void* data, size_t size);
// Everything below root, relative, sorted; folders end with "/". Links are not followed.
std::vector<std::string> listTree(const std::string& root);

// The input as fields separated by NUL bytes (at most maxFields; the last one takes the rest).
std::vector<std::string> fields(const uint8_t* data, size_t size, size_t maxFields);

// Printable form of bytes for a failure message.
std::string shown(const std::string& bytes);

}  // namespace zeph::fuzz
