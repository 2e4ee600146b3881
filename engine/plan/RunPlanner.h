#pragma once

// The one choice of how a counted run works, for every form. Where the
// general engine's per-prime tables can hold every prime of the scan, each
// worker's engine needs no discrete log of its own: the workers take chunks
// of the walk, each with its engine. Otherwise each prime's residues are
// found for a block of k at a time from one baby-step table or one walk, and
// the longer the block the less a k costs: the workers then fill one block's
// rows together, so the block is as long as one engine's would be on one
// thread, and count its k from them (shared blocks).

#include "engine/arith/FormPrimes.h"
#include "engine/plan/FormPlan.h"

#include <memory>

namespace velmar {

enum class Route { FormEngine, SharedBlocks };

struct RunPlan {
    Route Path = Route::FormEngine;
    FormRunPlan Engine;  // the general engine's layout
    // The form's primes: the run's, or found to weigh the general engine.
    std::shared_ptr<const FormPrimes> Primes;
};

RunPlan PlanRun(const FormRunSettings& run);

// Whether the general engine's workers can share a block's rows on this
// walk: one without left-out k or one of consecutive k that leaves out
// multiples (the engine counts those too), every prime of the scan cached,
// and a walk whose positions fit a signed 64-bit count.
bool SharedBlocksServe(const KWalk& walk, const FormPrimes& primes);

}  // namespace velmar
