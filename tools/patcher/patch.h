// Delta patches of program files: zstd frames compressed against the old file ("patch from"
// long-distance mode). A patch file is
//   "ZPATCH01" [reference size u64][reference CRC-32 u32][result size u64][result CRC-32 u32]
//   [one zstd frame, the old file as its prefix]
// little-endian; CRC-32 as zlib computes it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zeph::patch {

// A refused or failed patch; the message says why.
struct PatchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// zstd's largest window: neither file of a patch may be larger.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 31;

// The patch that turns `reference` into `result`. PatchError when a file is too large.
std::string MakePatch(std::string_view reference, std::string_view result, int level = 19);

// Writes the patch from the old file to the new one, through a temporary file. False, and
// nothing written, when the patch would not be smaller than the new file itself.
bool MakePatchFile(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
                   int level = 19);

// Applies the patch to the file (a link is followed to its file): the result is written beside
// it, checked against the size and CRC carried in the patch, and renamed into place with the old
// file's mode (and owner, where allowed). PatchError, with the file untouched, otherwise.
void ApplyPatchFile(const std::string& patchFile, const std::string& fileToPatch);

}  // namespace zeph::patch
