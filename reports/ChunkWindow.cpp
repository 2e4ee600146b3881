#include "reports/ChunkWindow.h"

#include "platform/RunError.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <chrono>

namespace velmar {

namespace {

// How often waiting threads look at the stop flag, which a signal handler
// sets without being able to notify anyone.
constexpr auto PollInterval = std::chrono::milliseconds(50);

}  // namespace

ChunkWindow::ChunkWindow(std::int64_t chunkCount, std::int64_t window, const std::atomic<bool>& stop,
                         std::size_t pendingLimit)
    : ChunkCount(chunkCount), Window(std::max<std::int64_t>(window, 1)), PendingLimit(pendingLimit), Stop(stop)
{
    Slots.resize(static_cast<std::size_t>(Window));
}

ChunkWindow::~ChunkWindow()
{
    Join();
}

void ChunkWindow::Start(std::int64_t workers, const std::function<void()>& work)
{
    const auto gate = [this, work] {
        {
            std::unique_lock lock(Mutex);
            Changed.wait(lock, [this] { return Started || Abort.load(); });
            if (!Started)
                return;
        }
        work();
    };
    Threads.reserve(static_cast<std::size_t>(workers));
    try {
        for (std::int64_t i = 0; i < workers; ++i)
            Threads.emplace_back(gate);
    } catch (...) {
        Join();
        throw;
    }
    {
        std::lock_guard lock(Mutex);
        Started = true;
    }
    Changed.notify_all();
}

void ChunkWindow::Join()
{
    {
        std::lock_guard lock(Mutex);
        Abort = true;
    }
    Changed.notify_all();
    for (std::thread& worker : Threads)
        worker.join();
    Threads.clear();
}

std::optional<std::int64_t> ChunkWindow::Take(std::int64_t end)
{
    std::unique_lock lock(Mutex);
    while (!Halted() && NextTake < end && NextTake >= NextWrite + Window)
        Changed.wait_for(lock, PollInterval);
    if (Halted() || NextTake >= end)
        return std::nullopt;
    const std::int64_t index = NextTake++;
    SlotOf(index).Status = Slot::State::Working;
    return index;
}

void ChunkWindow::Put(std::int64_t index, LinesChunk chunk)
{
    {
        std::lock_guard lock(Mutex);
        Slot& slot = SlotOf(index);
        slot.Chunk = std::move(chunk);
        slot.Status = Slot::State::Ready;
    }
    Changed.notify_all();
}

bool ChunkWindow::Append(std::int64_t index, std::string lines)
{
    {
        std::unique_lock lock(Mutex);
        Slot& slot = SlotOf(index);
        // The writer empties the chunk it writes; a later one waits its turn.
        // Text beyond the limit is taken when nothing waits before it. After
        // a stop nothing more is taken, so that the writer drains at most the
        // limit of each chunk in flight.
        while (!Halted() && !slot.Pending.empty() && slot.Pending.size() + lines.size() > PendingLimit)
            Changed.wait_for(lock, PollInterval);
        if (Halted())
            return false;
        slot.Pending += lines;
    }
    Changed.notify_all();
    return true;
}

RunOutcome ChunkWindow::Write(TextFile& out, std::int64_t total, const ProgressCallback& progress)
{
    return Deliver([&out](const std::string& text) { out.Write(text); }, total, progress);
}

RunOutcome ChunkWindow::Drain(const ChunkSink& sink, std::int64_t total)
{
    return sink.File != nullptr ? Write(*sink.File, total, sink.Progress) : Deliver(sink.Take, total, sink.Progress);
}

RunOutcome ChunkWindow::Deliver(const Sink& take, std::int64_t total, const ProgressCallback& progress)
{
    for (;;) {
        LinesChunk chunk;
        std::string pending;
        bool finished = false;
        {
            std::unique_lock lock(Mutex);
            for (;;) {
                if (NextWrite == ChunkCount)
                    return RunOutcome::Completed;
                Slot& slot = SlotOf(NextWrite);
                pending = std::move(slot.Pending);
                slot.Pending.clear();
                if (slot.Status == Slot::State::Ready) {
                    chunk = std::move(slot.Chunk);
                    slot = Slot{};
                    ++NextWrite;
                    finished = true;
                    break;
                }
                if (!pending.empty())
                    break;
                // Stopped, and no worker has this chunk: it never comes.
                if (Stop.load() && NextTake == NextWrite)
                    return RunOutcome::Interrupted;
                Changed.wait_for(lock, PollInterval);
                if (progress) {
                    lock.unlock();
                    progress(Done.load(), total);
                    lock.lock();
                }
            }
        }
        Changed.notify_all();

        if (!pending.empty())
            take(pending);
        if (!finished)
            continue;
        take(chunk.Text);
        if (progress)
            progress(Done.load(), total);
        if (chunk.Error)
            throw RunError(*chunk.Error);
        if (!chunk.Complete)
            return RunOutcome::Interrupted;
    }
}

}  // namespace velmar
