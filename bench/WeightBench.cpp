// The weight run on one thread at the default 256 MB: 20,001 k of each form
// at P = Z = 99999 over the window 1..99999, k·2^n - 1 for odd k near 10^9
// against k·2^n + 1 and k·3^n + 1 for k near 10^15, whole runs, primes and tables
// included, measured in the same process. The forms run in rounds, one
// after another, and the median of five rounds is a form's rate; prints the
// rates (k per second of the clock and per second of processor time) and
// the ratios.
#include "TimedRun.h"
#include "batch/WeightRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

constexpr std::uint64_t RunK = 20001;
constexpr std::uint32_t N = 99999;
constexpr int Rounds = 5;

struct Case {
    const char* Label;
    std::uint32_t Base;
    std::int32_t Side;
    std::uint64_t First;
    double Rate = 0.0;           // k/s, the median of the runs
    double ProcessorRate = 0.0;  // k per processor second, the median of the runs
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Case Cases[] = {
    {"k*2^n-1, odd k from 10^9 + 1", 2, -1, 1000000001},
    {"k*2^n+1, odd k from 10^15 + 1", 2, 1, 1000000000000001},
    {"k*3^n+1, even k from 10^15", 3, 1, 1000000000000000},
};

// Each round runs every form once, in turn, so that a machine whose load
// drifts weighs on every form alike; the median of the rounds is the rate.
void Weight(benchmark::State& state)
{
    constexpr std::size_t Forms = std::size(Cases);
    std::vector<double> rates[Forms];
    std::vector<double> processorRates[Forms];
    const std::atomic<bool> stop = false;
    for (auto _ : state) {
        for (std::size_t i = 0; i < Forms; ++i) {
            const Case& c = Cases[i];
            velmar::WeightRunSettings settings;
            settings.Shape = {c.Base, c.Side, N, 1, N};
            settings.Walk = {c.First, 2, RunK};
            settings.Threads = 1;
            const velmar::bench::RunTimes times =
                velmar::bench::TimesToNull([&](velmar::TextFile& out) { velmar::RunWeight(settings, out, stop); });
            rates[i].push_back(static_cast<double>(RunK) / times.Wall);
            processorRates[i].push_back(static_cast<double>(RunK) / times.Processor);
        }
    }
    for (std::size_t i = 0; i < Forms; ++i) {
        Cases[i].Rate = Median(rates[i]);
        Cases[i].ProcessorRate = Median(processorRates[i]);
    }
}

}  // namespace

BENCHMARK(Weight)->Iterations(Rounds)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\none thread, 256 MB, P = Z = %u, %llu k each; ratio = against k*2^n-1, measured in this run\n", N,
                static_cast<unsigned long long>(RunK));
    std::printf("(k per processor second: the waits for a core on a shared machine left out)\n");
    std::printf("%-40s %12s %8s %14s %8s\n", "", "k/s", "ratio", "k/cpu-s", "ratio");
    const auto ratio = [](double rate, double of) { return of > 0 ? rate / of : 0.0; };
    for (const Case& c : Cases)
        std::printf("%-40s %12.0f %8.2f %14.0f %8.2f\n", c.Label, c.Rate, ratio(c.Rate, Cases[0].Rate),
                    c.ProcessorRate, ratio(c.ProcessorRate, Cases[0].ProcessorRate));
    return 0;
}
