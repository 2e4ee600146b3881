// The planner's choice of strategy, one rule for every form: the general
// engine's chunks exactly where its tables would hold every prime of the
// scan, and elsewhere its shared blocks wherever the walk lets the workers
// share rows.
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

// Over memories from scarce to ample and on one thread or several, the
// general engine is taken exactly where its tables hold every prime of the
// scan, the shared blocks elsewhere, with the primes it found to weigh them.
TEST(RunPlanner, TheGeneralEngineIsTakenExactlyWhereItsTablesHoldEveryPrime)
{
    bool sawBlocks = false;
    bool sawEngine = false;
    for (const std::uint32_t n : {999u, 99999u}) {
        for (const std::int64_t megabytes : {40, 64, 256, 2048}) {
            for (const int threads : {1, 8}) {
                SCOPED_TRACE("N " + std::to_string(n) + ", " + std::to_string(megabytes) + " MB, " +
                             std::to_string(threads) + " threads");
                FormRunSettings run;
                run.Shape = TwoUpTo(n, 1);
                run.Walk = {1000001, 2, 20001};
                run.MemoryBytes = megabytes << 20;
                run.Threads = threads;
                const RunPlan plan = PlanRun(run);
                ASSERT_NE(plan.Primes, nullptr);
                EXPECT_EQ(plan.Primes->TheForm().PrimeBound, n);
                const FormRunPlan weighed = PlanFormRun(run, *plan.Primes);
                EXPECT_EQ(plan.Engine.Partial, weighed.Partial);
                EXPECT_EQ(plan.Path, weighed.Partial ? Route::SharedBlocks : Route::FormEngine);
                (plan.Path == Route::FormEngine ? sawEngine : sawBlocks) = true;
            }
        }
    }
    EXPECT_TRUE(sawBlocks && sawEngine) << "the cases should reach both routes";
}

TEST(RunPlanner, EveryFormSharesBlocksWhereTheTablesCannotHoldEveryPrime)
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
        {"the same on one thread", TwoUpTo(99999, 1), {1000000000000001, 2, 20001}, 1, Route::SharedBlocks},
        {"k*2^n-1, odd k near 10^6, one thread", TwoUpTo(99999), {1000001, 2, 20001}, 1, Route::SharedBlocks},
        {"a walk leaving out the multiples of 3", {3, 1, 99999, 1, 99999}, KWalk::Over(3, 1, 30000, 0), 8,
         Route::SharedBlocks},
        {"every second k of those", {3, 1, 99999, 1, 99999}, {1, 2, 20000, 3}, 8, Route::FormEngine},
        {"primes past the cached ones", {2, 1, 100000000, 1, 10000}, {1000000000000001, 2, 20001}, 8,
         Route::FormEngine},
        {"tables that hold every prime", TwoUpTo(999, 1), {1000000000000001, 2, 20001}, 8, Route::FormEngine},
    };
    for (const auto& c : cases) {
        FormRunSettings run;
        run.Shape = c.Shape;
        run.Walk = c.Walk;
        run.Threads = c.Threads;
        run.Primes = std::make_shared<const FormPrimes>(c.Shape);
        const RunPlan plan = PlanRun(run);
        EXPECT_EQ(plan.Path, c.Path) << c.What;
        EXPECT_EQ(plan.Primes, run.Primes) << c.What;
    }
}

}  // namespace
}  // namespace velmar
