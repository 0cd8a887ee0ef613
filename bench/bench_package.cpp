// Unpacking and verifying a large package against a plain zlib inflate of the same body into a
// file, and the peak memory of `zephtool unpack` / `zephtool verify` on it.
// Size: ZEPH_BENCH_PACKAGE_MB (default 1024).
#include "bench_support.h"
#include "dbupdate/package.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// Built once, on the first call of fixture(): writes about size bytes of text, packs them into one
// package, deletes the text and reads the body length from the package's trailer.
struct Fixture {
    std::string dir, package;
    int64_t size = 0;
    int64_t bodyLength = 0;

    Fixture()
    {
        char tmpl[] = "/tmp/zeph-bench-pkg-XXXXXX";
        dir = mkdtemp(tmpl);
        size = bench::sizeFromEnv("ZEPH_BENCH_PACKAGE_MB", 1024);
        // Database-like data: a small alphabet in pseudo-random order compresses about 2:1.
        std::string input = dir + "/input.di8";
        {
            int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            std::vector<char> buf(1 << 20);
            uint32_t x = 1;
            const char alphabet[] = "etaoinshrdlucmfw";
            // Whole 1 MiB buffers are written, so the length is size rounded up to a MiB: a size
            // of 1500000 gives 2 MiB.
            for (int64_t done = 0; done < size; done += int64_t(buf.size())) {
                for (char& c : buf) {
                    x = x * 1664525u + 1013904223u;
                    // x >> 28 keeps the top 4 bits, 0 to 15, one of the 16 letters; from x = 1 the
                    // first step gives 1015568748, whose top bits are 3, 'o'.
                    c = alphabet[x >> 28];
                }
                ssize_t w = ::write(fd, buf.data(), buf.size());
                (void)w;
            }
            ::close(fd);
        }
        package = dir + "/input.dzp";
        // bench.di8 is the name BM_PeakMemoryOfTool removes after zephtool unpack.
        zeph::dbu::PackFile(input, package, "bench.di8", 1);
        std::filesystem::remove(input);
        zeph::dbu::FileStream in(package, zeph::dbu::FileStream::Mode::Read);
        bodyLength = zeph::dbu::ReadTrailer(in)->bodyLength;
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The reference: inflate the body into a new file, nothing else.
void plainInflateToFile(const Fixture& f, const std::string& out)
{
    int in = ::open(f.package.c_str(), O_RDONLY);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    z_stream zs{};
    inflateInit(&zs);
    std::vector<unsigned char> src(65536), dst(256 * 1024);
    int rc = Z_OK;
    // Reads 64 KiB at a time from the package's first byte and inflates each read in 256 KiB
    // pieces; it stops at the end of the stream, at end of file or on a zlib error, leaving any
    // bytes after the stream unread.
    while (rc != Z_STREAM_END) {
        ssize_t n = ::read(in, src.data(), src.size());
        if (n <= 0) break;
        zs.next_in = src.data();
        zs.avail_in = uInt(n);
        // A piece filled to the brim means inflate may have more output for this input, so the
        // loop runs again; a shorter piece means the input is used up.
        do {
            zs.next_out = dst.data();
            zs.avail_out = uInt(dst.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            ssize_t w = ::write(fd, dst.data(), dst.size() - zs.avail_out);
            (void)w;
        } while (zs.avail_out == 0 && rc == Z_OK);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
    }
    inflateEnd(&zs);
    ::close(fd);
    ::close(in);
    // The output is removed inside the timed work, as unpackOnce removes its own, so both sides
    // pay for deleting the file.
    std::filesystem::remove(out);
}

bool unpackOnce(const Fixture& f)
{
    std::string outDir = f.dir + "/out";
    std::filesystem::create_directories(outDir);
    std::string dest;
    // dest receives the path UnpackFile wrote, which is removed whether or not it verified.
    bool ok = zeph::dbu::UnpackFile(f.package, outDir, dest);
    std::filesystem::remove(dest);
    return ok;
}

void BM_PlainInflateToFile(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) plainInflateToFile(f, f.dir + "/plain.out");
    // Rate per byte of unpacked data (f.size), not of the smaller package.
    state.SetBytesProcessed(state.iterations() * f.size);
}
BENCHMARK(BM_PlainInflateToFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnpackFile(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        if (!unpackOnce(f)) state.SkipWithError("not verified");
    state.SetBytesProcessed(state.iterations() * f.size);
}
BENCHMARK(BM_UnpackFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// In turns, after one untimed turn of each: reference time / unpack time (at least 1 wanted), by the wall clock and by this
// thread's CPU time.
void unpackRatio(benchmark::State& state, bench::Clock clock)
{
    Fixture& f = fixture();
    bool ok = unpackOnce(f);  // one untimed turn of each: the package in the page cache
    plainInflateToFile(f, f.dir + "/plain.out");
    // unpackOnce comes first in the && so it runs every turn even after a failure, while ok stays
    // false once any turn failed.
    bench::reportRatio(state, clock, [&] { ok = unpackOnce(f) && ok; }, [&] { plainInflateToFile(f, f.dir + "/plain.out"); });
    if (!ok) state.SkipWithError("not verified");
}
void BM_UnpackRatio(benchmark::State& state) { unpackRatio(state, bench::Clock::Wall); }
void BM_UnpackCpuRatio(benchmark::State& state) { unpackRatio(state, bench::Clock::ThreadCpu); }
// Only the wall-clock version uses real time; the CPU version is left on the library's CPU time.
BENCHMARK(BM_UnpackRatio)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_UnpackCpuRatio)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_VerifyPackage(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        if (!zeph::dbu::VerifyPackage(f.package)) state.SkipWithError("not verified");
    state.SetBytesProcessed(state.iterations() * f.size);
}
BENCHMARK(BM_VerifyPackage)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peak resident memory of the real tool in MiB; -1 when it failed.
double peakMiB(const std::vector<std::string>& argv)
{
    bench::ChildResult r = bench::runQuiet(argv);
    // peakKiB / 1024 gives MiB: 51200 KiB reports 50.
    return r.exitCode == 0 ? double(r.peakKiB) / 1024.0 : -1.0;
}

void BM_PeakMemoryOfTool(benchmark::State& state)
{
    Fixture& f = fixture();
    std::string tool = bench::binFolder() + "zephtool";
    std::string outDir = f.dir + "/out2";
    std::filesystem::create_directories(outDir);
    double unpack = 0, verify = 0;
    for (auto _ : state) {
        unpack = peakMiB({tool, "unpack", f.package, outDir});
        verify = peakMiB({tool, "verify", f.package});
        // Unpack leaves bench.di8 in outDir; removing it means each run unpacks into an empty
        // folder.
        std::filesystem::remove(outDir + "/bench.di8");
    }
    state.counters["unpack_peak_MiB"] = unpack;
    state.counters["verify_peak_MiB"] = verify;
    // The shift by 20 truncates to whole MiB.
    state.counters["package_MiB"] = double(f.size >> 20);
}
BENCHMARK(BM_PeakMemoryOfTool)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
