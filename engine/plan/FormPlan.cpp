// The general engine's layout: at most half the budget to the engines'
// blocks, the rest to per-prime tables, or, where tables can hold every prime
// of the scan, the tables first and the engines what they leave. A prime's
// table is filled once for its order's cells and saves each block a walk or
// baby and giant steps.
#include "engine/plan/FormPlan.h"

#include "engine/config/Tuning.h"
#include "engine/count/CountKernels.h"
#include "engine/form/FormEngine.h"
#include "engine/tables/LogTables.h"

#include <algorithm>
#include <cmath>

namespace velmar {

int WeightWorkerCount(int threads, std::int64_t sharedBytes, std::int64_t workerBytes, std::int64_t budgetBytes)
{
    const std::int64_t fit = (budgetBytes - sharedBytes) / std::max<std::int64_t>(workerBytes, 1);
    return static_cast<int>(std::clamp<std::int64_t>(fit, 1, std::max(threads, 1)));
}

std::uint64_t ChooseWeightChunkK(std::uint64_t count, int workers, std::size_t blockK)
{
    const auto chunks = static_cast<std::uint64_t>(std::max(workers, 1));
    const std::uint64_t share = count / chunks + (count % chunks != 0 ? 1 : 0);
    const std::uint64_t chunk = std::clamp<std::uint64_t>(share, 1, std::max<std::size_t>(blockK, 1));
    // At most 2^62 chunks, so that chunk numbers fit a signed 64-bit count.
    return std::max(chunk, (count >> 62) + 1);
}

namespace {

// What tables for every prime of the scan take, with the engines' share; -1
// when some prime would get none.
std::int64_t AllTableBytes(const FormRunSettings& settings, const FormPrimes& primes, const FormRunPlan& plan)
{
    if (primes.CachedBound() < settings.Shape.PrimeBound)
        return -1;
    const std::size_t perPrime = static_cast<std::size_t>(plan.Workers) * LogTables::EngineBytesPerPrime();
    std::size_t bytes = 0;
    const auto worth = [&plan](const ScanPrime& p) { return TableWorth(plan, p); };
    for (const ScanPrime& sp : primes.Cached()) {
        if (!LogTables::Tabulates(sp, settings.Walk.EngineStep(), worth))
            return -1;
        bytes += LogTables::TableBytes(sp) + perPrime;
    }
    return static_cast<std::int64_t>(bytes);
}

}  // namespace

FormRunPlan PlanFormRun(const FormRunSettings& settings, const FormPrimes& primes)
{
    FormRunPlan plan;
    const KWalk& walk = settings.Walk;
    // The engines' blocks take at most half the budget, and the tables that
    // spare them their discrete logs the rest: the tables serve every worker
    // at once. Where the tables cannot hold every prime, the primes left
    // over share their baby steps over an engine's block, so a longer block
    // is worth as much as more tables (measured at N = 99999, one thread).
    const std::int64_t budget = WorkersBudgetBytes(settings.MemoryBytes);
    const auto sharedBytes =
        static_cast<std::int64_t>(primes.Cached().capacity() * sizeof(ScanPrime)) + settings.ReservedBytes;
    const auto growth = static_cast<std::int64_t>(FormEngine::GrowthBytes(primes));
    plan.EngineBytes = EngineBytesOf(EnginesShareBytes(budget, sharedBytes, settings.Threads) - growth);
    const FormEngine::Layout layout = FormEngine::LayoutFor(primes, plan.EngineBytes);
    const std::size_t blockK = layout.BlockK;
    const std::int64_t workerBytes = static_cast<std::int64_t>(layout.Bytes) + growth;
    const int workerLimit = WeightWorkerCount(settings.Threads, sharedBytes, workerBytes, budget);
    plan.ChunkK = settings.ChunkK > 0 ? settings.ChunkK : ChooseWeightChunkK(walk.Count, workerLimit, blockK);
    plan.ChunkCount = static_cast<std::int64_t>(walk.Count / plan.ChunkK + (walk.Count % plan.ChunkK != 0 ? 1 : 0));
    plan.Workers = std::min<std::int64_t>(workerLimit, plan.ChunkCount);
    plan.TableBytes = std::max<std::int64_t>(budget - sharedBytes - plan.Workers * workerBytes, 0);
    plan.BlockK = blockK;
    plan.WindowLength = settings.Shape.Window();
    plan.RunK = walk.Count;
    // Where tables can hold every prime of the scan they come first: the
    // engines then need little besides a bitset of the window, and take what
    // the tables leave.
    const std::int64_t all = AllTableBytes(settings, primes, plan);
    const std::int64_t spare = budget - sharedBytes - all - plan.Workers * growth;
    if (all >= 0 && all > plan.TableBytes && spare >= plan.Workers * tuning::SmallestEngineBytes) {
        plan.EngineBytes = EngineBytesOf(spare / std::max<std::int64_t>(plan.Workers, 1));
        plan.TableBytes = budget - sharedBytes - plan.Workers * (static_cast<std::int64_t>(plan.EngineBytes) + growth);
    }
    // Tables for some primes only leave the others' marks to the block
    // kernels: there a table must also beat its look-ups.
    plan.Partial = all < 0 || all > plan.TableBytes;
    return plan;
}

bool TableWorth(const FormRunPlan& plan, const ScanPrime& sp)
{
    const double order = sp.Order;
    const double block = static_cast<double>(std::max<std::size_t>(plan.BlockK, 1));
    const double walk = std::min(order, static_cast<double>(plan.WindowLength));
    const double giant = 2.0 * std::sqrt(order * block);
    // A look-up costs about two steps (its cells come from far away); twice
    // the fill, as a table also takes memory the engines could use.
    const double saved = std::min(walk, giant) / block - (plan.Partial ? 2.0 : 0.0);
    return static_cast<double>(plan.RunK) * saved > 2.0 * order;
}

// The block's rows take the budget less the primes and the workers' own
// scratch, up to tuning::LongestBlockK k, in blocks of equal length; each
// block is several chunks per worker, in whole groups of k, so that the last
// chunk of a phase is a small part of it; or chunks of the k asked.
SharedBlocksLayout PlanSharedBlocks(const FormRunSettings& settings, const FormEngine& engine)
{
    const KWalk& walk = settings.Walk;
    SharedBlocksLayout layout;
    // A worker's own: its engine, its baby steps at their largest, a line of
    // the block's residues and its chunk's counts.
    const auto scratch =
        static_cast<std::int64_t>(engine.Bytes() + FormEngine::GrowthBytes(*settings.Primes) +
                                  engine.FillBytes(tuning::LongestBlockK) + tuning::LongestBlockK * 4);
    const auto perK = static_cast<std::int64_t>(engine.RowWords() * 4 + sizeof(PowerOfTwoCover) + 4);
    const std::int64_t budget = WorkersBudgetBytes(settings.MemoryBytes) -
                                static_cast<std::int64_t>(settings.Primes->Cached().capacity() * sizeof(ScanPrime)) -
                                settings.ReservedBytes;
    // As many workers as asked while the shortest block still fits beside
    // them, and no more than the walk has groups of k.
    const std::int64_t fit = (budget - static_cast<std::int64_t>(tuning::TabledGroupK) * perK) / scratch;
    const auto groups = static_cast<std::int64_t>(std::min<std::uint64_t>(walk.Count / LogTables::Run + 1, 1 << 20));
    layout.Workers = std::clamp<std::int64_t>(std::min(fit, groups), 1, std::max(settings.Threads, 1));
    const std::int64_t rowsBytes = budget - layout.Workers * scratch;
    const auto longestK = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(rowsBytes / perK, static_cast<std::int64_t>(tuning::TabledGroupK),
                                 static_cast<std::int64_t>(tuning::LongestBlockK)));
    // A walk that leaves out the multiples of Skip has the engine count them
    // too: its rows hold Skip / (Skip - 1) engine k per walk k.
    const std::uint64_t longest = walk.Skip == 0 ? longestK : std::max<std::uint64_t>(longestK * (walk.Skip - 1) / walk.Skip - 1, 1);
    const std::uint64_t blocks = (walk.Count + longest - 1) / longest;
    const std::uint64_t blockK = (walk.Count + blocks - 1) / blocks;
    const auto parts = static_cast<std::uint64_t>(layout.Workers * tuning::ChunksPerWorker);
    const std::uint64_t share = (blockK + parts - 1) / parts;
    layout.ChunkK = settings.ChunkK > 0
                        ? std::min({settings.ChunkK, blockK, walk.Count})
                        : std::min({(share + LogTables::Run - 1) / LogTables::Run * LogTables::Run,
                                    static_cast<std::uint64_t>(tuning::LongestChunkK), walk.Count});
    layout.BlockChunks = static_cast<std::int64_t>((blockK + layout.ChunkK - 1) / layout.ChunkK);
    layout.ChunkCount = static_cast<std::int64_t>((walk.Count + layout.ChunkK - 1) / layout.ChunkK);
    layout.BlockCount = (layout.ChunkCount + layout.BlockChunks - 1) / layout.BlockChunks;
    return layout;
}

}  // namespace velmar
