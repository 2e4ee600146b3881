#pragma once

#include <cstdint>

namespace velmar {

// What the engine keeps about one odd prime of the table. It depends on the
// prime alone, so it is computed once per process and shared by every engine.
struct PrimeModulus {
    std::int32_t Prime = 0;
    // The multiplicative order of 2 modulo Prime: the period of every
    // congruence Prime yields.
    std::int32_t Order = 0;
    // floor(2^47 / Prime), for Barrett reduction of products of two residues.
    std::uint64_t Reciprocal = 0;
};

// The moduli of table positions 2..PrimeCount (position 1, the prime 2, and
// position 0 are left zero). Built on first use; thread-safe and immutable.
const PrimeModulus* PrimeModuli();

// The order of 2 modulo an odd prime p, from the factors of p - 1.
std::int32_t OrderOfTwo(std::int32_t p);

// a * b mod m.Prime for 0 <= a, b < m.Prime, without a division.
inline std::uint32_t MulMod(std::uint32_t a, std::uint32_t b, const PrimeModulus& m)
{
    // a * b < p^2, so a * b * Reciprocal < p * 2^47 < 2^64, and the quotient
    // estimate is at most one too small.
    const std::uint64_t x = static_cast<std::uint64_t>(a) * b;
    const std::uint64_t q = (x * m.Reciprocal) >> 47;
    std::uint32_t r = static_cast<std::uint32_t>(x - q * static_cast<std::uint32_t>(m.Prime));
    if (r >= static_cast<std::uint32_t>(m.Prime))
        r -= static_cast<std::uint32_t>(m.Prime);
    return r;
}

// base^exponent mod m.Prime for 0 <= base < m.Prime.
std::uint32_t PowMod(std::uint32_t base, std::uint32_t exponent, const PrimeModulus& m);

}  // namespace velmar
