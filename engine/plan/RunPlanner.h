#pragma once

// The one choice of how a run counts its k. Where the general engine's
// per-prime tables can hold every prime of the scan it needs no discrete
// log of its own and is the faster; otherwise several workers of the
// general engine share the rows of one block of k (RunSharedBlocks), whose
// baby steps serve every worker at once. The residue blocks (one shared
// table of every table prime's residue for a block of consecutive odd k,
// read by a row counter per worker) count k·2^n±1 over the window 1..N
// with the primes below N for 32-bit k, N at most 99999: they keep the jobs
// that ask for their block or chunk sizes.

#include "engine/arith/FormPrimes.h"
#include "engine/plan/BlockPlan.h"
#include "engine/plan/FormPlan.h"

#include <cstdint>
#include <memory>

namespace velmar {

enum class Route { ResidueBlocks, FormEngine, SharedBlocks };

struct RunJob {
    // The form, the walk, the threads, the memory and the general engine's
    // chunk; its primes when the caller has them.
    FormRunSettings Run;
    // The residue blocks' odd k per block and per chunk, as asked: either
    // keeps the run on the residue blocks. 0 chooses.
    std::int64_t BlockK = 0;
    std::int64_t BlockChunkK = 0;
    // The route of a job the residue blocks cannot count as it stands: the
    // general engine for the forms, the residue blocks for a text run,
    // which report what is wrong with it.
    Route Otherwise = Route::FormEngine;
};

struct RunPlan {
    Route Path = Route::FormEngine;
    PipelinePlan Blocks;  // the residue blocks' layout, where they can count the job
    FormRunPlan Engine;   // the general engine's layout, where it was weighed
    // The form's primes: the job's, or found to weigh the general engine.
    std::shared_ptr<const FormPrimes> Primes;
};

// Whether the residue blocks count this form over this walk: base 2, either
// side, the window 1..N with the primes below N, N at most 99999, and odd k
// in steps of 2 from 1 up to 2^31 - 1.
bool ResidueBlocksServe(const Form& shape, const KWalk& walk);

RunPlan PlanRun(const RunJob& job);

// Whether the general engine's workers can share a block's rows on this
// walk: one without left-out k or one of consecutive k that leaves out
// multiples (the engine counts those too), every prime of the scan cached. A job
// whose primes are given, on more than one thread, takes them where the
// engine's tables cannot hold every prime.
bool SharedBlocksServe(const KWalk& walk, const FormPrimes& primes);

}  // namespace velmar
