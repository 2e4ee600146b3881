#pragma once

// Counted runs on the general engine in chunks of the walk: worker threads,
// each with its own engine, share the form's primes and their per-prime
// tables, and the chunks' lines reach the sink in the walk's order.

#include "engine/form/FormEngine.h"
#include "engine/plan/FormPlan.h"
#include "engine/plan/KWalk.h"
#include "reports/CountedRun.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace velmar {

class ChunkWindow;
struct LinesChunk;

// The chunk a worker takes: the k at walk positions From .. From + Count - 1.
struct WalkPart {
    std::int64_t Index = 0;
    std::uint64_t From = 0;
    std::uint64_t Count = 0;
};

// The walk in chunks as planned (PlanFormRun of these settings), its
// workers started; settings.Primes set.
std::unique_ptr<CountStrategy> StartFormChunks(const FormRunSettings& settings, const FormRunPlan& plan, CountRow row,
                                               const std::atomic<bool>& stop);

// The part's lines: each k counted by the engine, an engine block at a
// time, and its line appended by row(text, k, remaining).
LinesChunk CountedLines(FormEngine& engine, ChunkWindow& chunks, const KWalk& walk, const WalkPart& part,
                        const CountRow& row);

// Calls scan(first, count) for the part's k, an engine block at a time, and
// counts each block done; false when the run halted between blocks or scan
// returned false (the engine stopped). The block's k are first, first +
// walk.EngineStep(), ..., count of them; those walk.Leaves() are no k of it.
bool ScanBlocks(const FormEngine& engine, ChunkWindow& chunks, const KWalk& walk, const WalkPart& part,
                const std::function<bool(std::uint64_t first, std::size_t count)>& scan);

}  // namespace velmar
