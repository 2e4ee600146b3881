// The route: the general engine's chunks where its per-prime tables hold
// every prime of the scan, its shared blocks elsewhere where the walk lets
// the workers share rows.
#include "engine/plan/RunPlanner.h"

#include <cstdint>
#include <limits>

namespace velmar {

RunPlan PlanRun(const FormRunSettings& run)
{
    RunPlan plan;
    plan.Primes = run.Primes ? run.Primes : std::make_shared<const FormPrimes>(run.Shape);
    plan.Engine = PlanFormRun(run, *plan.Primes);
    if (plan.Engine.Partial && SharedBlocksServe(run.Walk, *plan.Primes))
        plan.Path = Route::SharedBlocks;
    return plan;
}

bool SharedBlocksServe(const KWalk& walk, const FormPrimes& primes)
{
    return (walk.Skip == 0 || walk.Step == 1) && primes.CachedBound() >= primes.TheForm().PrimeBound &&
           walk.Count <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace velmar
