// The database update over a slow link, as a user feels it: `zephtool update-databases` bringing
// three out-of-date databases of six up to date from a signed site (the demo's, with databases of
// ZEPH_BENCH_LINK_KB of incompressible data each, default 1024) served at 2 MB/s with a round trip
// of 50 ms (answered that much later, a new connection once more for its handshake).
// BM_SlowLinkUpdateRatio reports the physical limit over the time taken (at most 1; 1 is as fast
// as the link allows): the limit is the bytes the server sent / the rate + one round trip per
// request. It also reports the requests, the connections and the bytes of a run. Each run is cut
// off after two minutes.
#include "bench_support.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

namespace stdfs = std::filesystem;

constexpr int64_t kRate = 2000000;  // bytes per second
constexpr int kRoundTripMs = 50;
constexpr int kCutOffSeconds = 120;

void mustRun(const std::vector<std::string>& argv)
{
    if (bench::runQuiet(argv).exitCode != 0) throw std::runtime_error("failed: " + argv[0] + " " + argv[1]);
}

int lineCount(const std::string& path)
{
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// The body bytes of a --sent log: "PATH BYTES" lines.
int64_t sentBytes(const std::string& path)
{
    std::ifstream in(path);
    int64_t total = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.rfind(' ');
        if (space != std::string::npos) total += std::atoll(line.c_str() + space + 1);
    }
    return total;
}

// A dictionary database of make-di8 followed by `kb` KiB of incompressible unused pages, so
// that its package is about that large.
void writeDatabase(const std::string& path, const std::string& lang, const std::string& comb, const std::string& name,
                   const std::string& date, const std::string& version, int64_t kb, uint32_t seed)
{
    mustRun({bench::binFolder() + "make-di8", path, "Lang1ID=" + lang, "LangCombination=" + comb, "Name=" + name,
             "Date=" + date, "UpdateVer=" + version});
    const std::string pad = path + ".pad";
    bench::writeRandomFile(pad, (kb + 1023) / 1024 << 20, seed);
    std::string bytes, padding;
    zeph::fs::readFile(path, bytes);
    zeph::fs::readFile(pad, padding);
    zeph::fs::writeFile(path, bytes + padding.substr(0, size_t(kb) << 10));
    stdfs::remove(pad);
}

struct Site {
    bench::TempFolder dir{"zeph-bench-link"};
    std::string tool = bench::binFolder() + "zephtool";
    std::string site, dbOld, dbNew, db, log, sent, connections;
    std::vector<std::string> newer;
    std::unique_ptr<bench::HttpServer> server;

    Site()
    {
        const std::string d = dir.path();
        site = d + "/site";
        dbOld = d + "/db-old";
        dbNew = d + "/db-new";
        db = d + "/db";
        log = d + "/requests.log";
        sent = d + "/sent.log";
        connections = d + "/connections.log";
        for (const std::string& f : {site, dbOld, dbNew, d + "/home"}) stdfs::create_directories(f);
        // A home and a machine hive of their own: the machine trusts the publisher's key.
        setenv("HOME", (d + "/home").c_str(), 1);
        setenv("ZEPH_HKLM_HIVE", (d + "/hklm.db").c_str(), 1);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "ZEPH_UPDATE_SERVER"})
            unsetenv(v);
        mustRun({tool, "keygen", d + "/release.pem", d + "/release.pub"});
        std::string pub;
        zeph::fs::readFile(d + "/release.pub", pub);
        while (!pub.empty() && (pub.back() == '\n' || pub.back() == '\r')) pub.pop_back();
        mustRun({tool, "reg", "set", "HKLM\\Software\\Varnholt\\Zephlon8", "UpdatePublicKey", pub});

        const char* kbText = std::getenv("ZEPH_BENCH_LINK_KB");
        const int64_t kb = kbText && std::atoll(kbText) > 0 ? std::atoll(kbText) : 1024;
        struct Dictionary {
            const char *file, *lang, *comb, *name;
            bool newer;
        };
        const Dictionary dictionaries[] = {
            {"anglbas", "1", "0", "BAS Anglicko-český", true},   {"anglpro", "1", "0", "PRO Anglicko-český technický", false},
            {"nemcsta", "2", "1", "STA Německo-český", true},     {"francouz", "3", "2", "Francouzsko-český", false},
            {"ruskpro", "4", "3", "PRO Rusko-český", true},      {"spanbas", "5", "4", "BAS Španělsko-český", false},
        };
        std::vector<std::string> old, fresh;
        uint32_t seed = 1;
        for (const Dictionary& x : dictionaries) {
            old.push_back(dbOld + "/" + x.file + ".di8");
            writeDatabase(old.back(), x.lang, x.comb, x.name, "2007-09-01T00:00:00", "1", kb, seed++);
            if (!x.newer) continue;
            newer.push_back(x.file);
            fresh.push_back(dbNew + "/" + x.file + ".di8");
            writeDatabase(fresh.back(), x.lang, x.comb, x.name, "2008-03-01T00:00:00", "2", kb, seed++);
        }
        std::vector<std::string> publish = {tool, "publish-databases", site};
        auto publishSite = [&](const std::vector<std::string>& files) {
            std::vector<std::string> argv = publish;
            argv.insert(argv.end(), files.begin(), files.end());
            argv.insert(argv.end(), {"--key", d + "/release.pem"});
            mustRun(argv);
        };
        publishSite(old);
        publishSite(fresh);
        server = std::make_unique<bench::HttpServer>(
            "dbu_http_server.py", site,
            std::vector<std::string>{"--rate", std::to_string(kRate), "--delay", std::to_string(kRoundTripMs), "--log", log,
                                     "--sent", sent, "--connections", connections});
    }

    // The databases as before the update, no download or work folder left from an earlier run,
    // the server's logs empty.
    void reset()
    {
        stdfs::remove_all(db);
        stdfs::copy(dbOld, db);
        stdfs::remove_all(dir.path() + "/home/.cache/Temp/Varnsoft");
        for (const std::string& f : {log, sent, connections}) zeph::fs::writeFile(f, "");
    }

    bool updated() const
    {
        for (const std::string& name : newer) {
            std::string got, want;
            if (!zeph::fs::readFile(db + "/" + name + ".di8", got) || !zeph::fs::readFile(dbNew + "/" + name + ".di8", want) ||
                got != want)
                return false;
        }
        return true;
    }
};

Site& site()
{
    static Site s;
    return s;
}

void BM_SlowLinkUpdateRatio(benchmark::State& state)
{
    Site& s = site();
    if (s.server->port() <= 0) return state.SkipWithError("server did not start");
    std::vector<double> ratios, seconds;
    int requests = 0, connections = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
        const double t0 = bench::secondsOf(bench::Clock::Wall);
        const int code =
            bench::runQuiet({s.tool, "update-databases", "--server", s.server->host(), "--folder", s.db}, kCutOffSeconds).exitCode;
        const double took = bench::secondsOf(bench::Clock::Wall) - t0;
        if (code != 0 || !s.updated()) return state.SkipWithError("the update did not bring the databases up to date");
        requests = lineCount(s.log);
        connections = lineCount(s.connections);
        bytes = sentBytes(s.sent);
        const double limit = double(bytes) / double(kRate) + requests * kRoundTripMs / 1000.0;
        ratios.push_back(limit / took);
        seconds.push_back(took);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(seconds.begin(), seconds.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
    state.counters["seconds_median"] = seconds[seconds.size() / 2];
    state.counters["requests"] = requests;
    state.counters["connections"] = connections;
    state.counters["body_bytes"] = double(bytes);
}
BENCHMARK(BM_SlowLinkUpdateRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
