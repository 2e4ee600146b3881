#include "batch/BatchTextRun.h"

#include "RunFrameTestHost.h"

#include "engine/tables/ResidueTable.h"
#include "engine/count/RowCounter.h"
#include "platform/RunError.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <string>

namespace velmar {
namespace {

struct Written {
    RunOutcome Outcome = RunOutcome::Completed;
    std::string Bytes;
    std::string Error;
};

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
    written.Bytes = test::ReadBytes(path.toStdString());
    return written;
}

TextRunSettings Settings(TextFileKind kind, std::int32_t from, std::int32_t to, std::int32_t nmax)
{
    TextRunSettings settings;
    settings.Kind = kind;
    settings.Range = KWalk::OddOf(from, to);
    settings.NMax = nmax;
    settings.Limit = 15.0;
    return settings;
}

TEST(BatchTextRun, ChunksAndThreadsGiveTheBytesOfOneWalk)
{
    const std::atomic<bool> stop = false;
    for (const TextFileKind kind : {TextFileKind::Summary, TextFileKind::LowRemain}) {
        TextRunSettings settings = Settings(kind, -21, 2001, 99);
        settings.Threads = 1;
        settings.ChunkK = static_cast<std::int64_t>(settings.Range.Count);  // one chunk: the plain walk
        const Written single = WriteRun(settings, stop);
        ASSERT_EQ(single.Error, "");
        ASSERT_FALSE(single.Bytes.empty());
        // Blocks of shared residues shorter than a chunk, a few chunks, and chosen.
        for (const std::int64_t block : {1, 3, 64, 0}) {
            for (const std::int64_t chunk : {1, 2, 7, 64, 0}) {
                for (const int threads : {1, 2, 5, 8}) {
                    settings.BlockK = block;
                    settings.ChunkK = chunk;
                    settings.Threads = threads;
                    const Written many = WriteRun(settings, stop);
                    EXPECT_EQ(many.Outcome, RunOutcome::Completed);
                    EXPECT_EQ(many.Bytes, single.Bytes)
                        << "block " << block << ", chunk " << chunk << ", " << threads << " threads";
                }
            }
        }
    }
}

// A range the planner gives the general engine, the same range on scarce
// memory, where the engine's workers share blocks of rows, and held on the
// residue blocks by an asked block: the same bytes, for both files and the
// rows of the other side, on one thread and on several.
TEST(BatchTextRun, EveryRouteGivesTheSameBytes)
{
    const std::atomic<bool> stop = false;
    for (const TextFileKind kind : {TextFileKind::Summary, TextFileKind::LowRemain}) {
        for (const std::int32_t side : {-1, 1}) {
            for (const int threads : {1, 4}) {
                SCOPED_TRACE("side " + std::to_string(side) + ", " + std::to_string(threads) + " threads");
                TextRunSettings settings = Settings(kind, 1, 40001, 399);
                settings.Threads = threads;
                settings.Side = side;
                if (side > 0) {
                    settings.Row = [](std::int32_t k, std::int32_t remain) {
                        return std::to_string(k) + " " + std::to_string(remain) + "\n";
                    };
                }
                ASSERT_EQ(PlanRun(TextRunJob(settings)).Path, Route::FormEngine);
                const Written engine = WriteRun(settings, stop);
                const std::int64_t memory = settings.MemoryBytes;
                settings.MemoryBytes = std::int64_t{16} << 20;
                ASSERT_EQ(PlanRun(TextRunJob(settings)).Path, Route::SharedBlocks);
                const Written shared = WriteRun(settings, stop);
                settings.MemoryBytes = memory;
                settings.BlockK = 512;
                ASSERT_EQ(PlanRun(TextRunJob(settings)).Path, Route::ResidueBlocks);
                const Written blocks = WriteRun(settings, stop);
                ASSERT_EQ(engine.Error, "");
                ASSERT_FALSE(engine.Bytes.empty());
                EXPECT_EQ(shared.Error, "");
                EXPECT_EQ(engine.Bytes, shared.Bytes);
                EXPECT_EQ(engine.Bytes, blocks.Bytes);
            }
        }
    }
}

TEST(BatchTextRun, StopWritesAPrefixOfWholeLines)
{
    const std::atomic<bool> never = false;
    TextRunSettings settings = Settings(TextFileKind::Summary, 1, 40001, 99);
    settings.Threads = 4;
    settings.ChunkK = 16;
    const Written full = WriteRun(settings, never);

    for (const std::int64_t after : {0, 1, 500, 5000}) {
        std::atomic<bool> stop = after == 0;
        const Written part = WriteRun(settings, stop, [&stop, after](std::int64_t done, std::int64_t) {
            if (done >= after)
                stop = true;
        });
        EXPECT_EQ(part.Outcome, RunOutcome::Interrupted) << after;
        EXPECT_EQ(part.Error, "");
        EXPECT_LT(part.Bytes.size(), full.Bytes.size()) << after;
        EXPECT_EQ(full.Bytes.compare(0, part.Bytes.size(), part.Bytes), 0) << after;
        if (!part.Bytes.empty()) {
            EXPECT_EQ(part.Bytes.substr(part.Bytes.size() - 2), "\r\n") << after;
        }
    }
}

TEST(BatchTextRun, NMaxZeroFailsBeforeAnyLine)
{
    const std::atomic<bool> stop = false;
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

TEST(BatchTextRun, WriteErrorEndsTheRunWithTheSystemsMessage)
{
    const std::atomic<bool> stop = false;
    TextRunSettings settings = Settings(TextFileKind::Summary, 1, 99999, 39);
    settings.Threads = 3;
    TextFile out;
    out.Rewrite(QStringLiteral("/dev/full"));
    try {
        RunTextFile(settings, out, stop);
        out.Close();
        ADD_FAILURE() << "no error on a full device";
    } catch (const RunError& error) {
        EXPECT_STREQ(error.what(), "I/O error 28");
    }
}

TEST(BatchTextRun, ProgressReachesTheTotal)
{
    const std::atomic<bool> stop = false;
    TextRunSettings settings = Settings(TextFileKind::Summary, 1, 3999, 99);
    settings.Threads = 3;
    std::int64_t last = -1;
    bool ascending = true;
    WriteRun(settings, stop, [&](std::int64_t done, std::int64_t total) {
        EXPECT_EQ(total, 2000);
        ascending = ascending && done >= last;
        last = done;
    });
    EXPECT_TRUE(ascending);
    EXPECT_EQ(last, 2000);
}

// What a worker holds at NMax 99999 once it has filled a longest block's
// table and counted k from it: its filler and its counter.
std::int64_t MeasuredWorkerBytes()
{
    constexpr std::int32_t NMax = 99999;
    constexpr std::int32_t Count = 8192;
    ResidueTable table;
    table.Reserve(static_cast<std::size_t>(Count * ResidueTable::RowWords(ScanEnd(NMax), Columns::ByOrder)));
    EXPECT_TRUE(table.Reset(301, Count, ScanEnd(NMax), Columns::ByOrder));
    ResidueTable::Filler filler;
    const std::int32_t step = table.FillStep();
    for (std::int32_t from = 0; from < table.ScanEnd(); from += step)
        table.Fill(from, from + step, filler);
    RowCounter counter(NMax, Columns::ByOrder);
    for (std::int32_t i = 0; i < 16; ++i)
        (void)counter.Count(table.RowOf(301 + 2 * i));
    return static_cast<std::int64_t>(counter.Bytes() + filler.Bytes());
}

TEST(BatchTextRun, PlansKeepTheMemoryBudget)
{
    // The per-worker allowance covers what a worker really holds.
    const std::int64_t worker = MeasuredWorkerBytes();
    EXPECT_GT(worker, 0);
    EXPECT_LT(worker, WorkerBaseBytes) << "a worker holds " << worker << " bytes";

    for (const std::int64_t memoryMB : {64, 256, 1024}) {
        for (const int threads : {1, 2, 15, 64, 512}) {
            for (const std::int32_t nmax : {16, 399, 9999, 99999}) {
                for (const std::int64_t count :
                     {std::int64_t{1}, std::int64_t{100}, std::int64_t{5000}, std::int64_t{1000000}}) {
                    SCOPED_TRACE(testing::Message() << memoryMB << " MB, " << threads << " threads, NMax " << nmax
                                                    << ", " << count << " k");
                    TextRunSettings settings;
                    settings.Range = KWalk::OddOf(1, 2147483647).Sub(0, static_cast<std::uint64_t>(count));
                    settings.NMax = nmax;
                    settings.Threads = threads;
                    settings.MemoryBytes = memoryMB << 20;
                    const PipelinePlan plan = PlanPipeline(settings);
                    EXPECT_GE(plan.Workers, 1);
                    EXPECT_LE(plan.Workers, threads);
                    EXPECT_LE(plan.ChunkK * (plan.BlockChunks - 1), plan.BlockK);
                    EXPECT_GE(plan.ChunkK * plan.ChunkCount, count);
                    EXPECT_GE(plan.BlockCount * plan.BlockChunks, plan.ChunkCount);
                    // The block actually laid out never exceeds the range.
                    const std::int64_t tableK = std::min(plan.BlockChunks * plan.ChunkK, count);
                    EXPECT_LE(plan.Workers * WorkerBaseBytes + TableBytes(tableK, nmax),
                              WorkersBudgetBytes(settings.MemoryBytes));
                }
            }
        }
    }
    // An empty range starts no worker.
    TextRunSettings empty;
    empty.Range = KWalk::OddOf(5, 3);
    EXPECT_EQ(PlanPipeline(empty).Workers, 0);
}

}  // namespace
}  // namespace velmar
