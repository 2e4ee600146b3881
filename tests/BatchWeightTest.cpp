// velmar-batch weight, the real binary: its counts against the summary and
// against trial division, its formats, threads, shards and stops.

#include "BatchTestSupport.h"

#include "platform/Version.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmar::test {
namespace {

using Args = std::vector<std::string>;

// 2^64 - 1, that is 18446744073709551615: the largest k a 64-bit walk can reach. The cases below
// set their ranges against this end, where adding one more step to k would wrap round to a small
// number.
constexpr std::uint64_t MaxK = std::numeric_limits<std::uint64_t>::max();

std::vector<std::string> Split(const std::string& text, char separator)
{
    return SplitText(text, separator);
}

// The rows of a tsv file after its description and header, split into
// fields.
std::vector<std::vector<std::string>> TsvRows(const std::string& bytes)
{
    // Only for output that begins with a header. The loop passes the '#' lines, and the ++i that
    // opens the second loop drops the line of column names whatever it holds. The output of a
    // later shard, which has no header, would lose its first row here. Empty text gives no rows,
    // since i is then already past the end.
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = Split(bytes, '\n');
    std::size_t i = 0;
    while (i < lines.size() && lines[i].starts_with('#'))
        ++i;
    for (++i; i < lines.size(); ++i)
        rows.push_back(Split(lines[i], '\t'));
    return rows;
}

ProcessResult Weight(const Args& args)
{
    return RunBatchProcess(With({"weight"}, args));
}

// Runs both commands over the same window and the same k and compares the figures as text, so
// rounding and the number of decimals must agree as well as the counts. The k are the odd ones: 1
// to 3999 gives 2000, 301 to 311 gives 6.
TEST(BatchWeight, TwoUpToNCountsAreTheSummarysRemainFigures)
{
    struct Case {
        const char* N;
        const char* From;
        const char* To;
        std::size_t Count;
    };
    const Case cases[] = {{"399", "1", "3999", 2000}, {"9999", "1", "1999", 1000}, {"99999", "301", "311", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("N = ") + c.N);
        const ProcessResult summary = RunBatchProcess({"summary", "--nmax", c.N, "--from", c.From, "--to", c.To});
        ASSERT_EQ(summary.ExitCode, 0) << summary.Err;
        // "K = 301   Remain   94  of   399  =  23.6 %     +"
        std::map<std::string, std::pair<std::string, std::string>> expected;
        std::istringstream lines(summary.Out);
        std::string k, remain, of, nmax, equals, percent;
        // Reads word by word, so the summary's padding does not matter. After a "K" the tokens are
        // "=", the k, "Remain", the count, "of", the window, "=" and the percentage. The "%" and
        // the mark that may follow are passed over by the loop as words other than "K".
        for (std::string word; lines >> word;) {
            if (word != "K")
                continue;
            lines >> equals >> k >> word >> remain >> of >> nmax >> equals >> percent;
            expected[k] = {remain, percent};
        }
        // The map has one entry for each distinct k, so a k printed twice or one that was not
        // parsed leaves the size short of the count.
        ASSERT_EQ(expected.size(), c.Count);

        const ProcessResult weight = Weight({"--n-to", c.N, "--from", c.From, "--to", c.To});
        ASSERT_EQ(weight.ExitCode, 0) << weight.Err;
        const auto rows = TsvRows(weight.Out);
        ASSERT_EQ(rows.size(), c.Count);
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 5u);
            // Has to come before the lookups: operator[] would insert an empty pair for an unknown
            // k, and the failure would then speak of a wrong count instead of an unexpected k.
            ASSERT_EQ(expected.count(row[0]), 1u) << "k " << row[0];
            EXPECT_EQ(row[1], expected[row[0]].first) << "k " << row[0];
            EXPECT_EQ(row[2], c.N);
            EXPECT_EQ(row[3], expected[row[0]].second) << "k " << row[0];
        }
    }
}

