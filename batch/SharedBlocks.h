#pragma once

// Runs on the general engine in shared blocks: every worker fills part of
// one block's rows of residues (a line of untabled primes at a time, the
// costly ones first), and then counts chunks of its k from them. Each
// prime's baby steps serve the whole block, however many workers there are,
// so the block stays as long as one engine's would be on one thread.

#include "batch/FormChunks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace velmar {

// The walk's counts in shared blocks, each k's line appended by row(text,
// k, remaining) and written in walk order; stops and errors as
// RunFormChunks. Runs RunFormChunks instead where SharedBlocksServe
// (engine/plan/RunPlanner.h) says the rows cannot be shared.
RunOutcome RunSharedBlocks(const FormRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                           const ProgressCallback& progress,
                           const std::function<void(std::string& text, std::uint64_t k, std::uint32_t remaining)>& row);

}  // namespace velmar
