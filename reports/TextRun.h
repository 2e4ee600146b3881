#pragma once

// Text runs of k·2^n - 1 on worker threads: the counts of the range's k come
// from a counted run (reports/CountedRun.h) of the form over the window
// 1..NMax with the primes 3 <= p < NMax, and the text of each k reaches the
// file, or the thread that takes it, in ascending k as one walk of the range
// would give it. The k below 1 and the NMax below 3 need no engine: no prime
// of the scan covers any n of them.

#include "engine/plan/FormPlan.h"
#include "engine/plan/KWalk.h"
#include "engine/plan/MemoryBudget.h"
#include "reports/ChunkWindow.h"
#include "reports/ReportLines.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmar {

class CountedRun;
class TextFile;

struct TextRunSettings {
    TextFileKind Kind = TextFileKind::Summary;
    KWalk Range;  // of odd k (KWalk::OddOf)
    std::int32_t NMax = 399;
    double Limit = 0.0;  // low-remain
    int Threads = 1;     // at most
    // Odd k per chunk, the unit a worker takes and the writer writes; 0
    // chooses.
    std::int64_t ChunkK = 0;
    // What the whole process may hold (see FormRunSettings::MemoryBytes).
    std::int64_t MemoryBytes = DefaultMemoryBytes;
};

// What a text run writes for one k, appended to text: its line of the text
// file with the line end, when the run writes one for it.
void AppendText(const TextRunSettings& settings, std::string& text, std::int32_t k, std::int32_t remain);

// The count of the k that need no engine, or none where the engine counts them.
std::optional<std::int32_t> CountWithoutEngine(std::int32_t nmax, std::int64_t k);

// The range's k from the first the engine counts (k >= 1) as a counted run
// of k·2^n - 1: the run the planner is given.
FormRunSettings TextRunForm(const TextRunSettings& settings);

// The summary or low-remain file of a range, computed by worker threads and
// written in ascending k exactly as one walk of the run frame would write it.
// When stop becomes true, the lines completed before it are written in order
// up to the first one missing and the run returns Interrupted; nothing after
// that gap is written. Errors (NMax 0, the file's I/O) throw RunError after the
// lines before them have been written.
RunOutcome RunTextFile(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress = {});

// The remaining counts of a range as RunTextFile computes them, handed to
// the thread that takes them one k at a time in ascending order. The workers
// start with the stream and run ahead of the taker, as far as their window
// of chunks lets them. The settings' Kind and Limit are unused.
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
    const TextRunSettings Settings;
    std::atomic<bool> Stopped = false;
    std::unique_ptr<CountedRun> Run;  // none where no k needs the engine
};

}  // namespace velmar
