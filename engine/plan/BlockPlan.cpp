// The residue blocks' layout: workers first, as many as fit beside the
// smallest table; then the longest block the rest of the budget holds, cut
// into equal blocks, and chunks that split a block among the workers.
#include "engine/plan/BlockPlan.h"

#include "engine/config/Tuning.h"
#include "engine/plan/MemoryBudget.h"
#include "engine/tables/ResidueTable.h"

#include <algorithm>

namespace velmar {

std::int64_t TableBytes(std::int64_t blockK, std::int32_t nmax)
{
    return blockK * ResidueTable::RowWords(ScanEnd(nmax), Columns::ByOrder) *
           static_cast<std::int64_t>(sizeof(std::int32_t));
}

PipelinePlan PlanBlocks(std::int64_t count, int threads, std::int32_t nmax, std::int64_t memoryBytes,
                        std::int64_t blockK, std::int64_t chunkK)
{
    const std::int64_t budget = WorkersBudgetBytes(memoryBytes);
    const std::int64_t workerLimit = std::min<std::int64_t>(
        WorkerCount(threads, nmax, budget),
        std::max<std::int64_t>(1, (count + tuning::SmallestWorkerShareK - 1) / tuning::SmallestWorkerShareK));
    PipelinePlan plan;
    plan.BlockK = blockK > 0 ? blockK : ChooseBlockK(count, static_cast<int>(workerLimit), nmax, budget);
    plan.ChunkK = chunkK > 0 ? chunkK : ChooseChunkK(plan.BlockK, static_cast<int>(workerLimit));
    // Whole chunks, rounded down so that the table stays within its share
    // of the memory; a block is one chunk at least.
    plan.BlockChunks = std::max<std::int64_t>(1, plan.BlockK / plan.ChunkK);
    plan.ChunkCount = (count + plan.ChunkK - 1) / plan.ChunkK;
    plan.BlockCount = (plan.ChunkCount + plan.BlockChunks - 1) / plan.BlockChunks;
    plan.Workers = std::min({plan.ChunkCount, plan.BlockChunks, workerLimit});
    return plan;
}

int WorkerCount(int threads, std::int32_t nmax, std::int64_t budgetBytes)
{
    const std::int64_t fit = (budgetBytes - TableBytes(tuning::SmallestBlockK, nmax)) / WorkerBaseBytes;
    return static_cast<int>(std::clamp<std::int64_t>(fit, 1, std::max(threads, 1)));
}

std::int64_t ChooseBlockK(std::int64_t count, int workers, std::int32_t nmax, std::int64_t budgetBytes)
{
    const std::int64_t tableBytes = budgetBytes - std::max(workers, 1) * WorkerBaseBytes;
    const std::int64_t longest = std::clamp(tableBytes / std::max<std::int64_t>(TableBytes(1, nmax), 1),
                                            tuning::SmallestBlockK, static_cast<std::int64_t>(tuning::LongestBlockK));
    // Equal blocks: the last one is not a short block with most of a phase
    // change's waiting for little work.
    const std::int64_t blocks = std::max<std::int64_t>(1, (count + longest - 1) / longest);
    return std::max<std::int64_t>(1, (count + blocks - 1) / blocks);
}

std::int64_t ChooseChunkK(std::int64_t blockK, int workers)
{
    const std::int64_t chunks = tuning::ChunksPerWorker * std::max(workers, 1);
    return std::clamp<std::int64_t>((blockK + chunks - 1) / chunks, 1, tuning::LongestChunkK);
}

}  // namespace velmar
