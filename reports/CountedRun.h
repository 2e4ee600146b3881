#pragma once

// A counted run: the remaining count of every k of a walk of one form, made
// by worker threads and handed over in walk order, each k's text made by the
// caller's row. The planner (engine/plan/RunPlanner.h) picks the strategy
// once: workers with an engine each, sharing per-prime tables
// (reports/FormChunks.h), or workers that fill one block's rows together and
// then count them (reports/SharedBlocks.h).

#include "engine/plan/FormPlan.h"
#include "engine/plan/RunPlanner.h"
#include "reports/ChunkWindow.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmar {

// Appends k's text, for its remaining count, to a chunk's text.
using CountRow = std::function<void(std::string& text, std::uint64_t k, std::uint32_t remaining)>;

// A strategy's workers under way; their chunks are drained in walk order on
// the calling thread.
class CountStrategy {
public:
    virtual ~CountStrategy() = default;
    // Hands every chunk over, in order, until the last or a stop: stops and
    // errors as ChunkWindow::Deliver. Called once.
    virtual RunOutcome Drain(const ChunkSink& sink) = 0;
    // Ends the workers and waits for them.
    virtual void Join() noexcept = 0;
};

class CountedRun {
public:
    // Plans the run and starts its workers, which run ahead of Drain as far
    // as their window of chunks lets them. When stop becomes true they take
    // no further chunk.
    CountedRun(const FormRunSettings& settings, CountRow row, const std::atomic<bool>& stop);
    ~CountedRun();  // Join
    CountedRun(const CountedRun&) = delete;
    CountedRun& operator=(const CountedRun&) = delete;

    Route Path() const { return Planned; }
    RunOutcome Drain(const ChunkSink& sink);
    void Join() noexcept;

private:
    Route Planned = Route::FormEngine;
    std::unique_ptr<CountStrategy> Work;  // none for an empty walk
};

// A counted run drained to a file.
RunOutcome RunCounts(const FormRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                     const ProgressCallback& progress, const CountRow& row);

}  // namespace velmar
