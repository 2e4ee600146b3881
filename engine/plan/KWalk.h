#pragma once

// The k of a run as one walk of positions 0..Count-1: equal steps from First,
// or the k that are no multiple of Skip (k·b^n+c with b | k is the form
// (k/b)·b^(n+1)+c, so a base's multiples are left out), taking every Step-th
// of them. Positions are 64-bit, k up to 2^64 - 1, and the walk slices into
// equal runs of positions for shards and workers. The window's k are signed
// 32-bit: their walk (OddOf) holds each k modulo 2^64, and the arithmetic of
// an equal step is the same modulo 2^64, so such a k reads back exactly as
// std::int32_t.

#include <cstdint>
#include <optional>

namespace velmar {

// The positions From..To-1 of the index-th (1-based) of count equal slices
// of total positions: floor((index-1)*total/count) up to
// floor(index*total/count) - 1, so the slices follow one another without gap
// or overlap and differ by at most one position in length.
struct SlicePositions {
    std::uint64_t From = 0;
    std::uint64_t To = 0;
};
SlicePositions SliceOf(std::uint64_t total, std::uint64_t index, std::uint64_t count);

// The k of a run, Count of them, none above 2^64 - 1: First, First +
// Step, ...; or, with Skip, the k that are no multiple of Skip, taking every
// Step-th of them from First.
struct KWalk {
    std::uint64_t First = 1;
    std::uint64_t Step = 1;
    std::uint64_t Count = 0;
    std::uint64_t Skip = 0;  // 0: none left out

    // From `from` by `step` up to `to`; without a step (0) every k that is
    // no multiple of the base, since k·b^n+c is (k/b)·b^(n+1)+c. With b = 2
    // those are the odd k, so the walk is a plain step of 2.
    static KWalk Over(std::uint32_t base, std::uint64_t from, std::uint64_t to, std::uint64_t step);
    // The odd k of from..to of signed 32-bit k: from with its lowest bit set
    // up to the largest odd k not above to, by 2; empty when from > to.
    static KWalk OddOf(std::int32_t from, std::int32_t to);

    std::uint64_t KAt(std::uint64_t index) const;
    std::uint64_t Last() const { return KAt(Count - 1); }
    // The position of k in the walk, or nullopt when the walk has no such k;
    // a signed k of OddOf's walk is given modulo 2^64.
    std::optional<std::uint64_t> PositionOf(std::uint64_t k) const;
    // Whether the engine's k between two of the walk's are left out.
    bool Leaves(std::uint64_t k) const { return Skip != 0 && k % Skip == 0; }
    // The step of the engine's k: the walk's, or 1 where it leaves some out.
    std::uint64_t EngineStep() const { return Skip != 0 ? 1 : Step; }
    // The index-th (1-based) of count equal slices (SliceOf).
    KWalk Slice(std::uint64_t index, std::uint64_t count) const;
    // The positions from..from+length-1 of this walk. An empty one keeps the
    // walk's First, which is only read through KAt below Count.
    KWalk Sub(std::uint64_t from, std::uint64_t length) const;
};

}  // namespace velmar
