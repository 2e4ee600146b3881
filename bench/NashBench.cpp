// The Nash weight by primitive parts against the definition's gcd method,
// per k, measured in the same run.
#include "engine/classes/NashWeight.h"
#include "reference/NashReference.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t FirstK = 1000000000001;
constexpr int FastK = 400;
constexpr int DefinitionK = 3;

double FastMs = 0;
double DefinitionMs = 0;

double MsPerK(Clock::time_point start, int count)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
}

void Fast(benchmark::State& state)
{
    const velmar::NashWeight nash(2);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < FastK; ++i)
            benchmark::DoNotOptimize(nash.Weights(FirstK + 2 * static_cast<std::uint64_t>(i), -1));
        FastMs = MsPerK(start, FastK);
    }
}

void Definition(benchmark::State& state)
{
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < DefinitionK; ++i) {
            const std::uint64_t k = FirstK + 2 * static_cast<std::uint64_t>(i);
            benchmark::DoNotOptimize(velmar::reference::NashByDefinition(k, 2, -1, 100000, 109999));
            benchmark::DoNotOptimize(velmar::reference::NashByDefinition(k, 2, -1, 0, 9999));
        }
        DefinitionMs = MsPerK(start, DefinitionK);
    }
}

}  // namespace

BENCHMARK(Fast)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Definition)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nNash weights (standard and modified) of k*2^n-1 near 10^12, ms per k, one thread\n");
    std::printf("  by the definition (every x <= 256, every r < x, gcds): %10.3f\n", DefinitionMs);
    std::printf("  by primitive parts:                                    %10.3f   (%.1f times faster)\n", FastMs,
                FastMs > 0 ? DefinitionMs / FastMs : 0.0);
    return 0;
}
