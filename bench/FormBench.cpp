// The general engine on one thread: k·2^n ± 1 at P = 99999 over the window
// 1..99999 for 20,000 odd k near 10^15, against the form oracle timed on a
// few k in the same run; k·2^n - 1 at P = 2·10^5, 5·10^5 and 10^6 over the
// window 100001..110000 near 10^9; and base 2, side -1 against the
// congruence engine's planned run at N = 399, 9999 and 99999. Prints rates
// (k per second) and their ratios at the end.
#include "engine/classes/CongruenceEngine.h"
#include "engine/form/FormEngine.h"
#include "reference/FormReference.h"

#include <benchmark/benchmark.h>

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
constexpr std::uint64_t FirstLargeK = 1000000000000001;  // odd, near 10^15
constexpr std::int32_t FirstTwoUpToNK = 1000000001;      // odd, near 10^9
constexpr std::uint32_t OracleK = 2;
constexpr std::uint64_t GrowthBounds[] = {200000, 500000, 1000000};
constexpr std::size_t GrowthK = 2048;
constexpr std::int32_t TwoUpToNs[] = {399, 9999, 99999};

std::map<std::string, double> Rate;  // benchmark name -> k/s

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// snprintf: g++ 12 warns falsely on string concatenation here.
std::string Name(const char* kind, long long value)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s/%lld", kind, value);
    return name;
}

// count k from first by step through one engine; the primes are found before the clock starts.
void RunForm(benchmark::State& state, const velmar::Form& form, std::uint64_t first, std::uint64_t step,
             std::size_t count, const std::string& name)
{
    velmar::FormEngine engine(std::make_shared<const velmar::FormPrimes>(form));
    std::vector<std::uint32_t> remaining(count);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        engine.Remaining(first, step, count, remaining.data());
        benchmark::DoNotOptimize(remaining.data());
        Rate[name] = static_cast<double>(count) / Seconds(start);
    }
    state.counters["k/s"] = Rate[name];
}

void RunOracle(benchmark::State& state, const velmar::Form& form, const std::string& name)
{
    const velmar::reference::FormReference oracle(form);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (std::uint32_t i = 0; i < OracleK; ++i)
            benchmark::DoNotOptimize(oracle.Remaining(FirstLargeK + 2 * i));
        Rate[name] = OracleK / Seconds(start);
    }
    state.counters["k/s"] = Rate[name];
}

// The congruence engine as a run frame drives it: one plan, then each k collected and counted.
void RunCongruence(benchmark::State& state, std::int32_t n, const std::string& name)
{
    for (auto _ : state) {
        velmar::CongruenceEngine engine;
        engine.NMax = n;
        const Clock::time_point start = Clock::now();
        const std::int32_t last = FirstTwoUpToNK + 2 * static_cast<std::int32_t>(RunK - 1);
        engine.PlanRun(FirstTwoUpToNK, last);
        for (std::int32_t k = FirstTwoUpToNK; k <= last; k += 2) {
            engine.CollectCongruences(k);
            benchmark::DoNotOptimize(engine.CountRemaining(n));
        }
        Rate[name] = static_cast<double>(RunK) / Seconds(start);
    }
    state.counters["k/s"] = Rate[name];
}

// k·2^n - 1 over n = 1..N with the primes below N: the window's form.
velmar::Form TwoUpToN(std::int32_t n)
{
    return {2, -1, static_cast<std::uint64_t>(n), 1, static_cast<std::uint32_t>(n)};
}

