// The main of every benchmark program: the product's names for the platform layer first, as in
// the programs measured.
#include "config/product.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    zeph::configurePlatform();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
