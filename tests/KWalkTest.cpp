/*
 * Checks the arithmetic of a walk over k: a first k, a step and a count, held in unsigned 64 bits
 * so that negative k live modulo 2^64. Tables of hand-worked bounds fix what OddOf builds, then
 * PositionOf is tested as the inverse of KAt. Sub and Slice cut walks into parts, which are
 * compared with the k that the whole walk gives at the same positions.
 */
#include "engine/plan/KWalk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace velmar {
namespace {

// Min32 is even and Max32 odd, so an odd walk over the whole range starts one above its lower
// bound and ends exactly on its upper.
constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();

// A signed k as the walk holds it, modulo 2^64.
std::uint64_t Held(std::int32_t k)
{
    // Conversion to unsigned is modulo 2^64: -3 becomes 2^64 - 3, and steps of 2 carry it through
    // -1 to 1 without a special case at zero.
    return static_cast<std::uint64_t>(std::int64_t{k});
}

TEST(KWalk, OddWalkOfSignedKWalksAsTheRunFrameDoes)
{
    struct Case {
        std::int32_t Start, End;
        std::int32_t First;
        std::uint64_t Count;
        std::int32_t Last;
    };
    // An even start moves up and an even end down: -6..-1 gives -5, -3, -1. For 301..999 the count
    // is (999 - 301) / 2 + 1 = 350. Empty walks still have a defined First, but their Last column
    // is only a filler.
    const Case cases[] = {
        {301, 999, 301, 350, 999},
        {300, 305, 301, 3, 305},
        {-6, -1, -5, 3, -1},
        {-3, 3, -3, 4, 3},
        {0, 0, 1, 0, 0},
        {301, 300, 301, 0, 0},
        {300, 300, 301, 0, 0},
        {301, 301, 301, 1, 301},
        {Max32, Max32, Max32, 1, Max32},
        {Max32 - 10, Max32, Max32 - 10, 6, Max32},
        {Min32, Min32 + 4, Min32 + 1, 2, Min32 + 3},
        {Min32, Max32, Min32 + 1, std::uint64_t{1} << 31, Max32},
        {Max32, Min32, Max32, 0, 0},
    };
    for (const Case& c : cases) {
        const KWalk walk = KWalk::OddOf(c.Start, c.End);
        SCOPED_TRACE(testing::Message() << c.Start << ".." << c.End);
        EXPECT_EQ(static_cast<std::int32_t>(walk.First), c.First);
        EXPECT_EQ(walk.Count, c.Count);
        if (c.Count > 0) {
            EXPECT_EQ(static_cast<std::int32_t>(walk.KAt(0)), c.First);
            EXPECT_EQ(static_cast<std::int32_t>(walk.Last()), c.Last);
        }
    }
}

// Resuming finds a k's position from its line: every k of the walk at its
// own position, and no position for the k beside and outside it.
TEST(KWalk, PositionsOfSignedKRoundTripAndNoneOutside)
{
    struct Case {
        std::int32_t Start, End;
        std::vector<std::int32_t> Outside;
    };
    // Outside mixes even k between the bounds with odd k just past them, such as -11 and 11 for
    // -9..9. The empty walk 5..3 must refuse even 5, its own First.
    const Case cases[] = {
        {-9, 9, {-11, -10, -8, 0, 8, 10, 11, Min32, Max32}},
        {-6, -1, {-7, -6, 0, 1, 3}},
        {301, 999, {299, 300, 302, 1000, 1001, -301, -999, Min32}},
        {Min32, Min32 + 4, {Min32, Min32 + 2, Min32 + 5, Max32, -1, 1}},
        {Max32 - 4, Max32, {Max32 - 6, Max32 - 5, Max32 - 1, Min32, Min32 + 1, -1}},
        {5, 3, {3, 5, 7}},
    };
    for (const Case& c : cases) {
        const KWalk walk = KWalk::OddOf(c.Start, c.End);
        SCOPED_TRACE(testing::Message() << c.Start << ".." << c.End);
        for (std::uint64_t i = 0; i < walk.Count; ++i)
            EXPECT_EQ(walk.PositionOf(walk.KAt(i)), i);
        for (const std::int32_t k : c.Outside)
            EXPECT_EQ(walk.PositionOf(Held(k)), std::nullopt) << k;
    }
    // The whole 32-bit range, at its ends and across 0.
    const KWalk whole = KWalk::OddOf(Min32, Max32);
    EXPECT_EQ(whole.PositionOf(Held(Min32 + 1)), 0u);
    // From Min32 + 1 to -1 is 2^31 - 2, which halves to position 2^30 - 1; 1 takes the next
    // position.
    EXPECT_EQ(whole.PositionOf(Held(-1)), (std::uint64_t{1} << 30) - 1);
    EXPECT_EQ(whole.PositionOf(Held(1)), std::uint64_t{1} << 30);
    EXPECT_EQ(whole.PositionOf(Held(Max32)), (std::uint64_t{1} << 31) - 1);
    EXPECT_EQ(whole.PositionOf(Held(0)), std::nullopt);
    EXPECT_EQ(whole.PositionOf(Held(Min32)), std::nullopt);
}

// A part of positions starts at its first position's k and ends at its
// last; an empty part keeps the walk's first k.
TEST(KWalk, SubWalksStartAndEndAtTheirPositions)
{
    struct Case {
        KWalk Walk;
        std::uint64_t From, Length;
        std::uint64_t First, Last;
    };
    // In -9..9 position 3 is -9 + 3 * 2 = -3, and four positions end at 3. From may equal the
    // count when Length is 0.
    const Case cases[] = {
        {KWalk::OddOf(-9, 9), 3, 4, Held(-3), Held(3)},
        {KWalk::OddOf(-9, 9), 10, 0, Held(-9), Held(-9)},
        {KWalk::OddOf(Min32, Max32), (std::uint64_t{1} << 31) - 1, 1, Held(Max32), Held(Max32)},
        {KWalk::Over(3, 1, 100, 0), 5, 4, 8, 13},
        {KWalk::Over(10, 1, 100, 3), 2, 3, 7, 13},
    };
    for (const Case& c : cases) {
        const KWalk part = c.Walk.Sub(c.From, c.Length);
        SCOPED_TRACE(testing::Message() << c.From << "+" << c.Length);
        EXPECT_EQ(part.Count, c.Length);
        EXPECT_EQ(part.First, c.First);
        if (c.Length > 0) {
            EXPECT_EQ(part.Last(), c.Last);
        }
        EXPECT_EQ(part.Step, c.Walk.Step);
        EXPECT_EQ(part.Skip, c.Walk.Skip);
    }
}

// Slices follow one another and differ by one position at most, for walks
// near 2^64 and for the signed k of the whole 32-bit range.
TEST(KWalk, SlicesFollowOneAnotherAndDifferByOneAtMost)
{
    constexpr std::uint64_t MaxK = std::numeric_limits<std::uint64_t>::max();
    // The rows near 2^64 end exactly on MaxK, as in MaxK - 999 + 333 * 3, so one more step would
    // wrap.
    const KWalk walks[] = {
        {1, 1, MaxK},  // every k: the products of the slice bounds need 128 bits
        {1, 2, std::uint64_t{1} << 63},
        {MaxK - 999, 3, 334},
        {5, MaxK - 5, 2},
        {7, 2, 0},
        KWalk::OddOf(301, 999),
        KWalk::OddOf(-9, 9),
        KWalk::OddOf(1, 1),
        KWalk::OddOf(5, 3),
        KWalk::OddOf(Min32, Max32),
    };
    for (const KWalk& walk : walks) {
        // Counts above a walk's length force empty slices: 350 k in 351 slices leave one empty.
        for (const std::uint64_t count : {1u, 2u, 3u, 7u, 16u, 351u, 1000u}) {
            // Sum of the counts so far, which is the position where the next nonempty slice must
            // start.
            std::uint64_t next = 0;
            std::uint64_t shortest = MaxK;
            std::uint64_t longest = 0;
            for (std::uint64_t i = 1; i <= count; ++i) {
                const KWalk slice = walk.Slice(i, count);
                EXPECT_EQ(slice.Step, walk.Step);
                if (slice.Count > 0) {
                    EXPECT_EQ(slice.First, walk.KAt(next)) << i << "/" << count;
                }
                next += slice.Count;
                shortest = std::min(shortest, slice.Count);
                longest = std::max(longest, slice.Count);
            }
            EXPECT_EQ(next, walk.Count) << count << " slices of " << walk.First;
            EXPECT_LE(longest - shortest, 1u) << count << " slices of " << walk.First;
        }
        if (walk.Count > 0) {
            // The loop compares only where slices start; this checks where the final one ends,
            // also when k are fewer than slices, as with 1..1 cut in seven.
            const KWalk last = walk.Slice(7, 7);
            EXPECT_EQ(last.KAt(last.Count - 1), walk.KAt(walk.Count - 1));
        }
    }
}

}  // namespace
}  // namespace velmar
