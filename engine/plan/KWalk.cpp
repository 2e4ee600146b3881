// Positions of a walk that leaves out the multiples of Skip: below x there are
// x - floor(x / Skip) kept k, and the i-th kept k (from 0) is
// floor(i / (Skip - 1))·Skip + i mod (Skip - 1) + 1, so both ways are O(1).
#include "engine/plan/KWalk.h"

namespace velmar {

SlicePositions SliceOf(std::uint64_t total, std::uint64_t index, std::uint64_t count)
{
    // The products need 128 bits for totals near 2^64.
    __extension__ typedef unsigned __int128 UInt128;
    SlicePositions slice;
    slice.From = static_cast<std::uint64_t>(static_cast<UInt128>(index - 1) * total / count);
    slice.To = static_cast<std::uint64_t>(static_cast<UInt128>(index) * total / count);
    return slice;
}

namespace {

// The k up to x that are no multiple of skip.
std::uint64_t KeptUpTo(std::uint64_t x, std::uint64_t skip)
{
    return x - x / skip;
}

// The ordinal-th (from 0) k that is no multiple of skip.
std::uint64_t KeptAt(std::uint64_t ordinal, std::uint64_t skip)
{
    return ordinal / (skip - 1) * skip + ordinal % (skip - 1) + 1;
}

}  // namespace

KWalk KWalk::Over(std::uint32_t base, std::uint64_t from, std::uint64_t to, std::uint64_t step)
{
    KWalk walk;
    if (step != 0 || base == 2) {
        walk.Step = step != 0 ? step : 2;
        walk.First = step != 0 ? from : from | 1;
        if (walk.First <= to)
            walk.Count = (to - walk.First) / walk.Step + 1;
        return walk;
    }
    walk.Skip = base;
    const std::uint64_t before = KeptUpTo(from - 1, base);
    const std::uint64_t through = KeptUpTo(to, base);
    if (from >= 1 && through > before) {
        walk.Count = through - before;
        walk.First = KeptAt(before, base);
    } else {
        walk.First = from;
    }
    return walk;
}

KWalk KWalk::OddOf(std::int32_t from, std::int32_t to)
{
    KWalk walk;
    walk.Step = 2;
    const std::int64_t first = from | 1;
    walk.First = static_cast<std::uint64_t>(first);
    if (first <= to)
        walk.Count = static_cast<std::uint64_t>((to - first) / 2 + 1);
    return walk;
}

std::uint64_t KWalk::KAt(std::uint64_t index) const
{
    if (Skip == 0)
        return First + index * Step;
    return KeptAt(KeptUpTo(First, Skip) - 1 + index * Step, Skip);
}

std::optional<std::uint64_t> KWalk::PositionOf(std::uint64_t k) const
{
    // Without Skip the distance is taken modulo 2^64: a k below First lies
    // at least 2^64 - First >= (Count - 1)·Step + 1 apart, so it has no
    // position, and a signed walk that passes 0 keeps its positions.
    if (Count == 0 || (Skip != 0 && k < First) || Leaves(k))
        return std::nullopt;
    const std::uint64_t apart = Skip == 0 ? k - First : KeptUpTo(k, Skip) - KeptUpTo(First, Skip);
    if (apart % Step != 0 || apart / Step >= Count)
        return std::nullopt;
    return apart / Step;
}

KWalk KWalk::Slice(std::uint64_t index, std::uint64_t count) const
{
    const SlicePositions slice = SliceOf(Count, index, count);
    return Sub(slice.From, slice.To - slice.From);
}

KWalk KWalk::Sub(std::uint64_t from, std::uint64_t length) const
{
    KWalk part = *this;
    part.Count = length;
    if (length > 0)
        part.First = KAt(from);
    return part;
}

}  // namespace velmar
