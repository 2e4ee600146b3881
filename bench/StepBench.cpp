// The cost of one giant step against one baby step on each baby-step
// giant-step path, measured in the same run: products in four strands, into
// the indexed table below 2^17 and the hashed one with its miss filter
// above. A giant step is a look-up and a product that waits
// on the last; nearly all of them miss, as in a run. Prints nanoseconds per
// step and their ratio, the best of several repeats.
#include "engine/arith/Modulus.h"
#include "engine/dlog/BabyTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using velmar::BabyTable;
using velmar::Modulus;
using Clock = std::chrono::steady_clock;

// Odd primes from `from` on with 2 of order at least 2m (so the table never
// holds the whole group and giant steps mostly miss).
std::vector<std::uint32_t> PrimesFrom(std::uint32_t from, std::size_t count, std::uint32_t m)
{
    std::vector<std::uint32_t> primes;
    for (std::uint32_t p = from | 1; primes.size() < count; p += 2) {
        bool prime = true;
        for (std::uint32_t d = 3; d * d <= p && prime; d += 2)
            prime = p % d != 0;
        if (!prime)
            continue;
        const Modulus mod(p);
        std::uint32_t x = 1, order = 0;
        do {
            x = mod.Mul(x, 2);
            ++order;
        } while (x != 1 && order < 2 * m);
        if (order >= 2 * m)
            primes.push_back(p);
    }
    return primes;
}

struct Cost {
    double Baby = 0, Giant = 0;
};

// Per step: m baby steps per prime, then m giant steps from a target that
// misses, over all primes; best of five.
Cost Measure(const std::vector<std::uint32_t>& primes, std::uint32_t m)
{
    BabyTable table;
    Cost best{1e30, 1e30};
    std::uint64_t sink = 0;
    for (int repeat = 0; repeat < 5; ++repeat) {
        double baby = 0, giant = 0;
        for (const std::uint32_t p : primes) {
            const Modulus mod(p);
            const auto t0 = Clock::now();
            table.Reset(m, p);
            table.InsertPowers(mod, 3 % p, m);
            const auto t1 = Clock::now();
            const std::uint32_t g = mod.Pow(5, m);  // any unit: the walk of targets
            std::uint32_t y = 5 % p;
            for (std::uint32_t s = 0; s < m; ++s) {
                sink += static_cast<std::uint64_t>(table.Find(y));
                y = mod.Mul(y, g);
            }
            const auto t2 = Clock::now();
            baby += std::chrono::duration<double, std::nano>(t1 - t0).count();
            giant += std::chrono::duration<double, std::nano>(t2 - t1).count();
        }
        const double steps = static_cast<double>(primes.size()) * m;
        best.Baby = std::min(best.Baby, baby / steps);
        best.Giant = std::min(best.Giant, giant / steps);
    }
    benchmark::DoNotOptimize(sink);
    return best;
}

}  // namespace

int main()
{
    struct Path {
        const char* Name;
        std::uint32_t From, M;
    };
    const Path paths[] = {
        {"products, p near 10^5 (indexed)", 100000, 2048},
        {"products, p near 10^6 (hashed)", 1000000, 4096},
        {"products, p near 10^7 (hashed)", 10000000, 16384},
    };
    std::printf("%-36s %10s %10s %8s\n", "path", "baby ns", "giant ns", "ratio");
    for (const Path& path : paths) {
        const auto primes = PrimesFrom(path.From, 200, path.M);
        const Cost cost = Measure(primes, path.M);
        std::printf("%-36s %10.2f %10.2f %8.2f\n", path.Name, cost.Baby, cost.Giant, cost.Giant / cost.Baby);
    }
    return 0;
}
