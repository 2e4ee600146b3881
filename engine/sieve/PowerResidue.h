#pragma once

// Quadratic residues for the filter on subsequences. When n = 2·N + r,
// k·b^n + c = (k·b^r)·(b^2)^N + c, and (b^2)^N is a square mod p, so p can
// divide a term of the subsequence only if -c·k·b^r is a square mod p: the
// Jacobi symbol (-c·k·b^r | p) = (-c|p)·(k|p)·(b|p)^r must be 1. About half of
// the subsequences drop out for each prime before any discrete log.
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmar::sieve {

// The Jacobi symbol (a | n) for odd n, by the binary algorithm: factors of 2
// by (2 | n), odd pairs by reciprocity, no division after the first.
inline int Jacobi(std::uint64_t a, std::uint64_t n)
{
    a %= n;
    int sign = 1;
    while (a != 0) {
        const int twos = std::countr_zero(a);
        a >>= twos;
        if ((twos & 1) && ((n & 7) == 3 || (n & 7) == 5))
            sign = -sign;
        if (a < n) {
            std::swap(a, n);
            if ((a & 3) == 3 && (n & 3) == 3)
                sign = -sign;
        }
        a -= n;
    }
    return n == 1 ? sign : 0;
}

}  // namespace velmar::sieve

namespace velmar::sieve {

// (k | p) for the k of a job, by reciprocity where that is a table look-up:
// with k = 2^e·u, u odd, (k | p) = (2 | p)^e·(u | p) and, p odd and prime,
// (u | p) = (p | u)·(-1)^((u-1)/2·(p-1)/2), where (p | u) = (p mod u | u) is
// read from a table of u entries. Other k fall back to Jacobi.
class KSymbols {
public:
    // Tables for odd parts up to maxOdd, within byteBudget in all.
    KSymbols(const std::vector<std::uint64_t>& ks, std::uint64_t maxOdd, std::size_t byteBudget);

    // (k | p) for k = ks[kIndex], kModP = k mod p != 0, p an odd prime.
    int Of(std::size_t kIndex, std::uint64_t kModP, std::uint64_t p) const
    {
        const Entry& e = entries[kIndex];
        if (e.offset == NoTable)
            return Jacobi(kModP, p);
        int sign = e.oddTwos && ((p & 7) == 3 || (p & 7) == 5) ? -1 : 1;
        if ((e.odd & 3) == 3 && (p & 3) == 3)
            sign = -sign;
        return sign * table[e.offset + p % e.odd];
    }

private:
    static constexpr std::size_t NoTable = ~std::size_t{0};
    struct Entry {
        std::uint64_t odd;
        std::size_t offset;
        bool oddTwos;
    };
    std::vector<Entry> entries;
    std::vector<std::int8_t> table;
};

}  // namespace velmar::sieve