// k·2^n ± 1 with P = Z, the summary's form, against the same primes with
// P = Z + 1 (neither 99999 nor 100000 is prime). Both sides: k, the count,
// the window and the percentage alike (the last column scales by P itself).
TEST(BatchWeight, TwoUpToNOfBothSidesMatchesTheGeneralEngine)
{
    for (const char* side : {"-1", "+1"}) {
        SCOPED_TRACE(std::string("side ") + side);
        // Everything but the prime bound is shared, so the two runs may differ only in the way
        // they count. The odd k from 1000001 to 1000079 are 40.
        const Args common = {"--side", side, "--n-to", "99999", "--from", "1000001", "--to", "1000079"};
        const ProcessResult blocks = Weight(With(common, {"--primes-below", "99999"}));
        ASSERT_EQ(blocks.ExitCode, 0) << blocks.Err;
        const ProcessResult general = Weight(With(common, {"--primes-below", "100000"}));
        ASSERT_EQ(general.ExitCode, 0) << general.Err;
        const auto blockRows = TsvRows(blocks.Out);
        const auto generalRows = TsvRows(general.Out);
        ASSERT_EQ(blockRows.size(), 40u);
        ASSERT_EQ(blockRows.size(), generalRows.size());
        for (std::size_t i = 0; i < blockRows.size(); ++i) {
            ASSERT_EQ(blockRows[i].size(), 5u);
            ASSERT_EQ(generalRows[i].size(), 5u);
            for (std::size_t column = 0; column < 4; ++column)
                EXPECT_EQ(blockRows[i][column], generalRows[i][column]) << "row " << i << ", column " << column;
        }
    }
}

