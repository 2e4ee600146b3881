#pragma once

// The primes below 2^17, sieved by the compiler into initialised data: the
// window's form scans primes below NMax <= 99999 from this table alone, and
// every other prime's p - 1 is factored by it (its square reaches 2^34).

#include <array>
#include <cstdint>

namespace velmar {

// Number of primes below 2^17 = 131072.
inline constexpr std::int32_t PrimeCount = 12251;

// Every prime below 131072 in ascending order, indexed from 1: Primes[1] = 2,
// Primes[2] = 3, Primes[PrimeCount] = 131071. Primes[0] is unused and holds 0.
extern const std::array<std::int32_t, PrimeCount + 1> Primes;

}  // namespace velmar
