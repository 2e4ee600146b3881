// The block residue kernels of the general forms (walks, on every kernel
// path, and giant steps) against a direct search of k·b^r == -c (mod p).
#include "engine/arith/FormPrimes.h"
#include "engine/arith/Modulus.h"
#include "engine/arith/Order.h"
#include "engine/config/CpuFeatures.h"
#include "engine/dlog/BabyTable.h"
#include "engine/dlog/BlockLogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmar {
namespace {

// The residue each k of a block must get: the least r < order with
// k * b^r == -c (mod p) when the order fits the window, from the logs of
// every power of b; otherwise that r only when a n of the window A..Z has
// it, by a search of the window. NoClass for none.
std::vector<std::uint32_t> DirectResidues(const ScanPrime& sp, const Form& form, std::uint64_t first,
                                          std::uint64_t step, std::size_t count)
{
    const std::uint64_t p = sp.Prime;
    const std::uint64_t b = form.Base % p;
    const std::uint64_t target = form.Side < 0 ? 1 : p - 1;
    const Modulus mod(sp.Prime);
    std::vector<std::uint32_t> residues(count, NoClass);
    // The logs of the powers of b by the power: a short period of a large
    // prime (the order of 2 mod 2^31 - 1 is 31) needs no table of p.
    std::unordered_map<std::uint64_t, std::uint32_t> logs;
    if (sp.Order <= form.Window()) {
        std::uint64_t x = 1;
        for (std::uint32_t r = 0; r < sp.Order; ++r, x = x * b % p)
            logs.emplace(x, r);
    }
    for (std::size_t j = 0; j < count; ++j) {
        const auto k = static_cast<std::uint32_t>((first + j * step) % p);
        if (k == 0)
            continue;
        // b^r == -c / k.
        const std::uint64_t wanted = mod.Mul(static_cast<std::uint32_t>(target), mod.Pow(k, p - 2));
        if (!logs.empty()) {
            const auto log = logs.find(wanted);
            residues[j] = log != logs.end() ? log->second : NoClass;
            continue;
        }
        std::uint64_t x = mod.Pow(static_cast<std::uint32_t>(b), form.NFrom);
        for (std::uint64_t n = form.NFrom; n <= form.NTo && residues[j] == NoClass; ++n, x = x * b % p) {
            if (x == wanted)
                residues[j] = static_cast<std::uint32_t>(n % sp.Order);
        }
    }
    return residues;
}

ScanPrime PrimeOf(std::uint32_t base, std::uint32_t p)
{
    ScanPrime sp;
    sp.Prime = p;
    sp.Order = OrderOf(base % p, p);
    sp.Inverse = Modulus(p).Pow(base % p, p - 2);
    return sp;
}

struct Variant {
    KernelPath Path;
    const char* Name;
};

class BlockLogsTest : public ::testing::TestWithParam<Variant> {
protected:
    BlockLogsTest() : Path(GetParam().Path) {}
    void SetUp() override
    {
        if (!Path.Runs)
            GTEST_SKIP() << "this processor lacks the " << KernelPathName(GetParam().Path) << " path";
    }
    KernelPathScope Path;
};

// Walks of whole periods and of windows shorter than the order (starting
// inside a period), lengths that end inside a leap of the strands or are
// shorter than it, blocks as long as the prime, both sides, steps 1, 2 and
// 6, 64-bit k, and primes on either side of 2^31 (the lanes stop below it).
TEST_P(BlockLogsTest, WalksAndGiantStepsFindEveryResidue)
{
    struct Case {
        std::uint32_t Base;
        std::int32_t Side;
        std::uint32_t P;
        std::uint32_t NFrom;
        std::uint32_t NTo;
        std::uint64_t First;
        std::uint64_t Step;
        std::size_t Count;
        bool Aimed = false;  // First is First * p plus a k with a class at A + 5
    };
    const Case cases[] = {
        {2, -1, 65537, 1, 99999, 1000000000000001, 2, 3000},
        {2, 1, 99991, 1, 99999, 18446744073709549001u, 2, 1000},
        {3, 1, 99989, 1, 99999, 1000000000000000, 2, 5000},
        {3, -1, 1009, 1, 99999, 2, 1, 1009},
        {5, 1, 7919, 100001, 100070, 123456789012345, 6, 2000},
        {7, -1, 104729, 1, 130, 1, 1, 4000},
        {4294967291u, -1, 100003, 5, 99999, 77, 2, 700},
        {10, 1, 2147483629, 1000, 1400, 999999, 2, 300, true},
        {2, -1, 2147483659u, 1, 1000, 3, 2, 300, true},
        // Base 2, whose lanes halve: orders 32, 64 and 810 (below, at and
        // off a multiple of the 64 strands) in blocks as long as the prime,
        // and windows of 224 and 40 n inside the period.
        {2, 1, 65537, 1, 99999, 5, 2, 65537},
        {2, -1, 641, 1, 99999, 7, 2, 640},
        {2, 1, 6481, 1, 99999, 1000001, 2, 6481},
        {2, -1, 99989, 777, 1000, 1000000000001, 2, 5000},
        {2, 1, 1000003, 50001, 50040, 31, 2, 3000, true},
    };
    BabyTable baby;
    for (const Case& c : cases) {
        const Form form{c.Base, c.Side, std::uint64_t{c.P} + 1, c.NFrom, c.NTo};
        const ScanPrime sp = PrimeOf(c.Base, c.P);
        const Modulus mod(c.P);
        const std::uint64_t first =
            c.Aimed ? c.First * c.P + mod.Mul(c.Side < 0 ? 1 : c.P - 1, mod.Pow(sp.Inverse, c.NFrom + 5)) : c.First;
        SCOPED_TRACE("b " + std::to_string(c.Base) + " c " + std::to_string(c.Side) + " p " + std::to_string(c.P) +
                     " order " + std::to_string(sp.Order) + " window " + std::to_string(c.NFrom) + ".." +
                     std::to_string(c.NTo));
        const std::vector<std::uint32_t> expected = DirectResidues(sp, form, first, c.Step, c.Count);
        std::vector<std::uint32_t> walked(c.Count + 1, 7);
        WalkResidues(sp, form, first, c.Step, c.Count, walked.data());
        std::vector<std::uint32_t> stepped(c.Count, 7);
        GiantSteps(sp, form, first, c.Step, c.Count, stepped.data(), baby);
        std::size_t classes = 0;
        for (std::size_t j = 0; j < c.Count; ++j) {
            ASSERT_EQ(walked[j], expected[j]) << "walk, j " << j;
            // Giant steps find the residue whether or not the window has it.
            if (sp.Order <= form.Window() || expected[j] != NoClass) {
                ASSERT_EQ(stepped[j], expected[j]) << "giant steps, j " << j;
            }
            classes += expected[j] != NoClass ? 1 : 0;
        }
        EXPECT_EQ(walked[c.Count], 7u);
        EXPECT_GT(classes, 0u);
    }
}

// Primes just below 2^31, where the lanes' products most often need their
// last subtraction and a halving its added half comes nearest to p: a block
// aimed at each n of the window in turn, so that every strand and every
// step of the walk is met by a hit. For b = 2 the order of 2^31 - 1 is 31,
// a whole period shorter than the strands.
TEST_P(BlockLogsTest, WalksHitEveryExponentOfTheWindowForLargePrimes)
{
    constexpr std::uint32_t NFrom = 1000;
    constexpr std::uint32_t NTo = 1299;
    for (const std::uint32_t p : {2147483629u, 2147483647u}) {
        for (const std::uint32_t base : {2u, 3u, 10u}) {
            for (const std::int32_t side : {-1, 1}) {
                const Form form{base, side, std::uint64_t{p} + 1, NFrom, NTo};
                const ScanPrime sp = PrimeOf(base, p);
                const Modulus mod(p);
                const std::uint32_t minusC = side < 0 ? 1 : p - 1;
                for (std::uint32_t n = NFrom; n <= NTo; ++n) {
                    // k == -c g^n: k * b^n == -c.
                    const std::uint64_t first = std::uint64_t{p} * 12345 + mod.Mul(minusC, mod.Pow(sp.Inverse, n));
                    const std::vector<std::uint32_t> expected = DirectResidues(sp, form, first, 2, 3);
                    ASSERT_NE(expected[0], NoClass);
                    std::vector<std::uint32_t> walked(3);
                    WalkResidues(sp, form, first, 2, 3, walked.data());
                    ASSERT_EQ(walked, expected) << "p " << p << " b " << base << " c " << side << " n " << n;
                }
            }
        }
    }
}

// The lanes' hits of base 2 against the scalar walk's, both sides: the same
// (j, n) in any order, and in the scalar walk's own order where the caller
// asks for it. Whole periods shorter than the strands, a multiple of them
// and neither; windows inside the period of 41 and 300 n; blocks as long
// as the prime, where every n hits.
TEST(BlockLogsLanes, HalvingWalksHandOverTheScalarWalksHits)
{
    const KernelPathScope path(KernelPath::Avx512);
    if (!path.Runs)
        GTEST_SKIP() << "this processor lacks the AVX-512 path";
    struct Case {
        std::uint32_t P;
        std::uint32_t NFrom;
        std::uint32_t NTo;
        std::uint64_t First;
        std::size_t Count;
    };
    const Case cases[] = {
        {65537, 1, 99999, 5, 65537},
        {641, 1, 99999, 7, 640},
        {6481, 1, 99999, 1000001, 6481},
        {4093, 1000, 1040, 1000000000000001, 4093},
        {2147483629, 1000, 1299, 3, 2147483629},
        {2147483647, 1000, 1299, 3, 2147483647},
    };
    using Hits = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    for (const Case& c : cases) {
        for (const std::int32_t side : {-1, 1}) {
            SCOPED_TRACE("c " + std::to_string(side) + " p " + std::to_string(c.P) + " window " +
                         std::to_string(c.NFrom) + ".." + std::to_string(c.NTo));
            const Form form{2, side, std::uint64_t{c.P} + 1, c.NFrom, c.NTo};
            const ScanPrime sp = PrimeOf(2, c.P);
            Hits scalar;
            WalkHits(sp, form, c.First, 2, c.Count, [&](std::uint64_t j, std::uint32_t n, std::uint64_t) {
                scalar.emplace_back(static_cast<std::uint32_t>(j), n);
            });
            ASSERT_FALSE(scalar.empty());
            for (const HitOrder order : {HitOrder::Any, HitOrder::AlongWalk}) {
                Hits lanes;
                const auto batch = [&](const std::uint32_t* rows, const std::uint32_t* residues, std::uint32_t size) {
                    for (std::uint32_t h = 0; h < size; ++h)
                        lanes.emplace_back(rows[h], residues[h]);
                };
                ASSERT_TRUE(WalkHitsInLanes(sp, form, c.First, 2, c.Count, batch, order));
                if (order == HitOrder::AlongWalk) {
                    EXPECT_EQ(lanes, scalar) << "in the walk's order";
                } else {
                    Hits sorted = scalar;
                    std::sort(sorted.begin(), sorted.end());
                    std::sort(lanes.begin(), lanes.end());
                    EXPECT_EQ(lanes, sorted) << "in any order";
                }
            }
        }
    }
}

const Variant Variants[] = {
    {KernelPath::Portable, "Portable"},
    {KernelPath::Avx2, "Avx2"},
    {KernelPath::Avx512, "Avx512"},
};

INSTANTIATE_TEST_SUITE_P(Paths, BlockLogsTest, ::testing::ValuesIn(Variants),
                         [](const ::testing::TestParamInfo<Variant>& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace velmar
