// m = √(passing k · L · giant/baby cost), within the memory's table and L,
// evens the baby steps and the giant ones. The table is buckets of four slots
// and a spill list behind a bitmap of 16 bits a baby step: an insert is a
// store, and a giant step that misses costs one bit test. Baby and giant steps
// run in four chains so their products overlap. p = 2 and p | b need no logs:
// every n of an odd k, or n = 0 alone.
#include "engine/sieve/WindowLog.h"

#include "engine/sieve/GiantLanes.h"
#include "engine/sieve/Montgomery64.h"
#include "engine/sieve/PowerLanes.h"
#include "engine/sieve/PowerResidue.h"

#include "engine/config/Tuning.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace velmar::sieve {

WindowShape WindowShape::Of(std::uint64_t base, int side, unsigned split, std::uint32_t nMin, std::uint32_t nMax,
    unsigned wideSplit)
{
    WindowShape shape;
    shape.base = base;
    shape.side = side;
    shape.split = std::max(1u, split);
    shape.wideSplit = wideSplit != 0 ? wideSplit : shape.split;
    shape.nMin = nMin;
    shape.nMax = nMax;
    return shape;
}

std::size_t WindowLog::TableSlots(std::uint32_t babySteps)
{
    return BucketSize * std::bit_ceil(std::max<std::size_t>(babySteps, 16));
}

std::size_t WindowLog::TableBytes(std::uint32_t babySteps)
{
    // Slots, a fill count per bucket and a bitmap of 4 bits per slot.
    const std::size_t slots = TableSlots(babySteps);
    return slots * (sizeof(std::uint64_t) + sizeof(std::uint32_t)) + slots / BucketSize + slots / 2;
}

void WindowLog::Clear(std::uint32_t babySteps)
{
    const std::size_t slots = TableSlots(babySteps);
    const std::size_t buckets = slots / BucketSize;
    const std::size_t bitmapWords = slots * 4 / 64;
    if (keys.size() < slots) {
        keys.resize(slots);
        values.resize(slots);
        fill.resize(buckets);
        bitmap.resize(bitmapWords);
    }
    bucketMask = buckets - 1;
    bitMask = slots * 4 - 1;
    std::fill(fill.begin(), fill.begin() + static_cast<std::ptrdiff_t>(buckets), 0);
    std::fill(bitmap.begin(), bitmap.begin() + static_cast<std::ptrdiff_t>(bitmapWords), 0);
    spill.clear();
}

void WindowLog::InsertAll(std::uint32_t count)
{
    // Local copies: the stores below could alias the members for the compiler.
    std::uint64_t* const bits = bitmap.data();
    std::uint64_t* const slotKeys = keys.data();
    std::uint32_t* const slotValues = values.data();
    std::uint8_t* const used = fill.data();
    const std::uint64_t* const keysToInsert = powers.data();
    const std::uint64_t bits64 = bitMask;
    const std::uint64_t buckets = bucketMask;
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint64_t key = keysToInsert[j];
        bits[(key & bits64) >> 6] |= std::uint64_t{1} << (key & 63);
        const std::uint64_t bucket = key & buckets;
        const std::uint32_t n = used[bucket];
        if (n == BucketSize) [[unlikely]] {
            spill.push_back({key, j});
            continue;
        }
        slotKeys[bucket * BucketSize + n] = key;
        slotValues[bucket * BucketSize + n] = j;
        used[bucket] = static_cast<std::uint8_t>(n + 1);
    }
}

std::uint32_t WindowLog::FindHeld(std::uint64_t key) const
{
    const std::uint64_t bucket = key & bucketMask;
    const std::uint32_t used = fill[bucket];
    for (std::uint32_t i = 0; i < used; ++i)
        if (keys[bucket * BucketSize + i] == key)
            return values[bucket * BucketSize + i];
    if (used == BucketSize)
        for (const Spill& s : spill)
            if (s.key == key)
                return s.j;
    return NotFound;
}

