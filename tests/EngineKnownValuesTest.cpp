// Known stores, counts and progress reports, checked on the fast engine and
// on the step-by-step oracle alike.
#include "engine/classes/CongruenceEngine.h"
#include "reference/ReferenceEngine.h"
#include "reference/StoreSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmar {
namespace {

using reference::Slot;
using reference::Slots;
using reference::ValidSlots;

template <typename Engine>
class EngineKnownValuesTest : public ::testing::Test {
protected:
    Engine engine;
    std::vector<std::int32_t> hookPrimes;

    EngineKnownValuesTest()
    {
        engine.ReportPrimeProgress = [this](std::int32_t prime) { hookPrimes.push_back(prime); };
    }

    void Collect(std::int32_t k, std::int32_t nMax)
    {
        engine.NMax = nMax;
        engine.CollectCongruences(k);
    }
};

using Engines = ::testing::Types<CongruenceEngine, reference::ReferenceEngine>;
TYPED_TEST_SUITE(EngineKnownValuesTest, Engines);

TYPED_TEST(EngineKnownValuesTest, CompleteStores)
{
    struct Case {
        std::int32_t k;
        std::int32_t nMax;
        std::vector<Slot> entries;
    };
    const Case cases[] = {
        {3, 30, {{1, 4, 5, ""}, {2, 10, 11, ""}, {8, 12, 13, ""}, {5, 18, 19, ""}, {3, 11, 23, ""}, {23, 28, 29, ""}}},
        {5, 30, {{1, 2, 3, ""}, {6, 10, 11, ""}, {3, 12, 13, ""}, {2, 18, 19, ""}, {6, 28, 29, ""}}},
        {1, 30, {{0, 2, 3, "5, 11, 13, 17, 19, 29"}, {0, 3, 7, ""}, {0, 11, 23, ""}}},
        {1, 4, {{0, 2, 3, ""}}},
        {301, 4, {{0, 2, 3, ""}}},
    };
    for (const Case& c : cases) {
        this->Collect(c.k, c.nMax);
        EXPECT_EQ(ValidSlots(this->engine), c.entries) << "k = " << c.k << ", NMax = " << c.nMax;
    }
}

TYPED_TEST(EngineKnownValuesTest, StoreBeginningsAndEnds)
{
    this->Collect(683, 399);
    ASSERT_EQ(this->engine.CongCount, 46);
    // 13 (residue 1, order 12) matches both earlier entries and goes to the first only.
    EXPECT_EQ(Slots(this->engine, 1, 2), (std::vector<Slot>{{1, 2, 3, "5, 13"}, {1, 3, 7, ""}}));

    this->Collect(301, 399);
    ASSERT_EQ(this->engine.CongCount, 42);
    EXPECT_EQ(
        Slots(this->engine, 1, 6),
        (std::vector<Slot>{
            {0, 2, 3, "5"}, {8, 10, 11, ""}, {11, 12, 13, ""}, {14, 18, 19, ""}, {10, 11, 23, ""}, {3, 28, 29, ""}}));
    EXPECT_EQ(Slots(this->engine, 42, 42), (std::vector<Slot>{{19, 388, 389, ""}}));
}

TYPED_TEST(EngineKnownValuesTest, RemainingCounts)
{
    struct Case {
        std::int32_t k;
        std::int32_t n;
        std::int32_t entries;
        std::int32_t remaining;
    };
    const Case cases[] = {
        {3, 30, 6, 14},      {5, 30, 5, 10},      {1, 30, 3, 9},      {7, 30, 6, 5},
        {15, 30, 6, 11},     {-1, 30, 0, 30},     {301, 399, 42, 94}, {303, 399, 47, 57},
        {305, 399, 43, 34},  {307, 399, 44, 29},  {309, 399, 46, 90}, {311, 399, 49, 21},
        {313, 399, 46, 59},  {315, 399, 45, 155}, {317, 399, 41, 58}, {319, 399, 42, 72},
        {999, 399, 39, 154}, {1, 4, 1, 2},        {301, 4, 1, 2},     {0, 30, 0, 30},
        {1, 1, 0, 1},        {1, 2, 0, 2},        {1, 3, 0, 3},       {301, 99999, 5481, 11536},
    };
    for (const Case& c : cases) {
        this->Collect(c.k, c.n);
        EXPECT_EQ(this->engine.CongCount, c.entries) << "k = " << c.k << ", N = " << c.n;
        EXPECT_EQ(this->engine.CountRemaining(c.n), c.remaining) << "k = " << c.k << ", N = " << c.n;
    }
}

TYPED_TEST(EngineKnownValuesTest, CountIgnoresMarksOfEarlierLargerCount)
{
    this->Collect(3, 30);
    EXPECT_EQ(this->engine.CountRemaining(30), 14);
    EXPECT_EQ(this->engine.CountRemaining(30), 14);
    // Covered up to 10: 1, 2, 3, 5, 8, 9; uncovered 4, 6, 7, 10.
    EXPECT_EQ(this->engine.CountRemaining(10), 4);
    EXPECT_EQ(this->engine.CountRemaining(0), 0);
    EXPECT_EQ(this->engine.CountRemaining(-7), 0);
    EXPECT_EQ(this->engine.CountRemaining(30), 14);
}

TYPED_TEST(EngineKnownValuesTest, NothingForNonPositiveKOrTinyNMax)
{
    struct Case {
        std::int32_t k;
        std::int32_t nMax;
    };
    const Case cases[] = {{-1, 30}, {0, 30},  {-1, 399}, {0, 3559}, {-2147483647 - 1, 399},
                          {301, 3}, {301, 0}, {301, -5}, {1, 3},    {3, -2147483647 - 1}};
    for (const Case& c : cases) {
        this->Collect(301, 399);  // something stale in the store first
        this->hookPrimes.clear();
        this->Collect(c.k, c.nMax);
        EXPECT_EQ(this->engine.CongCount, 0) << "k = " << c.k << ", NMax = " << c.nMax;
        EXPECT_TRUE(this->hookPrimes.empty()) << "k = " << c.k << ", NMax = " << c.nMax;
        EXPECT_EQ(this->engine.CountRemaining(30), 30);
    }
}

TYPED_TEST(EngineKnownValuesTest, ProgressCadence)
{
    const std::vector<std::int32_t> all = {3559,  7907,  12547, 17387, 22303, 27437, 32603, 37811, 43049, 48593,
                                           53987, 59357, 65053, 70639, 76163, 81773, 87547, 93169, 98939};
    struct Case {
        std::int32_t k;
        std::int32_t nMax;
        std::size_t calls;
        std::int32_t congCount;
    };
    // k = -1 scans every prime yet records nothing: the hook does not depend on entries.
    const Case cases[] = {{301, 3559, 0, 297}, {301, 3560, 1, 298}, {-1, 7907, 1, 0},
                          {-1, 7908, 2, 0},    {-1, 99999, 19, 0},  {301, 99999, 19, 5481}};
    for (const Case& c : cases) {
        this->hookPrimes.clear();
        this->Collect(c.k, c.nMax);
        EXPECT_EQ(this->hookPrimes, std::vector<std::int32_t>(all.begin(), all.begin() + static_cast<long>(c.calls)))
            << "k = " << c.k << ", NMax = " << c.nMax;
        EXPECT_EQ(this->engine.CongCount, c.congCount) << "k = " << c.k << ", NMax = " << c.nMax;
    }
}

// The hook sees the store as it stands after the reported prime's merge step.
TYPED_TEST(EngineKnownValuesTest, HookSeesStoreAfterMergeOfItsPrime)
{
    TypeParam whole;
    whole.NMax = 3560;  // the last prime scanned is 3559, the one reported
    whole.CollectCongruences(301);

    std::vector<Slot> atHook;
    std::int32_t countAtHook = -1;
    this->engine.ReportPrimeProgress = [&](std::int32_t prime) {
        if (prime == 3559) {
            countAtHook = this->engine.CongCount;
            atHook = ValidSlots(this->engine);
        }
    };
    this->Collect(301, 99999);
    EXPECT_EQ(countAtHook, whole.CongCount);
    EXPECT_EQ(atHook, ValidSlots(whole));
}

TYPED_TEST(EngineKnownValuesTest, StoreReusedAfterLargerCall)
{
    this->Collect(301, 399);
    const std::vector<Slot> of301 = Slots(this->engine, 1, 42);
    this->Collect(3, 30);
    EXPECT_EQ(this->engine.CongCount, 6);
    EXPECT_EQ(
        ValidSlots(this->engine),
        (std::vector<Slot>{
            {1, 4, 5, ""}, {2, 10, 11, ""}, {8, 12, 13, ""}, {5, 18, 19, ""}, {3, 11, 23, ""}, {23, 28, 29, ""}}));
    EXPECT_EQ(Slots(this->engine, 7, 42), std::vector<Slot>(of301.begin() + 6, of301.end()));
    EXPECT_EQ(this->engine.CountRemaining(30), 14);
}

TYPED_TEST(EngineKnownValuesTest, InitialWindowRange)
{
    this->engine.NMax = 399;
    this->engine.PlanRun(301, 999);
    std::int32_t lowest = 1 << 30, lowestK = 0, highest = -1, highestK = 0;
    for (std::int32_t k = 301; k <= 999; k += 2) {
        this->engine.CollectCongruences(k);
        const std::int32_t r = this->engine.CountRemaining(399);
        if (r < lowest) {
            lowest = r;
            lowestK = k;
        }
        if (r > highest) {
            highest = r;
            highestK = k;
        }
    }
    EXPECT_EQ(lowest, 11);
    EXPECT_EQ(lowestK, 659);
    EXPECT_EQ(highest, 210);
    EXPECT_EQ(highestK, 465);
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

// Beyond the bounds the run frame keeps: the scan ends with the table and the
// count covers any N, where the step-by-step routines would read and write
// past their arrays.
TEST(EngineBeyondBoundsTest, NMaxPastTheTableScansEveryPrime)
{
    CongruenceEngine engine;
    std::vector<std::int32_t> hooks;
    engine.ReportPrimeProgress = [&](std::int32_t prime) { hooks.push_back(prime); };
    engine.NMax = 131072;
    engine.CollectCongruences(301);
    const std::int32_t count = engine.CongCount;
    const std::size_t reports = hooks.size();
    EXPECT_EQ(reports, 24u);  // positions 499, 999, ..., 11999
    for (std::int32_t nMax : {131073, 200000, 2147483647}) {
        engine.NMax = nMax;
        hooks.clear();
        engine.CollectCongruences(301);
        EXPECT_EQ(engine.CongCount, count) << nMax;
        EXPECT_EQ(hooks.size(), reports) << nMax;
    }
}

TEST(EngineBeyondBoundsTest, CountPastTheCapacity)
{
    CongruenceEngine engine;
    engine.NMax = 30;
    engine.CollectCongruences(3);
    for (std::int32_t n : {100000, 131071, 131072, 131073, 300001}) {
        std::int32_t expected = 0;
        for (std::int32_t m = 1; m <= n; ++m) {
            bool covered = false;
            for (std::int32_t c = 1; c <= engine.CongCount; ++c)
                covered = covered || m % engine.CongOrder[c] == engine.CongResidue[c];
            expected += covered ? 0 : 1;
        }
        EXPECT_EQ(engine.CountRemaining(n), expected) << n;
    }
}

// Without merging, the store keeps every class and the count is the same:
// a merged class is a subset of the class it joins.
TEST(EngineCountsOnlyTest, UnmergedClassesCountTheSame)
{
    struct Case {
        std::int32_t NMax;
        std::int32_t FirstK;
        std::int32_t Count;
    };
    for (const Case& c : {Case{399, 301, 350}, Case{9999, 1, 200}, Case{99999, 2147483001, 8}}) {
        CongruenceEngine merged;
        CongruenceEngine unmerged;
        merged.NMax = unmerged.NMax = c.NMax;
        unmerged.MergeClasses = false;
        const std::int32_t lastK = c.FirstK + 2 * (c.Count - 1);
        merged.PlanRun(c.FirstK, lastK);
        unmerged.PlanRun(c.FirstK, lastK);
        std::int32_t classesMerged = 0;
        for (std::int32_t k = c.FirstK; k <= lastK; k += 2) {
            merged.CollectCongruences(k);
            unmerged.CollectCongruences(k);
            EXPECT_EQ(unmerged.CountRemaining(c.NMax), merged.CountRemaining(c.NMax)) << "k = " << k;
            EXPECT_GE(unmerged.CongCount, merged.CongCount);
            classesMerged += unmerged.CongCount - merged.CongCount;
        }
        // Merges happen in these ranges, so the two stores really differ.
        EXPECT_GT(classesMerged, 0) << "NMax = " << c.NMax;
    }
}

}  // namespace
}  // namespace velmar
