// The baby-step table on both of its layouts (indexed by residue below
// IndexedKeys, hashed with its miss filter above), the power walk, and the
// printed list's residue tables against a brute-force search of
// k * 2^r == 1 (mod p).
#include "engine/arith/Modulus.h"
#include "engine/arith/PrimeModuli.h"
#include "engine/arith/SmallPrimes.h"
#include "engine/dlog/BabyTable.h"
#include "engine/dlog/PowerWalk.h"
#include "engine/tables/ResidueTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmar {
namespace {

// The least r >= 0 with k * 2^r == 1 (mod p), or -1.
std::int32_t BruteResidue(std::int64_t k, std::uint32_t p)
{
    if (k <= 0 || k % p == 0)
        return -1;
    const std::uint64_t target = 1;
    std::uint64_t x = static_cast<std::uint64_t>(k % p);
    for (std::int32_t r = 0; r < static_cast<std::int32_t>(p); ++r) {
        if (x == target)
            return r;
        x = x * 2 % p;
    }
    return -1;
}

// Powers of g are found with their exponents, a key left by the previous
// prime is not, nor is a residue outside the powers. Primes below and above
// IndexedKeys take the two layouts.
TEST(BabyTableTest, FindsEachPowerAndNothingElseOnBothLayouts)
{
    struct Case {
        std::uint32_t P, G, M;
    };
    // m below the size of the group leaves residues outside the table to miss.
    for (const Case c : {Case{7, 2, 3}, Case{23, 2, 11}, Case{8191, 3, 500}, Case{131071, 2, 17},
                         Case{1000003, 2, 3000}, Case{2147483647, 2, 31}, Case{1000003, 5, 2000}}) {
        const Modulus mod(c.P);
        BabyTable table;
        // An earlier prime's entries must not survive the reset.
        table.Reset(4, c.P);
        table.InsertPowers(mod, 3 % c.P, 4);
        table.Reset(c.M, c.P);
        table.InsertPowers(mod, c.G, c.M);
        std::uint32_t x = 1;
        for (std::uint32_t j = 0; j < c.M; ++j) {
            EXPECT_EQ(table.Find(x), std::int64_t{j}) << c.P << " " << c.G << "^" << j;
            x = mod.Mul(x, c.G);
        }
        // Residues that are no power g^j with j < m.
        std::uint32_t misses = 0;
        for (std::uint32_t y = 1; y < c.P && misses < 200; y += 1 + c.P / 1000) {
            std::uint32_t z = 1;
            bool power = false;
            for (std::uint32_t j = 0; j < c.M && !power; ++j, z = mod.Mul(z, c.G))
                power = z == y;
            if (!power) {
                ++misses;
                EXPECT_EQ(table.Find(y), -1) << c.P << " " << y;
            }
        }
        EXPECT_GT(misses, 0u) << c.P;
    }
}

// The four-strand walk visits i = 0..length-1 in order with start * g^i,
// for lengths around whole leaps.
TEST(PowerWalkTest, VisitsEachPowerInOrder)
{
    for (const std::uint32_t p : {3u, 11u, 65537u, 4294967291u}) {
        const Modulus mod(p);
        const std::uint32_t g = 7 % p == 0 ? 2 : 7 % p;
        for (const std::uint64_t length : {0u, 1u, 3u, 4u, 5u, 8u, 11u}) {
            std::vector<std::uint64_t> seen;
            std::uint32_t expected = 2 % p;
            WalkPowers(mod, 2 % p, g, length, [&](std::uint64_t i, std::uint32_t x) {
                EXPECT_EQ(i, seen.size()) << p;
                EXPECT_EQ(x, expected) << p << " i " << i;
                seen.push_back(i);
                expected = mod.Mul(expected, g);
            });
            EXPECT_EQ(seen.size(), length) << p;
        }
    }
}

// Tables of blocks that start below zero, at 1 and near 2^31, short and long
// beside the primes (so both the walks and baby and giant steps fill them),
// filled a position at a time as the list's scan does, by one filler for all
// (so baby tables of different lengths follow one another); and the residue
// of a single k.
TEST(ResidueTableTest, CellsEqualABruteForceSearch)
{
    const std::int32_t positions[] = {2, 3, 10, 31, 400, 2000, 9591};
    const std::int32_t scanEnd = 9592;
    ResidueTable::Filler filler;
    for (const std::int64_t first : {std::int64_t{-5}, std::int64_t{1}, std::int64_t{2147483647 - 2 * 299}}) {
        for (const std::int32_t count : {1, 7, 300}) {
            ResidueTable table;
            table.Reserve(static_cast<std::size_t>(count * ResidueTable::Stride(scanEnd)));
            ASSERT_TRUE(table.Reset(first, count, scanEnd));
            for (const std::int32_t position : positions)
                table.Fill(position, position + 1, filler);
            for (std::int32_t j = 0; j < count; ++j) {
                const std::int64_t k = first + 2 * std::int64_t{j};
                const std::int32_t* row = table.Row(k);
                ASSERT_NE(row, nullptr);
                for (const std::int32_t position : positions) {
                    const auto p = static_cast<std::uint32_t>(Primes[position]);
                    const std::int32_t expected = BruteResidue(k, p);
                    ASSERT_EQ(row[position], expected) << "p " << p << " k " << k;
                    if (j < 3) {
                        ASSERT_EQ(ResidueTable::SingleResidue(position, k, filler), expected) << "p " << p << " k " << k;
                    }
                }
            }
            EXPECT_EQ(table.Row(first - 2), nullptr);
            EXPECT_EQ(table.Row(first + 2 * count), nullptr);
        }
    }
}

}  // namespace
}  // namespace velmar
