/*
 * Writes SZDD files. LzCompressedName picks the compressed name and the character it drops.
 * LzCompress encodes the data placed after 4096 blanks, chaining each three-byte position by hash
 * and choosing the longest match greedily. LzCompressFile reads the source, refuses anything over
 * 32 bits of length and writes the result.
 */
#include "netupdate/lz_compress.h"

#include "platform/files.h"

#include <cstdint>
#include <vector>

namespace zeph::nu {

namespace {

constexpr size_t kWindow = 4096;
constexpr size_t kStartOffset = 16;  // the decoder writes its first byte at kWindow - 16
constexpr size_t kMinMatch = 3, kMaxMatch = 18;
constexpr size_t kMaxDistance = kWindow - 1;
constexpr int kMaxChain = 256;

// Mixes three bytes into a 16-bit value, the size of head below.
uint32_t hash3(const uint8_t* p) { return (uint32_t(p[0]) << 8 ^ uint32_t(p[1]) << 4 ^ p[2]) & 0xFFFF; }

}  // namespace

std::pair<std::string, char> LzCompressedName(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension) return {name + "._", '\0'};
    if (name.size() - dot - 1 < 3) return {name + "_", '\0'};
    // An extension of three or more characters loses its last one, which is returned: "x.conf"
    // gives "x.con_" and 'f'.
    return {name.substr(0, name.size() - 1) + "_", name.back()};
}

std::string LzCompress(std::string_view data, char missingChar)
{
    std::string out = "SZDD\x88\xF0\x27\x33";
    out += 'A';
    out += missingChar;
    const uint32_t length = uint32_t(data.size());
    // Little-endian: a length of 300 is stored as 0x2C, 0x01, 0, 0.
    for (int i = 0; i < 4; ++i) out += char(length >> (8 * i) & 0xFF);

    // The data after a window's worth of blanks: references into the blanks are what the
    // decoder's initial window holds.
    std::vector<uint8_t> b(kWindow, ' ');
    b.insert(b.end(), data.begin(), data.end());
    const size_t end = b.size();
    std::vector<int32_t> head(0x10000, -1);
    std::vector<int32_t> prev(kWindow, -1);
    auto insert = [&](size_t s) {
        if (s + kMinMatch > end) return;
        uint32_t h = hash3(&b[s]);
        prev[s & (kWindow - 1)] = head[h];
        head[h] = int32_t(s);
    };
    // Seeds the chains with the blanks so the first data bytes can match them; insert skips a
    // position with fewer than three bytes after it.
    for (size_t s = 1; s < kWindow; ++s) insert(s);

    uint8_t flags = 0;
    int items = 0;
    std::string group;
    auto flush = [&] {
        out += char(flags);
        out += group;
        flags = 0;
        items = 0;
        group.clear();
    };
    size_t q = kWindow;
    while (q < end) {
        size_t bestLength = 0, bestSource = 0;
        if (q + kMinMatch <= end) {
            const size_t limit = std::min(kMaxMatch, end - q);
            int chain = kMaxChain;
            // Walks at most kMaxChain candidates, none further back than kMaxDistance; prev is
            // indexed modulo 4096, so an entry is overwritten once its position leaves the window.
            for (int32_t s = head[hash3(&b[q])]; s >= 0 && q - size_t(s) <= kMaxDistance && chain-- > 0;
                 s = prev[size_t(s) & (kWindow - 1)]) {
                size_t n = 0;
                while (n < limit && b[size_t(s) + n] == b[q + n]) ++n;
                if (n > bestLength) {
                    bestLength = n;
                    bestSource = size_t(s);
                    if (n == limit) break;
                }
            }
        }
        if (bestLength >= kMinMatch) {
            // Buffer position minus 16, modulo 4096: the first data byte, at 4096, maps to 4080,
            // where the decoder wrote it.
            const size_t ring = (bestSource - kStartOffset) & (kWindow - 1);
            group += char(ring & 0xFF);
            // The low eight bits of the position go first, then its top four bits with length
            // minus 3: ring 0xFF0 and length 5 give 0xF0 and 0xF2.
            group += char((ring >> 4 & 0xF0) | (bestLength - kMinMatch));
            for (size_t i = 0; i < bestLength; ++i) insert(q + i);
            q += bestLength;
        } else {
            // A set bit marks a literal and a clear bit a reference; bit n belongs to the group's
            // nth item.
            flags |= uint8_t(1u << items);
            group += char(b[q]);
            insert(q);
            ++q;
        }
        if (++items == 8) flush();
    }
    if (items) flush();
    return out;
}

bool LzCompressFile(const std::string& from, const std::string& to, char missingChar)
{
    std::string data;
    if (!fs::readFile(fs::toNative(from), data)) return false;
    // The header's length field holds only 32 bits.
    if (data.size() > UINT32_MAX) return false;
    return fs::writeFile(fs::toNative(to), LzCompress(data, missingChar));
}

}  // namespace zeph::nu
