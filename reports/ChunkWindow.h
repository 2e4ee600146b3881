#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmar {

class TextFile;

// Called from the writing thread now and then with the units (k) done so far.
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;

enum class RunOutcome { Completed, Interrupted };

// Where a run's text goes, in order, on the thread that drains it: to a file
// when one is given, otherwise to Take; Progress now and then with the units
// done.
struct ChunkSink {
    TextFile* File = nullptr;
    std::function<void(const std::string& text)> Take;
    ProgressCallback Progress;
};

// What a worker made of one chunk: whole lines, each with its line end.
struct LinesChunk {
    std::string Text;
    bool Complete = true;              // false: stopped or failed before its end
    std::optional<std::string> Error;  // the failure that ended it
};

// Chunks 0, 1, ... computed by worker threads and written by one writer in
// chunk order. At most Window chunks are taken and not yet written, so
// memory does not grow with the run, and a slow writer holds the workers back.
//
// A worker may hand over a chunk's lines before its end (Append): the chunk
// being written streams out as they come, and a later one holds at most
// pendingLimit bytes before its worker waits for its turn, so a chunk of
// many lines need not be held whole.
//
// When stop becomes true the workers take no further chunk, and Append takes
// no further lines, so a chunk handing its lines over ends where it stands;
// the writer writes what was handed over, in order, up to the first chunk
// missing and stops there. A chunk's error is raised after the lines before
// it have been written.
class ChunkWindow {
public:
    static constexpr std::size_t DefaultPendingLimit = std::size_t{1} << 20;

    ChunkWindow(std::int64_t chunkCount, std::int64_t window, const std::atomic<bool>& stop,
                std::size_t pendingLimit = DefaultPendingLimit);
    ~ChunkWindow();  // Join
    ChunkWindow(const ChunkWindow&) = delete;
    ChunkWindow& operator=(const ChunkWindow&) = delete;

    // Starts workers threads running work, each once every thread exists.
    // When a thread cannot be started the ones started leave without running
    // work, and the error is thrown.
    void Start(std::int64_t workers, const std::function<void()>& work);
    // Tells the workers to end and waits for them.
    void Join();

    // Stopped, or the writer gave up: no further line is taken.
    bool Halted() const { return Abort.load() || Stop.load(); }

    // The next chunk for a worker, once it fits the window; none when the
    // run is halted or the chunks before end are all taken.
    std::optional<std::int64_t> Take(std::int64_t end);
    void Put(std::int64_t index, LinesChunk chunk);
    // Whole lines of a taken chunk, written before the ones Put adds. False
    // once the run is halted: the lines are dropped, the chunk ends before
    // them, and its worker makes no more.
    [[nodiscard]] bool Append(std::int64_t index, std::string lines);
    // Units (k) done, for the progress callback.
    void AddDone(std::int64_t units) { Done.fetch_add(units); }

    // Hands the chunks' text in order to take, on the calling thread, calling
    // progress now and then with the units done of total. Throws the first
    // chunk's error, after its text.
    using Sink = std::function<void(const std::string& text)>;
    RunOutcome Deliver(const Sink& take, std::int64_t total, const ProgressCallback& progress);
    // Deliver to a file.
    RunOutcome Write(TextFile& out, std::int64_t total, const ProgressCallback& progress);
    // Deliver to the sink's file or taker.
    RunOutcome Drain(const ChunkSink& sink, std::int64_t total);

private:
    struct Slot {
        enum class State { Free, Working, Ready };
        State Status = State::Free;
        LinesChunk Chunk;
        std::string Pending;  // Appended lines not yet written
    };

    Slot& SlotOf(std::int64_t chunk) { return Slots[static_cast<std::size_t>(chunk % Window)]; }

    const std::int64_t ChunkCount;
    const std::int64_t Window;
    const std::size_t PendingLimit;
    const std::atomic<bool>& Stop;

    std::mutex Mutex;
    std::condition_variable Changed;
    bool Started = false;        // every worker thread exists
    std::vector<Slot> Slots;     // chunk c lives in slot c % Window
    std::int64_t NextTake = 0;   // the next chunk a worker takes
    std::int64_t NextWrite = 0;  // the next chunk the writer writes
    std::atomic<bool> Abort = false;
    std::atomic<std::int64_t> Done = 0;
    std::vector<std::thread> Threads;
};

}  // namespace velmar
