// The text-file runs with their counts from worker threads against the same
// runs counted step by step on the calling thread: the same bytes, the same
// calls on the window, in the same order, and an end at a k boundary.
#include "RunFrameTestHost.h"

#include "platform/Conversions.h"
#include "platform/RunError.h"
#include "reports/RunFrame.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmar {
namespace {

using test::FakeRunHost;
using test::ReadBytes;
using test::SplitLines;

struct Fields {
    const char* Low;
    const char* High;
    const char* NMax;
    const char* Limit;
};

// What a run left: the file and everything the window saw.
struct Seen {
    std::string Bytes;
    std::vector<std::string> Log;
    std::vector<int> Moments;
    std::string Error;
};

// A shown frame with its workers, the fields typed and the file chosen in dir.
void Prepare(RunFrame& frame, FakeRunHost& host, const QTemporaryDir& dir, const Fields& fields, int workers)
{
    frame.WorkerThreads = workers;
    frame.FormShow();
    host.SaveAnswer = dir.filePath(QStringLiteral("run.txt"));
    host.SetField(Field::LowK, QString::fromUtf8(fields.Low));
    host.SetField(Field::HiK, QString::fromUtf8(fields.High));
    host.SetField(Field::MaxN, QString::fromUtf8(fields.NMax));
    host.SetField(Field::Lowrem, QString::fromUtf8(fields.Limit));
}

Seen RunOnce(bool lowRemain, const Fields& fields, int workers)
{
    QTemporaryDir dir;
    FakeRunHost host;
    RunFrame frame(host);
    Prepare(frame, host, dir, fields, workers);
    Seen seen;
    try {
        if (lowRemain)
            frame.BnLowRemClick();
        else
            frame.BnTextfilClick();
    } catch (const RunError& error) {
        seen.Error = error.what();
    }
    seen.Bytes = ReadBytes(host.SaveAnswer->toStdString());
    seen.Log = host.Log;
    seen.Moments.assign(std::begin(host.Moments), std::end(host.Moments));
    return seen;
}

int ThreadsOfThisProcess()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

class RunFrameWorkersTest : public ::testing::Test {
protected:
    void SetUp() override { SetDecimalSeparator(QLatin1Char('.')); }
};

TEST_F(RunFrameWorkersTest, WorkersGiveTheBytesAndCallsOfTheWalkOnOneThread)
{
    const Fields cases[] = {
        {"301", "4301", "7908", "12"},  // two prime reports a k
        {"1", "40001", "600", "12"},    // several blocks of shared residues
        {"-41", "41", "99", "30"},      // k below 1
        {"2147483600", "2147483647", "30", "50"},
        {"301", "311", "3", "50"},  // no prime in the scan
        {"301", "311", "1", "50"},
        {"301", "311", "-5", "1"},
        {"301", "999", "0", "1"},  // fails at the first k
    };
    for (const Fields& c : cases) {
        for (const bool lowRemain : {false, true}) {
            SCOPED_TRACE(std::string(lowRemain ? "low remain " : "summary ") + c.Low + ".." + c.High + " NMax " +
                         c.NMax);
            const Seen one = RunOnce(lowRemain, c, 0);
            ASSERT_FALSE(one.Log.empty());
            for (const int workers : {1, 3, 8}) {
                SCOPED_TRACE(std::to_string(workers) + " workers");
                const Seen many = RunOnce(lowRemain, c, workers);
                EXPECT_EQ(many.Error, one.Error);
                EXPECT_TRUE(many.Bytes == one.Bytes) << "the files differ";
                EXPECT_EQ(many.Log, one.Log);
                EXPECT_EQ(many.Moments, one.Moments);
            }
        }
    }
}

// The immediate end from the window's events, after a k or inside a scan's
// progress: the workers, far ahead, are gone when it returns, and the file
// holds the lines of the k before it, whole.
TEST_F(RunFrameWorkersTest, TheImmediateEndStopsTheWorkersAtAKBoundary)
{
    const Fields fields{"301", "40001", "7908", ""};
    const std::string full = RunOnce(false, fields, 0).Bytes;
    struct Abandoned {};
    struct Case {
        int Call;  // of ProcessPendingEvents: three a k, the last after it
        std::size_t Lines;
    };
    for (const Case c : {Case{150, 50}, Case{151, 50}, Case{3, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.Call);
        QTemporaryDir dir;
        FakeRunHost host;
        RunFrame frame(host);
        Prepare(frame, host, dir, fields, 4);
        const int threadsBefore = ThreadsOfThisProcess();
        int threadsInRun = 0;
        int threadsAfterEnd = 0;
        host.OnEvents = [&](int call) {
            if (call != c.Call)
                return;
            threadsInRun = ThreadsOfThisProcess();
            frame.CloseOpenFile();
            threadsAfterEnd = ThreadsOfThisProcess();
            throw Abandoned{};
        };
        EXPECT_THROW(frame.BnTextfilClick(), Abandoned);
        // Workers that have taken every chunk may have ended already.
        EXPECT_GT(threadsInRun, 0);
        EXPECT_LE(threadsInRun, threadsBefore + 4);
        EXPECT_EQ(threadsAfterEnd, threadsBefore);
        const std::string bytes = ReadBytes(host.SaveAnswer->toStdString());
        EXPECT_EQ(SplitLines(bytes).size(), c.Lines);
        EXPECT_EQ(bytes, full.substr(0, bytes.size()));
        EXPECT_EQ(host.PanelLog(0).size(), c.Lines + (c.Call % 3 == 0 ? 0 : 1)) << "no k shown after the end";
        EXPECT_FALSE(frame.Busy);
    }
}

// A window that lets its events run while it waits for its worker, which
// fills a block of shared residues after the window has taken the one before:
// the immediate end there leaves the file of the k taken so far.
TEST_F(RunFrameWorkersTest, EventsRunWhileTheWindowWaitsForItsWorkers)
{
    struct WaitingHost : FakeRunHost {
        std::function<void()> OnWaiting;
        int Waits = 0;
        void ProcessEventsWhileWaiting() override
        {
            ++Waits;
            OnWaiting();
        }
    };
    struct Abandoned {};
    QTemporaryDir dir;
    WaitingHost host;
    RunFrame frame(host);
    Prepare(frame, host, dir, {"301", "20301", "99999", ""}, 1);
    const int threadsBefore = ThreadsOfThisProcess();
    std::size_t shownAtEnd = 0;
    int threadsAfterEnd = 0;
    host.OnWaiting = [&] {
        if (host.Moments[static_cast<int>(RunMoment::AfterK)] == 0)
            return;
        shownAtEnd = host.PanelLog(0).size();
        frame.CloseOpenFile();
        threadsAfterEnd = ThreadsOfThisProcess();
        throw Abandoned{};
    };
    EXPECT_THROW(frame.BnTextfilClick(), Abandoned);
    EXPECT_GE(host.Waits, 2);
    EXPECT_GT(shownAtEnd, 0u);
    EXPECT_EQ(threadsAfterEnd, threadsBefore);
    const std::vector<std::string> lines = SplitLines(ReadBytes(host.SaveAnswer->toStdString()));
    ASSERT_EQ(lines.size(), shownAtEnd);
    // Each line is that of the k shown before it, in order.
    std::vector<std::string> lineKs;
    std::vector<std::string> shownKs;
    for (const std::string& line : lines)
        lineKs.push_back(line.substr(0, line.find(' ', 4)));
    for (const std::string& k : host.PanelLog(0))
        shownKs.push_back("K = " + k);
    EXPECT_EQ(lineKs, shownKs);
    EXPECT_EQ(host.Moments[static_cast<int>(RunMoment::AfterK)], static_cast<int>(shownAtEnd));
}

}  // namespace
}  // namespace velmar
