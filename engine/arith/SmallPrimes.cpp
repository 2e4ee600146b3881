// A sieve of Eratosthenes over the odd numbers only (flag j for 2j + 1): each
// odd p with p^2 < 2^17 strikes p^2, p^2 + 2p, ..., and the unstruck flags are
// read out after 2. It runs as a constant evaluation, so the 12251 primes cost
// nothing at start-up and a wrong count stops the build.
#include "engine/arith/SmallPrimes.h"

namespace velmar {

namespace {

constexpr std::int32_t PrimeBound = 131072;

// Sieve of Eratosthenes over odd numbers, run by the compiler, so the table
// sits in initialised data and nothing computes it at start-up.
constexpr std::array<std::int32_t, PrimeCount + 1> SievePrimes()
{
    std::array<bool, PrimeBound / 2> composite{};  // index j stands for 2j + 1
    for (std::int32_t j = 1; (2 * j + 1) * (2 * j + 1) < PrimeBound; ++j) {
        if (composite[j])
            continue;
        const std::int32_t p = 2 * j + 1;
        for (std::int32_t m = p * p; m < PrimeBound; m += 2 * p)
            composite[m / 2] = true;
    }
    std::array<std::int32_t, PrimeCount + 1> table{};
    std::int32_t count = 0;
    table[++count] = 2;
    for (std::int32_t j = 1; j < PrimeBound / 2; ++j) {
        if (!composite[j])
            table[++count] = 2 * j + 1;
    }
    // A wrong count makes the constant evaluation fail to compile.
    if (count != PrimeCount)
        throw "prime count below 2^17 is not 12251";
    return table;
}

}  // namespace

constinit const std::array<std::int32_t, PrimeCount + 1> Primes = SievePrimes();

}  // namespace velmar
