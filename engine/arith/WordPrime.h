#pragma once

// Arithmetic and exact primality for numbers below 2^64: Miller–Rabin with
// the twelve prime bases up to 37, which has no strong pseudoprime below
// 3.3·10^24.
#include <cstdint>

namespace velmar {

std::uint64_t MulMod64(std::uint64_t a, std::uint64_t b, std::uint64_t modulus);
std::uint64_t PowMod64(std::uint64_t base, std::uint64_t exponent, std::uint64_t modulus);
bool IsPrime64(std::uint64_t n);

} // namespace velmar
