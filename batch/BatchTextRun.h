#pragma once

#include "reports/OddKRange.h"
#include "reports/ReportLines.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace velmar {

class TextFile;

// What a run may hold unless told otherwise, and what the process holds
// besides the runs' workers and shared tables.
inline constexpr std::int64_t DefaultMemoryBytes = std::int64_t{256} << 20;
inline constexpr std::int64_t ProcessBaseBytes = std::int64_t{32} << 20;

struct TextRunSettings {
    TextFileKind Kind = TextFileKind::Summary;
    OddKRange Range;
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

// The summary or low-remain file of a range, computed by worker threads and
// written in ascending k exactly as one walk of the run frame would write it.
//
// A range of k from 1 at NMax 3 or more whose tables of residues, within
// MemoryBytes, would hold every prime of the scan is counted by the general
// engine with those tables alone (RunFormChunks). Otherwise, and when BlockK
// or ChunkK is set, the range goes in blocks of consecutive odd k. For each
// block the workers first fill one shared residue table together, split by
// table positions, and then count the block's k in chunks, each worker
// with its own counter (engine/count/RowCounter.h) reading the table. A bounded
// window of chunks is in flight and only one table exists: memory does not
// grow with the range.
// When stop becomes true, the lines completed before it are written in order
// up to the first one missing and the run returns Interrupted; nothing after
// that gap is written. Errors (NMax 0, the file's I/O) throw RunError after the
// lines before them have been written.
RunOutcome RunTextFile(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress = {});

// Memory of a run. Each worker holds its counter and, for filling, a
// baby-step table and the scratch of a range of positions; the one shared
// residue table holds 4 bytes per k of the block and scanned prime, padded
// to whole cache lines, and takes what the workers leave of the budget: a
// longer block shares each prime's baby steps between more k. At NMax =
// 99999 (9592 primes) and the default 256 MB, one worker leaves room for
// blocks of 5,700 k, and 15 workers (60 MB) for blocks of 4,300 k.
inline constexpr std::int64_t WorkerBaseBytes = std::int64_t{4} << 20;

// What a run's workers and their shared tables may hold of a process budget.
inline std::int64_t WorkersBudgetBytes(std::int64_t memoryBytes)
{
    return memoryBytes > ProcessBaseBytes ? memoryBytes - ProcessBaseBytes : 0;
}

// The shared residue table's bytes for a block of blockK k at this NMax.
std::int64_t TableBytes(std::int64_t blockK, std::int32_t nmax);

// How RunTextFile lays a run out: worked out from the settings alone.
struct PipelinePlan {
    std::int64_t Workers = 0;      // threads started (0 for an empty range)
    std::int64_t BlockK = 0;       // odd k per block asked for; laid out as BlockChunks chunks
    std::int64_t ChunkK = 1;       // odd k per chunk
    std::int64_t BlockChunks = 1;  // chunks per block
    std::int64_t ChunkCount = 0;
    std::int64_t BlockCount = 0;
};

PipelinePlan PlanPipeline(const TextRunSettings& settings);

// The workers RunTextFile runs for the threads asked: as many, unless their
// own memory and the smallest table would not fit the workers' budget
// (WorkersBudgetBytes) at this NMax.
int WorkerCount(int threads, std::int32_t nmax, std::int64_t budgetBytes);

// The block size RunTextFile uses for BlockK == 0: as many k as the table's
// share of the workers' budget holds at this NMax, in equal blocks, never
// more than the range.
std::int64_t ChooseBlockK(std::int64_t count, int workers, std::int32_t nmax, std::int64_t budgetBytes);

// The chunk size RunTextFile uses for ChunkK == 0: several chunks of a block
// per worker, so that the workers finish a block close together.
std::int64_t ChooseChunkK(std::int64_t blockK, int workers);

}  // namespace velmar
