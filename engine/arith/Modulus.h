#pragma once

// Arithmetic modulo a prime below 2^32, by Barrett reduction.

#include <cstdint>

namespace velmar {

__extension__ typedef unsigned __int128 UInt128;

struct Modulus {
    explicit Modulus(std::uint32_t p) : P(p), Reciprocal(~std::uint64_t{0} / p) {}

    std::uint32_t Mul(std::uint32_t a, std::uint32_t b) const
    {
        const std::uint64_t x = static_cast<std::uint64_t>(a) * b;
        const auto q = static_cast<std::uint64_t>((static_cast<UInt128>(x) * Reciprocal) >> 64);
        // The quotient is at most two too small.
        std::uint64_t r = x - q * P;
        r = r >= P ? r - P : r;
        r = r >= P ? r - P : r;
        return static_cast<std::uint32_t>(r);
    }

    std::uint32_t Pow(std::uint32_t base, std::uint64_t exponent) const
    {
        std::uint32_t result = 1 % P;
        for (; exponent != 0; exponent >>= 1) {
            if ((exponent & 1) != 0)
                result = Mul(result, base);
            base = Mul(base, base);
        }
        return result;
    }

    std::uint32_t P;
    std::uint64_t Reciprocal;
};

}  // namespace velmar
