#pragma once

// Arithmetic modulo an odd prime p below 2^32 by Barrett reduction: with
// R = floor((2^64 - 1) / p), the quotient estimate floor(x · R / 2^64) of a
// product x = a · b < p^2 is at most two below floor(x / p), so two
// conditional subtractions finish the remainder, with no division.
//
// For p below 2^17 a cheaper reduction is exact: x < 2^34, and R >> 17 =
// floor(2^47 / p) keeps x · (R >> 17) below 2^64, so one 64-bit product (no
// 128-bit one) gives a quotient at most one too small. The table primes and
// their residue kernels take that path (MulSmall, PowSmall).

#include <cstdint>

namespace velmar {

__extension__ typedef unsigned __int128 UInt128;

class Modulus {
public:
    // The table primes and a little more: every p below this may take the
    // small path.
    static constexpr std::uint32_t SmallBound = std::uint32_t{1} << 17;

    explicit Modulus(std::uint32_t p) : Reciprocal(~std::uint64_t{0} / p), P(p) {}

    // a * b mod p for 0 <= a, b < p.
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

    // The same for p < SmallBound only.
    std::uint32_t MulSmall(std::uint32_t a, std::uint32_t b) const
    {
        // a * b < p^2, so a * b * floor(2^47 / p) < p * 2^47 < 2^64, and the
        // quotient estimate is at most one too small.
        const std::uint64_t x = static_cast<std::uint64_t>(a) * b;
        const std::uint64_t q = (x * (Reciprocal >> 17)) >> 47;
        std::uint32_t r = static_cast<std::uint32_t>(x - q * P);
        if (r >= P)
            r -= P;
        return r;
    }

    // base^exponent mod p for 0 <= base < p.
    std::uint32_t Pow(std::uint32_t base, std::uint64_t exponent) const
    {
        return PowBy(base, exponent, [this](std::uint32_t x, std::uint32_t y) { return Mul(x, y); });
    }

    // The same for p < SmallBound only.
    std::uint32_t PowSmall(std::uint32_t base, std::uint64_t exponent) const
    {
        return PowBy(base, exponent, [this](std::uint32_t x, std::uint32_t y) { return MulSmall(x, y); });
    }

    std::uint32_t Prime() const { return P; }

private:
    // Square and multiply, by the reduction given.
    template <class Product>
    std::uint32_t PowBy(std::uint32_t base, std::uint64_t exponent, Product product) const
    {
        std::uint32_t result = 1 % P;
        for (; exponent != 0; exponent >>= 1) {
            if ((exponent & 1) != 0)
                result = product(result, base);
            base = product(base, base);
        }
        return result;
    }

    std::uint64_t Reciprocal;
    std::uint32_t P;
};

}  // namespace velmar
