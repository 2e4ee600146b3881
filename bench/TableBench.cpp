// The general engine with shared residue tables against the same engine
// without them and the congruence engine's planned run, one thread, all in
// one run: k·2^n - 1 at N = 399, 9999 and 99999 for 20,000 consecutive odd
// k, with the tables at several memory budgets and on both kernel paths;
// other forms (base 3 on the +1 side, k·2^n + 1 near 10^15, P = 10^6 over
// a window of 10^4) at the default budget; and the oracle on a few k.
// A budget is what a one-thread run of velmar-batch may hold in all: the
// tables get what the process base and the engine leave. Prints k/s, the
// tables' fill, memory, and the ratios at the end. N = 399 runs 400,000 k.
#include "engine/classes/CongruenceEngine.h"
#include "engine/count/CountKernels.h"
#include "engine/form/FormEngine.h"
#include "engine/tables/LogTables.h"
#include "reference/FormReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t RunK = 20000;
constexpr std::uint64_t FirstTwoUpToNK = 1000000001;
constexpr std::uint64_t FirstLargeK = 1000000000000001;
constexpr std::size_t MB = std::size_t{1} << 20;
// What a run holds besides the tables and its engine.
constexpr std::size_t ProcessBase = 32 * MB;
constexpr std::size_t EngineBytes = 32 * MB;
constexpr std::size_t Budgets[] = {256, 512, 1024, 2048};

struct Row {
    double Rate = 0.0;    // k/s, without the fill
    double FillMs = 0.0;  // the tables' fill
    double TableMB = 0.0;
    double EngineMB = 0.0;
    std::size_t Tabled = 0;
    std::size_t Primes = 0;
};
std::map<std::string, Row> Rows;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// k·2^n - 1 over n = 1..N with the primes below N: the window's form.
velmar::Form TwoUpToN(std::uint32_t n)
{
    return {2, -1, n, 1, n};
}

// One case: a form, its walk of k and what the engine is given.
struct Case {
    std::string Name;
    velmar::Form Shape;
    std::uint64_t First = FirstTwoUpToNK;
    std::uint64_t Step = 2;
    std::size_t Count = RunK;
    std::size_t BudgetMB = 0;  // 0: no tables
    velmar::KernelPath Path = velmar::BestKernelPath();
};

void RunCase(benchmark::State& state, const Case& c)
{
    if (!velmar::UseKernelPath(c.Path)) {
        state.SkipWithError("this processor lacks the vector path");
        return;
    }
    for (auto _ : state) {
        Row row;
        const auto primes = std::make_shared<const velmar::FormPrimes>(c.Shape);
        row.Primes = primes->Cached().size();
        std::unique_ptr<velmar::FormEngine> engine;
        if (c.BudgetMB == 0) {
            engine = std::make_unique<velmar::FormEngine>(primes, EngineBytes);
        } else {
            const std::size_t room =
                c.BudgetMB * MB - ProcessBase - EngineBytes - velmar::FormEngine::GrowthBytes(*primes);
            const Clock::time_point fill = Clock::now();
            const auto tables = std::make_shared<const velmar::LogTables>(primes, c.Step, room, 1,
                                                                          velmar::LogTables::EngineBytesPerPrime());
            row.FillMs = 1000.0 * Seconds(fill);
            row.TableMB = static_cast<double>(tables->Bytes()) / MB;
            row.Tabled = tables->Entries().size();
            engine = std::make_unique<velmar::FormEngine>(tables, EngineBytes);
        }
        std::vector<std::uint32_t> remaining(c.Count);
        // A first pass over other k touches the engine's memory, so that the
        // timed pass counts k, not the system's first mapping of pages.
        engine->Remaining(c.First + c.Step * c.Count, c.Step, std::min<std::size_t>(c.Count, 4096), remaining.data());
        const Clock::time_point start = Clock::now();
        engine->Remaining(c.First, c.Step, c.Count, remaining.data());
        benchmark::DoNotOptimize(remaining.data());
        row.Rate = static_cast<double>(c.Count) / Seconds(start);
        row.EngineMB = static_cast<double>(engine->Bytes()) / MB;
        Rows[c.Name] = row;
        state.counters["k/s"] = row.Rate;
    }
}

void RunCongruence(benchmark::State& state, std::int32_t n, const std::string& name)
{
    for (auto _ : state) {
        velmar::CongruenceEngine engine;
        engine.NMax = n;
        const Clock::time_point start = Clock::now();
        const auto first = static_cast<std::int32_t>(FirstTwoUpToNK);
        const std::int32_t last = first + 2 * static_cast<std::int32_t>(RunK - 1);
        engine.PlanRun(first, last);
        for (std::int32_t k = first; k <= last; k += 2) {
            engine.CollectCongruences(k);
            benchmark::DoNotOptimize(engine.CountRemaining(n));
        }
        Rows[name].Rate = static_cast<double>(RunK) / Seconds(start);
        state.counters["k/s"] = Rows[name].Rate;
    }
}

