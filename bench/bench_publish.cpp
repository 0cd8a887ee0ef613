// Publishing an update site.
// - 500 sample databases (make-di8) published with `zephtool publish-databases`, 25 sites of a
//   full catalogue (20 cells) each, against packing the same databases one by one with
//   `zephtool pack`. BM_PublishRatio runs the two in turn and reports the time ratio
//   (publish / pack; the target is at most 1) as its minimum, median and maximum.
// - The delta patch of a changed quelder8 (as released: without debugging data, a new version
//   stamped) against the whole file, for three kinds of change; the size ratio patch / whole,
//   and the time to make (level 19) and to apply the patch.
#include "bench_support.h"
#include "patcher/patch.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

void mustRun(const std::vector<std::string>& argv)
{
    if (bench::runQuiet(argv).exitCode != 0) throw std::runtime_error("failed: " + argv[0] + " " + argv[1]);
}

struct Databases {
    std::string dir;
    std::vector<std::vector<std::string>> sites;  // 25 lists of 20 databases, one for each cell

    Databases()
    {
        char tmpl[] = "/tmp/zeph-bench-pub-XXXXXX";
        dir = mkdtemp(tmpl);
        const std::string makeDi8 = bench::binFolder() + "make-di8";
        const char* editions[] = {"BAS", "STA", "Tech", "PRO"};
        for (int s = 0; s < 25; ++s) {
            sites.emplace_back();
            stdfs::create_directories(dir + "/db/" + std::to_string(s));
            for (int lang = 1; lang <= 5; ++lang)
                for (const char* edition : editions) {
                    const std::string path = dir + "/db/" + std::to_string(s) + "/d" + std::to_string(lang) + edition + ".di8";
                    mustRun({makeDi8, path, "Lang1ID=" + std::to_string(lang),
                             std::string("Name=") + edition + " slovník " + std::to_string(s),
                             "Date=2008-0" + std::to_string(1 + s % 9) + "-01T00:00:00"});
                    sites.back().push_back(path);
                }
        }
    }
    ~Databases() { stdfs::remove_all(dir); }
};

Databases& databases()
{
    static Databases d;
    return d;
}

void publishAll(const Databases& d)
{
    const std::string tool = bench::binFolder() + "zephtool";
    for (size_t s = 0; s < d.sites.size(); ++s) {
        const std::string site = d.dir + "/site" + std::to_string(s);
        stdfs::remove_all(site);
        stdfs::create_directories(site);
        std::vector<std::string> argv = {tool, "publish-databases", site};
        argv.insert(argv.end(), d.sites[s].begin(), d.sites[s].end());
        mustRun(argv);
    }
}

void packOneByOne(const Databases& d)
{
    const std::string tool = bench::binFolder() + "zephtool", out = d.dir + "/packed";
    stdfs::remove_all(out);
    stdfs::create_directories(out);
    int n = 0;
    for (const auto& site : d.sites)
        for (const std::string& db : site) mustRun({tool, "pack", db, "-o", out + "/" + std::to_string(n++) + ".dzp"});
}

void BM_PublishDatabases(benchmark::State& state)
{
    Databases& d = databases();
    for (auto _ : state) publishAll(d);
    state.counters["databases"] = 500;
}
BENCHMARK(BM_PublishDatabases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PackOneByOne(benchmark::State& state)
{
    Databases& d = databases();
    for (auto _ : state) packOneByOne(d);
    state.counters["databases"] = 500;
}
BENCHMARK(BM_PackOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PublishRatio(benchmark::State& state)
{
    Databases& d = databases();
    std::vector<double> ratios;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        publishAll(d);
        auto t1 = std::chrono::steady_clock::now();
        packOneByOne(d);
        auto t2 = std::chrono::steady_clock::now();
        ratios.push_back(std::chrono::duration<double>(t1 - t0) / std::chrono::duration<double>(t2 - t1));
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_PublishRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The released panel and three changed builds of it.
struct Panels {
    std::string dir, old;
    std::vector<std::string> changed;  // stamped; stamped with edits; stamped with a shift

    Panels()
    {
        char tmpl[] = "/tmp/zeph-bench-patch-XXXXXX";
        dir = mkdtemp(tmpl);
        old = dir + "/quelder8";
        mustRun({"objcopy", "--strip-debug", bench::binFolder() + "quelder8", old});
        const std::string stamped = dir + "/stamped";
        stdfs::copy_file(old, stamped);
        mustRun({bench::binFolder() + "zephtool", "stamp-version", stamped, "8.0.4.0"});
        std::string bytes;
        zeph::fs::readFile(stamped, bytes);
        changed.push_back(stamped);

        // Changed code: 64 bytes rewritten at 200 places across the file.
        std::string edited = bytes;
        uint32_t x = 7;
        for (int i = 0; i < 200; ++i) {
            size_t at = edited.size() / 201 * size_t(i + 1);
            for (int k = 0; k < 64; ++k) edited[at + k] = char((x = x * 1664525u + 1013904223u) >> 24);
        }
        zeph::fs::writeFile(dir + "/edited", edited);
        changed.push_back(dir + "/edited");

        // Grown and shrunk code: everything after a third moves by 16 KiB, after two thirds back.
        std::string shifted = bytes;
        shifted.insert(shifted.size() / 3, std::string(16384, '\x90'));
        shifted.erase(shifted.size() * 2 / 3, 16384);
        zeph::fs::writeFile(dir + "/shifted", shifted);
        changed.push_back(dir + "/shifted");
    }
    ~Panels() { stdfs::remove_all(dir); }
};

Panels& panels()
{
    static Panels p;
    return p;
}

void BM_PanelPatch(benchmark::State& state)
{
    Panels& p = panels();
    const std::string fresh = p.changed[size_t(state.range(0))];
    const std::string patch = p.dir + "/patch.pat", target = p.dir + "/target";
    double makeSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!zeph::patch::MakePatchFile(p.old, fresh, patch, 19)) state.SkipWithError("the patch is not smaller");
        makeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    stdfs::copy_file(p.old, target, stdfs::copy_options::overwrite_existing);
    auto t0 = std::chrono::steady_clock::now();
    zeph::patch::ApplyPatchFile(patch, target);
    const double applySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double whole = double(stdfs::file_size(fresh)), patched = double(stdfs::file_size(patch));
    state.counters["whole_bytes"] = whole;
    state.counters["patch_bytes"] = patched;
    state.counters["size_ratio"] = patched / whole;
    state.counters["make_s"] = makeSeconds;
    state.counters["apply_s"] = applySeconds;
}
BENCHMARK(BM_PanelPatch)->ArgName("change")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
