#pragma once

#include "batch/BatchOptions.h"
#include "reports/TextRun.h"
#include "engine/conjecture/KClasses.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace velmar {

class TextFile;

// The first line of a conjecture file: "# conjectured k = K {p1,...}/L".
std::string ConjectureTitle(const ConjecturedK& conjectured);
// Its header row: k, status, n, factor, nash.
std::string ConjectureHeader();

// One row: the k, its status (remaining, prime, mob, trivial, algebraic,
// covered), the first prime's n, the reason, and the Nash weight of a
// remaining k; empty fields stay empty.
std::string ConjectureRow(std::uint64_t k, const std::string& status, std::uint32_t n, const std::string& factor,
                          std::int64_t nash);

// velmar-batch conjecture: the conjectured k, then a row for each k listed,
// in order; --resume continues a stopped run's file.
RunOutcome RunConjecture(const BatchOptions& options, const std::atomic<bool>& stop, const ProgressCallback& progress);

}  // namespace velmar
