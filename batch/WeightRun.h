#pragma once

#include "batch/BatchOptions.h"
#include "batch/BatchTextRun.h"
#include "engine/form/FormEngine.h"
#include "engine/plan/KWalk.h"
#include "engine/classes/NashWeight.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmar {

class TextFile;

// The walk the options ask for (KWalk::Over).
KWalk WalkOf(const WeightOptions& options);

// The longest period a covering set is looked for at.
inline constexpr std::uint64_t LongestCoveringPeriod = std::uint64_t{1} << 20;

struct WeightRunSettings {
    Form Shape;
    KWalk Walk;
    WeightFormat Format = WeightFormat::Tsv;
    bool Nash = false;      // the nash and nash_modified columns
    bool Covering = false;  // the covering column
    std::optional<ExpectedWindow> Expected;  // the expected column
    bool Header = true;     // tsv and csv: the header row first
    // The line that names what the file holds (WeightDescription), written
    // with the header before it; empty for none.
    std::string Description;
    int Threads = 1;        // at most; see WeightWorkerCount
    // k per chunk, the unit a worker takes and the writer writes; 0 chooses
    // from the engine's block, the walk and the workers.
    std::uint64_t ChunkK = 0;
    std::int64_t MemoryBytes = DefaultMemoryBytes;  // as FormRunSettings::MemoryBytes
};

// Appends value in decimal.
void AppendDecimal(std::string& text, std::uint64_t value);

// The header row of the format with its line end; empty for json.
std::string WeightHeader(WeightFormat format, bool nash = false, bool covering = false, bool expected = false);
// The row of one k with its line end.
// With nash, its two columns follow the others; with covering (a covering
// set's text, possibly empty), its column comes last.
// With expected, the expected number of primes comes after them all.
std::string WeightRow(WeightFormat format, std::uint64_t k, std::uint32_t remaining, const Form& shape,
                      const NashCounts* nash = nullptr, const std::string* covering = nullptr,
                      const double* expected = nullptr);

// The expected number of primes of k·b^n + c for n in [N1, N2] when a share
// of the exponents survives the primes below sieveBound: by Mertens'
// theorem such a term near b^n is prime with probability about
// e^gamma·ln(sieveBound)/(n·ln b), and the sum over the window is
// share·e^gamma·ln(sieveBound)·ln(N2/N1)/ln b.
double ExpectedPrimes(double share, double sieveBound, std::uint32_t base, const ExpectedWindow& window);
// The same from a Nash weight: its cycles up to 256 stand for the primes
// below 512, over its 10000 exponents.
double ExpectedPrimesOfNash(std::uint32_t nash, std::uint32_t base, const ExpectedWindow& window);

// The rows of the walk in ascending position, computed by worker threads,
// each with its own engine, all sharing the form's primes. Stops and errors
// as RunTextFile does: the rows completed before the first one missing are
// written, and an error is raised after the rows before it.
RunOutcome RunWeight(const WeightRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                     const ProgressCallback& progress = {});

class ChunkWindow;
struct LinesChunk;

// The run of a form over a walk, shared by weight and survivors.
struct FormRunSettings {
    Form Shape;
    KWalk Walk;
    int Threads = 1;
    std::uint64_t ChunkK = 0;  // as WeightRunSettings::ChunkK
    // Memory kept out of the engines' share for lines that chunks hand over
    // before their end (ChunkWindow::Append), over all chunks in flight.
    std::int64_t ReservedBytes = 0;
    // The form's primes when the caller has them already; found otherwise.
    std::shared_ptr<const FormPrimes> Primes;
    // What the whole process may hold: the engines' blocks, the workers'
    // other needs and the shared tables that spare the engines most of
    // their discrete logs; more gives more tables.
    std::int64_t MemoryBytes = DefaultMemoryBytes;
};

// The chunk a worker takes: the k at walk positions From .. From + Count - 1.
struct WalkPart {
    std::int64_t Index = 0;
    std::uint64_t From = 0;
    std::uint64_t Count = 0;
};

// A worker's lines for one part, made with its engine.
using FormChunkWork = std::function<LinesChunk(FormEngine& engine, ChunkWindow& chunks, const WalkPart& part)>;

// How RunFormChunks lays a run out, from its settings and primes.
struct FormRunPlan {
    std::size_t EngineBytes = 0;  // each engine's memory
    std::uint64_t ChunkK = 1;
    std::int64_t ChunkCount = 0;
    std::int64_t Workers = 0;
    std::int64_t TableBytes = 0;  // the shared tables' room
    std::size_t BlockK = 1;       // an engine's block without tables
    std::uint64_t WindowLength = 1;
    std::uint64_t RunK = 0;  // the k of the whole run
    bool Partial = false;    // the tables cannot hold every prime of the scan
};

// Whether a prime's table pays back its fill in this run: filling costs its
// order in steps once; without it each block of k pays a walk of its period
// or the window, or baby and giant steps, whichever is less (and its marks
// take the slower way of the block kernels).
bool TableWorth(const FormRunPlan& plan, const ScanPrime& sp);
FormRunPlan PlanFormRun(const FormRunSettings& settings, const FormPrimes& primes);

// The walk in chunks, worked by threads each with its own engine sharing the
// form's primes and their tables, and written in order; stops and errors as
// RunWeight.
RunOutcome RunFormChunks(const FormRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                         const ProgressCallback& progress, const FormChunkWork& work);

// The part's lines: each k counted by the engine, an engine block at a
// time, and its line appended by row(text, k, remaining).
LinesChunk CountedLines(FormEngine& engine, ChunkWindow& chunks, const KWalk& walk, const WalkPart& part,
                        const std::function<void(std::string& text, std::uint64_t k, std::uint32_t remaining)>& row);

// Calls scan(first, count) for the part's k, an engine block at a time, and
// counts each block done; false when the run halted between blocks or scan
// returned false (the engine stopped). The block's k are first, first +
// walk.EngineStep(), ..., count of them; those walk.Leaves() are no k of it.
bool ScanBlocks(const FormEngine& engine, ChunkWindow& chunks, const KWalk& walk, const WalkPart& part,
                const std::function<bool(std::uint64_t first, std::size_t count)>& scan);

// The workers for the threads asked: as many, unless they would not fit
// the budget next to the shared primes; one at least.
int WeightWorkerCount(int threads, std::int64_t sharedBytes, std::int64_t workerBytes, std::int64_t budgetBytes);

// k per chunk for ChunkK == 0: the engine's block when the walk gives every
// worker one at least, otherwise an equal share, one per worker. A chunk
// costs each prime a walk or a baby-step table however few its k, so
// shorter chunks than that only repeat the work.
std::uint64_t ChooseWeightChunkK(std::uint64_t count, int workers, std::size_t blockK);

}  // namespace velmar
