#pragma once

// The multiplicative order of b modulo a prime p: the least d > 0 with
// b^d == 1 (mod p). It divides p - 1, so it is p - 1 with every prime factor
// q of p - 1 stripped from it as long as b^(d / q) is still 1: a handful of
// modular powers instead of a walk of up to p - 1 steps. The factors of
// p - 1 come from the built-in primes below 2^17, which reach the square
// root of every p below 2^32.

#include <cstdint>

namespace velmar {

// The order of b modulo p, for an odd prime p < 2^32 and 0 < b < p.
std::uint32_t OrderOf(std::uint32_t b, std::uint32_t p);

}  // namespace velmar
