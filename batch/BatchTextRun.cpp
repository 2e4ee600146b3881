#include "batch/BatchTextRun.h"

#include "batch/FormChunks.h"
#include "batch/SharedBlocks.h"
#include "engine/plan/RunPlanner.h"
#include "reports/ChunkWindow.h"

#include <string>

namespace velmar {

RunOutcome RunTextFile(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress)
{
    const RunJob job = TextRunJob(settings);
    const RunPlan plan = PlanRun(job);
    if (plan.Path == Route::ResidueBlocks)
        return RunInBlocks(settings, out, stop, progress);
    // Each k's line as the run frame writes it.
    FormRunSettings run = job.Run;
    run.Primes = plan.Primes;
    const auto row = [&settings](std::string& text, std::uint64_t k, std::uint32_t remaining) {
        AppendText(settings, text, static_cast<std::int32_t>(k), static_cast<std::int32_t>(remaining));
    };
    if (plan.Path == Route::SharedBlocks)
        return RunSharedBlocks(run, out, stop, progress, row);
    const auto compute = [&](FormEngine& engine, ChunkWindow& chunks, const WalkPart& part) {
        return CountedLines(engine, chunks, run.Walk, part, row);
    };
    return RunFormChunks(run, out, stop, progress, compute);
}

RunJob TextRunJob(const TextRunSettings& settings)
{
    RunJob job;
    job.Run.Shape = {2, settings.Side > 0 ? 1 : -1, static_cast<std::uint64_t>(settings.NMax), 1,
                     static_cast<std::uint32_t>(settings.NMax)};
    job.Run.Walk = {static_cast<std::uint64_t>(settings.Range.First), 2,
                    static_cast<std::uint64_t>(settings.Range.Count)};
    job.Run.Threads = settings.Threads;
    job.Run.MemoryBytes = settings.MemoryBytes;
    job.BlockK = settings.BlockK;
    job.BlockChunkK = settings.ChunkK;
    job.Otherwise = Route::ResidueBlocks;
    return job;
}

}  // namespace velmar
