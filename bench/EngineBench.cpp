// Per-k time of the fast engine (a planned run, and single calls without a
// plan) against the step-by-step engine, at NMax = 399, 9999 and 99999, with
// the ratios printed at the end. Each k is one CollectCongruences followed by
// CountRemaining(NMax), as in a run. Also prints the longest stretch of engine
// work between two progress reports or two k, and the cache memory.
#include "engine/classes/CongruenceEngine.h"
#include "engine/arith/PrimeModuli.h"
#include "engine/arith/SmallPrimes.h"
#include "reference/ReferenceEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t NMaxes[] = {399, 9999, 99999};

// "Oracle/399" and so on (snprintf: g++ 12 warns falsely on string concatenation here).
std::string Name(const char* kind, std::int32_t nMax)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s/%d", kind, nMax);
    return name;
}

// Odd k from 301 upwards, one per iteration.
template <typename Engine>
void RunKs(benchmark::State& state, Engine& engine, std::int32_t nMax, std::int32_t& k)
{
    engine.NMax = nMax;
    for (auto _ : state) {
        engine.CollectCongruences(k);
        benchmark::DoNotOptimize(engine.CountRemaining(nMax));
        k += 2;
    }
}

void RegisterAll()
{
    for (const std::int32_t nMax : NMaxes) {
        auto oracle = std::make_shared<velmar::reference::ReferenceEngine>();
        auto* b = benchmark::RegisterBenchmark(Name("Oracle", nMax).c_str(), [oracle, nMax](benchmark::State& state) {
            std::int32_t k = 301;
            RunKs(state, *oracle, nMax, k);
        });
        if (nMax == 99999)
            b->Iterations(3);  // over a second per k
        b->Unit(benchmark::kMicrosecond);

        // One engine and one plan for all its iterations, so that batches are
        // filled and used as in a long run; the k go on where the last call stopped.
        auto planned = std::make_shared<velmar::CongruenceEngine>();
        auto plannedK = std::make_shared<std::int32_t>(301);
        planned->NMax = nMax;
        planned->PlanRun(301, 2147483647);
        b = benchmark::RegisterBenchmark(
            Name("FastPlanned", nMax).c_str(),
            [planned, plannedK, nMax](benchmark::State& state) { RunKs(state, *planned, nMax, *plannedK); });
        if (nMax == 99999)
            b->Iterations(4096);  // whole batches
        b->Unit(benchmark::kMicrosecond);

        auto single = std::make_shared<velmar::CongruenceEngine>();
        b = benchmark::RegisterBenchmark(Name("FastSingle", nMax).c_str(), [single, nMax](benchmark::State& state) {
            std::int32_t k = 301;
            RunKs(state, *single, nMax, k);
        });
        b->Unit(benchmark::kMicrosecond);
    }
}

// Keeps each benchmark's time per iteration for the ratio table.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Microseconds;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                Microseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

struct Stretch {
    double LongestMs = 0;
    double TotalMs = 0;
    std::size_t CacheBytes = 0;
};

// The longest time between two consecutive moments at which a run could let
// window events through: a progress report, or the end of one k.
Stretch MeasureStretch(bool plan, std::int32_t kCount)
{
    velmar::CongruenceEngine engine;
    engine.NMax = 99999;
    Clock::time_point last;
    double longest = 0;
    auto mark = [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    };
    engine.ReportPrimeProgress = [&](std::int32_t) { mark(); };
    const std::int32_t firstK = 1000001;
    const Clock::time_point start = Clock::now();
    last = start;
    if (plan)
        engine.PlanRun(firstK, firstK + 2 * (kCount - 1));
    for (std::int32_t i = 0; i < kCount; ++i) {
        engine.CollectCongruences(firstK + 2 * i);
        benchmark::DoNotOptimize(engine.CountRemaining(99999));
        mark();
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return {longest, total, engine.CacheBytes()};
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The process-wide orders of 2, built once on first use: its cost, and
    // the same work done again here for timing.
    const Clock::time_point ordersStart = Clock::now();
    velmar::PrimeModuli();
    const double ordersMs = std::chrono::duration<double, std::milli>(Clock::now() - ordersStart).count();

    RegisterAll();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nper k (CollectCongruences + CountRemaining), microseconds; ratio = oracle / fast\n");
    std::printf("%8s %14s %14s %14s %12s %12s\n", "NMax", "oracle", "fast planned", "fast single", "ratio plan",
                "ratio single");
    for (const std::int32_t nMax : NMaxes) {
        const auto find = [&](const char* kind) {
            const auto it = reporter.Microseconds.find(Name(kind, nMax));
            return it == reporter.Microseconds.end() ? 0.0 : it->second;
        };
        const double oracle = find("Oracle");
        const double planned = find("FastPlanned");
        const double single = find("FastSingle");
        if (oracle == 0 || planned == 0 || single == 0)
            continue;  // filtered out
        std::printf("%8d %14.2f %14.2f %14.2f %12.1f %12.1f\n", nMax, oracle, planned, single, oracle / planned,
                    oracle / single);
    }

    const Stretch planned = MeasureStretch(true, 2100);
    const Stretch single = MeasureStretch(false, 50);
    std::printf("\nNMax 99999, longest stretch between two progress reports or two k (fresh engine):\n");
    std::printf("  planned run of 2100 k: %.2f ms (%.3f ms per k), cache %.1f MB\n", planned.LongestMs,
                planned.TotalMs / 2100, static_cast<double>(planned.CacheBytes) / (1024.0 * 1024.0));
    std::printf("  single calls, 50 k:    %.2f ms (%.3f ms per k), cache %.1f MB\n", single.LongestMs,
                single.TotalMs / 50, static_cast<double>(single.CacheBytes) / (1024.0 * 1024.0));
    std::printf("  orders of 2 for all %d primes, once per process: %.2f ms\n", velmar::PrimeCount - 1, ordersMs);
    return 0;
}