// p = 2, or p | b: no Montgomery form. With p | b only n = 0 can have
// p | k·b^n + c (the term is k + c); with p = 2 and b odd, the parity of
// k·b^n + c is that of k + 1.
void WindowLog::SolveSmall(std::uint64_t p, const WindowShape& shape, const std::vector<std::uint64_t>& ks,
    std::span<const std::uint32_t> liveKs, std::vector<Hit>& hits)
{
    const bool baseDivisible = shape.base % p == 0;
    for (const std::uint32_t kIndex : liveKs) {
        const std::uint64_t k = ks[kIndex];
        if (baseDivisible) {
            if (shape.nMin == 0 && TermResidue(k, shape.base, 0, shape.side, p) == 0)
                hits.push_back({kIndex, 0});
        } else if (k % 2 == 1) {
            for (std::uint64_t n = shape.nMin; n <= shape.nMax; ++n)
                hits.push_back({kIndex, static_cast<std::uint32_t>(n)});
        }
    }
}

void WindowLog::Solve(std::uint64_t p, const WindowShape& shape, const std::vector<std::uint64_t>& ks,
    const KSymbols& symbols, std::span<const std::uint32_t> liveKs, std::uint32_t maxBabySteps, std::vector<Hit>& hits)
{
    if (p == 2 || shape.base % p == 0)
        SolveSmall(p, shape, ks, liveKs, hits);
    else if (p < (std::uint64_t{1} << 32))
        SolveIn(Montgomery32(p), shape, ks, symbols, liveKs, maxBabySteps, hits);
    else
        SolveIn(Montgomery64(p), shape, ks, symbols, liveKs, maxBabySteps, hits);
}

std::uint32_t WindowLog::ClassOf(std::uint64_t u) const
{
    for (std::uint64_t slot = u & classMask;; slot = (slot + 1) & classMask) {
        if (classKeys[slot] == u)
            return classValues[slot];
        if (classKeys[slot] == NoClassKey)
            return NotFound;
    }
}

