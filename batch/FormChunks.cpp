#include "batch/FormChunks.h"

#include "engine/config/Tuning.h"
#include "engine/tables/LogTables.h"
#include "platform/TextFile.h"
#include "reports/ChunkWindow.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace velmar {

LinesChunk CountedLines(FormEngine& engine, ChunkWindow& chunks, const KWalk& walk, const WalkPart& part,
                        const std::function<void(std::string& text, std::uint64_t k, std::uint32_t remaining)>& row)
{
    LinesChunk chunk;
    std::vector<std::uint32_t> remaining(engine.BlockK());
    chunk.Complete = ScanBlocks(engine, chunks, walk, part, [&](std::uint64_t first, std::size_t count) {
        if (!engine.Remaining(first, walk.EngineStep(), count, remaining.data()))
            return false;
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint64_t k = first + j * walk.EngineStep();
            if (!walk.Leaves(k))
                row(chunk.Text, k, remaining[j]);
        }
        return true;
    });
    return chunk;
}

bool ScanBlocks(const FormEngine& engine, ChunkWindow& chunks, const KWalk& walk, const WalkPart& part,
                const std::function<bool(std::uint64_t first, std::size_t count)>& scan)
{
    // A block at a time, so that a stop is seen between blocks.
    for (std::uint64_t done = 0; done < part.Count;) {
        if (chunks.Halted())
            return false;
        const std::uint64_t blockK = engine.BlockK();
        std::uint64_t count = std::min<std::uint64_t>(part.Count - done, blockK);
        const std::uint64_t first = walk.KAt(part.From + done);
        std::uint64_t span = count;
        if (walk.Skip != 0 && walk.Step != 1) {
            // Far apart: one k at a time.
            count = 1;
            span = 1;
        } else if (walk.Skip != 0) {
            // The k in between that the walk leaves out are counted too, as
            // the engine takes k at equal steps: as many of the walk's k as
            // the block holds with them.
            count = std::min(count, std::max<std::uint64_t>(blockK - blockK / walk.Skip - 1, 1));
            span = walk.KAt(part.From + done + count - 1) - first + 1;
        }
        if (!scan(first, static_cast<std::size_t>(span)))
            return false;
        done += count;
        chunks.AddDone(static_cast<std::int64_t>(count));
    }
    return true;
}

RunOutcome RunFormChunks(const FormRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                         const ProgressCallback& progress, const FormChunkWork& work)
{
    const KWalk& walk = settings.Walk;
    if (walk.Count == 0)
        return RunOutcome::Completed;
    const std::shared_ptr<const FormPrimes> primes =
        settings.Primes ? settings.Primes : std::make_shared<const FormPrimes>(settings.Shape);
    const FormRunPlan plan = PlanFormRun(settings, *primes);
    const std::uint64_t chunkK = plan.ChunkK;
    const std::int64_t chunkCount = plan.ChunkCount;
    const std::int64_t workers = plan.Workers;
    std::shared_ptr<const LogTables> tables;
    if (plan.TableBytes > 0) {
        tables = std::make_shared<const LogTables>(primes, walk.EngineStep(), static_cast<std::size_t>(plan.TableBytes),
                                                   static_cast<unsigned>(workers),
                                                   static_cast<std::size_t>(workers) * LogTables::EngineBytesPerPrime(),
                                                   [&plan](const ScanPrime& sp) { return TableWorth(plan, sp); });
        if (tables->Entries().empty())
            tables.reset();
    }
    std::vector<std::unique_ptr<FormEngine>> engines;
    while (static_cast<std::int64_t>(engines.size()) < workers) {
        engines.push_back(tables ? std::make_unique<FormEngine>(tables, plan.EngineBytes)
                                 : std::make_unique<FormEngine>(primes, plan.EngineBytes));
    }
    // A long scan (a large prime bound) stops inside a block, not after it.
    for (const std::unique_ptr<FormEngine>& engine : engines)
        engine->SetStop(&stop);

    const std::int64_t window = tuning::FormChunksPerWorker * workers;
    const auto compute = [&](FormEngine& engine, ChunkWindow& chunks, std::int64_t index) {
        WalkPart part;
        part.Index = index;
        part.From = static_cast<std::uint64_t>(index) * chunkK;
        part.Count = std::min(chunkK, walk.Count - part.From);
        try {
            return work(engine, chunks, part);
        } catch (const std::exception& error) {
            LinesChunk failed;
            failed.Complete = false;
            failed.Error = error.what();
            return failed;
        }
    };

    std::atomic<std::size_t> nextEngine = 0;
    // Declared after the engines: its end joins the workers that use them.
    const std::size_t pendingLimit = settings.ReservedBytes > 0
                                         ? static_cast<std::size_t>(settings.ReservedBytes / window)
                                         : ChunkWindow::DefaultPendingLimit;
    ChunkWindow chunks(chunkCount, window, stop, pendingLimit);
    chunks.Start(workers, [&] {
        FormEngine& engine = *engines[nextEngine.fetch_add(1)];
        while (const std::optional<std::int64_t> index = chunks.Take(chunkCount))
            chunks.Put(*index, compute(engine, chunks, *index));
    });
    const auto total = static_cast<std::int64_t>(
        std::min<std::uint64_t>(walk.Count, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return chunks.Write(out, total, progress);
}

}  // namespace velmar
