#include "batch/BatchTextRun.h"

#include "engine/CongruenceEngine.h"
#include "platform/RunError.h"
#include "platform/TextFile.h"
#include "reports/ReportLines.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmar {

namespace {

// A chunk as long as the engine's shared work pays off over (the engine's
// PlanRun shares its per-prime tables among the k of one plan), but short
// enough that every worker gets several chunks of a range: the last chunks
// then finish close together and no worker idles long at the end.
constexpr std::int64_t LargestChunkK = 1024;
constexpr std::int64_t SmallestChunkK = 64;
constexpr std::int64_t ChunksPerWorker = 4;

// Chunks in flight (taken by a worker and not yet written) per worker. Bounds
// the memory of finished chunks waiting for an earlier, slower one.
constexpr std::int64_t WindowPerWorker = 3;

// How often waiting threads look at the stop flag, which a signal handler
// sets without being able to notify anyone.
constexpr auto PollInterval = std::chrono::milliseconds(50);

struct Chunk {
    enum class State { Free, Working, Ready };
    State Status = State::Free;
    std::string Text;                  // the chunk's line texts back to back
    std::vector<std::size_t> LineEnds; // the end of each line within Text
    bool Complete = true;              // false: stopped or failed before its end
    std::optional<std::string> Error;  // the failure that ended it
};

class Pipeline {
public:
    Pipeline(const TextRunSettings& settings, const std::atomic<bool>& stop)
        : Settings(settings), Stop(stop),
          ChunkK(settings.ChunkK > 0 ? settings.ChunkK : ChooseChunkK(settings.Range.Count, settings.Threads)),
          ChunkCount((settings.Range.Count + ChunkK - 1) / ChunkK)
    {
        const auto workers = static_cast<int>(std::clamp<std::int64_t>(ChunkCount, 0, std::max(settings.Threads, 1)));
        Window = WindowPerWorker * std::max(workers, 1);
        Slots.resize(static_cast<std::size_t>(Window));
        Workers.reserve(static_cast<std::size_t>(workers));
        for (int i = 0; i < workers; ++i)
            Workers.emplace_back([this] { Work(); });
    }

    ~Pipeline()
    {
        {
            std::lock_guard lock(Mutex);
            Abort = true;
        }
        Changed.notify_all();
        for (std::thread& worker : Workers)
            worker.join();
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    RunOutcome Write(TextFile& out, const ProgressCallback& progress)
    {
        const std::int64_t total = Settings.Range.Count;
        for (;;) {
            Chunk chunk;
            bool stopped = false;
            {
                std::unique_lock lock(Mutex);
                for (;;) {
                    if (NextWrite == ChunkCount)
                        return RunOutcome::Completed;
                    Chunk& slot = SlotOf(NextWrite);
                    if (slot.Status == Chunk::State::Ready) {
                        chunk = std::move(slot);
                        slot = Chunk{};
                        ++NextWrite;
                        break;
                    }
                    // Stopped, and no worker has this chunk: it never comes.
                    if (Stop.load() && NextTake == NextWrite) {
                        stopped = true;
                        break;
                    }
                    Changed.wait_for(lock, PollInterval);
                    if (progress) {
                        lock.unlock();
                        progress(Done.load(), total);
                        lock.lock();
                    }
                }
            }
            if (stopped)
                return RunOutcome::Interrupted;
            Changed.notify_all();

            std::size_t begin = 0;
            for (const std::size_t end : chunk.LineEnds) {
                out.WriteLine(std::string_view(chunk.Text).substr(begin, end - begin));
                begin = end;
            }
            if (progress)
                progress(Done.load(), total);
            if (chunk.Error)
                throw RunError(*chunk.Error);
            if (!chunk.Complete)
                return RunOutcome::Interrupted;
        }
    }

private:
    Chunk& SlotOf(std::int64_t chunk) { return Slots[static_cast<std::size_t>(chunk % Window)]; }

    bool Halted() const { return Abort || Stop.load(); }

    void Work()
    {
        CongruenceEngine engine;
        engine.NMax = Settings.NMax;
        for (;;) {
            std::int64_t index = 0;
            {
                std::unique_lock lock(Mutex);
                while (!Halted() && NextTake < ChunkCount && NextTake >= NextWrite + Window)
                    Changed.wait_for(lock, PollInterval);
                if (Halted() || NextTake >= ChunkCount)
                    return;
                index = NextTake++;
                SlotOf(index).Status = Chunk::State::Working;
            }
            Chunk chunk = Compute(engine, index);
            {
                std::lock_guard lock(Mutex);
                chunk.Status = Chunk::State::Ready;
                SlotOf(index) = std::move(chunk);
            }
            Changed.notify_all();
        }
    }

    Chunk Compute(CongruenceEngine& engine, std::int64_t index)
    {
        Chunk chunk;
        const std::int64_t from = index * ChunkK;
        const OddKRange part = Settings.Range.Sub(from, std::min(ChunkK, Settings.Range.Count - from));
        const bool summary = Settings.Kind == TextFileKind::Summary;
        try {
            engine.PlanRun(part.First, part.Last());
            for (std::int64_t i = 0; i < part.Count; ++i) {
                if (Stop.load() || Abort.load()) {
                    chunk.Complete = false;
                    break;
                }
                const std::int32_t k = part.KAt(i);
                engine.CollectCongruences(k);
                const std::int32_t remain = engine.CountRemaining(Settings.NMax);
                // The same order as the run frame's step: the percentage
                // first, so NMax 0 fails before anything of this k is written.
                const std::int32_t tenths = PercentTenths(remain, Settings.NMax);
                if (summary || BelowLimit(tenths, Settings.Limit)) {
                    chunk.Text += TextFileLine(k, remain, Settings.NMax, summary);
                    chunk.LineEnds.push_back(chunk.Text.size());
                }
                Done.fetch_add(1);
            }
        } catch (const std::exception& error) {
            chunk.Complete = false;
            chunk.Error = error.what();
        }
        return chunk;
    }

    const TextRunSettings& Settings;
    const std::atomic<bool>& Stop;
    const std::int64_t ChunkK;
    const std::int64_t ChunkCount;
    std::int64_t Window = 1;

    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<Chunk> Slots;          // chunk c lives in slot c % Window
    std::int64_t NextTake = 0;         // the next chunk a worker takes
    std::int64_t NextWrite = 0;        // the next chunk the writer writes
    std::atomic<bool> Abort = false;   // the writer gave up (error or end)
    std::atomic<std::int64_t> Done = 0;
    std::vector<std::thread> Workers;
};

}  // namespace

std::int64_t ChooseChunkK(std::int64_t count, int threads)
{
    const std::int64_t share = count / (ChunksPerWorker * std::max(threads, 1));
    return std::clamp(share, SmallestChunkK, LargestChunkK);
}

RunOutcome RunTextFile(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress)
{
    Pipeline pipeline(settings, stop);
    return pipeline.Write(out, progress);
}

}  // namespace velmar