// Pins the output byte for byte, so a change to a column name, a separator or a number of decimals
// fails here. Only --to is given; the other values in the description are the defaults. 94 of 399
// is 23.558 %, printed as 23.6, and k_count=3 stands for 301, 303 and 305.
TEST(BatchWeight, FormatsHaveTheirHeaderColumnsAndSeparators)
{
    struct Case {
        const char* Format;
        std::string Bytes;
    };
    // The first line names the version, the form, the bound, the window and
    // the walk of k; pandas (comment='#'), R and gnuplot skip it.
    const std::string version = VelmarVersion;
    const Case cases[] = {
        {"tsv", "# velmar-batch weight version=" + version + " base=2 side=-1 primes_below=399 n_from=1 "
                "n_to=399 k_step=2 k_skip_multiples_of=0 k_from=301 k_to=305 k_count=3\n"
                "k\tremaining\twindow\tpercent\tgallot\n"
                "301\t94\t399\t23.6\t2.5130\n"
                "303\t57\t399\t14.3\t1.5238\n"
                "305\t34\t399\t8.5\t0.9089\n"},
        {"csv", "# velmar-batch weight version=" + version + " base=2 side=-1 primes_below=399 n_from=1 "
                "n_to=399 k_step=2 k_skip_multiples_of=0 k_from=301 k_to=305 k_count=3\n"
                "k,remaining,window,percent,gallot\n"
                "301,94,399,23.6,2.5130\n"
                "303,57,399,14.3,1.5238\n"
                "305,34,399,8.5,0.9089\n"},
        {"json", "{\"velmar_batch\":\"weight\",\"version\":\"" + version + "\",\"base\":2,\"side\":-1,"
                 "\"primes_below\":399,\"n_from\":1,\"n_to\":399,\"k_step\":2,\"k_skip_multiples_of\":0,"
                 "\"k_from\":301,\"k_to\":305,\"k_count\":3}\n"
                 "{\"k\":301,\"remaining\":94,\"window\":399,\"percent\":23.6,\"gallot\":2.5130}\n"
                 "{\"k\":303,\"remaining\":57,\"window\":399,\"percent\":14.3,\"gallot\":1.5238}\n"
                 "{\"k\":305,\"remaining\":34,\"window\":399,\"percent\":8.5,\"gallot\":0.9089}\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Weight({"--to", "305", "--format", c.Format});
        EXPECT_EQ(result.ExitCode, 0) << c.Format;
        EXPECT_EQ(result.Err, "") << c.Format;
        EXPECT_EQ(result.Out, c.Bytes) << c.Format;
    }
    // -o writes the same bytes as standard output.
    QTemporaryDir dir;
    // Index 1 below is the csv case of the array above, so this check depends on the order of the
    // cases.
    const std::string path = dir.filePath(QStringLiteral("w.csv")).toStdString();
    ASSERT_EQ(Weight({"--to", "305", "--format", "csv", "-o", path}).ExitCode, 0);
    EXPECT_EQ(ReadBytes(path), cases[1].Bytes);
}

TEST(BatchWeight, PercentRoundsHalvesToTheEvenTenthAndLargeWindowsDoNotWrap)
{
    // No prime below 3 to scan: the whole window remains.
    const ProcessResult none = Weight({"--n-to", "16", "--primes-below", "3", "--from", "1", "--to", "1"});
    ASSERT_EQ(none.ExitCode, 0);
    // 2 is the one prime below 3 and it divides the base, so it removes no n. All 16 stay: 16 *
    // 1000 / 16 is 1000 tenths, printed as 100.0.
    EXPECT_EQ(WithoutDescription(none.Out), "k\tremaining\twindow\tpercent\tgallot\n1\t16\t16\t100.0\t1.9567\n");
    // Window 16: 1/16 is 6.25 %, 3/16 18.75 %, ...: odd counts are exact
    // halves of a tenth. Every percent is remaining * 1000 / 16 rounded half
    // to even.
    const ProcessResult run = Weight({"--n-to", "16", "--primes-below", "40", "--from", "1", "--to", "2000"});
    ASSERT_EQ(run.ExitCode, 0);
    int halves = 0;
    for (const auto& row : TsvRows(run.Out)) {
        // Integer arithmetic keeps the ties exact. One n left: 1000 / 16 is 62 with rest 8, a tie,
        // and 62 is even, so it prints 6.2. Three left: 3000 / 16 is 187 with rest 8, again a tie,
        // but 187 is odd and goes up to 188, printed as 18.8.
        const int remaining = std::stoi(row[1]);
        int tenths = remaining * 1000 / 16;
        const int rest = remaining * 1000 % 16;
        if (rest * 2 > 16 || (rest * 2 == 16 && tenths % 2 == 1))
            ++tenths;
        // Counts the ties met. Without one, the loop would pass for any way of rounding halves,
        // hence the check after it.
        halves += rest * 2 == 16 ? 1 : 0;
        EXPECT_EQ(row[3], std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)) << "k " << row[0];
    }
    EXPECT_GT(halves, 0) << "no tie among the counts";
    // A window of 10^8 with no prime to scan: the count times 1000 is past 32 bits.
    const ProcessResult wide =
        Weight({"--n-to", "100000000", "--primes-below", "3", "--from", "5", "--to", "5", "--format", "json"});
    ASSERT_EQ(wide.ExitCode, 0) << wide.Err;
    // 10^8 * 1000 is 10^11. Reduced to 32 bits it would be 1215752192, which over 10^8 gives 12
    // tenths, so a wrapped product would print 1.2 instead of 100.0.
    EXPECT_EQ(WithoutDescription(wide.Out), "{\"k\":5,\"remaining\":100000000,\"window\":100000000,\"percent\":100.0,\"gallot\":1.9567}\n");
}

