// The batch command's text run at NMax = 99999: 20,000 odd k a thread (so
// that every thread count has the same work per thread) on 1 thread, a few
// thread counts in between and every core, against the window's
// congruence engine and the step-by-step engine, each timed on fewer k in the
// same run. Prints the rate (k per second), the ratios, the scaling over one
// thread and its share of the ideal T. Each thread count runs four times: its
// first run also pays for the first writes to the memory of its longer
// blocks, and the median of the other three is the rate.
#include "TimedRun.h"
#include "reports/TextRun.h"
#include "engine/classes/CongruenceEngine.h"
#include "platform/TextFile.h"
#include "reference/ReferenceEngine.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t NMax = 99999;
constexpr std::int32_t FirstK = 301;
constexpr std::int64_t BatchK = 20000;  // a thread
constexpr std::int32_t ReferenceK = 3;
constexpr std::int32_t CongruenceK = 2000;
constexpr int Runs = 4;

std::map<int, double> BatchRate;     // threads -> k/s
std::map<int, double> FirstRunRate;  // threads -> k/s of the first run
double ReferenceRate = 0.0;
double CongruenceRate = 0.0;

void Congruence(benchmark::State& state)
{
    for (auto _ : state) {
        velmar::CongruenceEngine engine;
        engine.NMax = NMax;
        const auto start = Clock::now();
        const std::int32_t last = FirstK + 2 * (CongruenceK - 1);
        engine.PlanRun(FirstK, last);
        for (std::int32_t k = FirstK; k <= last; k += 2) {
            engine.CollectCongruences(k);
            benchmark::DoNotOptimize(engine.CountRemaining(NMax));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        CongruenceRate = CongruenceK / seconds;
    }
    state.counters["k/s"] = CongruenceRate;
}

void Reference(benchmark::State& state)
{
    velmar::reference::ReferenceEngine engine;
    engine.NMax = NMax;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (std::int32_t i = 0; i < ReferenceK; ++i) {
            engine.CollectCongruences(FirstK + 2 * i);
            benchmark::DoNotOptimize(engine.CountRemaining(NMax));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ReferenceRate = ReferenceK / seconds;
    }
    state.counters["k/s"] = ReferenceRate;
}

void Batch(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    velmar::TextRunSettings settings;
    settings.Kind = velmar::TextFileKind::Summary;
    const std::int64_t count = BatchK * threads;
    settings.Range = velmar::KWalk::OddOf(FirstK, static_cast<std::int32_t>(FirstK + 2 * (count - 1)));
    settings.NMax = NMax;
    settings.Threads = threads;
    const std::atomic<bool> stop = false;
    std::vector<double> rates;
    for (auto _ : state) {
        const double seconds =
            velmar::bench::SecondsToNull([&](velmar::TextFile& out) { velmar::RunTextFile(settings, out, stop); });
        rates.push_back(static_cast<double>(count) / seconds);
    }
    if (rates.size() > 1) {
        FirstRunRate[threads] = rates.front();
        rates.erase(rates.begin());
    }
    std::sort(rates.begin(), rates.end());
    BatchRate[threads] = rates.empty() ? 0.0 : rates[rates.size() / 2];
    state.counters["k/s"] = BatchRate[threads];
}

std::vector<int> ThreadCounts()
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts;
    for (int t = 1; t < cores; t *= 2)
        counts.push_back(t);
    counts.push_back(cores);
    return counts;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Congruence/99999/2000k", Congruence)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    for (const int threads : ThreadCounts()) {
        benchmark::RegisterBenchmark("Batch/99999/20000k-a-thread", Batch)
            ->Arg(threads)
            ->ArgName("threads")
            ->Iterations(Runs)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    // Last: the step-by-step engine's run leaves the memory so that the
    // next large allocation of the process faults in far more slowly.
    benchmark::RegisterBenchmark("Reference/99999", Reference)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (BatchRate.empty())
        return 0;
    const double one = BatchRate.count(1) != 0 ? BatchRate[1] : 0.0;
    std::printf("\nvelmar-batch at NMax = %d, %lld odd k a thread from %d (congruence engine on %d k, "
                "step-by-step engine on %d k)\n",
                NMax, static_cast<long long>(BatchK), FirstK, CongruenceK, ReferenceK);
    std::printf("%-26s %12s %12s %14s %10s %12s\n", "", "k/s", "x congruence", "x reference", "scaling", "scaling/T");
    const auto ratio = [](double rate, double base) { return base > 0.0 ? rate / base : 0.0; };
    if (ReferenceRate > 0.0)
        std::printf("%-26s %12.3f %12.5f %14.1f\n", "reference, 1 thr", ReferenceRate,
                    ratio(ReferenceRate, CongruenceRate), 1.0);
    if (CongruenceRate > 0.0)
        std::printf("%-26s %12.1f %12.2f %14.1f\n", "congruence engine, 1 thr", CongruenceRate, 1.0,
                    ratio(CongruenceRate, ReferenceRate));
    for (const auto& [threads, rate] : FirstRunRate) {
        char label[40];
        std::snprintf(label, sizeof label, "batch, %d thr, first run", threads);
        std::printf("%-26s %12.1f %12.2f %14.1f\n", label, rate, ratio(rate, CongruenceRate),
                    ratio(rate, ReferenceRate));
    }
    for (const auto& [threads, rate] : BatchRate) {
        char label[32];
        std::snprintf(label, sizeof label, "batch, %d thr", threads);
        const double scaling = one > 0.0 ? rate / one : 0.0;
        std::printf("%-26s %12.1f %12.2f %14.1f %10.2f %12.2f\n", label, rate, ratio(rate, CongruenceRate),
                    ratio(rate, ReferenceRate), scaling, scaling / threads);
    }
    return 0;
}
