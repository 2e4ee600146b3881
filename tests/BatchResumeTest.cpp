// velmar-batch --resume: runs killed or stopped at random points and resumed
// end as the bytes of one run; a torn last line is dropped; a file of
// another run is refused and left as it was.

#include "BatchTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace velmar::test {
namespace {

using Args = std::vector<std::string>;

Args With(Args args, const Args& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
}

// The bytes of one uninterrupted run of args.
std::string OneRun(const Args& args)
{
    const ProcessResult run = RunBatchProcess(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return run.Out;
}

struct ResumeCase {
    const char* Name;
    Args Run;
    int Signal;
    int ExitCode;  // of the stopped run
};

void PrintTo(const ResumeCase& c, std::ostream* out)
{
    *out << c.Name;
}

class BatchResumeStopped : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(BatchResumeStopped, ResumedToTheEndTheFileIsOneRun)
{
    const ResumeCase& c = GetParam();
    const std::string whole = OneRun(c.Run);
    ASSERT_FALSE(whole.empty());
    SeededRounds([&](std::mt19937& random, const std::string& path) {
        // The first start writes the file afresh, every later one resumes
        // it; up to four are stopped at a random moment, then one runs on.
        int stops = 0;
        for (int start = 0;; ++start) {
            Args args = With(c.Run, {"-o", path});
            if (start > 0)
                args.push_back("--resume");
            // A file stopped just before its end is finished by the run
            // that is not stopped.
            const bool stopThis = start < 4 && ReadBytes(path) != whole;
            const bool existed = std::filesystem::exists(path);
            const std::uintmax_t before = SizeOf(path);
            BatchProcess process(args);
            ASSERT_GT(process.Id(), 0);
            if (stopThis) {
                // The run's signal handlers are in place once it has created
                // the file, or written to the one it resumes.
                ASSERT_TRUE(WaitFor([&] { return existed ? SizeOf(path) > before : std::filesystem::exists(path); }))
                    << "no output within the time";
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 500));
                ::kill(process.Id(), c.Signal);
            }
            const ProcessResult result = process.Wait();
            if (result.ExitCode == 0)
                break;
            // Stopped before it finished; anything else is a failure.
            ASSERT_TRUE(stopThis) << result.Err;
            ASSERT_EQ(result.ExitCode, c.ExitCode) << result.Err;
            ++stops;
        }
        std::cout << "stopped " << stops << " times\n";
        EXPECT_TRUE(ReadBytes(path) == whole) << "the resumed file differs from one run";
    });
}

const Args SummaryRun{"summary", "--from", "1", "--to", "999999", "--nmax", "1999", "--threads", "4"};

INSTANTIATE_TEST_SUITE_P(
    Runs, BatchResumeStopped,
    ::testing::Values(
        ResumeCase{"SummaryKilled", SummaryRun, SIGKILL, -1},
        ResumeCase{"SummaryShardKilled",
                   {"summary", "--from", "1", "--to", "2999999", "--nmax", "1999", "--threads", "4", "--shard", "2/3"},
                   SIGKILL,
                   -1},
        ResumeCase{"SummaryInterrupted", SummaryRun, SIGINT, 130},
        ResumeCase{"LowRemainKilled",
                   {"low-remain", "--limit", "13", "--from", "1", "--to", "999999", "--nmax", "1999", "--threads", "4"},
                   SIGKILL,
                   -1},
        ResumeCase{"WeightTsvKilled",
                   {"weight", "--base", "3", "--from", "2", "--to", "400000", "--n-to", "3000", "--threads", "4"},
                   SIGKILL,
                   -1},
        ResumeCase{"WeightTwoUpToNJsonTerminated",
                   {"weight", "--from", "1", "--to", "999999", "--n-to", "1999", "--format", "json", "--threads", "4"},
                   SIGTERM,
                   143}),
    [](const ::testing::TestParamInfo<ResumeCase>& param) { return std::string(param.param.Name); });

