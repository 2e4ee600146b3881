// The fast engine against the step-by-step oracle on seeded random cases
// (TestRandom.h: VELMAR_TEST_SEED replays a run, VELMAR_TEST_SCALE sizes it).
#include "TestRandom.h"
#include "engine/arith/SmallPrimes.h"
#include "engine/classes/CongruenceEngine.h"
#include "engine/count/CountKernels.h"
#include "engine/count/RowCounter.h"
#include "engine/tables/ResidueTable.h"
#include "reference/FormReference.h"
#include "reference/ReferenceEngine.h"
#include "reference/StoreSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velmar {
namespace {

using reference::ReferenceEngine;
using reference::Slots;

// Every slot a call with NMax <= 99999 can write (9591 entries plus a dropped one).
constexpr std::int32_t SlotsCompared = 9600;

// A fast engine and the oracle driven through the same calls.
class EnginePair {
public:
    EnginePair()
    {
        fast.ReportPrimeProgress = [this](std::int32_t p) { fastHooks.push_back(p); };
        oracle.ReportPrimeProgress = [this](std::int32_t p) { oracleHooks.push_back(p); };
    }

    void PlanRun(std::int32_t firstK, std::int32_t lastK) { fast.PlanRun(firstK, lastK); }
    void UseResidueTable(const ResidueTable* table) { fast.UseResidueTable(table); }

    void SetNMax(std::int32_t nMax)
    {
        fast.NMax = nMax;
        oracle.NMax = nMax;
    }

    // One call on both, then everything observable compared.
    void Check(std::int32_t k, const std::string& context)
    {
        SCOPED_TRACE(context + " k = " + std::to_string(k) + ", NMax = " + std::to_string(fast.NMax) +
                     ", seed = " + std::to_string(TestSeed()));
        fastHooks.clear();
        oracleHooks.clear();
        fast.CollectCongruences(k);
        oracle.CollectCongruences(k);
        ASSERT_EQ(fast.CongCount, oracle.CongCount);
        ASSERT_EQ(fastHooks, oracleHooks);
        // Valid and stale slots alike.
        ASSERT_EQ(Slots(fast, 1, SlotsCompared), Slots(oracle, 1, SlotsCompared));
        const std::int32_t n = fast.NMax < StoreCapacity ? fast.NMax : StoreCapacity;
        ASSERT_EQ(fast.CountRemaining(n), oracle.CountRemaining(n));
        ++checks;
    }

    // A count found elsewhere for k against an oracle's of its own, so that
    // the pair's stores stay alike.
    void CheckCount(std::int32_t k, std::int32_t count, const std::string& context)
    {
        SCOPED_TRACE(context + " k = " + std::to_string(k) + ", NMax = " + std::to_string(oracle.NMax) +
                     ", seed = " + std::to_string(TestSeed()));
        counting.NMax = oracle.NMax;
        counting.CollectCongruences(k);
        ASSERT_EQ(count, counting.CountRemaining(std::min(counting.NMax, StoreCapacity)));
    }

    int checks = 0;

private:
    CongruenceEngine fast;
    ReferenceEngine oracle;
    ReferenceEngine counting;
    std::vector<std::int32_t> fastHooks;
    std::vector<std::int32_t> oracleHooks;
};

class EngineDifferentialTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PrintTestSeed(); }

    EngineDifferentialTest() : rng(TestSeed()) {}

    std::int32_t Uniform(std::int64_t low, std::int64_t high)
    {
        return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(low, high)(rng));
    }

    std::int32_t RandomK()
    {
        switch (Uniform(0, 5)) {
        case 0:
            return Uniform(-20, 2000);
        case 1:
            return Uniform(1, 1000000);
        case 2:
            return Uniform(INT32_MIN, INT32_MAX);
        case 3:
            return Uniform(INT32_MAX - 1000, INT32_MAX);
        default: {
            // Products of small primes, so that some scanned primes divide k.
            static constexpr std::int32_t small[] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43};
            std::int64_t k = 2 * Uniform(0, 3) + 1;
            for (int i = Uniform(1, 6); i > 0; --i) {
                const std::int64_t next = k * small[Uniform(0, 12)];
                if (next > INT32_MAX)
                    break;
                k = next;
            }
            return static_cast<std::int32_t>(k);
        }
        }
    }

    std::int32_t RandomNMax()
    {
        switch (Uniform(0, 9)) {
        case 0:
            return Uniform(-10, 40);
        case 1: {
            static constexpr std::int32_t edges[] = {INT32_MIN, -5, 0, 3, 4, 5, 30, 399, 3559, 3560, 7907, 7908};
            return edges[Uniform(0, 11)];
        }
        case 2:
            return Uniform(3000, 12000);
        default:
            return Uniform(40, 3000);
        }
    }

    EnginePair pair;
    std::mt19937_64 rng;
};

