// The update engine's DownloadFile fetching a large file from a local HTTP server, against
// `curl -o` of the same file from the same server. Size: ZEPH_BENCH_DOWNLOAD_MB (default 1024).
// BM_DownloadRatio runs the two in turns after one untimed turn of each (the file in the page
// cache, the connection open): curl's time / ours (at least 0.9 wanted), and the CPU time of
// each per GiB (ours: this process, whose only work then is the download). The clients run on
// one CPU, the server on another (bench::pinClientAndServer; ZEPH_BENCH_CPU=none leaves them to
// the scheduler).
#include "bench_support.h"
#include "netupdate/netupdate.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct Fixture {
    std::string dir;
    int64_t size = 0;
    std::unique_ptr<bench::HttpServer> server;

    Fixture()
    {
        bench::pinClientAndServer();
        char tmpl[] = "/tmp/zeph-bench-download-XXXXXX";
        dir = mkdtemp(tmpl);
        size = bench::sizeFromEnv("ZEPH_BENCH_DOWNLOAD_MB", 1024);
        bench::writeRandomFile(dir + "/srv/big.bin", size, 11);
        std::filesystem::create_directories(dir + "/out");
        // The engine's private temporary folder on the targets' file system, as on a system
        // whose cache folder is local.
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        server = std::make_unique<bench::HttpServer>("nu_http_server.py", dir + "/srv");
    }
    ~Fixture()
    {
        server.reset();
        std::filesystem::remove_all(dir);
    }
    std::string url() const { return "http://" + server->host() + "/big.bin"; }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

bool curlOnce(Fixture& f, double* cpuSeconds = nullptr)
{
    std::string out = f.dir + "/out/curl.bin";
    bench::ChildResult r = bench::runQuiet({"curl", "-s", "--noproxy", "*", "-o", out, f.url()});
    std::filesystem::remove(out);
    if (cpuSeconds) *cpuSeconds += r.cpuSeconds;
    return r.exitCode == 0;
}

// One engine with the control panel's settings and a progress handler, as the window has.
struct Engine {
    zeph::nu::TNetUpdate nu;
    int64_t events = 0;
    bool open = false;

    explicit Engine(Fixture& f)
    {
        setenv("no_proxy", "*", 1);
        zeph::nu::ApplyControlPanelSettings(nu);
        nu.URL = f.url();
        nu.OnFileProgress = [this](zeph::nu::TNetUpdate&, const std::string&, int64_t, int64_t) { ++events; };
        open = nu.OpenConnection() == 0;
    }
    ~Engine() { nu.CloseConnection(); }
    // cpuSeconds gets the CPU time of the download alone: removing the file afterwards (freeing
    // a GiB of page cache) is the benchmark's own work, as it is for curl, whose figure is its
    // process's.
    bool download(Fixture& f, double* cpuSeconds = nullptr)
    {
        const double before = bench::ownCpuSeconds();
        bool ok = nu.DownloadFile(nu.ConnectionHandle, f.url(), f.dir + "/out/");
        if (cpuSeconds) *cpuSeconds += bench::ownCpuSeconds() - before;
        std::filesystem::remove(f.dir + "/out/big.bin");
        return ok;
    }
};

void BM_CurlO(benchmark::State& state)
{
    Fixture& f = fixture();
    if (f.server->port() <= 0) return state.SkipWithError("server did not start");
    for (auto _ : state)
        if (!curlOnce(f)) state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * f.size);
}

void BM_DownloadFile(benchmark::State& state)
{
    Fixture& f = fixture();
    if (f.server->port() <= 0) return state.SkipWithError("server did not start");
    Engine e(f);
    if (!e.open) return state.SkipWithError("no session");
    for (auto _ : state)
        if (!e.download(f)) state.SkipWithError("download failed");
    state.SetBytesProcessed(state.iterations() * f.size);
    state.counters["progress_events"] = double(e.events) / double(state.iterations());
}

void BM_DownloadRatio(benchmark::State& state)
{
    Fixture& f = fixture();
    if (f.server->port() <= 0) return state.SkipWithError("server did not start");
    Engine e(f);
    if (!e.open) return state.SkipWithError("no session");
    double curlCpu = 0, ownCpu = 0;
    bool ok = curlOnce(f) && e.download(f);  // the warm-up turn
    e.events = 0;
    bench::reportRatio(
        state, bench::Clock::Wall,
        [&] { ok = e.download(f, &ownCpu) && ok; },
        [&] { ok = curlOnce(f, &curlCpu) && ok; });
    if (!ok) return state.SkipWithError("a download failed");
    const double gib = double(f.size) * double(state.iterations()) / double(1 << 30);
    state.counters["cpu_s_per_GiB"] = ownCpu / gib;
    state.counters["curl_cpu_s_per_GiB"] = curlCpu / gib;
    state.counters["cpu_ratio"] = ownCpu / curlCpu;
    state.counters["progress_events"] = double(e.events) / double(state.iterations());
}

BENCHMARK(BM_CurlO)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadRatio)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace
