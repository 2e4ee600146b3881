#include "reports/FormChunks.h"

#include "engine/config/Tuning.h"
#include "engine/tables/LogTables.h"
#include "reports/ChunkWindow.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmar {

LinesChunk CountedLines(FormEngine& engine, ChunkWindow& chunks, const KWalk& walk, const WalkPart& part,
                        const CountRow& row)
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

namespace {

class FormChunks final : public CountStrategy {
public:
    FormChunks(const FormRunSettings& settings, const FormRunPlan& plan, CountRow row, const std::atomic<bool>& stop)
        : Settings(settings), Row(std::move(row)), Plan(plan)
    {
        const KWalk& walk = Settings.Walk;
        const std::shared_ptr<const FormPrimes>& primes = Settings.Primes;
        const std::int64_t workers = Plan.Workers;
        std::shared_ptr<const LogTables> tables;
        if (Plan.TableBytes > 0) {
            tables = std::make_shared<const LogTables>(
                primes, walk.EngineStep(), static_cast<std::size_t>(Plan.TableBytes), static_cast<unsigned>(workers),
                static_cast<std::size_t>(workers) * LogTables::EngineBytesPerPrime(),
                [this](const ScanPrime& sp) { return TableWorth(Plan, sp); });
            if (tables->Entries().empty())
                tables.reset();
        }
        while (static_cast<std::int64_t>(Engines.size()) < workers) {
            Engines.push_back(tables ? std::make_unique<FormEngine>(tables, Plan.EngineBytes)
                                     : std::make_unique<FormEngine>(primes, Plan.EngineBytes));
            // A long scan (a large prime bound) stops inside a block, not after it.
            Engines.back()->SetStop(&stop);
        }
        const std::int64_t window = tuning::FormChunksPerWorker * workers;
        const std::size_t pendingLimit = Settings.ReservedBytes > 0
                                             ? static_cast<std::size_t>(Settings.ReservedBytes / window)
                                             : ChunkWindow::DefaultPendingLimit;
        Chunks = std::make_unique<ChunkWindow>(Plan.ChunkCount, window, stop, pendingLimit);
        Chunks->Start(workers, [this] { Work(); });
    }

    // The workers use the engines: they end first.
    ~FormChunks() override { Join(); }
    FormChunks(const FormChunks&) = delete;
    FormChunks& operator=(const FormChunks&) = delete;

    RunOutcome Drain(const ChunkSink& sink) override
    {
        const KWalk& walk = Settings.Walk;
        const auto total = static_cast<std::int64_t>(
            std::min<std::uint64_t>(walk.Count, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        return Chunks->Drain(sink, total);
    }

    void Join() noexcept override { Chunks->Join(); }

private:
    void Work()
    {
        FormEngine& engine = *Engines[NextEngine.fetch_add(1)];
        while (const std::optional<std::int64_t> index = Chunks->Take(Plan.ChunkCount))
            Chunks->Put(*index, Compute(engine, *index));
    }

    LinesChunk Compute(FormEngine& engine, std::int64_t index)
    {
        WalkPart part;
        part.Index = index;
        part.From = static_cast<std::uint64_t>(index) * Plan.ChunkK;
        part.Count = std::min(Plan.ChunkK, Settings.Walk.Count - part.From);
        try {
            return CountedLines(engine, *Chunks, Settings.Walk, part, Row);
        } catch (const std::exception& error) {
            LinesChunk failed;
            failed.Complete = false;
            failed.Error = error.what();
            return failed;
        }
    }

    const FormRunSettings Settings;
    const CountRow Row;
    const FormRunPlan Plan;
    std::vector<std::unique_ptr<FormEngine>> Engines;
    std::atomic<std::size_t> NextEngine = 0;
    // Made after the engines; the destructor joins its workers first.
    std::unique_ptr<ChunkWindow> Chunks;
};

}  // namespace

std::unique_ptr<CountStrategy> StartFormChunks(const FormRunSettings& settings, const FormRunPlan& plan, CountRow row,
                                               const std::atomic<bool>& stop)
{
    return std::make_unique<FormChunks>(settings, plan, std::move(row), stop);
}

}  // namespace velmar