TEST_F(EngineDifferentialTest, RandomSingleCalls)
{
    for (int i = Scaled(400); i > 0; --i) {
        pair.SetNMax(RandomNMax());
        pair.Check(RandomK(), "single");
        if (HasFatalFailure())
            return;
    }
}

TEST_F(EngineDifferentialTest, EdgeValues)
{
    const std::int32_t ks[] = {1, 3, 2147483647, -2147483647 - 1, -1, 0, 2, 111546435, 1073741825, 2147483645};
    const std::int32_t nMaxes[] = {-5, 0, 3, 4, 30, 3559, 3560};
    for (std::int32_t nMax : nMaxes) {
        pair.SetNMax(nMax);
        for (std::int32_t k : ks) {
            pair.Check(k, "edge");
            if (HasFatalFailure())
                return;
        }
    }
}

// The oracle needs over a second per k here, so only a few.
TEST_F(EngineDifferentialTest, LargestNMax)
{
    std::vector<std::int32_t> ks = {2147483647, 1};
    for (int i = Scaled(2); i > 0; --i)
        ks.push_back(RandomK());
    pair.SetNMax(99999);
    for (std::int32_t k : ks) {
        pair.Check(k, "99999");
        if (HasFatalFailure())
            return;
    }
    // Planned: the first k of the plan, and k whose batches were filled ahead
    // in part only.
    const std::int32_t first = RandomK() | 1;
    const std::int32_t last = first < INT32_MAX - 4000 ? first + 4000 : INT32_MAX;
    pair.PlanRun(first, last);
    for (std::int32_t offset : {0, 1, 64, 577}) {
        if (offset <= (static_cast<std::int64_t>(last) - first) / 2)
            pair.Check(first + 2 * offset, "99999 planned");
        if (HasFatalFailure())
            return;
    }
}

// Planned ranges, walked in order, with calls that leave the plan now and then:
// a k outside it, a repeated or skipped k, a different NMax for one call.
TEST_F(EngineDifferentialTest, PlannedRuns)
{
    for (int run = Scaled(24); run > 0; --run) {
        const bool longRun = Uniform(0, 2) == 0;
        const std::int32_t nMax = longRun ? Uniform(4, 700) : Uniform(700, 6000);
        const std::int64_t length = longRun ? Uniform(600, 2500) : Uniform(1, 60);
        std::int64_t first = 0;
        switch (Uniform(0, 3)) {
        case 0:
            first = Uniform(-2 * length, 2 * length);
            break;  // across k = 0
        case 1:
            first = INT32_MAX - 2 * (length - 1) - Uniform(0, 1);
            break;  // up to the top
        default:
            first = Uniform(1, 100000000);
            break;
        }
        const std::int64_t last = std::min<std::int64_t>(first + 2 * (length - 1), INT32_MAX);
        const std::string context = "plan " + std::to_string(first) + ".." + std::to_string(last);
        pair.SetNMax(nMax);
        pair.PlanRun(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last));
        for (std::int64_t k = first; k <= last; k += 2) {
            switch (Uniform(0, 60)) {
            case 0:
                pair.Check(RandomK(), context + " outside");
                break;
            case 1:
                pair.SetNMax(RandomNMax());
                pair.Check(static_cast<std::int32_t>(k), context + " other NMax");
                pair.SetNMax(nMax);
                break;
            case 2:
                pair.Check(static_cast<std::int32_t>(k), context + " repeated");
                break;
            case 3:
                k += 2 * Uniform(1, 40);
                break;
            default:
                break;
            }
            if (k > last)
                break;
            pair.Check(static_cast<std::int32_t>(k), context);
            if (HasFatalFailure())
                return;
        }
    }
}

