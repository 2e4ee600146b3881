// The route: the general engine where its per-prime tables hold every prime
// of the scan; elsewhere its workers share each block's rows, for base 2 on
// any number of threads. The residue blocks keep the jobs that ask for
// their block or chunk sizes and those of N below 3.
#include "engine/plan/RunPlanner.h"

namespace velmar {

namespace {

// The largest N of the residue blocks: their primes are the table's.
constexpr std::uint64_t ResidueBlocksLargestN = 99999;
constexpr std::uint64_t ResidueBlocksLargestK = 2147483647;

}  // namespace

bool ResidueBlocksServe(const Form& shape, const KWalk& walk)
{
    return shape.Base == 2 && (shape.Side == -1 || shape.Side == 1) && shape.NFrom == 1 &&
           shape.NTo == shape.PrimeBound && shape.PrimeBound <= ResidueBlocksLargestN && walk.Step == 2 &&
           walk.Skip == 0 && walk.First % 2 == 1 && walk.First <= ResidueBlocksLargestK &&
           (ResidueBlocksLargestK - walk.First) / 2 >= walk.Count - 1;
}

RunPlan PlanRun(const RunJob& job)
{
    const FormRunSettings& run = job.Run;
    RunPlan plan;
    plan.Primes = run.Primes;
    if (!ResidueBlocksServe(run.Shape, run.Walk)) {
        plan.Path = job.Otherwise;
        // Several workers of the general engine share each block's rows
        // where its tables cannot hold every prime.
        if (job.Otherwise == Route::FormEngine && plan.Primes && run.Threads > 1 &&
            SharedBlocksServe(run.Walk, *plan.Primes)) {
            plan.Engine = PlanFormRun(run, *plan.Primes);
            if (plan.Engine.Partial)
                plan.Path = Route::SharedBlocks;
        }
        return plan;
    }
    const auto nmax = static_cast<std::int32_t>(run.Shape.NTo);
    plan.Blocks = PlanBlocks(static_cast<std::int64_t>(run.Walk.Count), run.Threads, nmax, run.MemoryBytes, job.BlockK,
                             job.BlockChunkK);
    plan.Path = Route::ResidueBlocks;
    if (job.BlockK != 0 || job.BlockChunkK != 0 || nmax < 3)
        return plan;
    if (!plan.Primes)
        plan.Primes = std::make_shared<const FormPrimes>(run.Shape);
    plan.Engine = PlanFormRun(run, *plan.Primes);
    if (!plan.Engine.Partial)
        plan.Path = Route::FormEngine;
    else if (SharedBlocksServe(run.Walk, *plan.Primes))
        plan.Path = Route::SharedBlocks;
    return plan;
}

bool SharedBlocksServe(const KWalk& walk, const FormPrimes& primes)
{
    return (walk.Skip == 0 || walk.Step == 1) && primes.CachedBound() >= primes.TheForm().PrimeBound;
}

}  // namespace velmar
