#pragma once

// Discrete logs bounded by the window of n, for one prime at a time. For an odd
// prime p dividing neither k nor b, p | k·b^n + c exactly when k·b^n ≡ -c.
//
// The power-residue filter: let d = gcd(Q, p - 1) for the job's modulus Q and
// χ(x) = x^((p-1)/d), a character of order d. If k·b^n ≡ -c then
// χ(k)·χ(b)^n = χ(-c), so with β = χ(b) of order e | d, a k whose χ(-c)/χ(k)
// is no power of β has no n at all, and for the others every solution has
// n ≡ r0 (mod e) for one r0 read off the e powers of β. Over the primes about
// one k in d survives with a subsequence of a share 1/e of the window, where
// the quadratic filter alone (Q = 2) keeps one in 2. For d = 2, χ(k) is the
// Legendre symbol, read by reciprocity from tables (PowerResidue.h).
//
// The subsequence n = e·N + r0, N = N0 + i, 0 <= i < L, reads s·B^i ≡ -c with
// B = b^e and s = k·b^(e·N0 + r0). Baby steps: B^j for j < m in a hash table,
// shared by every k of the prime. Giant steps: writing i = g·m - j,
// s·(B^m)^g ≡ -c·B^j, so each k walks g = 0 .. ceil((L-1)/m) and looks
// -c·s·(B^m)^g up; every i of the window is one (g, j), so every solution is
// found, once, with m + L/m multiplications instead of the √p of a log over
// the whole order. No inverse mod p is needed. If B^j = 1 for some 0 < j < m,
// that j is the order of B and the solutions are one class i ≡ i0 (mod order),
// read off the same table.
#include "engine/sieve/GiantLanes.h"
#include "engine/sieve/PowerResidue.h"

#include <cstdint>
#include <span>
#include <vector>

namespace velmar::sieve {

// The window [nMin, nMax] and the modulus Q of the power-residue filter.
struct WindowShape {
    std::uint64_t base = 2;
    int side = -1;
    unsigned split = 2;      // Q for p < 2^32; 1 for no filter
    unsigned wideSplit = 2;  // Q for larger p
    std::uint32_t nMin = 0;
    std::uint32_t nMax = 0;

    // wideSplit 0 for the same as split.
    static WindowShape Of(std::uint64_t base, int side, unsigned split, std::uint32_t nMin, std::uint32_t nMax,
        unsigned wideSplit = 0);
    std::uint32_t LongestCount() const { return nMax - nMin + 1; }
};

struct Hit {
    std::uint32_t kIndex;
    std::uint32_t n;
};

// The workspace of one thread: the baby-step table, the k that pass the
// filter for the current prime and the powers of β.
class WindowLog {
public:
    // Appends to hits every (k, n) of the given k with p | k·b^n + c, for a
    // prime p < 2^62 (p = 2 and p | b included), k by k in the given order and
    // n ascending within each. The baby steps are at most maxBabySteps, the
    // capacity the memory allows; symbols gives (k | p) for the filter.
    void Solve(std::uint64_t p, const WindowShape& shape, const std::vector<std::uint64_t>& ks, const KSymbols& symbols,
        std::span<const std::uint32_t> liveKs, std::uint32_t maxBabySteps, std::vector<Hit>& hits);

    // Slots for a table of m baby steps, and the bytes they take.
    static std::size_t TableSlots(std::uint32_t babySteps);
    static std::size_t TableBytes(std::uint32_t babySteps);

private:
    struct Active {
        std::uint32_t kIndex;
        std::uint32_t firstN;  // the first n >= nMin of the class r0 (mod e)
        std::uint64_t kModP;
    };

    void SolveSmall(std::uint64_t p, const WindowShape& shape, const std::vector<std::uint64_t>& ks,
        std::span<const std::uint32_t> liveKs, std::vector<Hit>& hits);
    // The filter, then the baby and giant steps for the k that pass it, in
    // Montgomery arithmetic of 32 or 64 bits.
    template <class Field>
    void SolveIn(const Field& field, const WindowShape& shape, const std::vector<std::uint64_t>& ks, const KSymbols& symbols,
        std::span<const std::uint32_t> liveKs, std::uint32_t maxBabySteps, std::vector<Hit>& hits);
    // r0 for the k whose χ(k) is u, or NotFound: u·β^r0 = χ(-c).
    std::uint32_t ClassOf(std::uint64_t u) const;
    void Clear(std::uint32_t babySteps);
    // Inserts powers[j] -> j for j < count.
    void InsertAll(std::uint32_t count);
    std::uint32_t FindHeld(std::uint64_t key) const;
    bool MayHold(std::uint64_t key) const { return (bitmap[(key & bitMask) >> 6] >> (key & 63)) & 1; }
    std::uint32_t Find(std::uint64_t key) const { return MayHold(key) ? FindHeld(key) : NotFound; }

public:
    static constexpr std::uint32_t NotFound = ~std::uint32_t{0};

    // Buckets of BucketSize slots, on average at most one baby step each, the
    // rare excess in a spill list; and in front of them a bitmap of 16 bits per
    // baby step. Almost every giant step misses, and one bit test says so; an
    // insert is a store without a probe loop and its unpredictable branches.
    // (Open addressing probed by every giant step made one k to 10^7 three
    // times slower.)
    static constexpr std::uint32_t BucketSize = 4;
    struct Spill {
        std::uint64_t key;
        std::uint32_t j;
    };
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> values;
    std::vector<std::uint8_t> fill;
    std::vector<Spill> spill;
    std::uint64_t bucketMask = 0;
    std::vector<std::uint64_t> bitmap;
    std::uint64_t bitMask = 0;
    std::vector<Active> active;
    std::vector<Active> candidates;  // the live k with k mod p != 0
    std::vector<std::uint64_t> characters;  // χ(k) of the candidates
    std::vector<std::uint64_t> powers;
    std::vector<std::uint64_t> offsets;  // b^(nMin + j), j < e
    // The giant steps in lanes, from tuning::GiantLanesFromK k: each k's s
    // and giant count, and the keys that passed the bitmap.
    std::vector<std::uint64_t> starts;
    std::vector<std::uint32_t> giantCounts;
    std::vector<GiantPass> passes;
    // χ(-c)·β^-r -> r for r < e, open addressing in a power of two.
    std::vector<std::uint64_t> classKeys;
    std::vector<std::uint32_t> classValues;
    std::uint64_t classMask = 0;
    static constexpr std::uint64_t NoClassKey = ~std::uint64_t{0};
    // Up to this order of β a k's class is sought without testing first that it has one.
    static constexpr std::uint64_t ScanClassesBelow = 8;
};

}  // namespace velmar::sieve