// Planned k asked for out of order, across and back over batch boundaries,
// and an empty plan.
TEST_F(EngineDifferentialTest, PlannedRunOutOfOrder)
{
    const std::int32_t first = 100001;
    const std::int32_t offsets[] = {0,    1,    63,   64,   65,   2, 300,  575,  576, 577,  1087,
                                    1088, 1089, 1600, 1601, 5000, 3, 4999, 5001, 577, 9998, 9999};
    pair.SetNMax(1500);
    pair.PlanRun(first, first + 2 * 9999);
    for (std::int32_t offset : offsets) {
        pair.Check(first + 2 * offset, "out of order");
        if (HasFatalFailure())
            return;
    }
    pair.PlanRun(first, first - 2);
    pair.Check(first, "empty plan");
}

// A plan whose NMax changes for good part-way, larger and then smaller.
TEST_F(EngineDifferentialTest, PlanWithNMaxChangedForGood)
{
    pair.SetNMax(500);
    pair.PlanRun(1001, 1001 + 2 * 1199);
    for (std::int32_t k = 1001; k <= 1001 + 2 * 1199; k += 2) {
        if (k == 1001 + 2 * 300)
            pair.SetNMax(2500);
        if (k == 1001 + 2 * 700)
            pair.SetNMax(40);
        pair.Check(k, "changed NMax");
        if (HasFatalFailure())
            return;
    }
}

