#pragma once

#include "batch/BatchOptions.h"
#include "reports/ChunkWindow.h"
#include "engine/form/FormEngine.h"
#include "engine/plan/FormPlan.h"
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

}  // namespace velmar
