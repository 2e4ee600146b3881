#pragma once

#include "reports/TextRun.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace velmar {

struct BatchOptions;

// velmar-batch sieve: the terms of a form and k walk, of a k file or of a
// survivors file, sieved by every prime of [--p-from, --p-to); the
// survivors go to -o (rewritten whole at each checkpoint, the header naming
// the bound every smaller prime is done to) and the factors, each checked,
// to --factors. With --apply, the factors of files are removed instead.
// showProgress draws the state on standard error. Interrupted when stop
// was set; the files then hold the state at the bound reached.
RunOutcome RunSieveCommand(const BatchOptions& options, const std::atomic<bool>& stop, bool showProgress);

// What the progress line shows.
struct SieveStatus {
    std::uint64_t PrimeReached = 0;  // every prime below it is done
    double PrimesPerSecond = 0;
    std::uint64_t Factors = 0;
    std::optional<double> SecondsPerFactor;  // lately; none before the first factor
    std::uint64_t TermsLeft = 0;
    std::optional<double> SecondsLeft;  // to --p-to
};

// e.g. "p 1.234e+09   2.1M primes/s   1523 factors   3.2 s/factor   8123 terms   0:12:04 left"
std::string SieveProgressLine(const SieveStatus& status);

}  // namespace velmar
