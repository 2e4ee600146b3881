// The fast engine against the step-by-step oracle on seeded random cases
// (TestRandom.h: VELMAR_TEST_SEED replays a run, VELMAR_TEST_SCALE sizes it).
#include "TestRandom.h"
#include "engine/arith/SmallPrimes.h"
#include "engine/classes/CongruenceEngine.h"
#include "engine/count/CountKernels.h"
#include "reference/FormReference.h"
#include "reference/ReferenceEngine.h"
#include "reference/StoreSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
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

    void SetNMax(std::int32_t nMax)
    {
        fast.NMax = nMax;
        oracle.NMax = nMax;
    }

    // The last call's count of 1..n on both, n any bound.
    void CheckCount(std::int32_t n)
    {
        ASSERT_EQ(fast.CountRemaining(n), oracle.CountRemaining(n)) << "n = " << n;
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

    int checks = 0;

private:
    CongruenceEngine fast;
    ReferenceEngine oracle;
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

// The count of one store over bounds around words and past the scan's NMax,
// up to the store's capacity (the oracle's bitset ends there).
TEST_F(EngineDifferentialTest, CountsOfAnyBound)
{
    for (const std::int32_t k : {1, 3, 301, 509203, 2147483647}) {
        pair.SetNMax(2000);
        pair.Check(k, "counted to any bound");
        for (const std::int32_t n : {-3, 0, 1, 2, 63, 64, 65, 1999, 65536, 99999, StoreCapacity})
            pair.CheckCount(n);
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

}  // namespace
}  // namespace velmar
