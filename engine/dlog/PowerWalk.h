#pragma once

// Walks over the powers of g = b^-1 modulo a prime p: x_i = x_0 · g^i. A k
// with k · b^n == -c (mod p) is hit at n exactly when k == -c · g^n, so one
// walk of the period finds every k's residue at once. The steps are products
// in four strands a leap g^4 apart, which do not wait on each other (the
// vector lanes' walk, engine/dlog/WalkLanes.cpp, halves for b = 2).

#include "engine/arith/Modulus.h"

#include <cstddef>
#include <cstdint>

namespace velmar {

// visit(i, x_i) for i = 0..length-1 in ascending order, x_i = start · g^i.
template <class Visit>
void WalkPowers(const Modulus& mod, std::uint32_t start, std::uint32_t g, std::uint64_t length, Visit visit)
{
    constexpr std::size_t strands = 4;
    std::uint32_t x[strands];
    x[0] = start;
    for (std::size_t q = 1; q < strands; ++q)
        x[q] = mod.Mul(x[q - 1], g);
    const std::uint32_t leap = mod.Pow(g, strands);
    std::uint64_t i = 0;
    for (; i + strands <= length; i += strands) {
        for (std::size_t q = 0; q < strands; ++q) {
            visit(i + q, x[q]);
            x[q] = mod.Mul(x[q], leap);
        }
    }
    for (std::size_t q = 0; i + q < length; ++q)
        visit(i + q, x[q]);
}

}  // namespace velmar
