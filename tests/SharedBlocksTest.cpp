// The general engine's workers sharing one block's rows count what each
// worker's own engine counts: the same lines in walk order, whatever the
// form, the threads and the memory (which sets the blocks and chunks), and a
// stop leaves a prefix of whole lines.
#include "reports/SharedBlocks.h"
#include "reports/FormChunks.h"

#include "RunFrameTestHost.h"

#include "platform/RunError.h"
#include "platform/TextFile.h"
#include "reports/ChunkWindow.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

namespace velmar {
namespace {

// The row writer most runs here share: it appends to text and ends each row with a newline, so k
// 4001 with 3 left becomes "4001 3". The stop test relies on that newline to tell a whole line
// from a cut one.
void Line(std::string& text, std::uint64_t k, std::uint32_t remaining)
{
    text += std::to_string(k) + " " + std::to_string(remaining) + "\n";
}

// Closes the file before reading it back, so the bytes compared are those of a finished file. An
// exception leaving run would skip both the close and the read, so a run expected to throw has to
// catch inside its own callable.
template <class Run>
std::string Written(const Run& run)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    TextFile out;
    out.Rewrite(path);
    run(out);
    out.Close();
    return test::ReadBytes(path.toStdString());
}

// Takes the settings by value, so the caller's copy stays without primes and can be reused with
// other threads or memory.
FormRunSettings WithPrimes(FormRunSettings settings)
{
    settings.Primes = std::make_shared<const FormPrimes>(settings.Shape);
    return settings;
}

RunOutcome RunSharedBlocks(const FormRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                           const ProgressCallback& progress, const CountRow& row)
{
    // The temporary settings and the started run both live until Drain has returned, as they
    // belong to one full expression.
    return StartSharedBlocks(WithPrimes(settings), row, stop)->Drain({&out, {}, progress});
}

// Each worker with its own engine and blocks: the reference.
std::string OwnEngines(const FormRunSettings& settings)
{
    const std::atomic<bool> stop = false;
    return Written([&](TextFile& out) {
        // Kept in a named local because the plan and the run must use the same primes.
        const FormRunSettings run = WithPrimes(settings);
        EXPECT_EQ(StartFormChunks(run, PlanFormRun(run, *run.Primes), Line, stop)->Drain({&out, {}, {}}),
                  RunOutcome::Completed);
    });
}

std::string Shared(const FormRunSettings& settings)
{
    const std::atomic<bool> stop = false;
    return Written([&](TextFile& out) { EXPECT_EQ(RunSharedBlocks(settings, out, stop, {}, Line), RunOutcome::Completed); });
}

TEST(SharedBlocks, CountWhatEachWorkersOwnEngineCounts)
{
    // A walk gives the first k, the step and the number of k, then optionally a number whose
    // multiples are left out: {1, 2, 3000} is the odd k from 1 to 5999. In the base 5 case an odd
    // k makes k*5^n-1 even, so 2 divides every term.
    const struct {
        const char* What;
        Form Shape;
        KWalk Walk;
    } cases[] = {
        {"k*2^n-1, odd k", {2, -1, 999, 1, 999}, {1, 2, 3000}},
        {"k*2^n+1 from 10^15 + 1, several blocks", {2, 1, 399, 1, 399}, {1000000000000001, 2, 20001}},
        {"k*2^n-1, a window from 500", {2, -1, 2000, 500, 3000}, {301, 2, 1500}},
        {"k*3^n+1, even k", {3, 1, 2999, 1, 2999}, {2, 2, 2500}},
        {"k*5^n-1, every k: the odd ones have nothing left", {5, -1, 999, 1, 999}, {1, 1, 1777}},
        {"one k", {2, -1, 9999, 1, 9999}, {509203, 2, 1}},
        {"k*3^n+1, no multiple of 3", {3, 1, 2999, 1, 2999}, {1, 1, 2500, 3}},
        {"k*3^n-1 from a multiple of 3 less one, no multiple of 3, several blocks", {3, -1, 399, 1, 399},
         {1000000000000001, 1, 20001, 3}},
        {"k*10^n-1 from 10^12 + 1, no multiple of 10", {10, -1, 999, 1, 999}, {1000000000001, 1, 1800, 10}},
    };
    for (const auto& c : cases) {
        FormRunSettings settings;
        settings.Shape = c.Shape;
        settings.Walk = c.Walk;
        settings.Threads = 1;
        const std::string expected = OwnEngines(settings);
        // Two empty files would compare equal and prove nothing.
        ASSERT_FALSE(expected.empty()) << c.What;
        for (const int threads : {1, 3, 8}) {
            for (const std::int64_t megabytes : {64, 256}) {
                settings.Threads = threads;
                settings.MemoryBytes = megabytes << 20;
                EXPECT_EQ(Shared(settings), expected) << c.What << ", " << threads << " threads, " << megabytes << " MB";
            }
        }
    }
}

TEST(SharedBlocks, AStopWritesAPrefixOfWholeLines)
{
    FormRunSettings settings;
    settings.Shape = {2, -1, 999, 1, 999};
    settings.Walk = {1, 2, 30000};
    settings.Threads = 4;
    settings.MemoryBytes = std::int64_t{64} << 20;
    const std::string full = Shared(settings);
    for (const std::int64_t after : {0, 1, 9000}) {
        // With 0 the flag is already up before the run starts; with 1 and 9000 the progress
        // callback raises it at the first report that reaches the value.
        std::atomic<bool> stop = after == 0;
        RunOutcome outcome = RunOutcome::Completed;
        const std::string part = Written([&](TextFile& out) {
            outcome = RunSharedBlocks(
                settings, out, stop,
                [&stop, after](std::int64_t done, std::int64_t) {
                    if (done >= after)
                        stop = true;
                },
                Line);
        });
        EXPECT_EQ(outcome, RunOutcome::Interrupted) << after;
        // Strictly shorter, so the stop has to take effect before the last line is written.
        EXPECT_LT(part.size(), full.size()) << after;
        // Compares only the first part.size() characters, so an empty part also counts as a
        // prefix.
        EXPECT_EQ(full.compare(0, part.size(), part), 0) << after;
        EXPECT_TRUE(part.empty() || part.back() == '\n') << after;
    }
}

TEST(SharedBlocks, ARowsErrorComesOutAfterTheLinesBeforeIt)
{
    FormRunSettings settings;
    settings.Shape = {2, -1, 999, 1, 999};
    settings.Walk = {1, 2, 5000};
    settings.Threads = 3;
    const std::atomic<bool> stop = false;
    std::string message;
    const std::string part = Written([&](TextFile& out) {
        // Caught inside the callable so that the file is still closed and read, leaving the lines
        // written before the error to be checked.
        try {
            RunSharedBlocks(settings, out, stop, {}, [](std::string& text, std::uint64_t k, std::uint32_t remaining) {
                // 4001 is 1 + 2*2000, the 2001st k of the walk, and the throw comes before its
                // line is appended.
                if (k == 4001)
                    throw RunError("I/O error 28");
                Line(text, k, remaining);
            });
        } catch (const RunError& error) {
            message = error.what();
        }
    });
    EXPECT_EQ(message, "I/O error 28");
    const std::string full = Shared(settings);
    EXPECT_EQ(full.compare(0, part.size(), part), 0);
    // The k end at 9999 and a count is followed by a newline, not a space, so the first "4001 "
    // found is the start of that k's own line. Fewer lines than the 2000 before it are accepted,
    // but none from 4001 on.
    EXPECT_LE(part.size(), full.find("4001 "));
}

}  // namespace
}  // namespace velmar
