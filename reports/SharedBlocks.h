#pragma once

// Counted runs on the general engine in shared blocks: every worker fills
// part of one block's rows of residues (a line of untabled primes at a time,
// the costly ones first), and then counts chunks of its k from them. Each
// prime's baby steps serve the whole block, however many workers there are,
// so the block stays as long as one engine's would be on one thread.

#include "reports/CountedRun.h"

#include <atomic>
#include <memory>

namespace velmar {

// The walk's counts in shared blocks, its workers started; settings.Primes
// set, and SharedBlocksServe (engine/plan/RunPlanner.h) true of them.
std::unique_ptr<CountStrategy> StartSharedBlocks(const FormRunSettings& settings, CountRow row,
                                                 const std::atomic<bool>& stop);

}  // namespace velmar
