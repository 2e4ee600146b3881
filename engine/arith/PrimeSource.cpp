// Primes by range: a binary search of the built-in table below 2^17, then
// primesieve's segmented sieve for the part of the range above it.
#include "engine/arith/PrimeSource.h"

#include "engine/arith/SmallPrimes.h"

#include <primesieve.hpp>

#include <algorithm>

namespace velmar {

void PrimesIn(std::uint64_t from, std::uint64_t to, std::vector<std::uint32_t>& into)
{
    into.clear();
    if (from >= to)
        return;
    // Every integer below TableEnd is in the table or composite.
    constexpr std::uint64_t TableEnd = 131072;
    const auto first = std::lower_bound(Primes.begin() + 1, Primes.end(), static_cast<std::int64_t>(from));
    const auto last = std::lower_bound(first, Primes.end(), static_cast<std::int64_t>(std::min(to, TableEnd)));
    into.assign(first, last);
    if (to > TableEnd)
        primesieve::generate_primes(std::max(from, TableEnd), to - 1, &into);
}

}  // namespace velmar