void RunOracle(benchmark::State& state, const velmar::Form& form, const std::string& name)
{
    const velmar::reference::FormReference oracle(form);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        constexpr int count = 2;
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(oracle.Remaining(FirstTwoUpToNK + 2 * static_cast<std::uint64_t>(i)));
        Rows[name].Rate = count / Seconds(start);
        state.counters["k/s"] = Rows[name].Rate;
    }
}

void Register(const std::string& name, std::function<void(benchmark::State&)> run)
{
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) { run(state); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const std::uint32_t n : {399u, 9999u, 99999u}) {
        const std::string twoUpToN = "2^n-1/N=" + std::to_string(n);
        const std::size_t count = n == 399 ? 20 * RunK : RunK;
        cases.push_back({twoUpToN + "/plain", TwoUpToN(n), FirstTwoUpToNK, 2, count});
        cases.push_back(
            {twoUpToN + "/plain/portable", TwoUpToN(n), FirstTwoUpToNK, 2, count, 0, velmar::KernelPath::Portable});
        for (const std::size_t budget : Budgets) {
            if (n < 99999 && budget > 256)
                break;
            cases.push_back(
                {twoUpToN + "/tables/" + std::to_string(budget) + "MB", TwoUpToN(n), FirstTwoUpToNK, 2, count, budget});
        }
        cases.push_back({twoUpToN + "/tables/256MB/portable", TwoUpToN(n), FirstTwoUpToNK, 2, count, 256,
                         velmar::KernelPath::Portable});
    }
    const struct {
        const char* Name;
        velmar::Form Shape;
        std::uint64_t First;
        std::uint64_t Step;
        std::size_t Count;
    } others[] = {
        {"base 3, c = +1, P = N = 99999, k near 10^15", {3, 1, 99999, 1, 99999}, FirstLargeK, 1, RunK},
        {"k*2^n+1, P = N = 99999, k near 10^15", {2, 1, 99999, 1, 99999}, FirstLargeK, 2, RunK},
        {"k*2^n-1, P = 10^6, n in 100001..110000", {2, -1, 1000000, 100001, 110000}, FirstTwoUpToNK, 2, 2048},
    };
    for (const auto& o : others) {
        cases.push_back({std::string(o.Name) + "/plain", o.Shape, o.First, o.Step, o.Count});
        for (const std::size_t budget : {std::size_t{256}, std::size_t{1024}})
            cases.push_back({std::string(o.Name) + "/tables/" + std::to_string(budget) + "MB", o.Shape, o.First, o.Step,
                             o.Count, budget});
    }
    return cases;
}

void Print(const std::string& name, const std::string& baseline)
{
    const auto it = Rows.find(name);
    if (it == Rows.end() || it->second.Rate == 0.0)
        return;  // filtered out
    const Row& row = it->second;
    const auto base = Rows.find(baseline);
    std::printf(row.Rate < 100.0 ? "%-62s %10.2f" : "%-62s %10.0f", name.c_str(), row.Rate);
    if (base != Rows.end() && base->second.Rate > 0.0 && baseline != name)
        std::printf(" %7.2f", row.Rate / base->second.Rate);
    else
        std::printf(" %7s", "");
    if (row.Tabled > 0)
        std::printf("  %5zu/%-5zu %7.1f %7.0f %6.1f", row.Tabled, row.Primes, row.TableMB, row.FillMs, row.EngineMB);
    else if (row.EngineMB > 0.0)
        std::printf("  %11s %7s %7s %6.1f", "", "", "", row.EngineMB);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const velmar::KernelPath own = velmar::ActiveKernelPath();
    const std::vector<Case> cases = Cases();
    for (const Case& c : cases)
        Register(c.Name, [c](benchmark::State& state) { RunCase(state, c); });
    for (const std::int32_t n : {399, 9999, 99999}) {
        const std::string name = "2^n-1/N=" + std::to_string(n) + "/congruence";
        Register(name, [n, name](benchmark::State& state) { RunCongruence(state, n, name); });
    }
    Register("2^n-1/N=99999/oracle",
             [](benchmark::State& state) { RunOracle(state, TwoUpToN(99999), "2^n-1/N=99999/oracle"); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    velmar::UseKernelPath(own);

    std::printf(
        "\none thread, k/s (without the fill); ratio = against the engine without tables, measured in this run;\n"
        "tabled primes, tables MB, fill ms, engine MB\n");
    std::printf("%-62s %10s %7s  %11s %7s %7s %6s\n", "", "k/s", "ratio", "tabled", "MB", "fill", "engine");
    for (const std::uint32_t n : {399u, 9999u, 99999u}) {
        const std::string twoUpToN = "2^n-1/N=" + std::to_string(n);
        Print(twoUpToN + "/congruence", twoUpToN + "/plain");
        if (n == 99999)
            Print(twoUpToN + "/oracle", twoUpToN + "/plain");
    }
    for (const Case& c : cases) {
        const std::size_t cut =
            c.Name.find("/plain") != std::string::npos ? c.Name.find("/plain") : c.Name.find("/tables");
        Print(c.Name, c.Name.substr(0, cut) + "/plain");
    }
    std::printf("\nkernel path of this processor: %s\n", velmar::KernelPathName(own));
    return 0;
}