// Trial division: the exponents n of A..Z for which no prime p < P that
// does not divide b divides k * b^n + c.
std::uint32_t RemainingByDivision(std::uint64_t k, std::uint32_t b, int c, std::uint32_t primeBound, std::uint32_t a,
                                  std::uint32_t z)
{
    // The primes strictly below the bound, without those that divide b: for these, the reduction
    // of the exponent by Fermat further down would not hold.
    std::vector<std::uint32_t> primes;
    for (std::uint32_t p = 2; p < primeBound; ++p) {
        bool prime = true;
        // For p = 2 and p = 3 the loop has no q to try, and both stay prime. The square fits 32
        // bits for the small bounds used here.
        for (std::uint32_t q = 2; q * q <= p; ++q)
            prime = prime && p % q != 0;
        if (prime && b % p != 0)
            primes.push_back(p);
    }
    std::uint32_t remaining = 0;
    for (std::uint32_t n = a; n <= z; ++n) {
        bool covered = false;
        for (const std::uint32_t p : primes) {
            // Starting at 1 also covers n = 0 and p = 2, where the reduced exponent is 0 and the
            // loop does not run. For p = 7 and n = 1000 it multiplies 1000 % 6 = 4 times.
            std::uint64_t power = 1;
            for (std::uint32_t i = 0; i < n % (p - 1); ++i)  // Fermat: b^(p-1) == 1
                power = power * (b % p) % p;
            // k is reduced first, since k near 2^64 times the power would overflow. Adding p to c
            // keeps the sum from going below zero when c is -1. For k = 1, b = 2, n = 2, c = -1
            // and p = 3: power is 1, the sum is 1 + 3 + 2 = 6, which is 0 mod 3, and indeed 1 * 4
            // - 1 = 3.
            const std::uint64_t value = (k % p * power + p + static_cast<std::uint64_t>(c + static_cast<int>(p))) % p;
            covered = covered || value == 0;
        }
        remaining += covered ? 0 : 1;
    }
    return remaining;
}

// Checks the binary against arithmetic that shares no code with it, on walks that end at or near
// 2^64 - 1, where a careless k + step would wrap and go on from small k.
TEST(BatchWeight, CountsAreThoseOfTrialDivisionUpToTheLargestK)
{
    struct Case {
        Args Run;
        std::uint32_t Base;
        int Side;
        std::uint32_t PrimeBound, A, Z;
        std::uint64_t LastK;  // the walk's last k
        std::size_t Count;
    };
    // LastK and Count follow from each range. With step 2^63 - 1 from 1 the walk is 1, 2^63 and
    // 2^64 - 1, three k that end exactly on the limit. With step 1000 from ...550000 it is that k
    // and ...551000, as the next would pass the limit. For base 6, 1 to 300 holds 50 multiples of
    // 6, which leaves 250 k and 299 as the last.
    const Case cases[] = {
        // Odd k up to 2^64 - 1; the walk ends there.
        {{"--from", "18446744073709551000", "--to", "18446744073709551615", "--n-to", "60", "--primes-below", "200"},
         2,
         -1,
         200,
         1,
         60,
         MaxK,
         308},
        {{"--from", "18446744073709551500", "--to", "18446744073709551615", "--side", "+1", "--n-from", "1000",
          "--n-to", "1100", "--primes-below", "300"},
         2,
         1,
         300,
         1000,
         1100,
         MaxK,
         58},
        // Every k no multiple of 3, up to the end of the range: 2^64 - 1 is
        // one, as are 34 of these 101 k.
        {{"--from", "18446744073709551515", "--to", "18446744073709551615", "--base", "3", "--n-to", "80",
          "--primes-below", "100"},
         3,
         -1,
         100,
         1,
         80,
         MaxK - 1,
         67},
        // A step that would pass 2^64 - 1: the walk stops before.
        {{"--from", "18446744073709550000", "--to", "18446744073709551615", "--k-step", "1000", "--base", "10",
          "--side", "+1", "--n-to", "50", "--primes-below", "120"},
         10,
         1,
         120,
         1,
         50,
         18446744073709551000u,
         2},
        {{"--from", "1", "--to", "18446744073709551615", "--k-step", "9223372036854775807", "--n-to", "40",
          "--primes-below", "90"},
         2,
         -1,
         90,
         1,
         40,
         18446744073709551615u,
         3},
        {{"--from", "1", "--to", "300", "--base", "6", "--side", "+1", "--n-from", "0", "--n-to", "30",
          "--primes-below", "70"},
         6,
         1,
         70,
         0,
         30,
         299,
         250},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Weight(With(c.Run, {"--threads", "3"}));
        ASSERT_EQ(result.ExitCode, 0) << result.Err;
        const auto rows = TsvRows(result.Out);
        // Run[1] is the value of --from and names the case in the messages, so each case must
        // begin with --from.
        ASSERT_EQ(rows.size(), c.Count) << c.Run[1];
        EXPECT_EQ(std::stoull(rows.back()[0]), c.LastK);
        for (const auto& row : rows) {
            const std::uint64_t k = std::stoull(row[0]);
            // Only a default walk leaves out the multiples of the base. With an explicit --k-step
            // they are kept: the walk by 2^63 - 1 contains 2^63, a multiple of its base 2.
            if (std::find(c.Run.begin(), c.Run.end(), "--k-step") == c.Run.end()) {
                EXPECT_NE(k % c.Base, 0u) << "k " << k << " of " << c.Run[1];
            }
            EXPECT_EQ(std::stoul(row[1]), RemainingByDivision(k, c.Base, c.Side, c.PrimeBound, c.A, c.Z))
                << "k " << k << " of " << c.Run[1];
            // Both ends of the window count: 1000 to 1100 is 101 exponents, 0 to 30 is 31.
            EXPECT_EQ(std::stoul(row[2]), c.Z - c.A + 1);
        }
    }
}

