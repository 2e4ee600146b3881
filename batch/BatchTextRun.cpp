#include "batch/BatchTextRun.h"

#include "engine/CongruenceEngine.h"
#include "engine/ZnZ_Primes.h"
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

// The k of one chunk are one plan of the worker's engine. Measured at
// NMax = 99999 on one thread, the rate grows with the plan up to the engine's
// small first batch plus one full batch of residues: 64 k per plan 1200 k/s,
// 192 k 1310, 320 k 1630, 576 k 1900, 1088 k 1920.
constexpr std::int64_t PreferredChunkK = 576;
constexpr std::int64_t SmallestChunkK = 64;

// Memory of the workers' engines. Each holds its store, merge chains and
// bitset (WorkerBaseBytes; 7 MB measured) and the residues of its plan, 4 bytes per k and
// scanned prime in at most two batches: below 2 * chunk * 4 * primes bytes.
// At NMax = 99999 (9592 primes) a worker with a 576 k plan takes about 43 MB,
// so with many workers the chunks are made shorter, and the workers fewer
// when even the smallest chunks do not fit, to keep the whole process below
// 256 MB.
constexpr std::int64_t WorkerBaseBytes = std::int64_t{8} << 20;
constexpr std::int64_t WorkersBudgetBytes = std::int64_t{224} << 20;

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
          WorkerLimit(WorkerCount(settings.Threads, settings.NMax)),
          ChunkK(settings.ChunkK > 0 ? settings.ChunkK : ChooseChunkK(settings.Range.Count, WorkerLimit, settings.NMax)),
          ChunkCount((settings.Range.Count + ChunkK - 1) / ChunkK)
    {
        const auto workers = static_cast<int>(std::min<std::int64_t>(ChunkCount, WorkerLimit));
        Window = WindowPerWorker * std::max(workers, 1);
        Slots.resize(static_cast<std::size_t>(Window));
        Workers.reserve(static_cast<std::size_t>(workers));
        try {
            for (int i = 0; i < workers; ++i)
                Workers.emplace_back([this] { Work(); });
        } catch (...) {
            // No thread to be had: the ones started must end before the
            // members they use go.
            Join();
            throw;
        }
    }

    ~Pipeline() { Join(); }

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
    void Join()
    {
        {
            std::lock_guard lock(Mutex);
            Abort = true;
        }
        Changed.notify_all();
        for (std::thread& worker : Workers)
            worker.join();
    }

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
    const int WorkerLimit;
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

namespace {

// Bytes of residues per planned k: one per table prime the scan reads.
std::int64_t ResidueBytesPerK(std::int32_t nmax)
{
    const auto end = std::lower_bound(Primes.begin() + 2, Primes.end(), nmax);
    return 4 * static_cast<std::int64_t>(end - (Primes.begin() + 2));
}

std::int64_t WorkerBytes(std::int64_t chunkK, std::int32_t nmax)
{
    return WorkerBaseBytes + 2 * chunkK * ResidueBytesPerK(nmax);
}

}  // namespace

int WorkerCount(int threads, std::int32_t nmax)
{
    const std::int64_t fit = WorkersBudgetBytes / WorkerBytes(SmallestChunkK, nmax);
    return static_cast<int>(std::clamp<std::int64_t>(fit, 1, std::max(threads, 1)));
}

std::int64_t ChooseChunkK(std::int64_t count, int workers, std::int32_t nmax)
{
    workers = std::max(workers, 1);
    const std::int64_t perWorker = WorkersBudgetBytes / workers - WorkerBaseBytes;
    const std::int64_t perK = std::max<std::int64_t>(2 * ResidueBytesPerK(nmax), 1);
    const std::int64_t longest = std::clamp(perWorker / perK, SmallestChunkK, PreferredChunkK);
    // Whole rounds of equal chunks, one per worker each round: the workers
    // then finish close together instead of a few running a last chunk alone.
    // A short range gets fewer workers rather than chunks too short to be
    // worth an engine each.
    const std::int64_t rounds = std::max<std::int64_t>(1, (count + workers * longest - 1) / (workers * longest));
    return std::max(SmallestChunkK, (count + workers * rounds - 1) / (workers * rounds));
}

RunOutcome RunTextFile(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress)
{
    Pipeline pipeline(settings, stop);
    return pipeline.Write(out, progress);
}

}  // namespace velmar
