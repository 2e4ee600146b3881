#include "reports/TextRun.h"

#include "platform/TextFile.h"
#include "reports/CountedRun.h"
#include "reports/ReportLines.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace velmar {

void AppendText(const TextRunSettings& settings, std::string& text, std::int32_t k, std::int32_t remain)
{
    if (const std::optional<std::string> line = TextFileStep(settings.Kind, k, remain, settings.NMax, settings.Limit)) {
        text += *line;
        text += "\r\n";
    }
}

std::optional<std::int32_t> CountWithoutEngine(std::int32_t nmax, std::int64_t k)
{
    // The scan's primes are 3 <= p < NMax, and a k below 1 has no class of
    // any: every n of 1..NMax stays.
    if (nmax < 3 || k < 1)
        return std::max(nmax, 0);
    return std::nullopt;
}

namespace {

// The k of the range below 1: the first positions of its walk.
std::uint64_t KBelowOne(const KWalk& range)
{
    const auto first = static_cast<std::int64_t>(static_cast<std::int32_t>(range.First));
    if (range.Count == 0 || first >= 1)
        return 0;
    return std::min<std::uint64_t>(range.Count, static_cast<std::uint64_t>((1 - first) / 2));
}

// How many of the range's first k the engine does not count: the k below 1,
// or all of them for an NMax below 3.
std::uint64_t KWithoutEngine(const TextRunSettings& settings)
{
    return CountWithoutEngine(settings.NMax, 1) ? settings.Range.Count : KBelowOne(settings.Range);
}

std::int32_t KOf(const KWalk& range, std::uint64_t position)
{
    return static_cast<std::int32_t>(range.KAt(position));
}

// Each k's count travels as its four bytes, in the order of the range: the
// taker knows the k from the position.
void AppendCount(std::string& text, std::uint32_t remain)
{
    char bytes[sizeof remain];
    std::memcpy(bytes, &remain, sizeof remain);
    text.append(bytes, sizeof bytes);
}

}  // namespace

FormRunSettings TextRunForm(const TextRunSettings& settings)
{
    FormRunSettings run;
    const auto nmax = static_cast<std::uint32_t>(std::max(settings.NMax, 1));
    run.Shape = {2, -1, nmax, 1, nmax};
    const std::uint64_t skipped = KWithoutEngine(settings);
    run.Walk = settings.Range.Sub(skipped, settings.Range.Count - skipped);
    run.Threads = settings.Threads;
    run.ChunkK = static_cast<std::uint64_t>(std::max<std::int64_t>(settings.ChunkK, 0));
    run.MemoryBytes = settings.MemoryBytes;
    return run;
}

RunOutcome RunTextFile(const TextRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                       const ProgressCallback& progress)
{
    const KWalk& range = settings.Range;
    const auto total = static_cast<std::int64_t>(range.Count);
    const std::uint64_t skipped = KWithoutEngine(settings);
    // The engine's workers start first, so that they count while the lines
    // that need no engine are written.
    const FormRunSettings form = TextRunForm(settings);
    CountedRun run(form, [&settings](std::string& text, std::uint64_t k, std::uint32_t remaining) {
        AppendText(settings, text, static_cast<std::int32_t>(k), static_cast<std::int32_t>(remaining));
    }, stop);
    constexpr std::uint64_t LinesAtOnce = 4096;
    std::string text;
    for (std::uint64_t at = 0; at < skipped; at += LinesAtOnce) {
        if (stop.load())
            return RunOutcome::Interrupted;
        text.clear();
        const std::uint64_t end = std::min(skipped, at + LinesAtOnce);
        for (std::uint64_t i = at; i < end; ++i) {
            const std::int32_t k = KOf(range, i);
            AppendText(settings, text, k, *CountWithoutEngine(settings.NMax, k));
        }
        out.Write(text);
        if (progress)
            progress(static_cast<std::int64_t>(end), total);
    }
    ProgressCallback shifted;
    if (progress) {
        shifted = [&progress, skipped](std::int64_t done, std::int64_t all) {
            progress(done + static_cast<std::int64_t>(skipped), all + static_cast<std::int64_t>(skipped));
        };
    }
    return run.Drain({&out, {}, shifted});
}

CountStream::CountStream(const TextRunSettings& settings) : Settings(settings)
{
    Run = std::make_unique<CountedRun>(
        TextRunForm(Settings),
        [](std::string& text, std::uint64_t, std::uint32_t remaining) { AppendCount(text, remaining); }, Stopped);
}

CountStream::~CountStream()
{
    Stop();
}

RunOutcome CountStream::ForEach(const std::function<void(std::int32_t k, std::int32_t remain)>& each,
                                const std::function<void()>& waiting)
{
    const KWalk& range = Settings.Range;
    const std::uint64_t skipped = KWithoutEngine(Settings);
    std::uint64_t next = 0;
    for (; next < skipped && !Stopped.load(); ++next) {
        const std::int32_t k = KOf(range, next);
        each(k, *CountWithoutEngine(Settings.NMax, k));
    }
    if (Stopped.load())
        return RunOutcome::Interrupted;
    using Clock = std::chrono::steady_clock;
    // The writer's progress comes after each wait for the workers and after
    // each chunk handed over; the time since the last k or the last call
    // tells a wait.
    Clock::time_point since = Clock::now();
    const auto wait = [&](std::int64_t, std::int64_t) {
        if (!waiting || Stopped.load() || Clock::now() - since < WaitingInterval)
            return;
        waiting();
        since = Clock::now();
    };
    const auto take = [&](const std::string& counts) {
        for (std::size_t at = 0; at + sizeof(std::uint32_t) <= counts.size() && !Stopped.load();
             at += sizeof(std::uint32_t)) {
            std::uint32_t remain = 0;
            std::memcpy(&remain, counts.data() + at, sizeof remain);
            each(KOf(range, next++), static_cast<std::int32_t>(remain));
        }
        since = Clock::now();
    };
    const RunOutcome outcome = Run->Drain({nullptr, take, wait});
    return Stopped.load() ? RunOutcome::Interrupted : outcome;
}

void CountStream::Stop() noexcept
{
    Stopped = true;
    Run->Join();
}

}  // namespace velmar