// The bytes of one thread are the reference, so rows that workers finish out of turn must still be
// written in the order of k. The runs cover base 2 in two sizes and base 3 on the other side in
// json.
TEST(BatchWeight, ThreadCountDoesNotChangeTheBytes)
{
    const Args runs[] = {
        {"--from", "1", "--to", "199999"},  // 100,000 k: many chunks of whole blocks
        {"--from", "1", "--to", "2999", "--n-to", "9999"},
        {"--from", "1", "--to", "5000", "--base", "3", "--side", "+1", "--n-to", "2000", "--format", "json"},
    };
    for (const Args& run : runs) {
        const ProcessResult one = Weight(With(run, {"--threads", "1"}));
        ASSERT_EQ(one.ExitCode, 0) << one.Err;
        // Keeps the comparison from passing on two outputs that are nearly empty.
        EXPECT_GT(one.Out.size(), 1000u);
        for (const char* threads : {"2", "8"}) {
            const ProcessResult more = Weight(With(run, {"--threads", threads}));
            EXPECT_EQ(more.ExitCode, 0);
            EXPECT_EQ(more.Out, one.Out) << run[3] << " with " << threads << " threads";
        }
    }
}

// Byte equality of the joined shards shows at once that no k is lost or written twice at a border,
// that the order holds, and that only one header appears.
TEST(BatchWeight, ShardsConcatenateToOneRunWithOneHeader)
{
    struct ShardCase {
        Args Run;
        int Count;
    };
    // 1 to 9 has five odd k, so of 8 shards at least three have none. Such a shard must still exit
    // with 0 and add no bytes of its own.
    const ShardCase cases[] = {
        {{"--from", "300", "--to", "2999"}, 1},
        {{"--from", "300", "--to", "2999"}, 2},
        {{"--from", "300", "--to", "2999", "--format", "csv"}, 7},
        {{"--from", "300", "--to", "2999", "--format", "json", "--base", "3"}, 5},
        // More shards than k: some are empty.
        {{"--from", "1", "--to", "9"}, 8},
        {{"--from", "18446744073709551000", "--to", "18446744073709551615", "--k-step", "3"}, 3},
    };
    for (const ShardCase& c : cases) {
        const ProcessResult whole = Weight(c.Run);
        ASSERT_EQ(whole.ExitCode, 0);
        std::string joined;
        // Shards are numbered from 1, and the parts must be joined in that order.
        for (int i = 1; i <= c.Count; ++i) {
            const ProcessResult shard =
                Weight(With(c.Run, {"--shard", std::to_string(i) + "/" + std::to_string(c.Count)}));
            ASSERT_EQ(shard.ExitCode, 0) << i << "/" << c.Count;
            joined += shard.Out;
        }
        EXPECT_EQ(joined, whole.Out) << c.Run[1] << " in " << c.Count << " shards";
    }
    // The header is the first shard's alone.
    EXPECT_EQ(Weight({"--shard", "2/2"}).Out.find("k\t"), std::string::npos);
    // rfind with position 0 matches only at the very start, so the column names must be the first
    // thing after the description.
    EXPECT_EQ(WithoutDescription(Weight({"--shard", "1/2"}).Out).rfind("k\tremaining", 0), 0u);
    EXPECT_EQ(Weight({"--shard", "2/2"}).Out.find("# velmar-batch"), std::string::npos);
}

