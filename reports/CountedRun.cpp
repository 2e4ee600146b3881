#include "reports/CountedRun.h"

#include "reports/FormChunks.h"
#include "reports/SharedBlocks.h"

namespace velmar {

CountedRun::CountedRun(const FormRunSettings& settings, CountRow row, const std::atomic<bool>& stop)
{
    if (settings.Walk.Count == 0)
        return;
    const RunPlan plan = PlanRun(settings);
    FormRunSettings run = settings;
    run.Primes = plan.Primes;
    Planned = plan.Path;
    Work = Planned == Route::SharedBlocks ? StartSharedBlocks(run, std::move(row), stop)
                                          : StartFormChunks(run, plan.Engine, std::move(row), stop);
}

CountedRun::~CountedRun()
{
    Join();
}

RunOutcome CountedRun::Drain(const ChunkSink& sink)
{
    return Work ? Work->Drain(sink) : RunOutcome::Completed;
}

void CountedRun::Join() noexcept
{
    if (Work)
        Work->Join();
}

RunOutcome RunCounts(const FormRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                     const ProgressCallback& progress, const CountRow& row)
{
    CountedRun run(settings, row, stop);
    return run.Drain({&out, {}, progress});
}

}  // namespace velmar
