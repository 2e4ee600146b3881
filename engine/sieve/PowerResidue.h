#pragma once

// Quadratic residues for the filter on subsequences. When n = 2·N + r,
// k·b^n + c = (k·b^r)·(b^2)^N + c, and (b^2)^N is a square mod p, so p can
// divide a term of the subsequence only if -c·k·b^r is a square mod p: the
// Jacobi symbol (-c·k·b^r | p) = (-c|p)·(k|p)·(b|p)^r must be 1. About half of
// the subsequences drop out for each prime before any discrete log.
#include <bit>
#include <cstdint>
#include <utility>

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