void Register(const std::string& name, std::function<void(benchmark::State&)> run)
{
    benchmark::RegisterBenchmark(name.c_str(), [name, run](benchmark::State& state) { run(state); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
}

void RegisterAll()
{
    for (const std::int32_t side : {-1, 1}) {
        const velmar::Form form{2, side, 99999, 1, 99999};
        const std::string form99999 = Name(side < 0 ? "Form/minus/99999" : "Form/plus/99999", RunK);
        const std::string oracle99999 = Name(side < 0 ? "Oracle/minus/99999" : "Oracle/plus/99999", OracleK);
        Register(form99999, [=](benchmark::State& s) { RunForm(s, form, FirstLargeK, 2, RunK, form99999); });
        Register(oracle99999, [=](benchmark::State& s) { RunOracle(s, form, oracle99999); });
    }
    for (const std::uint64_t bound : GrowthBounds) {
        const velmar::Form form{2, -1, bound, 100001, 110000};
        const std::string name = Name("Form/window100001-110000/P", static_cast<long long>(bound));
        Register(name, [=](benchmark::State& s) { RunForm(s, form, FirstTwoUpToNK, 2, GrowthK, name); });
    }
    for (const std::int32_t n : TwoUpToNs) {
        const std::string form = Name("TwoUpToN/Form", n);
        const std::string congruence = Name("TwoUpToN/Congruence", n);
        Register(form, [=](benchmark::State& s) { RunForm(s, TwoUpToN(n), FirstTwoUpToNK, 2, RunK, form); });
        Register(congruence, [=](benchmark::State& s) { RunCongruence(s, n, congruence); });
    }
}

double Find(const std::string& name)
{
    const auto it = Rate.find(name);
    return it == Rate.end() ? 0.0 : it->second;
}

void PrintRatio(const char* label, double rate, double baseline)
{
    if (rate == 0.0)
        return;  // filtered out
    if (baseline == 0.0)
        std::printf("%-58s %14.3f\n", label, rate);
    else
        std::printf("%-58s %14.3f %10.2f\n", label, rate, rate / baseline);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The primes of the largest form, found once as every engine of a run shares them.
    const Clock::time_point primesStart = Clock::now();
    const velmar::FormPrimes largest(velmar::Form{2, -1, 1000000, 100001, 110000});
    const double primesMs = 1000.0 * Seconds(primesStart);

    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\none thread, k/s; ratio = against the row's baseline, measured in this run\n");
    std::printf("%-58s %14s %10s\n", "", "k/s", "ratio");
    for (const char* side : {"minus", "plus"}) {
        const std::string kind = std::string("/") + side + "/99999";
        const double oracle = Find(Name(("Oracle" + kind).c_str(), OracleK));
        char label[64];
        std::snprintf(label, sizeof label, "oracle, k*2^n%s1, P = 99999 (%u k)", side[0] == 'm' ? "-" : "+", OracleK);
        PrintRatio(label, oracle, 0.0);
        std::snprintf(label, sizeof label, "form, k*2^n%s1, P = 99999 (x oracle)", side[0] == 'm' ? "-" : "+");
        PrintRatio(label, Find(Name(("Form" + kind).c_str(), RunK)), oracle);
    }
    const double smallest = Find(Name("Form/window100001-110000/P", static_cast<long long>(GrowthBounds[0])));
    for (const std::uint64_t bound : GrowthBounds) {
        char label[64];
        std::snprintf(label, sizeof label, "form, window 100001..110000, P = %llu (x P = %llu)",
                      static_cast<unsigned long long>(bound), static_cast<unsigned long long>(GrowthBounds[0]));
        PrintRatio(label, Find(Name("Form/window100001-110000/P", static_cast<long long>(bound))), smallest);
    }
    for (const std::int32_t n : TwoUpToNs) {
        char label[64];
        const double congruence = Find(Name("TwoUpToN/Congruence", n));
        std::snprintf(label, sizeof label, "congruence engine, planned, N = %d", n);
        PrintRatio(label, congruence, 0.0);
        std::snprintf(label, sizeof label, "form, base 2, c = -1, N = %d (x congruence)", n);
        PrintRatio(label, Find(Name("TwoUpToN/Form", n)), congruence);
    }
    std::printf("\nprimes and orders below 10^6, once per process: %.1f ms (%zu primes)\n", primesMs,
                largest.Cached().size());
    return 0;
}
