#pragma once

// The general form k·b^n + c (c = -1 or +1) and the scan of one k: the
// exponents n of a window A..Z that no prime p < P (not dividing b) covers.
//
// The mathematics. For a prime p of the scan and a k not divisible by p, p
// divides k·b^n + c exactly when b^-n == -c·k (mod p): the powers of
// g = b^-1 run through the subgroup of order d = ord_p(b), so -c·k either
// lies in it, and then the n that p covers are the class n == r (mod d) with
// r = log_g(-c·k), or it does not, and p covers no n of this k. A k
// divisible by p leaves k·b^n + c == c. For an odd b the prime 2 covers
// every n of an odd k and no n of an even one; it needs no logarithm.

#include <cstdint>
#include <string>

namespace velmar {

// The form and its scan.
struct Form {
    std::uint32_t Base = 2;
    std::int32_t Side = -1;          // c: -1 or +1
    std::uint64_t PrimeBound = 399;  // P: the primes p < P not dividing Base
    std::uint32_t NFrom = 1;         // A
    std::uint32_t NTo = 399;         // Z

    std::uint64_t Window() const { return std::uint64_t{NTo} - NFrom + 1; }
};

inline constexpr std::uint64_t LargestPrimeBound = std::uint64_t{1} << 32;
inline constexpr std::uint32_t LargestExponent = 2147483647;
inline constexpr std::uint64_t LongestWindow = 100000000;

// Why a form cannot be scanned, or empty when it can.
std::string FormProblem(const Form& form);

// The n of the window whose term k·b^n + c is itself a prime below P, as
// bits of the window's first word (bit i for n = A + i): the scan counts
// such a term as covered by that prime, though it has no smaller factor.
// Terms below P (at most 2^32) have n below 33, so one word holds them.
std::uint64_t PrimeTerms(const Form& form, std::uint64_t k);

}  // namespace velmar
