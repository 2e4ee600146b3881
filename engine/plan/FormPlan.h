#pragma once

// The plan of a run on the general engine: how many workers, how much memory
// each engine gets (its block of k), the chunks they take, and the room of
// the shared per-prime tables that spare the engines their discrete logs.
// A table pays where the run's k together would spend more on a prime's walk
// or baby and giant steps than filling its order's worth of cells once.

#include "engine/arith/FormPrimes.h"
#include "engine/form/Form.h"
#include "engine/plan/KWalk.h"
#include "engine/plan/MemoryBudget.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmar {

class FormEngine;

// The run of a form over a walk: the counts, rows or survivors of each k.
struct FormRunSettings {
    Form Shape;
    KWalk Walk;
    int Threads = 1;
    // k per chunk, the unit a worker takes and the writer writes; 0 chooses
    // from the engine's block, the walk and the workers (ChooseWeightChunkK).
    std::uint64_t ChunkK = 0;
    // Memory kept out of the engines' share for lines that chunks hand over
    // before their end, over all chunks in flight.
    std::int64_t ReservedBytes = 0;
    // The form's primes when the caller has them already; found otherwise.
    std::shared_ptr<const FormPrimes> Primes;
    // What the whole process may hold: the engines' blocks, the workers'
    // other needs and the shared tables that spare the engines most of
    // their discrete logs; more gives more tables.
    std::int64_t MemoryBytes = DefaultMemoryBytes;
};

// How a run on the general engine is laid out, from its settings and primes.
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

// The workers for the threads asked: as many, unless they would not fit
// the budget next to the shared primes; one at least.
int WeightWorkerCount(int threads, std::int64_t sharedBytes, std::int64_t workerBytes, std::int64_t budgetBytes);

// k per chunk for ChunkK == 0: the engine's block when the walk gives every
// worker one at least, otherwise an equal share, one per worker. A chunk
// costs each prime a walk or a baby-step table however few its k, so
// shorter chunks than that only repeat the work.
std::uint64_t ChooseWeightChunkK(std::uint64_t count, int workers, std::size_t blockK);

// A run in shared blocks (reports/SharedBlocks.h): the walk in consecutive
// chunks of ChunkK k, a block the k of BlockChunks chunks, whose rows every
// one of Workers workers fills in part and then counts.
struct SharedBlocksLayout {
    std::uint64_t ChunkK = 1;
    std::int64_t BlockChunks = 1;
    std::int64_t ChunkCount = 0;
    std::int64_t BlockCount = 0;
    std::int64_t Workers = 1;
};


// The layout of a run in shared blocks, from the engine each worker holds.
SharedBlocksLayout PlanSharedBlocks(const FormRunSettings& settings, const FormEngine& engine);

}  // namespace velmar
