#pragma once

// Text runs of k·2^n - 1 on worker threads: the counts of each block of
// consecutive odd k come from one residue table the workers fill together,
// and the text of each k reaches the file, or the thread that takes it, in
// ascending k as one walk of the range would give it.

#include "engine/plan/BlockPlan.h"
#include "engine/plan/KWalk.h"
#include "engine/plan/MemoryBudget.h"
#include "reports/ReportLines.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmar {

class TextFile;

struct TextRunSettings {
    TextFileKind Kind = TextFileKind::Summary;
    KWalk Range;  // of odd k (KWalk::OddOf)
    std::int32_t NMax = 399;
    double Limit = 0.0;  // low-remain
    int Threads = 1;     // at most; see WorkerCount
    // Odd k per block of shared residues; 0 chooses from the range, the
    // workers and NMax. Rounded down to whole chunks, one at least.
    std::int64_t BlockK = 0;
    // Odd k per chunk, the unit a worker takes and the writer writes; 0
    // chooses from the block and the workers.
    std::int64_t ChunkK = 0;
    // When set, the text of each k with its line end, in place of the text
    // file's line (other formats of the same counts).
    std::function<std::string(std::int32_t k, std::int32_t remain)> Row;
    // What the whole process may hold (see FormRunSettings::MemoryBytes).
    std::int64_t MemoryBytes = DefaultMemoryBytes;
    // The counts of k·2^n + 1 instead, with +1: for runs that write their
    // own rows (the text files are of k·2^n - 1).
    std::int32_t Side = -1;
};

// Called from the writing thread now and then with the k done so far.
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;

enum class RunOutcome { Completed, Interrupted };

// What a text run writes for one k, appended to text: its row, or its line of
// the text file with the line end, when the run writes one for it.
void AppendText(const TextRunSettings& settings, std::string& text, std::int32_t k, std::int32_t remain);

// The summary or low-remain file of a range in blocks of consecutive odd k,
// computed by worker threads and written in ascending k exactly as one walk
// of the run frame would write it. For each block the workers first fill one
// shared residue table together, split by table positions, and then count
// the block's k in chunks, each worker with its own counter
// (engine/count/RowCounter.h) reading the table. A bounded window of chunks
// is in flight and only one table exists: memory does not grow with the
// range.
// When stop becomes true, the lines completed before it are written in order
// up to the first one missing and the run returns Interrupted; nothing after
// that gap is written. Errors (NMax 0, the file's I/O) throw RunError after the
// lines before them have been written.
RunOutcome RunInBlocks(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress = {});

// The remaining counts of a range in blocks, as RunInBlocks computes them,
// handed to the thread that takes them one k at a time in ascending order.
// The workers start with the stream and run ahead of the taker, as far as the
// window of chunks lets them. The settings' Kind, Limit and Row are unused.
class CountStream {
public:
    explicit CountStream(const TextRunSettings& settings);
    ~CountStream();  // Stop
    CountStream(const CountStream&) = delete;
    CountStream& operator=(const CountStream&) = delete;

    // Calls each(k, remain) for the k of the range in ascending order, on
    // the calling thread, until the last or a Stop. Interrupted when stopped.
    // While the next k's count is not there yet, waiting is called now and
    // then (every WaitingInterval at least, as long as the wait lasts).
    // An exception from each or waiting ends the stream and passes on.
    RunOutcome ForEach(const std::function<void(std::int32_t k, std::int32_t remain)>& each,
                       const std::function<void()>& waiting = {});
    static constexpr std::chrono::milliseconds WaitingInterval{20};

    // Ends the workers and waits for them; ForEach calls each for no further
    // k. May be called from inside each.
    void Stop() noexcept;

private:
    class Workers;
    std::atomic<bool> Stopped = false;
    std::unique_ptr<Workers> Run;
};

// How RunInBlocks lays the range out (PlanBlocks).
PipelinePlan PlanPipeline(const TextRunSettings& settings);

}  // namespace velmar
