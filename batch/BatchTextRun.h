#pragma once

#include "engine/plan/RunPlanner.h"
#include "reports/TextRun.h"

#include <atomic>

namespace velmar {

// The summary or low-remain file of a range, computed by worker threads and
// written in ascending k exactly as one walk of the run frame would write it.
//
// The planner (PlanRun) picks the engine: the general engine, in chunks
// (RunFormChunks), where its tables of residues within MemoryBytes would hold
// every prime of the scan; otherwise, and when BlockK or ChunkK is set, blocks
// of consecutive odd k (RunInBlocks).
// When stop becomes true, the lines completed before it are written in order
// up to the first one missing and the run returns Interrupted; nothing after
// that gap is written. Errors (NMax 0, the file's I/O) throw RunError after the
// lines before them have been written.
RunOutcome RunTextFile(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress = {});

// The text run as the planner's job: k·2^n ± 1 over the primes below NMax and
// the window 1..NMax; the residue blocks take what else it may be.
RunJob TextRunJob(const TextRunSettings& settings);

}  // namespace velmar
