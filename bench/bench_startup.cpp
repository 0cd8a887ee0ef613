// Start-up of the control panel against a bare Qt Widgets window, each to its first shown
// window: wall time per start and peak resident memory. The panel skeleton (its first page as
// bare widgets after one read from the hive) shows the floor of the memory ratio. The offscreen platform unless
// ZEPH_BENCH_PLATFORM names another (xcb under xvfb-run, for a real X server).
#include "platform/process.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string binDir()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    buf[n > 0 ? n : 0] = 0;
    return std::filesystem::path(buf).parent_path().string();
}

// Runs the program once; its peak resident memory in KiB.
long runOnce(const std::string& program)
{
    zeph::proc::Usage used;
    if (auto pid = zeph::proc::startArgs({program})) zeph::proc::wait(*pid, -1, {}, &used);
    return used.peakKiB;
}

void isolate()
{
    static std::string home = [] {
        char tmpl[] = "/tmp/zeph-bench-home-XXXXXX";
        std::string h = mkdtemp(tmpl);
        setenv("HOME", h.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", h.c_str(), 1);
        const char* platform = std::getenv("ZEPH_BENCH_PLATFORM");
        setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
        setenv("ZEPH_QUIT_AFTER_SHOW", "1", 1);
        return h;
    }();
}

void startup(benchmark::State& state, const std::string& name)
{
    isolate();
    std::string program = binDir() + "/" + name;
    long rss = 0;
    for (auto _ : state) rss = runOnce(program);
    state.counters["peak_rss_kib"] = double(rss);
}

void BM_Quelder8(benchmark::State& state) { startup(state, "quelder8"); }
void BM_BareQtWindow(benchmark::State& state) { startup(state, "bare_window"); }
// The two programs started in turn, so that a machine whose speed drifts during the run weighs
// on both alike: the time and memory ratios (median, and the spread of the time ratio).
void BM_PairedRatio(benchmark::State& state)
{
    isolate();
    const std::string ours = binDir() + "/quelder8", bare = binDir() + "/bare_window";
    const std::string skeleton = binDir() + "/panel_skeleton";
    std::vector<double> times, memory, floor;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        long oursRss = runOnce(ours);
        auto t1 = std::chrono::steady_clock::now();
        long bareRss = runOnce(bare);
        auto t2 = std::chrono::steady_clock::now();
        long skeletonRss = runOnce(skeleton);
        times.push_back(std::chrono::duration<double>(t1 - t0) / std::chrono::duration<double>(t2 - t1));
        memory.push_back(double(oursRss) / double(bareRss));
        floor.push_back(double(skeletonRss) / double(bareRss));
    }
    std::sort(times.begin(), times.end());
    std::sort(memory.begin(), memory.end());
    std::sort(floor.begin(), floor.end());
    if (times.empty()) return;
    state.counters["skeleton_memory_ratio"] = floor[floor.size() / 2];
    state.counters["time_ratio"] = times[times.size() / 2];
    state.counters["time_ratio_min"] = times.front();
    state.counters["time_ratio_max"] = times.back();
    state.counters["memory_ratio"] = memory[memory.size() / 2];
    state.counters["memory_ratio_max"] = memory.back();
}

BENCHMARK(BM_Quelder8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BareQtWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
void BM_PanelSkeleton(benchmark::State& state) { startup(state, "panel_skeleton"); }
BENCHMARK(BM_PanelSkeleton)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_PairedRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace
