#include "reports/TextRun.h"

#include "engine/config/Tuning.h"
#include "engine/count/RowCounter.h"
#include "engine/tables/ResidueTable.h"
#include "platform/TextFile.h"
#include "reports/ChunkWindow.h"
#include "reports/ReportLines.h"

#include <algorithm>
#include <barrier>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmar {

void AppendText(const TextRunSettings& settings, std::string& text, std::int32_t k, std::int32_t remain)
{
    if (settings.Row) {
        text += settings.Row(k, remain);
    } else if (const std::optional<std::string> line =
                   TextFileStep(settings.Kind, k, remain, settings.NMax, settings.Limit)) {
        text += *line;
        text += "\r\n";
    }
}

namespace {

// What a worker appends to its chunk for one k.
using KText = std::function<void(std::string& text, std::int32_t k, std::int32_t remain)>;

class Pipeline {
public:
    Pipeline(const TextRunSettings& settings, KText text, const std::atomic<bool>& stop)
        : Settings(settings), Text(std::move(text)), TableScanEnd(ScanEnd(settings.NMax)), Plan(PlanPipeline(settings)),
          Chunks(Plan.ChunkCount, tuning::WindowBlocks * Plan.BlockChunks, stop),
          Sync(std::max<std::ptrdiff_t>(Plan.Workers, 1), PhaseEnd{this})
    {
        if (Plan.BlockCount == 0)
            return;
        Table.Reserve(static_cast<std::size_t>(std::min(Plan.BlockChunks * Plan.ChunkK, Count()) *
                                               ResidueTable::RowWords(TableScanEnd, Columns::ByOrder)),
                      Pages::Huge);
        StartBlock(0);
        Chunks.Start(Plan.Workers, [this] { Work(); });
    }

    // The workers use the members: they end before any member goes.
    ~Pipeline() { Chunks.Join(); }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    RunOutcome Write(TextFile& out, const ProgressCallback& progress) { return Chunks.Write(out, Count(), progress); }

    RunOutcome Deliver(const ChunkWindow::Sink& take, const ProgressCallback& progress)
    {
        return Chunks.Deliver(take, Count(), progress);
    }

    // Ends the workers and waits for them.
    void Join() { Chunks.Join(); }

    // The k of the range.
    std::int64_t Count() const { return static_cast<std::int64_t>(Settings.Range.Count); }
    std::int32_t KAt(std::int64_t index) const
    {
        return static_cast<std::int32_t>(Settings.Range.KAt(static_cast<std::uint64_t>(index)));
    }

private:
    // Runs in one worker when all have reached the end of a phase, before any
    // goes on: after the filling nothing changes; after the collecting the
    // next block is laid out, or the run ends.
    struct PhaseEnd {
        Pipeline* Run;
        void operator()() noexcept
        {
            Pipeline& run = *Run;
            run.Collecting = !run.Collecting;
            if (run.Collecting)
                return;
            if (run.Chunks.Halted() || ++run.Block >= run.Plan.BlockCount)
                run.Finished = true;
            else
                run.StartBlock(run.Block);
        }
    };

    // The first call lays the columns out (and may throw); later ones, at
    // the same scan end, only move the block.
    void StartBlock(std::int64_t block)
    {
        const std::int64_t from = block * Plan.BlockChunks * Plan.ChunkK;
        const std::int64_t count = std::min(Plan.BlockChunks * Plan.ChunkK, Count() - from);
        // The room was reserved for the longest block, so this cannot fail.
        Table.Reset(KAt(from), static_cast<std::int32_t>(count), TableScanEnd, Columns::ByOrder, Settings.Side);
        NextRange = 0;
        BlockChunkEnd = std::min((block + 1) * Plan.BlockChunks, Plan.ChunkCount);
    }

    void Work()
    {
        RowCounter counter(Settings.NMax, Columns::ByOrder);
        ResidueTable::Filler filler;
        for (;;) {
            if (!Chunks.Halted())
                FillShare(filler);
            Sync.arrive_and_wait();
            if (!Chunks.Halted())
                CollectShare(counter);
            Sync.arrive_and_wait();
            if (Finished)
                return;
        }
    }

    // Ranges of table positions from an atomic counter, the large primes
    // (the costly ones) first, so that no worker is left with a long last one.
    void FillShare(ResidueTable::Filler& filler)
    {
        const std::int32_t step = Table.FillStep();
        const std::int32_t ranges = (TableScanEnd + step - 1) / step;
        for (std::int32_t r; !Chunks.Halted() && (r = NextRange.fetch_add(1)) < ranges;) {
            const std::int32_t from = (ranges - 1 - r) * step;
            Table.Fill(from, from + step, filler);
        }
    }

    void CollectShare(RowCounter& counter)
    {
        while (const std::optional<std::int64_t> index = Chunks.Take(BlockChunkEnd))
            Chunks.Put(*index, Compute(counter, *index));
    }

    LinesChunk Compute(RowCounter& counter, std::int64_t index)
    {
        LinesChunk chunk;
        const std::int64_t from = index * Plan.ChunkK;
        const std::int64_t end = from + std::min(Plan.ChunkK, Count() - from);
        try {
            for (std::int64_t i = from; i < end; ++i) {
                if (Chunks.Halted()) {
                    chunk.Complete = false;
                    break;
                }
                const std::int32_t k = KAt(i);
                // A chunk is taken only while its block is laid out, so every
                // k has its row.
                const TableRow row = Table.RowOf(k);
                if (!row)
                    throw std::logic_error("k " + std::to_string(k) + " lies outside its block of residues");
                Text(chunk.Text, k, counter.Count(row));
                Chunks.AddDone(1);
            }
        } catch (const std::exception& error) {
            chunk.Complete = false;
            chunk.Error = error.what();
        }
        return chunk;
    }

    const TextRunSettings& Settings;
    const KText Text;
    const std::int32_t TableScanEnd;
    const PipelinePlan Plan;
    ChunkWindow Chunks;

    // The shared residues of the current block, filled in the first phase and
    // read in the second. Changed only by StartBlock, between phases.
    ResidueTable Table;
    std::atomic<std::int32_t> NextRange = 0;  // of the current block's filling
    std::int64_t Block = 0;
    std::int64_t BlockChunkEnd = 0;  // the first chunk after the current block
    bool Collecting = false;
    bool Finished = false;
    std::barrier<PhaseEnd> Sync;
};

}  // namespace

PipelinePlan PlanPipeline(const TextRunSettings& settings)
{
    return PlanBlocks(static_cast<std::int64_t>(settings.Range.Count), settings.Threads, settings.NMax,
                      settings.MemoryBytes, settings.BlockK, settings.ChunkK);
}

RunOutcome RunInBlocks(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress)
{
    Pipeline pipeline(
        settings,
        [&settings](std::string& text, std::int32_t k, std::int32_t remain) { AppendText(settings, text, k, remain); },
        stop);
    return pipeline.Write(out, progress);
}

// Each k's count travels as its four bytes, in the order of the range: the
// taker knows the k from the position.
class CountStream::Workers {
public:
    Workers(const TextRunSettings& settings, const std::atomic<bool>& stop)
        : Settings(settings), Run(
                                  Settings,
                                  [](std::string& text, std::int32_t, std::int32_t remain) {
                                      char bytes[sizeof remain];
                                      std::memcpy(bytes, &remain, sizeof remain);
                                      text.append(bytes, sizeof bytes);
                                  },
                                  stop)
    {
    }

    const TextRunSettings Settings;
    Pipeline Run;
};

CountStream::CountStream(const TextRunSettings& settings) : Run(std::make_unique<Workers>(settings, Stopped)) {}

CountStream::~CountStream()
{
    Stop();
}

RunOutcome CountStream::ForEach(const std::function<void(std::int32_t k, std::int32_t remain)>& each,
                                const std::function<void()>& waiting)
{
    using Clock = std::chrono::steady_clock;
    std::int64_t next = 0;
    // The writer's progress comes after each wait for the workers and after
    // each chunk handed over; the time since the last k or the last call
    // tells a wait.
    Clock::time_point since = Clock::now();
    const auto wait = [&](std::int64_t, std::int64_t) {
        if (!waiting || Stopped.load() || Clock::now() - since < WaitingInterval)
            return;
        waiting();
        since = Clock::now();
    };
    const RunOutcome outcome = Run->Run.Deliver(
        [&](const std::string& counts) {
            for (std::size_t at = 0; at + sizeof(std::int32_t) <= counts.size() && !Stopped.load();
                 at += sizeof(std::int32_t)) {
                std::int32_t remain = 0;
                std::memcpy(&remain, counts.data() + at, sizeof remain);
                each(Run->Run.KAt(next++), remain);
            }
            since = Clock::now();
        },
        wait);
    return Stopped.load() ? RunOutcome::Interrupted : outcome;
}

void CountStream::Stop() noexcept
{
    Stopped = true;
    Run->Run.Join();
}

}  // namespace velmar
