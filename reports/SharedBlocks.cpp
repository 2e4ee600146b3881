#include "reports/SharedBlocks.h"

#include "engine/config/Tuning.h"
#include "engine/count/CountKernels.h"
#include "engine/form/FormEngine.h"
#include "engine/plan/RunPlanner.h"
#include "engine/tables/LogTables.h"
#include "engine/tables/PageMemory.h"
#include "reports/ChunkWindow.h"

#include <algorithm>
#include <barrier>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

namespace {

class SharedRun final : public CountStrategy {
public:
    // planned: an engine of the run's primes, whose rows' layout the
    // workers' engines share.
    SharedRun(const FormRunSettings& settings, const FormEngine& planned, const SharedBlocksLayout& layout,
              CountRow row, const std::atomic<bool>& stop)
        : Walk(settings.Walk), Primes(settings.Primes), Stop(stop), Layout(layout), Row(std::move(row)),
          Chunks(layout.ChunkCount, tuning::WindowBlocks * layout.BlockChunks, stop),
          Sync(static_cast<std::ptrdiff_t>(layout.Workers), PhaseEnd{this})
    {
        const FormEngine& engine = planned;
        const std::uint64_t blockK = MostEngineK(Layout.ChunkK * static_cast<std::uint64_t>(Layout.BlockChunks));
        // Uninitialised: the first phase writes every cell the second reads,
        // the workers touching the pages first, on 2 MB pages.
        Rows = AllocateArray<std::uint32_t>(blockK * engine.RowWords(), Pages::Huge);
        Covers.resize(engine.CoverCells(blockK));
        Lines = engine.RowLines();
        StartBlock(0);
        Chunks.Start(Layout.Workers, [this] { Work(); });
    }

    // The workers use the members: they end before any member goes.
    ~SharedRun() override { Join(); }
    SharedRun(const SharedRun&) = delete;
    SharedRun& operator=(const SharedRun&) = delete;

    RunOutcome Drain(const ChunkSink& sink) override
    {
        return Chunks.Drain(sink, static_cast<std::int64_t>(Walk.Count));
    }

    void Join() noexcept override { Chunks.Join(); }

private:
    // Runs in one worker when all have reached the end of a phase: after
    // the filling nothing changes; after the counting the next block is laid
    // out, or the run ends.
    struct PhaseEnd {
        SharedRun* Run;
        void operator()() noexcept
        {
            SharedRun& run = *Run;
            run.Counting = !run.Counting;
            if (run.Counting)
                return;
            if (run.Chunks.Halted() || run.FillFailed || ++run.Block >= run.Layout.BlockCount)
                run.Finished = true;
            else
                run.StartBlock(run.Block);
        }
    };

    // The engine counts k at equal steps; a walk that leaves out the
    // multiples of Skip has them counted too, and their lines dropped. The
    // engine's k of count walk positions from `from`, and at most.
    std::uint64_t EngineK(std::uint64_t from, std::uint64_t count) const
    {
        return Walk.Skip == 0 || count == 0 ? count : Walk.KAt(from + count - 1) - Walk.KAt(from) + 1;
    }
    std::uint64_t MostEngineK(std::uint64_t count) const
    {
        return Walk.Skip == 0 ? count : count + count / (Walk.Skip - 1) + 1;
    }

    void StartBlock(std::int64_t block)
    {
        BlockFrom = static_cast<std::uint64_t>(block * Layout.BlockChunks) * Layout.ChunkK;
        BlockCount = std::min(Walk.Count - BlockFrom, Layout.ChunkK * static_cast<std::uint64_t>(Layout.BlockChunks));
        BlockChunkEnd = std::min((block + 1) * Layout.BlockChunks, Layout.ChunkCount);
        NextTask = 0;
    }

    // Each worker makes its engine in its own thread: the scratch it writes
    // for every k then comes from that thread's own heap, not from one heap
    // beside the other workers' (8 threads on 20,001 k at N = 99999: about
    // 4% less process time, medians of interleaved runs). A worker without
    // an engine fails the run and only keeps pace.
    void Work()
    {
        std::unique_ptr<FormEngine> engine;
        std::vector<std::uint32_t> remaining;
        try {
            engine = std::make_unique<FormEngine>(Primes, FormEngine::OutsideRows{});
            engine->SetStop(&Stop);
            remaining.resize(MostEngineK(Layout.ChunkK));
        } catch (const std::exception& error) {
            engine.reset();
            Fail(error.what());
        }
        for (;;) {
            if (!Chunks.Halted() && engine)
                Fill(*engine);
            Sync.arrive_and_wait();
            if (!Chunks.Halted() && engine)
                Count(*engine, remaining);
            Sync.arrive_and_wait();
            if (Finished)
                return;
        }
    }

