// The planner's choice of engine: the residue blocks only for what they can
// count (base 2, 1..N with the primes below N, odd 32-bit k) and only where
// their sizes are asked for, and the general engine taken exactly where its
// tables would hold every prime of the scan; elsewhere several workers
// share the general engine's blocks.
#include "engine/plan/RunPlanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace velmar {
namespace {

Form TwoUpTo(std::uint32_t n, std::int32_t side = -1)
{
    return {2, side, n, 1, n};
}

TEST(RunPlanner, ResidueBlocksServeOnlyBaseTwoUpToNWithOddThirtyTwoBitK)
{
    constexpr std::uint64_t LargestK = 2147483647;
    const struct {
        const char* What;
        Form Shape;
        KWalk Walk;
        bool Serves;
    } cases[] = {
        {"k 1..99999, -1", TwoUpTo(99999), {1, 2, 50000}, true},
        {"k 1..99999, +1", TwoUpTo(99999, 1), {1, 2, 50000}, true},
        {"the last k is 2^31 - 1", TwoUpTo(999), {LargestK - 8, 2, 5}, true},
        {"one k past 2^31 - 1", TwoUpTo(999), {LargestK - 8, 2, 6}, false},
        {"k from 2^31 + 1", TwoUpTo(999), {LargestK + 2, 2, 1}, false},
        {"even k", TwoUpTo(999), {2, 2, 10}, false},
        {"every other odd k", TwoUpTo(999), {1, 4, 10}, false},
        {"no k", TwoUpTo(999), {1, 2, 0}, false},
        {"N above 99999", TwoUpTo(100000), {1, 2, 10}, false},
        {"base 3", {3, -1, 999, 1, 999}, {1, 2, 10}, false},
        {"a window from 2", {2, -1, 999, 2, 999}, {1, 2, 10}, false},
        {"primes below P other than N", {2, -1, 1000, 1, 999}, {1, 2, 10}, false},
        {"a side of 0", TwoUpTo(999, 0), {1, 2, 10}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResidueBlocksServe(c.Shape, c.Walk), c.Serves) << c.What;
}

TEST(RunPlanner, JobsTheBlocksCannotCountTakeTheirOwnRouteUnweighed)
{
    for (const Route otherwise : {Route::FormEngine, Route::ResidueBlocks}) {
        RunJob job;
        job.Run.Shape = {3, 1, 999, 1, 999};
        job.Run.Walk = KWalk::Over(3, 2, 500, 0);
        job.Otherwise = otherwise;
        const RunPlan plan = PlanRun(job);
        EXPECT_EQ(plan.Path, otherwise);
        EXPECT_EQ(plan.Primes, nullptr) << "no primes are found to weigh a route that is not chosen";
    }
}

TEST(RunPlanner, AskedBlockSizesAndSmallNKeepTheResidueBlocks)
{
    const struct {
        const char* What;
        std::uint32_t N;
        std::int64_t BlockK;
        std::int64_t ChunkK;
    } cases[] = {{"a block asked", 9999, 100, 0}, {"a chunk asked", 9999, 0, 10}, {"N = 2", 2, 0, 0}};
    for (const auto& c : cases) {
        RunJob job;
        job.Run.Shape = TwoUpTo(c.N);
        job.Run.Walk = {1, 2, 1000};
        job.Run.Threads = 3;
        job.BlockK = c.BlockK;
        job.BlockChunkK = c.ChunkK;
        const RunPlan plan = PlanRun(job);
        EXPECT_EQ(plan.Path, Route::ResidueBlocks) << c.What;
        EXPECT_EQ(plan.Primes, nullptr) << c.What;
        if (c.BlockK != 0) {
            EXPECT_EQ(plan.Blocks.BlockK, c.BlockK) << c.What;
        }
        if (c.ChunkK != 0) {
            EXPECT_EQ(plan.Blocks.ChunkK, c.ChunkK) << c.What;
        }
        EXPECT_GE(plan.Blocks.Workers, 1) << c.What;
        EXPECT_LE(plan.Blocks.Workers, 3) << c.What;
    }
}

// Over memories from scarce to ample and on one thread or several, base 2
// takes the general engine exactly where its tables hold every prime of the
// scan, its shared blocks elsewhere, with the primes it was weighed on.
TEST(RunPlanner, TheGeneralEngineIsTakenExactlyWhereItsTablesHoldEveryPrime)
{
    bool sawBlocks = false;
    bool sawEngine = false;
    for (const std::uint32_t n : {999u, 99999u}) {
        for (const std::int64_t megabytes : {40, 64, 256, 2048}) {
            for (const int threads : {1, 8}) {
                SCOPED_TRACE("N " + std::to_string(n) + ", " + std::to_string(megabytes) + " MB, " +
                             std::to_string(threads) + " threads");
                RunJob job;
                job.Run.Shape = TwoUpTo(n, 1);
                job.Run.Walk = {1000001, 2, 20001};
                job.Run.MemoryBytes = megabytes << 20;
                job.Run.Threads = threads;
                const RunPlan plan = PlanRun(job);
                ASSERT_NE(plan.Primes, nullptr);
                EXPECT_EQ(plan.Primes->TheForm().PrimeBound, n);
                const FormRunPlan weighed = PlanFormRun(job.Run, *plan.Primes);
                EXPECT_EQ(plan.Engine.Partial, weighed.Partial);
                EXPECT_EQ(plan.Path, weighed.Partial ? Route::SharedBlocks : Route::FormEngine);
                (plan.Path == Route::FormEngine ? sawEngine : sawBlocks) = true;
            }
        }
    }
    EXPECT_TRUE(sawBlocks && sawEngine) << "the cases should reach both routes";
}

TEST(RunPlanner, OtherFormsOnSeveralThreadsShareBlocksWhereTheTablesCannotHoldEveryPrime)
{
    const struct {
        const char* What;
        Form Shape;
        KWalk Walk;
        int Threads;
        Route Path;
    } cases[] = {
        {"k*2^n+1 from 10^15 + 1, 8 threads", TwoUpTo(99999, 1), {1000000000000001, 2, 20001}, 8, Route::SharedBlocks},
        {"k*3^n+1, even k, 4 threads", {3, 1, 99999, 1, 99999}, KWalk::Over(3, 2, 40000, 2), 4, Route::SharedBlocks},
        {"the same on one thread", TwoUpTo(99999, 1), {1000000000000001, 2, 20001}, 1, Route::FormEngine},
        {"a walk leaving out the multiples of 3", {3, 1, 99999, 1, 99999}, KWalk::Over(3, 1, 30000, 0), 8,
         Route::SharedBlocks},
        {"every second k of those", {3, 1, 99999, 1, 99999}, {1, 2, 20000, 3}, 8, Route::FormEngine},
        {"primes past the cached ones", {2, 1, 100000000, 1, 10000}, {1000000000000001, 2, 20001}, 8,
         Route::FormEngine},
        {"tables that hold every prime", TwoUpTo(999, 1), {1000000000000001, 2, 20001}, 8, Route::FormEngine},
    };
    for (const auto& c : cases) {
        RunJob job;
        job.Run.Shape = c.Shape;
        job.Run.Walk = c.Walk;
        job.Run.Threads = c.Threads;
        job.Run.Primes = std::make_shared<const FormPrimes>(c.Shape);
        const RunPlan plan = PlanRun(job);
        EXPECT_EQ(plan.Path, c.Path) << c.What;
        EXPECT_EQ(plan.Primes, job.Run.Primes) << c.What;
    }
}

}  // namespace
}  // namespace velmar