TEST(BatchWeight, AWalkWithoutKWritesTheHeaderAloneAndASwappedRangeIsRefused)
{
    struct Case {
        Args Run;
        const char* Columns;
    };
    // 1000 is even and the base is 2; 12 is a multiple of base 6. Both ranges are valid but hold
    // no k of the default walk.
    const Case cases[] = {
        {{"--from", "1000", "--to", "1000"}, "k\tremaining\twindow\tpercent\tgallot\n"},  // no odd k
        {{"--from", "12", "--to", "12", "--base", "6", "--format", "csv"}, "k,remaining,window,percent,gallot\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Weight(c.Run);
        EXPECT_EQ(result.ExitCode, 0) << c.Run[1] << " " << c.Run[3];
        EXPECT_TRUE(result.Out.ends_with(c.Columns)) << result.Out;
        // Two line ends are the description and the column names. Together with the ending checked
        // above, this leaves no room for a row.
        EXPECT_EQ(std::count(result.Out.begin(), result.Out.end(), '\n'), 2) << result.Out;
    }
    // Unlike an empty walk, a range whose ends are swapped is an error of usage: exit code 2,
    // nothing on standard output, and the same message from both commands.
    for (const char* command : {"weight", "survivors"}) {
        const ProcessResult swapped = RunBatchProcess({command, "--from", "1000", "--to", "999"});
        EXPECT_EQ(swapped.ExitCode, 2) << command;
        EXPECT_EQ(swapped.Out, "") << command;
        EXPECT_EQ(swapped.Err, "velmar-batch: --from 1000 lies after --to 999\n") << command;
    }
}

// The default walk of a base is every k but its multiples: the rows of a
// walk of every k without those, over many engine blocks and chunks.
TEST(BatchWeight, TheDefaultWalkIsEveryKWithoutTheMultiplesOfTheBase)
{
    for (const char* base : {"3", "6", "100"}) {
        const Args run{"--base", base, "--from", "5", "--to", "150000", "--n-to", "300", "--threads", "3"};
        const ProcessResult walked = Weight(run);
        // --k-step 1 takes every k, multiples of the base included; the loop below then removes
        // these to get the expected rows.
        const ProcessResult every = Weight(With(run, {"--k-step", "1"}));
        ASSERT_EQ(walked.ExitCode, 0) << walked.Err;
        ASSERT_EQ(every.ExitCode, 0) << every.Err;
        const auto rows = TsvRows(walked.Out);
        std::vector<std::vector<std::string>> kept;
        for (const auto& row : TsvRows(every.Out)) {
            if (std::stoull(row[0]) % std::stoull(base) != 0)
                kept.push_back(row);
        }
        // Even base 3, which loses the most k, keeps about 100000 of the nearly 150000, so the
        // bound is met easily and shows that the comparison below is not between empty lists.
        EXPECT_GT(rows.size(), 70000u) << base;
        // Compared as one truth value, so a failure reports the base and not the rows.
        EXPECT_TRUE(rows == kept) << "base " << base;
    }
}

// An even k of an even base other than 2 is walked: 174308 is the k the
// field conjectures the least of k·6^n + 1 that is never prime.
TEST(BatchWeight, EvenKOfBaseSixAreWalked)
{
    // 174308 is even but leaves 2 when divided by 6, so the default walk of base 6 must keep it. A
    // walk that took only odd k would write no row.
    const ProcessResult result =
        Weight({"--covering", "--base", "6", "--side", "+1", "--from", "174308", "--to", "174308", "--n-to", "9999"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const auto rows = TsvRows(result.Out);
    ASSERT_EQ(rows.size(), 1u) << result.Out;
    EXPECT_EQ(rows[0][0], "174308");
    EXPECT_EQ(rows[0][1], "0");
    // Field 5 is the covering column, filled here because no n of the window remains.
    EXPECT_TRUE(rows[0][5].starts_with("{")) << rows[0][5];
}

TEST(BatchWeight, HelpAndBadArguments)
{
    const ProcessResult help = RunBatchProcess({"weight", "--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("usage: velmar-batch weight"), std::string::npos);
    EXPECT_NE(help.Out.find("only shard 1 writes the header"), std::string::npos);

    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("w.tsv")).toStdString();
    // The -o comes before the bad --side, and still the file must not appear: the arguments are
    // refused before any output is opened.
    const ProcessResult bad = Weight({"-o", path, "--side", "2"});
    EXPECT_EQ(bad.ExitCode, 2);
    EXPECT_EQ(bad.Out, "");
    EXPECT_EQ(bad.Err, "velmar-batch: --side: '2' is not a side of -1 or +1\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(BatchWeight, AStopEndsALongScanInsideItsBlock)
{
    // Primes up to 2^32: one block of k takes many minutes, so only a stop
    // inside the block ends the run while the test waits.
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("long.tsv")).toStdString();
    BatchProcess process({"weight", "--primes-below", "4294967296", "--from", "1", "--to", "999", "-o", path});
    // kill with a process id of 0 or below addresses a group of processes, the test's own among
    // them, so the id must be positive before the signal is sent.
    ASSERT_GT(process.Id(), 0);
    // The file exists once the run has begun; the header is still in its buffer.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(path); })) << "no file within the time";
    // The file appears before the scan is under way; the pause lets the run get into its block, so
    // that the stop arrives there.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(process.Id(), SIGTERM);
    const ProcessResult result = process.Wait();
    // 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(result.ExitCode, 143);
    // The header reaches the file although the run was cut short, while the unfinished block
    // leaves no row: its counts would still be too high, as not all primes had been tried.
    EXPECT_EQ(WithoutDescription(ReadBytes(path)), "k\tremaining\twindow\tpercent\tgallot\n");
}

TEST(BatchWeight, NashColumnsCarryThePublishedWeights)
{
    // k·2^n - 1 for k = 1, 3, 5, 7, 9: the standard and the modified Nash weight.
    const ProcessResult tsv = Weight({"--nash", "--from", "1", "--to", "9", "--threads", "2"});
    ASSERT_EQ(tsv.ExitCode, 0) << tsv.Err;
    // Each entry is the end of a row, the last two columns, in the order of k = 1, 3, 5, 7, 9. The
    // rows must keep this order with two threads as well.
    const std::vector<std::string> expected = {"925\t1176", "2976\t2933", "2180\t2176", "912\t917", "1674\t1678"};
    std::istringstream lines(WithoutDescription(tsv.Out));
    std::string line;
    // Takes the line of column names off the stream, so that the loop below begins at the row of k
    // = 1.
    std::getline(lines, line);
    EXPECT_EQ(line, "k\tremaining\twindow\tpercent\tgallot\tnash\tnash_modified");
    for (const std::string& tail : expected) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    }
    // The general path and the json names; a form the summary's pipeline does not take.
    const ProcessResult json = Weight({"--nash", "--from", "3", "--to", "3", "--n-from", "0", "--format", "json"});
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    // The same two weights as for k = 3 above, although the window now begins at n = 0: they do
    // not depend on the window asked for.
    EXPECT_NE(json.Out.find(",\"nash\":2976,\"nash_modified\":2933}"), std::string::npos) << json.Out;
}

TEST(BatchWeight, CoveringColumnNamesTheSetOfAKWithNothingLeft)
{
    const ProcessResult tsv = Weight({"--covering", "--from", "509201", "--to", "509205", "--n-to", "99999"});
    ASSERT_EQ(tsv.ExitCode, 0) << tsv.Err;
    const std::string rows = WithoutDescription(tsv.Out);
    EXPECT_EQ(rows.substr(0, rows.find('\n')), "k\tremaining\twindow\tpercent\tgallot\tcovering");
    // The tab before the line end is an empty covering field: 3842 exponents remain, so there is
    // no set to name, but the column keeps its place.
    EXPECT_NE(tsv.Out.find("\n509201\t3842\t99999\t3.8\t0.7878\t\n"), std::string::npos) << tsv.Out;
    // The orders of 2 modulo 3, 5, 7, 13, 17 and 241 are 2, 4, 3, 12, 8 and 24. Their least common
    // multiple is the 24 after the slash, the period after which the pattern of divisors repeats.
    EXPECT_NE(tsv.Out.find("\n509203\t0\t99999\t0.0\t0.0000\t{3,5,7,13,17,241}/24\n"), std::string::npos);
    // The +1 side on the general path, quoted in csv.
    const ProcessResult csv = Weight(
        {"--covering", "--side", "+1", "--from", "78557", "--to", "78557", "--n-to", "99999", "--format", "csv"});
    ASSERT_EQ(csv.ExitCode, 0) << csv.Err;
    // The set contains commas, so csv needs the quotes to keep it in one field. The period is
    // again the least common multiple of the orders of 2, here 2, 4, 3, 12, 18, 36 and 9, which
    // gives 36.
    EXPECT_EQ(WithoutDescription(csv.Out),
              "k,remaining,window,percent,gallot,covering\n78557,0,99999,0.0,0.0000,\"{3,5,7,13,19,37,73}/36\"\n");
}

class BatchWeightStop : public ::testing::TestWithParam<StopCase> {};

// A stopped run must leave a true prefix of the full result: whole rows, in order of k, with no
// gap where one of the four threads was still at work.
TEST_P(BatchWeightStop, WritesEveryFinishedRowAndExitsWith128PlusTheSignal)
{
    // Far too many k to finish while a test watches.
    const Args endless{"weight", "--from", "1", "--to", "18446744073709551615", "--threads", "4"};
    // Called with what the stopped run wrote. The assertions that end it early need a function
    // that returns nothing, which is why the other exits are plain returns.
    StopRuns(GetParam(), endless, [](const std::string& written) {
        // A stop may come before anything is written, and that is accepted.
        if (written.empty())
            return;
        ASSERT_EQ(written.back(), '\n') << "the file ends inside a row";
        // The description names the whole run.
        EXPECT_NE(written.substr(0, written.find('\n')).find(" k_to=18446744073709551615 "), std::string::npos);
        // The descriptions must differ, since the stopped run names the full range and the run it
        // is compared with ends at the last k written. Only what follows them is compared.
        const std::string bytes = WithoutDescription(written);
        // Exactly what a finished run up to the last row's k writes.
        const std::size_t start = bytes.rfind('\n', bytes.size() - 2) + 1;
        // The search for the start of the last row skips the final line end and looks for the one
        // before it. With the column names alone there is none: rfind gives npos, and npos + 1
        // wraps to 0.
        if (start == 0) {
            EXPECT_EQ(bytes, "k\tremaining\twindow\tpercent\tgallot\n");  // stopped before the first row
            return;
        }
        // The first field of the last row, up to its tab, becomes the --to of a second run that is
        // left to finish.
        const std::string lastK = bytes.substr(start, bytes.find('\t', start) - start);
        const ProcessResult prefix = Weight({"--from", "1", "--to", lastK});
        ASSERT_EQ(prefix.ExitCode, 0) << "last k " << lastK;
        // A plain truth value again: the two texts can be long, and the message gives just the
        // last k.
        EXPECT_TRUE(bytes == WithoutDescription(prefix.Out))
            << "the rows up to k " << lastK << " differ from a finished run's";
    });
}

// The exit codes are 128 + 15 for SIGTERM and 128 + 2 for SIGINT. The names become part of the
// test names, so each must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Signals, BatchWeightStop,
                         ::testing::Values(StopCase{"Terminate", SIGTERM, 143, false},
                                           StopCase{"TerminateToStandardOutput", SIGTERM, 143, true},
                                           StopCase{"Interrupt", SIGINT, 130, false}),
                         [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace velmar::test
