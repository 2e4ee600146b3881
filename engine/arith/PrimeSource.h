#pragma once

// The primes of a range below 2^32, the one source of primes by range for
// the scans: those below 2^17 come from the built-in table
// (engine/arith/SmallPrimes.h), which the window's scans and the factoring
// of every p - 1 read already, and the rest from primesieve's segmented
// sieve of Eratosthenes.

#include <cstdint>
#include <vector>

namespace velmar {

// The primes p with from <= p < to, ascending, in place of into's contents;
// to is at most 2^32.
void PrimesIn(std::uint64_t from, std::uint64_t to, std::vector<std::uint32_t>& into);

}  // namespace velmar
