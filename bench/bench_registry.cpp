// Registry hive throughput: one value written (one transaction each) and read back.
#include "platform/registry.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Points HOME at a new temporary folder and clears XDG_CONFIG_HOME for each benchmark; the folder
// is deleted at its end, while HOME keeps pointing at it.
struct ScratchHome {
    std::string dir;
    ScratchHome()
    {
        char tmpl[] = "/tmp/zeph-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("HOME", dir.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~ScratchHome() { std::filesystem::remove_all(dir); }
};

void BM_RegistryWrite(benchmark::State& state)
{
    ScratchHome home;
    auto key = *zeph::reg::Key::open(zeph::reg::Root::CurrentUser, "Software\\Bench\\Registry", true);
    int i = 0;
    // i % 100 cycles through 100 names, v0 to v99, so from the 101st iteration on each write
    // replaces an existing value.
    for (auto _ : state) key.setText("v" + std::to_string(i++ % 100), "value");
}
BENCHMARK(BM_RegistryWrite);

void BM_RegistryRead(benchmark::State& state)
{
    ScratchHome home;
    auto key = *zeph::reg::Key::open(zeph::reg::Root::CurrentUser, "Software\\Bench\\Registry", true);
    key.setText("FormLeft", "10");
    // The name is read as formleft, in a different case from FormLeft written above.
    for (auto _ : state) benchmark::DoNotOptimize(key.getText("formleft"));
}
BENCHMARK(BM_RegistryRead);

}  // namespace
