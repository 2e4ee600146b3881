#pragma once

// The Nash weight of k·b^n + c: the exponents n of a window that no cycle
// x <= 256 removes, where x removes n when gcd(b^x - 1, k·b^(n mod x) + c) > 1.
// That is, every prime q whose order of b is at most 256 takes part, however
// large q is.
//
// The primes of order exactly x are the prime factors of the primitive part
// of b^x - 1: the cyclotomic value Phi_x(b) with the primes dividing x taken
// out (those have a smaller order and appear at it). For such a prime q the
// powers b^r, r < x, run through all x-th roots of unity mod q, so some r
// gives q | k·b^r + c exactly when q | k^x - (-c)^x. One modular power and
// one gcd per x tell whether any r hits; only a hit needs its r, found by
// gcds of k·b^r + c for r < x.

#include <cstdint>
#include <memory>
#include <vector>

namespace velmar {

inline constexpr std::uint32_t NashLongestCycle = 256;

// The standard window 100000..109999 and the modified one 0..9999.
struct NashCounts {
    std::uint32_t Standard = 0;
    std::uint32_t Modified = 0;
};

// The primitive parts of b^x - 1 for one base, found once and shared
// read-only; Weights gives the counts of a k.
class NashWeight {
public:
    explicit NashWeight(std::uint32_t base);
    ~NashWeight();
    NashWeight(const NashWeight&) = delete;
    NashWeight& operator=(const NashWeight&) = delete;

    // side: c, -1 or +1; k at least 1. Thread-safe.
    NashCounts Weights(std::uint64_t k, std::int32_t side) const;

    // The classes n == r (mod x) that remove exponents for this k.
    struct Class {
        std::uint32_t Residue;
        std::uint32_t Cycle;
    };
    std::vector<Class> Classes(std::uint64_t k, std::int32_t side) const;

private:
    struct Parts;
    std::uint32_t Base;
    std::unique_ptr<Parts> Primitive;
};

// The exponents of first..last that none of the classes covers.
std::uint32_t UncoveredCount(const std::vector<NashWeight::Class>& classes, std::uint32_t first, std::uint32_t last);

}  // namespace velmar
