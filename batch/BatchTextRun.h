#pragma once

#include "batch/OddKRange.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace velmar {

class TextFile;

// Which of the window's text files a batch run writes.
enum class TextFileKind { Summary, LowRemain };

struct TextRunSettings {
    TextFileKind Kind = TextFileKind::Summary;
    OddKRange Range;
    std::int32_t NMax = 399;
    double Limit = 0.0;  // low-remain
    int Threads = 1;  // at most; see WorkerCount
    // Odd k per chunk; 0 chooses from the range, the workers and NMax.
    std::int64_t ChunkK = 0;
};

// Called from the writing thread now and then with the k done so far.
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;

enum class RunOutcome { Completed, Interrupted };

// The summary or low-remain file of a range, computed by worker threads and
// written in ascending k exactly as one walk of the run frame would write it.
//
// Workers take chunks of consecutive odd k, each with its own engine, and a
// bounded window of chunks is in flight: memory does not grow with the range.
// When stop becomes true, the lines completed before it are written in order
// up to the first one missing and the run returns Interrupted; nothing after
// that gap is written. Errors (NMax 0, the file's I/O) throw RunError after the
// lines before them have been written.
RunOutcome RunTextFile(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress = {});

// The workers RunTextFile runs for the threads asked: as many, unless their
// engines would not fit the memory budget at this NMax.
int WorkerCount(int threads, std::int32_t nmax);

// The chunk size RunTextFile uses for ChunkK == 0: whole rounds of equal
// chunks for the workers, each chunk as long as the engine's plans pay off
// and the memory budget allows.
std::int64_t ChooseChunkK(std::int64_t count, int workers, std::int32_t nmax);

}  // namespace velmar
