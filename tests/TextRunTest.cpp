// The text runs on worker threads against the congruence store walked k by
// k: the same bytes whatever the route, the chunks, the threads and the
// memory, with the k below 1 and the NMax below 3 that need no engine; a stop
// leaves a prefix of whole lines, and errors come out with the system's text.
#include "reports/TextRun.h"

#include "RunFrameTestHost.h"

#include "engine/classes/CongruenceEngine.h"
#include "engine/plan/RunPlanner.h"
#include "platform/RunError.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <string>

namespace velmar {
namespace {

// What one run left behind. Outcome keeps its initial Completed when the run throws, so a failure
// shows in Error and not in Outcome.
struct Written {
    RunOutcome Outcome = RunOutcome::Completed;
    std::string Bytes;
    std::string Error;
};

// Runs into a fresh temporary folder and hands back the file's bytes with the outcome. A RunError
// ends up in Error, and the file is closed on that path as well, so whatever was written before
// the error can still be compared.
Written WriteRun(const TextRunSettings& settings, const std::atomic<bool>& stop, const ProgressCallback& progress = {})
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    Written written;
    TextFile out;
    try {
        out.Rewrite(path);
        written.Outcome = RunTextFile(settings, out, stop, progress);
        out.Close();
    } catch (const RunError& error) {
        written.Error = error.what();
        out.Close();
    }
    // Read after Close, so no buffered text is missing, and before dir goes out of scope and
    // deletes the file.
    written.Bytes = test::ReadBytes(path.toStdString());
    return written;
}

// Threads, ChunkK and MemoryBytes keep their defaults here; each test sets the ones it is about.
TextRunSettings Settings(TextFileKind kind, std::int32_t from, std::int32_t to, std::int32_t nmax)
{
    TextRunSettings settings;
    settings.Kind = kind;
    settings.Range = KWalk::OddOf(from, to);
    settings.NMax = nmax;
    settings.Limit = 15.0;
    return settings;
}

// The file one walk of the congruence store writes, k by k.
std::string WalkedBytes(const TextRunSettings& settings)
{
    CongruenceEngine engine;
    engine.NMax = settings.NMax;
    engine.MergeClasses = false;
    std::string text;
    for (std::uint64_t i = 0; i < settings.Range.Count; ++i) {
        // The range is built from 32-bit bounds, so each k in it fits the narrower type.
        const auto k = static_cast<std::int32_t>(settings.Range.KAt(i));
        engine.CollectCongruences(k);
        AppendText(settings, text, k, engine.CountRemaining(settings.NMax));
    }
    return text;
}

// Both routes, reached by the memory, with chunks and threads of every
// shape: the bytes of the walk, for both files.
TEST(TextRun, EveryRouteChunkAndThreadGivesTheBytesOfTheWalk)
{
    const std::atomic<bool> stop = false;
    const struct {
        const char* What;
        std::int32_t From, To, NMax;
        std::int64_t Megabytes;
        Route Path;
    } cases[] = {
        {"k across 0, tables for every prime", -21, 40001, 399, 256, Route::FormEngine},
        {"scarce memory: shared blocks", 1, 6001, 4999, 16, Route::SharedBlocks},
        {"k from -99, shared blocks", -99, 4001, 2999, 16, Route::SharedBlocks},
    };
    for (const auto& c : cases) {
        for (const TextFileKind kind : {TextFileKind::Summary, TextFileKind::LowRemain}) {
            TextRunSettings settings = Settings(kind, c.From, c.To, c.NMax);
            // Megabytes to bytes: 16 << 20 is 16777216.
            settings.MemoryBytes = c.Megabytes << 20;
            const std::string walked = WalkedBytes(settings);
            // An empty walk would let a run that writes nothing pass the comparisons below.
            ASSERT_FALSE(walked.empty()) << c.What;
            // Pins the route the planner picks for this case. Without it, a change in planning
            // could send all cases down one route and the byte comparisons would still pass.
            ASSERT_EQ(PlanRun(TextRunForm(settings)).Path, c.Path) << c.What;
            // Each walk is compared with 16 runs, four chunk settings times four thread counts.
            for (const std::int64_t chunk : {1, 7, 64, 0}) {
                for (const int threads : {1, 2, 5, 8}) {
                    settings.ChunkK = chunk;
                    settings.Threads = threads;
                    const Written many = WriteRun(settings, stop);
                    EXPECT_EQ(many.Outcome, RunOutcome::Completed);
                    EXPECT_EQ(many.Bytes, walked) << c.What << ", chunk " << chunk << ", " << threads << " threads";
                }
            }
        }
    }
}

// What no engine counts: an NMax below 3 leaves every n, as does a k below 1.
TEST(TextRun, KBelowOneAndNMaxBelowThreeGiveTheBytesOfTheWalk)
{
    const std::atomic<bool> stop = false;
    // The fourth case starts one above the lowest 32-bit value, where arithmetic on k is closest
    // to overflowing. The last crosses from k below 1 to k above it within six values, -5 to 5.
    const struct {
        std::int32_t From, To, NMax;
    } cases[] = {{-9, 99, 1}, {-9, 99, 2}, {1, 99, 3}, {-2147483647, -2147480001, 99}, {-5, 5, 4}};
    for (const auto& c : cases) {
        for (const int threads : {1, 3}) {
            TextRunSettings settings = Settings(TextFileKind::Summary, c.From, c.To, c.NMax);
            settings.Threads = threads;
            const Written run = WriteRun(settings, stop);
            EXPECT_EQ(run.Error, "");
            EXPECT_EQ(run.Bytes, WalkedBytes(settings)) << c.From << ".." << c.To << ", NMax " << c.NMax;
        }
    }
}

TEST(TextRun, StopWritesAPrefixOfWholeLines)
{
    const std::atomic<bool> never = false;
    TextRunSettings settings = Settings(TextFileKind::Summary, 1, 40001, 99);
    settings.Threads = 4;
    settings.ChunkK = 16;
    const Written full = WriteRun(settings, never);

    for (const std::int64_t after : {0, 1, 500, 5000}) {
        // With after at 0 the flag is already up when the run starts; otherwise the progress
        // callback raises it mid-run.
        std::atomic<bool> stop = after == 0;
        const Written part = WriteRun(settings, stop, [&stop, after](std::int64_t done, std::int64_t) {
            // At or past the mark, since the count may step over the exact value.
            if (done >= after)
                stop = true;
        });
        EXPECT_EQ(part.Outcome, RunOutcome::Interrupted) << after;
        EXPECT_EQ(part.Error, "");
        // Strictly shorter: even the latest mark, 5000 of 20001 k, has to cut the run before its
        // end.
        EXPECT_LT(part.Bytes.size(), full.Bytes.size()) << after;
        EXPECT_EQ(full.Bytes.compare(0, part.Bytes.size(), part.Bytes), 0) << after;
        // A stop before the first line may leave nothing, and on an empty string size() - 2 would
        // wrap round and make substr throw.
        if (!part.Bytes.empty()) {
            EXPECT_EQ(part.Bytes.substr(part.Bytes.size() - 2), "\r\n") << after;
        }
    }
}

TEST(TextRun, NMaxZeroFailsBeforeAnyLine)
{
    const std::atomic<bool> stop = false;
    // With one thread or four, the error has to reach the calling thread as a RunError, because
    // that is where WriteRun catches it.
    for (const int threads : {1, 4}) {
        for (const TextFileKind kind : {TextFileKind::Summary, TextFileKind::LowRemain}) {
            TextRunSettings settings = Settings(kind, 301, 9999, 0);
            settings.Threads = threads;
            const Written written = WriteRun(settings, stop);
            EXPECT_EQ(written.Error, "Invalid floating point operation");
            EXPECT_EQ(written.Bytes, "");
        }
    }
}

TEST(TextRun, WriteErrorEndsTheRunWithTheSystemsMessage)
{
    const std::atomic<bool> stop = false;
    TextRunSettings settings = Settings(TextFileKind::Summary, 1, 99999, 39);
    settings.Threads = 3;
    TextFile out;
    // On Linux this device opens normally but fails every write with ENOSPC, which is error 28.
    out.Rewrite(QStringLiteral("/dev/full"));
    try {
        RunTextFile(settings, out, stop);
        // Inside the try because buffered text may meet the full device only at the close.
        out.Close();
        ADD_FAILURE() << "no error on a full device";
    } catch (const RunError& error) {
        EXPECT_STREQ(error.what(), "I/O error 28");
    }
}

// The k that need no engine count towards the progress too.
TEST(TextRun, ProgressReachesTheTotal)
{
    const std::atomic<bool> stop = false;
    TextRunSettings settings = Settings(TextFileKind::Summary, -999, 3999, 99);
    settings.Threads = 3;
    // Below any real count, so a first report of 0 still passes as ascending.
    std::int64_t last = -1;
    bool ascending = true;
    WriteRun(settings, stop, [&](std::int64_t done, std::int64_t total) {
        // Odd k from -999 to 3999: (3999 + 999) / 2 + 1 = 2500, of which 500 lie below 1.
        EXPECT_EQ(total, 2500);
        // Equal counts in a row are accepted; only a step back fails. These are plain locals, so
        // the test relies on reports arriving one at a time.
        ascending = ascending && done >= last;
        last = done;
    });
    EXPECT_TRUE(ascending);
    EXPECT_EQ(last, 2500);
}

}  // namespace
}  // namespace velmar
