#pragma once

// Discrete logs bounded by the window of n, for one prime at a time. For an odd
// prime p dividing neither k nor b, p | k·b^n + c exactly when k·b^n ≡ -c.
// With n split into subsequences n = q·N + r (q = 1 or 2), N = N0 + i,
// 0 <= i < L, this reads s·B^i ≡ -c with B = b^q and s = k·b^(q·N0 + r).
// Baby steps: B^j for j < m in a hash table, shared by every subsequence of
// the prime. Giant steps: writing i = g·m - j, s·(B^m)^g ≡ -c·B^j, so each
// subsequence walks g = 0 .. ceil((L-1)/m) and looks -c·s·(B^m)^g up; every i
// of the window is one (g, j), so every solution is found, once, with
// m + L/m multiplications instead of the √p of a log over the whole order.
// No inverse mod p is needed. If B^j = 1 for some 0 < j < m, that j is the
// order of B and the solutions are one class i ≡ i0 (mod order), read off the
// same table. The quadratic-residue filter (PowerResidue.h) drops subsequences
// before any step when q = 2.
#include "engine/sieve/PowerResidue.h"

#include <cstdint>
#include <span>
#include <vector>

namespace velmar::sieve {

inline constexpr unsigned MaxSplit = 2;

// The window [nMin, nMax] split into subsequences by n mod split.
struct WindowShape {
    std::uint64_t base = 2;
    int side = -1;
    unsigned split = 1;
    std::uint32_t nMin = 0;
    std::uint32_t nMax = 0;
    std::uint32_t first[MaxSplit] = {};  // N0 of the residue r: the first n is split·N0 + r
    std::uint32_t count[MaxSplit] = {};  // L: how many n of the window have that residue

    static WindowShape Of(std::uint64_t base, int side, unsigned split, std::uint32_t nMin, std::uint32_t nMax);
    std::uint32_t LongestCount() const;
};

// One subsequence: the terms of one k with n ≡ residue (mod split).
struct Subsequence {
    std::uint32_t kIndex;
    std::uint32_t residue;
};

struct Hit {
    std::uint32_t kIndex;
    std::uint32_t n;
};

// The workspace of one thread: the baby-step table and the subsequences that
// pass the filter for the current prime.
class WindowLog {
public:
    // Appends to hits every (k, n) of the given subsequences with p | k·b^n + c,
    // for a prime p < 2^62 (p = 2 and p | b included), subsequence by
    // subsequence in the given order and n ascending within each. babySteps is
    // m, at most the table capacity given to Reserve.
    // symbols gives (k | p) for the filter.
    void Solve(std::uint64_t p, const WindowShape& shape, const std::vector<std::uint64_t>& ks, const KSymbols& symbols,
        std::span<const Subsequence> subsequences, std::uint32_t babySteps, std::vector<Hit>& hits);

    // Slots for a table of m baby steps, and the bytes they take.
    static std::size_t TableSlots(std::uint32_t babySteps);
    static std::size_t TableBytes(std::uint32_t babySteps);

private:
    struct Active {
        std::uint32_t kIndex;
        std::uint32_t residue;
        std::uint64_t kModP;
    };

    void SolveSmall(std::uint64_t p, const WindowShape& shape, const std::vector<std::uint64_t>& ks,
        std::span<const Subsequence> subsequences, std::vector<Hit>& hits);
    // The baby and giant steps for the subsequences in active, in Montgomery
    // arithmetic of 32 or 64 bits.
    template <class Field>
    void Walk(const Field& field, const WindowShape& shape, std::uint32_t babySteps, std::vector<Hit>& hits);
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
    std::vector<std::uint64_t> powers;
};

}  // namespace velmar::sieve