// A file cut inside a line, as a crash of the machine may leave it: the torn
// line goes and the run goes on from its k.
TEST(BatchResume, ATornLastLineIsDroppedAndTheRunGoesOn)
{
    struct Case {
        const char* Name;
        Args Run;
    };
    const std::vector<Case> cases{
        {"summary", {"summary", "--from", "1", "--to", "9999", "--nmax", "999"}},
        {"low-remain", {"low-remain", "--limit", "12", "--from", "1", "--to", "9999", "--nmax", "999"}},
        {"weight csv", {"weight", "--base", "3", "--from", "2", "--to", "3000", "--n-to", "500", "--format", "csv"}},
        {"weight json", {"weight", "--from", "1", "--to", "9999", "--format", "json", "--k-step", "3"}},
    };
    for (const Case& c : cases) {
        const std::string whole = OneRun(c.Run);
        ASSERT_GT(whole.size(), 1000u) << c.Name;
        // Inside the first line (a header torn, too), just after a CR, and
        // one byte short of the end.
        const std::size_t firstEnd = whole.find('\n');
        for (const std::size_t cut : {std::size_t{3}, whole.find('\r', whole.size() / 2) + 1, whole.size() / 3,
                                      firstEnd + 1, whole.size() - 1}) {
            SCOPED_TRACE(std::string(c.Name) + ", cut at " + std::to_string(cut));
            QTemporaryDir dir;
            const std::string path = dir.filePath(QStringLiteral("torn")).toStdString();
            WriteBytes(path, whole.substr(0, cut));
            const ProcessResult resumed = RunBatchProcess(With(c.Run, {"-o", path, "--resume"}));
            EXPECT_EQ(resumed.ExitCode, 0) << resumed.Err;
            EXPECT_TRUE(ReadBytes(path) == whole) << "the resumed file differs from one run";
        }
    }
}

TEST(BatchResume, AFileOfAnotherRunIsRefusedUnchanged)
{
    const Args summary{"summary", "--from", "1", "--to", "9999", "--nmax", "999"};
    const Args weight{"weight", "--base", "3", "--from", "2", "--to", "3000", "--n-to", "500"};
    const std::string summaryPart = OneRun(summary).substr(0, 40000);
    const std::string weightPart = OneRun(weight).substr(0, 20000);
    std::string gap = summaryPart;
    const std::size_t third = gap.find("\r\n", 1000) + 2;
    gap.erase(third, gap.find("\r\n", third) + 2 - third);

    struct Case {
        const char* Name;
        std::string Before;
        Args Run;
    };
    const std::vector<Case> cases{
        {"another NMax", summaryPart, {"summary", "--from", "1", "--to", "9999", "--nmax", "998"}},
        {"another first k", summaryPart, {"summary", "--from", "3", "--to", "9999", "--nmax", "999"}},
        {"another shard", summaryPart, With(summary, {"--shard", "2/2"})},
        {"a line left out", gap, summary},
        {"low-remain on a summary",
         summaryPart,
         {"low-remain", "--limit", "50", "--from", "1", "--to", "9999", "--nmax", "999"}},
        {"a summary on a low-remain file",
         OneRun({"low-remain", "--limit", "12", "--from", "1", "--to", "9999", "--nmax", "999"}), summary},
        {"another format", weightPart, With(weight, {"--format", "csv"})},
        {"another side", weightPart, With(weight, {"--side", "+1"})},
        {"another window", weightPart, {"weight", "--base", "3", "--from", "2", "--to", "3000", "--n-to", "501"}},
        {"a later shard without the header", weightPart, With(weight, {"--shard", "2/2"})},
        {"text of no run", "notes\nmore notes\n", summary},
        {"weight rows as a summary", weightPart, summary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("foreign")).toStdString();
        WriteBytes(path, c.Before);
        const ProcessResult refused = RunBatchProcess(With(c.Run, {"-o", path, "--resume"}));
        EXPECT_EQ(refused.ExitCode, 2);
        EXPECT_NE(refused.Err.find("does not belong to this run"), std::string::npos) << refused.Err;
        EXPECT_EQ(std::count(refused.Err.begin(), refused.Err.end(), '\n'), 1) << "one line: " << refused.Err;
        EXPECT_TRUE(ReadBytes(path) == c.Before) << "the refused file changed";
    }
}

TEST(BatchResume, AFinishedFileStaysAndResumeNeedsAFile)
{
    const Args summary{"summary", "--from", "1", "--to", "9999", "--nmax", "999"};
    const std::string whole = OneRun(summary);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("done")).toStdString();
    WriteBytes(path, whole);
    const ProcessResult again = RunBatchProcess(With(summary, {"-o", path, "--resume"}));
    EXPECT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_TRUE(ReadBytes(path) == whole);

    // Without --resume the file is replaced, as without it ever.
    WriteBytes(path, "notes\n");
    EXPECT_EQ(RunBatchProcess(With(summary, {"-o", path})).ExitCode, 0);
    EXPECT_TRUE(ReadBytes(path) == whole);

    const ProcessResult noFile = RunBatchProcess(With(summary, {"--resume"}));
    EXPECT_EQ(noFile.ExitCode, 2);
    EXPECT_EQ(noFile.Err, "velmar-batch: --resume needs -o FILE, the file to continue\n");
    EXPECT_EQ(noFile.Out, "");
}

}  // namespace
}  // namespace velmar::test