// Fills a table as the batch command does: several threads, each with its own
// logs, taking aligned ranges of positions, the costly large primes first.
void FillFromThreads(ResidueTable& table, int threads)
{
    const std::int32_t step = table.FillStep();
    const std::int32_t ranges = (table.ScanEnd() + step - 1) / step;
    std::atomic<std::int32_t> next = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            ResidueTable::Filler filler;
            for (std::int32_t r; (r = next.fetch_add(1)) < ranges;) {
                const std::int32_t from = (ranges - 1 - r) * step;
                table.Fill(from, from + step, filler);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

// Lays the table out for a block, with room enough, and fills it as the batch
// command does; false when Reset refuses the block.
bool FillBlock(ResidueTable& table, std::int64_t first, std::int32_t count, std::int32_t scanEnd, Columns columns,
               int threads, std::int32_t side = -1)
{
    table.Reserve(static_cast<std::size_t>(count * ResidueTable::RowWords(scanEnd, columns)));
    if (!table.Reset(first, count, scanEnd, columns, side))
        return false;
    FillFromThreads(table, threads);
    return true;
}

// Engines reading a shared table, filled by several threads: the block's k in
// order, k just outside it, and tables laid out for another NMax (a smaller
// one does not cover the scan and must be ignored; a larger one serves its
// prefix).
TEST_F(EngineDifferentialTest, SharedResidueTable)
{
    struct Block {
        const char* Name;
        std::int64_t First;
        std::int32_t Count;
        std::int32_t TableNMax;
        std::int32_t EngineNMax;
    };
    std::vector<Block> blocks = {
        {"across zero", -41, 60, 700, 700},
        {"top", INT32_MAX - 2 * 49, 50, 3000, 3000},
        {"NMax 3", -3, 8, 3, 3},
        {"NMax 4", 1, 8, 4, 4},
        {"NMax 0 and negative", 1, 4, 0, -7},
        {"table for a smaller NMax", 1001, 30, 400, 1200},
        {"table for a larger NMax", 1001, 30, 5000, 600},
        {"one k", 301, 1, 9999, 9999},
    };
    for (int i = Scaled(10); i > 0; --i) {
        const std::int32_t nMax = Uniform(4, 12000);
        const std::int32_t count = Uniform(1, nMax > 4000 ? 40 : 300);
        const std::int64_t first = std::min<std::int64_t>(RandomK() | 1, INT32_MAX - 2 * (count - 1));
        blocks.push_back({"random", first, count, nMax, nMax});
    }

    // Each block is filled on either kernel path (the vector one walks
    // sixteen primes at once), laid out by position for the engines and by
    // order for the counters, which count on either path.
    const KernelPath active = ActiveKernelPath();
    ResidueTable table;
    for (const Block& block : blocks) {
        for (const KernelPath filling : {KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512}) {
            if (!UseKernelPath(filling))
                continue;
            for (const Columns columns : {Columns::ByPosition, Columns::ByOrder}) {
                const std::int32_t scanEnd = ScanEnd(block.TableNMax);
                ASSERT_TRUE(FillBlock(table, block.First, block.Count, scanEnd, columns, 3));
                const std::string context = std::string(block.Name) + " block " + std::to_string(block.First) + " x " +
                                            std::to_string(block.Count) + " table NMax " +
                                            std::to_string(block.TableNMax) + ", " + KernelPathName(filling) + " fill" +
                                            (columns == Columns::ByOrder ? ", by order" : ", by position");
                if (columns == Columns::ByPosition) {
                    pair.SetNMax(block.EngineNMax);
                    pair.UseResidueTable(&table);
                    std::vector<std::int64_t> ks;
                    for (std::int32_t j = 0; j < block.Count; ++j)
                        ks.push_back(block.First + 2 * j);
                    ks.push_back(block.First - 2);
                    ks.push_back(block.First + 2 * block.Count);
                    for (const std::int64_t k : ks) {
                        if (k < INT32_MIN || k > INT32_MAX)
                            continue;
                        pair.Check(static_cast<std::int32_t>(k), context);
                        if (HasFatalFailure())
                            return;
                    }
                    pair.UseResidueTable(nullptr);
                }
                // Count-only runs read the rows without a store, on either
                // kernel path.
                if (block.TableNMax != block.EngineNMax)
                    continue;
                pair.SetNMax(block.EngineNMax);
                RowCounter counter(block.EngineNMax, columns);
                for (std::int32_t j = 0; j < block.Count; ++j) {
                    const std::int64_t k = block.First + 2 * j;
                    UseKernelPath(KernelPath::Portable);
                    const std::int32_t count = counter.Count(table.RowOf(k));
                    pair.CheckCount(static_cast<std::int32_t>(k), count, context);
                    for (const KernelPath counting : {KernelPath::Avx2, KernelPath::Avx512}) {
                        if (UseKernelPath(counting)) {
                            EXPECT_EQ(counter.Count(table.RowOf(k)), count)
                                << context << " k = " << k << " " << KernelPathName(counting) << " path";
                        }
                    }
                    if (HasFailure())
                        break;
                }
                UseKernelPath(filling);
                if (HasFailure())
                    break;
            }
        }
        UseKernelPath(active);
        if (HasFailure())
            return;
    }
    UseKernelPath(active);
}

// Long blocks at the largest NMax, where the oracle is too slow to follow:
// every cell laid out by order, filled on either kernel path (16- and 32-bit
// cells both), against the portable fill laid out by position, and the
// counts of both layouts. The blocks have rows enough for the walks of the
// largest primes and the per-prime tables of the smallest, and one starts
// below zero.
TEST_F(EngineDifferentialTest, LongBlocksAgreeAcrossLayouts)
{
    const KernelPath active = ActiveKernelPath();
    constexpr std::int32_t NMax = 99999;
    const std::int32_t scanEnd = ScanEnd(NMax);
    const std::vector<std::int32_t> positions = ColumnPositions(scanEnd, Columns::ByOrder);
    ASSERT_GT(ResidueTable::NarrowColumns(scanEnd, Columns::ByOrder), 0);
    ASSERT_LT(ResidueTable::NarrowColumns(scanEnd, Columns::ByOrder), scanEnd);
    struct Block {
        std::int64_t First;
        std::int32_t Count;
    };
    for (const Block block : {Block{-1999, 1500}, Block{INT32_MAX - 2 * 1199, 1200}, Block{1000001, 700}}) {
        SCOPED_TRACE(testing::Message() << "block " << block.First << " x " << block.Count);
        ResidueTable byPosition;
        UseKernelPath(KernelPath::Portable);
        ASSERT_TRUE(FillBlock(byPosition, block.First, block.Count, scanEnd, Columns::ByPosition, 4));
        RowCounter positionCounter(NMax, Columns::ByPosition);
        std::vector<std::int32_t> counts;
        for (std::int32_t j = 0; j < block.Count; ++j)
            counts.push_back(positionCounter.Count(byPosition.RowOf(block.First + 2 * j)));

        for (const KernelPath filling : {KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512}) {
            if (!UseKernelPath(filling))
                continue;
            SCOPED_TRACE(std::string(KernelPathName(filling)) + " fill");
            ResidueTable byOrder;
            ASSERT_TRUE(FillBlock(byOrder, block.First, block.Count, scanEnd, Columns::ByOrder, 4));
            RowCounter orderCounter(NMax, Columns::ByOrder);
            for (std::int32_t j = 0; j < block.Count; ++j) {
                const std::int64_t k = block.First + 2 * j;
                const TableRow a = byPosition.RowOf(k);
                const TableRow b = byOrder.RowOf(k);
                ASSERT_TRUE(a);
                ASSERT_TRUE(b);
                for (std::int32_t c = 2; c < scanEnd; ++c)
                    ASSERT_EQ(b.Cell(c), a.Cell(positions[static_cast<std::size_t>(c)]))
                        << "k = " << k << ", column " << c;
                EXPECT_EQ(orderCounter.Count(b), counts[static_cast<std::size_t>(j)]) << "k = " << k;
            }
        }
    }
    UseKernelPath(active);
}

// Tables of k·2^n + 1, on either fill path: every cell against the class the
// definition walks out, and each row's count against the form oracle, on
// either counting path. Small blocks take baby steps, longer ones the walks
// and the per-prime tables.
TEST_F(EngineDifferentialTest, PlusSideTablesMatchTheDefinition)
{
    const KernelPath active = ActiveKernelPath();
    struct Block {
        std::int64_t First;
        std::int32_t Count;
        std::int32_t NMax;
    };
    std::vector<Block> blocks = {{1, 8, 4}, {1, 300, 700}, {1000001, 200, 3000}, {INT32_MAX - 2 * 39, 40, 2500}};
    for (int i = Scaled(3); i > 0; --i) {
        const std::int32_t nMax = Uniform(4, 3000);
        const std::int32_t count = Uniform(1, 300);
        // Positive k: the form's k are; the tables give none below 1.
        const std::int64_t first = std::max<std::int64_t>(1, RandomK()) | 1;
        blocks.push_back({std::min<std::int64_t>(first, INT32_MAX - 2 * (count - 1)), count, nMax});
    }
    for (const Block& block : blocks) {
        SCOPED_TRACE(testing::Message() << "block " << block.First << " x " << block.Count << ", NMax " << block.NMax
                                        << ", seed " << TestSeed());
        const std::int32_t scanEnd = ScanEnd(block.NMax);
        const std::vector<std::int32_t> positions = ColumnPositions(scanEnd, Columns::ByOrder);
        const reference::FormReference oracle(
            {2, 1, static_cast<std::uint64_t>(block.NMax), 1, static_cast<std::uint32_t>(block.NMax)});
        std::vector<std::uint32_t> expected;
        for (std::int32_t j = 0; j < block.Count; ++j)
            expected.push_back(oracle.Remaining(static_cast<std::uint64_t>(block.First + 2 * j)));
        for (const KernelPath filling : {KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512}) {
            if (!UseKernelPath(filling))
                continue;
            SCOPED_TRACE(std::string(KernelPathName(filling)) + " fill");
            ResidueTable table;
            ASSERT_TRUE(FillBlock(table, block.First, block.Count, scanEnd, Columns::ByOrder, 3, 1));
            RowCounter counter(block.NMax, Columns::ByOrder);
            for (std::int32_t j = 0; j < block.Count; ++j) {
                const std::int64_t k = block.First + 2 * j;
                const TableRow row = table.RowOf(k);
                ASSERT_TRUE(row);
                for (std::int32_t c = 2; c < scanEnd; ++c) {
                    const auto p = static_cast<std::uint32_t>(Primes[positions[static_cast<std::size_t>(c)]]);
                    const reference::PrimeClass cls = reference::ClassOf(static_cast<std::uint64_t>(k), 2, 1, p);
                    ASSERT_EQ(row.Cell(c), cls.Covers ? static_cast<std::int32_t>(cls.Residue) : -1)
                        << "k = " << k << ", p = " << p;
                }
                for (const KernelPath counting : {KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512}) {
                    if (UseKernelPath(counting)) {
                        EXPECT_EQ(static_cast<std::uint32_t>(counter.Count(row)), expected[static_cast<std::size_t>(j)])
                            << "k = " << k;
                    }
                }
                UseKernelPath(filling);
            }
        }
    }
    UseKernelPath(active);
}

}  // namespace
}  // namespace velmar