    // The lines of primes from an atomic counter, the costly ones (the
    // longest orders, the last lines) first, and the covers of the bases
    // last; a failure stops the run and comes out with its first chunk.
    void Fill(FormEngine& engine)
    {
        const std::uint64_t first = Walk.KAt(BlockFrom);
        const auto count = static_cast<std::size_t>(EngineK(BlockFrom, BlockCount));
        for (std::size_t task; !Chunks.Halted() && (task = NextTask.fetch_add(1)) <= Lines;) {
            try {
                if (task < Lines)
                    engine.FillLine(first, Walk.EngineStep(), count, Lines - 1 - task, Rows.get());
                else
                    engine.FillCovers(first, Walk.EngineStep(), count, Covers.data());
            } catch (const std::exception& error) {
                Fail(error.what());
            }
        }
    }

    // The block's first chunk carries the error; no chunk is counted from
    // the unfilled rows.
    void Fail(const std::string& error)
    {
        FillFailed = true;
        LinesChunk failed;
        failed.Complete = false;
        failed.Error = error;
        if (const std::optional<std::int64_t> index = Chunks.Take(BlockChunkEnd))
            Chunks.Put(*index, std::move(failed));
    }

    void Count(FormEngine& engine, std::vector<std::uint32_t>& remaining)
    {
        while (const std::optional<std::int64_t> index = Chunks.Take(BlockChunkEnd))
            Chunks.Put(*index, Counted(engine, remaining, *index));
    }

    // A chunk's lines; none from rows a failed fill left unwritten.
    LinesChunk Counted(FormEngine& engine, std::vector<std::uint32_t>& remaining, std::int64_t index)
    {
        LinesChunk chunk;
        chunk.Complete = false;
        if (FillFailed)
            return chunk;
        const std::uint64_t from = static_cast<std::uint64_t>(index) * Layout.ChunkK;
        const auto count = static_cast<std::size_t>(std::min(Layout.ChunkK, Walk.Count - from));
        const std::uint64_t first = Walk.KAt(from);
        const auto at = static_cast<std::size_t>(Walk.Skip == 0 ? from - BlockFrom : first - Walk.KAt(BlockFrom));
        const auto engineK = static_cast<std::size_t>(EngineK(from, count));
        try {
            chunk.Complete = engine.CountRows(first, Walk.EngineStep(), engineK, Rows.get() + at * engine.RowWords(),
                                              Covers.empty() ? nullptr : Covers.data() + at, remaining.data());
            if (chunk.Complete) {
                // The engine's k, less those the walk leaves out.
                for (std::size_t j = 0; j < engineK; ++j) {
                    const std::uint64_t k = first + j * Walk.EngineStep();
                    if (!Walk.Leaves(k))
                        Row(chunk.Text, k, remaining[j]);
                }
                Chunks.AddDone(static_cast<std::int64_t>(count));
            }
        } catch (const std::exception& error) {
            chunk.Complete = false;
            chunk.Error = error.what();
        }
        return chunk;
    }

    const KWalk Walk;
    const std::shared_ptr<const FormPrimes> Primes;
    const std::atomic<bool>& Stop;
    const SharedBlocksLayout Layout;
    const CountRow Row;
    ChunkWindow Chunks;
    // The current block's rows and covers, filled in the first phase and
    // read in the second.
    AlignedArray<std::uint32_t> Rows;
    std::vector<PowerOfTwoCover> Covers;
    std::size_t Lines = 0;
    std::atomic<std::size_t> NextTask = 0;
    std::atomic<bool> FillFailed = false;
    std::int64_t Block = 0;
    std::uint64_t BlockFrom = 0;
    std::uint64_t BlockCount = 0;
    std::int64_t BlockChunkEnd = 0;
    bool Counting = false;
    bool Finished = false;
    std::barrier<PhaseEnd> Sync;
};

}  // namespace

std::unique_ptr<CountStrategy> StartSharedBlocks(const FormRunSettings& settings, CountRow row,
                                                 const std::atomic<bool>& stop)
{
    // The engine the layout is planned from goes once the run has started:
    // each worker makes its own.
    auto planned = std::make_unique<const FormEngine>(settings.Primes, FormEngine::OutsideRows{});
    const SharedBlocksLayout layout = PlanSharedBlocks(settings, *planned);
    return std::make_unique<SharedRun>(settings, *planned, layout, std::move(row), stop);
}

}  // namespace velmar