template <class Field>
void WindowLog::SolveIn(const Field& field, const WindowShape& shape, const std::vector<std::uint64_t>& ks,
    const KSymbols& symbols, std::span<const std::uint32_t> liveKs, std::uint32_t maxBabySteps, std::vector<Hit>& hits)
{
    const std::uint64_t p = field.Modulus();
    const std::uint64_t bModP = shape.base % p;
    const std::uint64_t one = field.One();
    const std::uint64_t minusOne = p - one;
    const std::uint64_t b = field.ToForm(bModP);
    const bool baseIsTwo = bModP == 2;
    const auto powerOfB = [&](std::uint64_t e) { return BasePowerIn(field, b, baseIsTwo, e); };

    // χ = x^((p-1)/d), β = χ(b) and its order e; (x | p) for d = 2.
    const unsigned modulus = p < (std::uint64_t{1} << 32) ? shape.split : shape.wideSplit;
    const std::uint64_t d = std::gcd<std::uint64_t>(modulus, p - 1);
    const std::uint64_t exponent = (p - 1) / d;
    std::uint64_t beta = one;
    if (d == 2)
        beta = Jacobi(bModP, p) == 1 ? one : minusOne;
    else if (d > 2)
        beta = powerOfB(exponent);
    std::uint64_t e = d;
    for (std::uint64_t q = 2, rest = d; rest > 1; ++q) {
        if (rest % q != 0)
            continue;
        while (rest % q == 0)
            rest /= q;
        while (e % q == 0 && field.Pow(beta, e / q) == one)
            e /= q;
    }
    const std::uint64_t chiMinusC = shape.side < 0 || exponent % 2 == 0 ? one : minusOne;

    // With many k, a table χ(-c)·β^-r -> r for r < e; with few, a k's r is
    // sought along u·β^r, after a test that it exists when e is large.
    const bool classTable = liveKs.size() * 4 >= e;
    if (classTable) {
        const std::size_t classSlots = std::bit_ceil(2 * e);
        classKeys.assign(classSlots, NoClassKey);
        classValues.resize(classSlots);
        classMask = classSlots - 1;
        const std::uint64_t betaInverse = field.Pow(beta, e - 1);
        std::uint64_t t = chiMinusC;
        for (std::uint32_t r = 0; r < e; ++r, t = field.Mul(t, betaInverse)) {
            std::uint64_t slot = t & classMask;
            while (classKeys[slot] != NoClassKey)
                slot = (slot + 1) & classMask;
            classKeys[slot] = t;
            classValues[slot] = r;
        }
    }
    const auto classOf = [&](std::uint64_t u) {
        if (classTable)
            return ClassOf(u);
        if (e > ScanClassesBelow && field.Pow(u, e) != field.Pow(chiMinusC, e))
            return NotFound;
        for (std::uint32_t r = 0; r < e; ++r, u = field.Mul(u, beta))
            if (u == chiMinusC)
                return r;
        return NotFound;
    };

    // χ(k) of the live k, by exponentiations in lanes for d > 2; then the k
    // that pass, each with its class n ≡ r0 (mod e).
    candidates.clear();
    characters.clear();
    for (const std::uint32_t kIndex : liveKs) {
        const std::uint64_t k = ks[kIndex];
        const std::uint64_t kModP = k < p ? k : k % p;
        if (kModP == 0)
            continue;  // k·b^n + c ≡ c
        candidates.push_back({kIndex, 0, kModP});
        if (d == 2)
            characters.push_back(symbols.Of(kIndex, kModP, p) == 1 ? one : minusOne);
        else
            characters.push_back(d > 2 ? field.ToForm(kModP) : one);
    }
    if (d > 2)
        PowersInPlace(field, characters.data(), characters.size(), exponent);
    active.clear();
    const std::uint32_t nMinClass = static_cast<std::uint32_t>(shape.nMin % e);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const std::uint32_t r0 = classOf(characters[c]);
        if (r0 == NotFound)
            continue;
        const std::uint64_t firstN = shape.nMin + (r0 + e - nMinClass) % e;
        if (firstN <= shape.nMax)
            active.push_back({candidates[c].kIndex, static_cast<std::uint32_t>(firstN), candidates[c].kModP});
    }
    if (active.empty())
        return;

    const std::uint32_t longest = static_cast<std::uint32_t>((shape.LongestCount() + e - 1) / e);
    const double balanced = std::ceil(std::sqrt(static_cast<double>(active.size()) * longest * tuning::GiantOverBabyCost));
    const auto m = static_cast<std::uint32_t>(std::clamp<double>(balanced, 1.0, std::max(1u, std::min(maxBabySteps, longest))));
    const std::uint64_t step = powerOfB(e);  // B = b^e

    // Baby steps B^j: first the powers, in four independent chains so that the
    // multiplications overlap, then the inserts, which then wait on nothing.
    Clear(m);
    powers.resize(m + 3);
    {
        const std::uint64_t step2 = field.Mul(step, step);
        const std::uint64_t step4 = field.Mul(step2, step2);
        std::uint64_t x[4] = {one, step, step2, field.Mul(step2, step)};
        std::uint64_t* out = powers.data();
        for (std::uint32_t j = 0; j < m; j += 4) {
            for (int u = 0; u < 4; ++u) {
                out[j + u] = x[u];
                x[u] = field.Mul(x[u], step4);
            }
        }
    }
    // The order of B, if below m: the first j > 0 with B^j = 1.
    std::uint32_t order = 0;
    {
        bool small = false;
        for (std::uint32_t j = 1; j < m; ++j)
            small |= powers[j] == one;
        if (small)
            order = static_cast<std::uint32_t>(std::find(powers.begin() + 1, powers.end(), one) - powers.begin());
    }
    InsertAll(order != 0 ? order : m);
    const std::uint64_t giant = field.Pow(step, m);  // B^m
    std::uint64_t giantPowers[4] = {one, giant, field.Mul(giant, giant), 0};
    giantPowers[3] = field.Mul(giantPowers[2], giant);
    const std::uint64_t giant4 = field.Mul(giantPowers[2], giantPowers[2]);

    // b^(nMin + j) for the offsets j < e of the classes when many k share them.
    const bool offsetTable = active.size() * 8 >= e;
    if (offsetTable) {
        offsets.resize(e);
        offsets[0] = powerOfB(shape.nMin);
        for (std::uint32_t j = 1; j < e; ++j)
            offsets[j] = field.Mul(offsets[j - 1], b);
    }

    const bool negate = shape.side > 0;  // look -c·s·(B^m)^g up
    if constexpr (std::is_same_v<Field, Montgomery32>) {
        if (order == 0 && active.size() >= tuning::GiantLanesFromK && GiantLanesActive()) {
            // Every k's start and giant count, the walks in lanes, then the
            // exact look-up of the keys that passed the bitmap.
            starts.clear();
            giantCounts.clear();
            for (const Active& a : active) {
                const std::uint32_t length = static_cast<std::uint32_t>((shape.nMax - a.firstN) / e + 1);
                const std::uint64_t bAtFirst = offsetTable ? offsets[a.firstN - shape.nMin] : powerOfB(a.firstN);
                starts.push_back(field.Mul(a.kModP, field.ToForm(bAtFirst)));
                giantCounts.push_back((length - 1 + m - 1) / m);
            }
            passes.clear();
            GiantStepsInLanes(field, starts.data(), giantCounts.data(), active.size(), giant, negate, bitmap.data(), bitMask, passes);
            const std::size_t before = hits.size();
            for (const GiantPass& pass : passes) {
                const std::uint32_t j = FindHeld(pass.key);
                if (j == NotFound)
                    continue;
                const Active& a = active[pass.lane];
                const std::uint32_t length = static_cast<std::uint32_t>((shape.nMax - a.firstN) / e + 1);
                const std::int64_t i = static_cast<std::int64_t>(std::uint64_t{pass.g} * m) - j;
                if (i >= 0 && i < length)
                    hits.push_back({a.kIndex, static_cast<std::uint32_t>(a.firstN + e * static_cast<std::uint64_t>(i))});
            }
            // k by k in the order of active (ascending index), n ascending.
            std::sort(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end(), [](const Hit& left, const Hit& right) {
                return left.kIndex != right.kIndex ? left.kIndex < right.kIndex : left.n < right.n;
            });
            return;
        }
    }
    for (const Active& a : active) {
        const std::uint32_t length = static_cast<std::uint32_t>((shape.nMax - a.firstN) / e + 1);
        const std::uint32_t firstN = a.firstN;
        const std::uint64_t bAtFirst = offsetTable ? offsets[firstN - shape.nMin] : powerOfB(firstN);
        // ToForm of a power in Montgomery form: Mul(k mod p, it) is s in Montgomery form.
        const std::uint64_t s = field.Mul(a.kModP, field.ToForm(bAtFirst));
        if (order != 0) {
            // s·B^i ≡ -c with i = order - j: s·B^order = s ≡ -c·B^j.
            const std::uint32_t j = Find(negate ? p - s : s);
            if (j == NotFound)
                continue;
            for (std::uint64_t i = (order - j) % order; i < length; i += order)
                hits.push_back({a.kIndex, static_cast<std::uint32_t>(firstN + e * i)});
            continue;
        }
        const std::size_t before = hits.size();
        const std::uint64_t giants = (static_cast<std::uint64_t>(length) - 1 + m - 1) / m;  // g = 0 .. giants
        // Four chains y_u = s·(B^m)^(g+u), stepped by B^4m; a key that passes the
        // bitmap is looked up in the buckets, which is rare.
        std::uint64_t y0 = s;
        std::uint64_t y1 = field.Mul(s, giantPowers[1]);
        std::uint64_t y2 = field.Mul(s, giantPowers[2]);
        std::uint64_t y3 = field.Mul(s, giantPowers[3]);
        const std::uint64_t* const bits = bitmap.data();
        const std::uint64_t bitsMask = bitMask;
        const std::uint64_t flip = negate ? p : 0;  // key = |flip - y|: p - y or y
        const auto check = [&](std::uint64_t y, std::uint64_t g) {
            const std::uint64_t key = negate ? flip - y : y;
            if (((bits[(key & bitsMask) >> 6] >> (key & 63)) & 1) == 0) [[likely]]
                return;
            const std::uint32_t j = FindHeld(key);
            if (j == NotFound)
                return;
            const std::int64_t i = static_cast<std::int64_t>(g * m) - j;
            if (i >= 0 && i < length)
                hits.push_back({a.kIndex, static_cast<std::uint32_t>(firstN + e * static_cast<std::uint64_t>(i))});
        };
        for (std::uint64_t g = 0; g <= giants; g += 4) {
            check(y0, g);
            check(y1, g + 1);
            check(y2, g + 2);
            check(y3, g + 3);
            y0 = field.Mul(y0, giant4);
            y1 = field.Mul(y1, giant4);
            y2 = field.Mul(y2, giant4);
            y3 = field.Mul(y3, giant4);
        }
        // Four chains find the n of one subsequence out of order.
        std::sort(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end(),
            [](const Hit& left, const Hit& right) { return left.n < right.n; });
    }
}

}  // namespace velmar::sieve
