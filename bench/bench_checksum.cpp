// Checksums over a 32 MiB file against the plain loops they are bounded by: a byte-at-a-time
// table loop of the standard CRC-32, and a plain summing loop, over the same file.
// BM_*Ratio run ours and the reference in turns and report reference time / our time. Many
// short turns rather than a few long ones: a turn caught by the machine's other work moves
// the median of 61 little (a 256 MiB file in 9 turns gave medians 0.99 to 1.04 between runs).
// BM_*Chain time the loops alone over data in memory: the additive step cannot be split or
// interleaved, so the latency of one step's chain bounds its speed.
#include "bench_support.h"
#include "netupdate/checksum.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kSize = int64_t(32) << 20;

const std::string& dataFile()
{
    static bench::TempFolder folder("zeph-bench-checksum");
    static const std::string path = [] {
        std::string p = folder.path() + "/data.bin";
        bench::writeRandomFile(p, kSize, 1);
        return p;
    }();
    return path;
}

const uint32_t* standardTable()
{
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
            t[i] = c;
        }
        return t;
    }();
    return table.data();
}

uint32_t standardCrc32(uint32_t c, const unsigned char* d, size_t n)
{
    const uint32_t* table = standardTable();
    for (size_t i = 0; i < n; ++i) c = table[(c ^ d[i]) & 0xFF] ^ (c >> 8);
    return c;
}

uint32_t plainSum(uint32_t s, const unsigned char* d, size_t n)
{
    for (size_t i = 0; i < n; ++i) s += d[i];
    return s;
}

// The reference file loop: the file through a 4096-byte buffer.
template <typename Step>
uint32_t plainRead(Step step)
{
    int fd = open(dataFile().c_str(), O_RDONLY);
    unsigned char buf[4096];
    ssize_t n;
    uint32_t c = 0xFFFFFFFFu;
    while ((n = read(fd, buf, sizeof buf)) > 0) c = step(c, buf, size_t(n));
    close(fd);
    return c;
}

void BM_FileCRC32(benchmark::State& state)
{
    dataFile();
    for (auto _ : state) benchmark::DoNotOptimize(zeph::nu::FileCRC32(dataFile()));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_StandardCrc32Loop(benchmark::State& state)
{
    dataFile();
    for (auto _ : state) benchmark::DoNotOptimize(plainRead(standardCrc32));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_FileCRC32Ratio(benchmark::State& state)
{
    dataFile();
    bench::reportRatio(state, bench::Clock::ThreadCpu, [] { benchmark::DoNotOptimize(zeph::nu::FileCRC32(dataFile())); },
                       [] { benchmark::DoNotOptimize(plainRead(standardCrc32)); });
}

void BM_ByteSumChecksum(benchmark::State& state)
{
    dataFile();
    for (auto _ : state) benchmark::DoNotOptimize(zeph::nu::ByteSumChecksum(dataFile()));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_PlainSumLoop(benchmark::State& state)
{
    dataFile();
    for (auto _ : state) benchmark::DoNotOptimize(plainRead(plainSum));
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_ByteSumChecksumRatio(benchmark::State& state)
{
    dataFile();
    bench::reportRatio(state, bench::Clock::ThreadCpu, [] { benchmark::DoNotOptimize(zeph::nu::ByteSumChecksum(dataFile())); },
                       [] { benchmark::DoNotOptimize(plainRead(plainSum)); });
}

// The step chains alone, 16 MiB in memory: nanoseconds per byte of each, and their ratio.
const std::vector<unsigned char>& memoryData()
{
    static const auto data = [] {
        std::vector<unsigned char> d(16 << 20);
        std::mt19937 rng(1);
        for (auto& b : d) b = (unsigned char)rng();
        return d;
    }();
    return data;
}

void BM_Crc32StepChainRatio(benchmark::State& state)
{
    const auto& d = memoryData();
    bench::reportRatio(state, bench::Clock::ThreadCpu, [&] { benchmark::DoNotOptimize(zeph::nu::Crc32Update(~0u, d.data(), d.size())); },
                       [&] { benchmark::DoNotOptimize(standardCrc32(~0u, d.data(), d.size())); });
}

BENCHMARK(BM_FileCRC32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardCrc32Loop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileCRC32Ratio)->Unit(benchmark::kMillisecond)->Iterations(61);
BENCHMARK(BM_Crc32StepChainRatio)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_ByteSumChecksum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSumLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteSumChecksumRatio)->Unit(benchmark::kMillisecond)->Iterations(61);

}  // namespace
