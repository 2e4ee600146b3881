#include "engine/sieve/WindowLog.h"

#include "engine/sieve/Montgomery64.h"
#include "engine/sieve/PowerResidue.h"

#include <algorithm>
#include <bit>

namespace velmar::sieve {

namespace {


}  // namespace

WindowShape WindowShape::Of(std::uint64_t base, int side, unsigned split, std::uint32_t nMin, std::uint32_t nMax)
{
    WindowShape shape;
    shape.base = base;
    shape.side = side;
    shape.split = split;
    shape.nMin = nMin;
    shape.nMax = nMax;
    for (std::uint32_t r = 0; r < split; ++r) {
        // The first n >= nMin with n ≡ r, and how many follow up to nMax.
        const std::uint64_t firstN = nMin + (r + split - nMin % split) % split;
        shape.first[r] = static_cast<std::uint32_t>(firstN / split);
        shape.count[r] = firstN > nMax ? 0 : static_cast<std::uint32_t>((nMax - firstN) / split + 1);
    }
    return shape;
}

std::uint32_t WindowShape::LongestCount() const
{
    return *std::max_element(count, count + split);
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
    std::span<const Subsequence> subsequences, std::vector<Hit>& hits)
{
    const bool baseDivisible = shape.base % p == 0;
    for (const Subsequence& sub : subsequences) {
        const std::uint64_t k = ks[sub.kIndex];
        const std::uint32_t firstN = shape.split * shape.first[sub.residue] + sub.residue;
        if (baseDivisible) {
            if (firstN == 0 && shape.count[sub.residue] != 0 && TermResidue(k, shape.base, 0, shape.side, p) == 0)
                hits.push_back({sub.kIndex, 0});
        } else if (k % 2 == 1) {
            for (std::uint32_t i = 0; i < shape.count[sub.residue]; ++i)
                hits.push_back({sub.kIndex, firstN + shape.split * i});
        }
    }
}

void WindowLog::Solve(std::uint64_t p, const WindowShape& shape, const std::vector<std::uint64_t>& ks,
    const KSymbols& symbols, std::span<const Subsequence> subsequences, std::uint32_t babySteps, std::vector<Hit>& hits)
{
    if (p == 2 || shape.base % p == 0) {
        SolveSmall(p, shape, ks, subsequences, hits);
        return;
    }
    const std::uint64_t bModP = shape.base % p;

    // The filter: keep a subsequence only if -c·k·b^r is a square mod p.
    const bool filter = shape.split == 2;
    const int symbolB = filter ? Jacobi(bModP, p) : 1;
    const int symbolMinusC = shape.side < 0 || p % 4 == 1 ? 1 : -1;
    active.clear();
    std::uint32_t lastK = ~std::uint32_t{0};
    std::uint64_t kModP = 0;
    int symbolK = 1;
    for (const Subsequence& sub : subsequences) {
        if (sub.kIndex != lastK) {
            lastK = sub.kIndex;
            const std::uint64_t k = ks[sub.kIndex];
            kModP = k < p ? k : k % p;
            symbolK = filter && kModP != 0 ? symbols.Of(sub.kIndex, kModP, p) : 1;
        }
        if (kModP == 0)
            continue;  // k·b^n + c ≡ c
        if (filter && symbolMinusC * symbolK * (sub.residue != 0 ? symbolB : 1) != 1)
            continue;
        active.push_back({sub.kIndex, sub.residue, kModP});
    }
    if (active.empty())
        return;

    if (p < (std::uint64_t{1} << 32))
        Walk(Montgomery32(p), shape, babySteps, hits);
    else
        Walk(Montgomery64(p), shape, babySteps, hits);
}

template <class Field>
void WindowLog::Walk(const Field& field, const WindowShape& shape, std::uint32_t babySteps, std::vector<Hit>& hits)
{
    const std::uint64_t p = field.Modulus();
    const std::uint64_t bModP = shape.base % p;
    const std::uint64_t one = field.One();
    const std::uint64_t b = field.ToForm(bModP);
    const std::uint64_t step = field.Pow(b, shape.split);  // B = b^q
    const std::uint32_t m = std::max<std::uint32_t>(1, std::min(babySteps, shape.LongestCount()));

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

    // ToForm(b^(q·N0 + r)): Mul(k mod p, this) is s in Montgomery form.
    std::uint64_t startTimesR[MaxSplit] = {};
    for (std::uint32_t r = 0; r < shape.split; ++r)
        startTimesR[r] = field.ToForm(field.Pow(b, static_cast<std::uint64_t>(shape.split) * shape.first[r] + r));

    const bool negate = shape.side > 0;  // look -c·s·(B^m)^g up
    for (const Active& a : active) {
        const std::uint32_t length = shape.count[a.residue];
        if (length == 0)
            continue;
        const std::uint32_t firstN = shape.split * shape.first[a.residue] + a.residue;
        const std::uint64_t s = field.Mul(a.kModP, startTimesR[a.residue]);
        if (order != 0) {
            // s·B^i ≡ -c with i = order - j: s·B^order = s ≡ -c·B^j.
            const std::uint32_t j = Find(negate ? p - s : s);
            if (j == NotFound)
                continue;
            for (std::uint64_t i = (order - j) % order; i < length; i += order)
                hits.push_back({a.kIndex, static_cast<std::uint32_t>(firstN + shape.split * i)});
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
                hits.push_back({a.kIndex, static_cast<std::uint32_t>(firstN + shape.split * static_cast<std::uint64_t>(i))});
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
