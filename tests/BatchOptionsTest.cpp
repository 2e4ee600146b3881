#include "batch/BatchOptions.h"

#include "batch/WeightRun.h"

#include "platform/Conversions.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace velmar {
namespace {

BatchOptions Parse(std::initializer_list<const char*> args)
{
    QList<QByteArray> list;
    for (const char* arg : args)
        list << QByteArray(arg);
    return ParseBatchOptions(list);
}

TEST(BatchOptions, DefaultsAreTheWindowsInitialFields)
{
    const BatchOptions options = Parse({"summary"});
    EXPECT_EQ(options.Command, BatchCommand::Summary);
    EXPECT_EQ(options.StartK, 301);
    EXPECT_EQ(options.EndK, 999);
    EXPECT_EQ(options.NMax, 399);
    EXPECT_EQ(options.FromText, QStringLiteral("301"));
    EXPECT_FALSE(options.OutputPath);
    EXPECT_EQ(options.Threads, 0);
    EXPECT_EQ(options.MemoryMB, 256);
    EXPECT_EQ(options.ShardIndex, 1);
    EXPECT_EQ(options.ShardCount, 1);
    EXPECT_FALSE(options.Quiet);
    EXPECT_EQ(Parse({"list", "--pdf", "a.pdf"}).Paper, PaperSize::Letter);
}

TEST(BatchOptions, NumbersAsTheWindowReadsThem)
{
    struct Case {
        const char* Option;
        const char* Text;
        std::int32_t StartK;
        std::int32_t NMax;
    };
    const Case cases[] = {
        {"--from", "-5", -5, 399},     // a value may start with a minus sign
        {"--from", " 301", 301, 399},  // leading blanks are skipped
        {"--from", "$7FFFFFFF", 2147483647, 399},
        {"--from", "-2147483648", -2147483647 - 1, 399},
        {"--nmax", "100000", 301, 99999},  // clamped as the window does
        {"--nmax", "99999", 301, 99999},
        {"--nmax", "-5", 301, -5},  // no lower bound
        {"--nmax", "0", 301, 0},
    };
    for (const Case& c : cases) {
        const BatchOptions options = Parse({"summary", c.Option, c.Text});
        EXPECT_EQ(options.StartK, c.StartK) << c.Option << " " << c.Text;
        EXPECT_EQ(options.NMax, c.NMax) << c.Option << " " << c.Text;
    }
    // The texts stay as typed, for the printed list's header.
    EXPECT_EQ(Parse({"list", "--pdf", "a.pdf", "--nmax", "100000"}).NMaxText, QStringLiteral("100000"));
    EXPECT_EQ(Parse({"summary", "--from=300"}).StartK, 300);
    EXPECT_EQ(Parse({"summary", "--to", "5", "--to", "7"}).EndK, 7);  // the last one counts
}

TEST(BatchOptions, EveryOptionReachesItsField)
{
    const BatchOptions text = Parse({"low-remain", "--limit", "23.6", "-o", "out.txt", "--threads", "3", "--shard",
                                     "2/5", "--quiet", "--memory", "1024"});
    EXPECT_EQ(text.Command, BatchCommand::LowRemain);
    ASSERT_TRUE(text.Limit);
    EXPECT_EQ(*text.Limit, 236 / 10.0);
    EXPECT_EQ(text.OutputPath, QByteArray("out.txt"));
    EXPECT_EQ(text.Threads, 3);
    EXPECT_EQ(text.MemoryMB, 1024);
    EXPECT_EQ(text.ShardIndex, 2);
    EXPECT_EQ(text.ShardCount, 5);
    EXPECT_TRUE(text.Quiet);

    const BatchOptions list = Parse({"list", "--pdf", "a.pdf", "--congruences", "--paper", "A4"});
    EXPECT_EQ(list.Command, BatchCommand::List);
    EXPECT_EQ(list.PdfPath, QByteArray("a.pdf"));
    EXPECT_TRUE(list.ListCongruences);
    EXPECT_EQ(list.Paper, PaperSize::A4);
}

TEST(BatchOptions, LimitUsesTheLocalesSeparator)
{
    const QChar saved = DecimalSeparator();
    SetDecimalSeparator(QLatin1Char(','));
    EXPECT_EQ(*Parse({"low-remain", "--limit", "7,5"}).Limit, 7.5);
    EXPECT_THROW(Parse({"low-remain", "--limit", "7.5"}), ArgumentError);
    SetDecimalSeparator(saved);
}

constexpr std::uint64_t MaxK = std::numeric_limits<std::uint64_t>::max();

TEST(BatchOptions, WeightDefaultsAreTheWindowsForm)
{
    const BatchOptions options = Parse({"weight"});
    EXPECT_EQ(options.Command, BatchCommand::Weight);
    const WeightOptions& weight = options.Weight;
    EXPECT_EQ(weight.Shape.Base, 2u);
    EXPECT_EQ(weight.Shape.Side, -1);
    EXPECT_EQ(weight.Shape.PrimeBound, 399u);
    EXPECT_EQ(weight.Shape.NFrom, 1u);
    EXPECT_EQ(weight.Shape.NTo, 399u);
    EXPECT_EQ(weight.FromK, 301u);
    EXPECT_EQ(weight.ToK, 999u);
    EXPECT_EQ(weight.StepK, 0u);
    EXPECT_EQ(weight.Format, WeightFormat::Tsv);
    EXPECT_FALSE(options.OutputPath);
    EXPECT_EQ(options.Threads, 0);
    EXPECT_EQ(options.ShardIndex, 1);
    const KWalk walk = WalkOf(weight);
    EXPECT_EQ(walk.First, 301u);
    EXPECT_EQ(walk.Step, 2u);
    EXPECT_EQ(walk.Count, 350u);
}

TEST(BatchOptions, EveryWeightOptionReachesItsField)
{
    const BatchOptions options = Parse(
        {"weight",  "--base",     "4294967295", "--side",         "+1",         "--to",     "18446744073709551615",
         "--from=12", "--k-step",   "6",          "--primes-below", "4294967296", "--n-from", "2047483648",
         "--n-to",  "2147483647", "--format",   "json",           "-o",         "w.jsonl",  "--threads",
         "5",       "--shard",    "3/4",        "--quiet"});
    const WeightOptions& weight = options.Weight;
    EXPECT_EQ(weight.Shape.Base, 4294967295u);
    EXPECT_EQ(weight.Shape.Side, 1);
    EXPECT_EQ(weight.FromK, 12u);
    EXPECT_EQ(weight.ToK, MaxK);
    EXPECT_EQ(weight.StepK, 6u);
    EXPECT_EQ(weight.Shape.PrimeBound, std::uint64_t{1} << 32);
    EXPECT_EQ(weight.Shape.NFrom, 2047483648u);
    EXPECT_EQ(weight.Shape.NTo, 2147483647u);  // the longest window at the top
    EXPECT_EQ(Parse({"weight", "--n-from", "0", "--n-to", "5"}).Weight.Shape.NFrom, 0u);
    EXPECT_EQ(weight.Format, WeightFormat::Json);
    EXPECT_EQ(options.OutputPath, QByteArray("w.jsonl"));
    EXPECT_EQ(options.Threads, 5);
    EXPECT_EQ(options.ShardIndex, 3);
    EXPECT_EQ(options.ShardCount, 4);
    EXPECT_TRUE(options.Quiet);

    EXPECT_EQ(Parse({"weight", "--side", "1"}).Weight.Shape.Side, 1);
    EXPECT_EQ(Parse({"weight", "--side", "+1", "--side", "-1"}).Weight.Shape.Side, -1);
    EXPECT_EQ(Parse({"weight", "--format", "csv"}).Weight.Format, WeightFormat::Csv);
    EXPECT_EQ(Parse({"weight", "--format", "json", "--format", "tsv"}).Weight.Format, WeightFormat::Tsv);
    EXPECT_EQ(Parse({"weight", "--from", "007"}).Weight.FromK, 7u);

    // The field's notation wherever a k, a bound or an n is read.
    const WeightOptions written =
        Parse({"weight", "--from", "10^15+1", "--to", "2^50", "--primes-below", "1e6", "--n-to", "2^10"}).Weight;
    EXPECT_EQ(written.FromK, 1000000000000001u);
    EXPECT_EQ(written.ToK, std::uint64_t{1} << 50);
    EXPECT_EQ(written.Shape.PrimeBound, 1000000u);
    EXPECT_EQ(written.Shape.NTo, 1024u);
}

TEST(BatchOptions, SurvivorsReadTheFormOptionsAndTheirOwnFormats)
{
    const BatchOptions options = Parse({"survivors", "--base",  "6",        "--side", "+1",       "--from",    "5",
                                        "--to",      "50",      "--k-step", "5",      "--n-from", "10",        "--n-to",
                                        "900",       "--shard", "2/3",      "-o",     "s.abcd",   "--threads", "2"});
    EXPECT_EQ(options.Command, BatchCommand::Survivors);
    EXPECT_EQ(options.Weight.Shape.Base, 6u);
    EXPECT_EQ(options.Weight.Shape.Side, 1);
    EXPECT_EQ(options.Weight.Shape.NFrom, 10u);
    EXPECT_EQ(options.Weight.Shape.NTo, 900u);
    EXPECT_EQ(options.Weight.Shape.PrimeBound, 900u);  // from the window, as for weight
    EXPECT_EQ(WalkOf(options.Weight).Count, 10u);
    EXPECT_EQ(options.ShardIndex, 2);
    EXPECT_EQ(options.OutputPath, QByteArray("s.abcd"));
    EXPECT_EQ(options.Weight.Listing, SurvivorFormat::Abcd);

    struct Case {
        const char* Format;
        SurvivorFormat Listing;
    };
    for (const Case& c : {Case{"abcd", SurvivorFormat::Abcd}, Case{"newpgen", SurvivorFormat::NewPgen},
                          Case{"abc", SurvivorFormat::Abc}}) {
        EXPECT_EQ(Parse({"survivors", "--format", c.Format}).Weight.Listing, c.Listing) << c.Format;
        EXPECT_EQ(Parse({"survivors", "--format", c.Format}).Weight.Format, WeightFormat::Tsv) << c.Format;
    }
}

TEST(BatchOptions, WeightWalksTheKThatAreNoMultipleOfTheBase)
{
    struct Case {
        std::vector<const char*> Arguments;
        std::uint64_t First, Step, Count, Skip;
    };
    const Case cases[] = {
        {{"--from", "300", "--to", "305"}, 301, 2, 3, 0},
        {{"--from", "300", "--to", "305", "--base", "10"}, 301, 1, 5, 10},
        {{"--from", "300", "--to", "305", "--base", "3"}, 301, 1, 4, 3},
        {{"--from", "300", "--to", "305", "--base", "3", "--k-step", "2"}, 300, 2, 3, 0},
        // An explicit step starts at --from itself, even k included.
        {{"--from", "300", "--to", "305", "--k-step", "2"}, 300, 2, 3, 0},
        {{"--from", "300", "--to", "305", "--k-step", "5"}, 300, 5, 2, 0},
        {{"--from", "300", "--to", "300"}, 301, 2, 0, 0},
        {{"--from", "300", "--to", "300", "--base", "6"}, 300, 1, 0, 6},
        {{"--from", "174308", "--to", "174308", "--base", "6"}, 174308, 1, 1, 6},
        {{"--from", "18446744073709551614", "--to", "18446744073709551615"}, MaxK, 2, 1, 0},
        // 2^64 - 1 is a multiple of 3 and of 5.
        {{"--from", "18446744073709551615", "--to", "18446744073709551615", "--base", "3"}, MaxK, 1, 0, 3},
        {{"--from", "1", "--to", "18446744073709551615"}, 1, 2, std::uint64_t{1} << 63, 0},
        {{"--from", "1", "--to", "18446744073709551615", "--base", "3"}, 1, 1, MaxK / 3 * 2, 3},
        {{"--from", "1", "--to", "18446744073709551615", "--k-step", "18446744073709551615"}, 1, MaxK, 1, 0},
        {{"--from", "2", "--to", "18446744073709551615", "--k-step", "18446744073709551613"}, 2, MaxK - 2, 2, 0},
    };
    for (const Case& c : cases) {
        QList<QByteArray> list{"weight"};
        std::string shown;
        for (const char* arg : c.Arguments) {
            list << QByteArray(arg);
            shown += std::string(arg) + " ";
        }
        const KWalk walk = WalkOf(ParseBatchOptions(list).Weight);
        EXPECT_EQ(walk.First, c.First) << shown;
        EXPECT_EQ(walk.Step, c.Step) << shown;
        EXPECT_EQ(walk.Count, c.Count) << shown;
        EXPECT_EQ(walk.Skip, c.Skip) << shown;
        if (walk.Count > 0) {
            EXPECT_LE(walk.KAt(walk.Count - 1), ParseBatchOptions(list).Weight.ToK) << shown;
            EXPECT_EQ(walk.PositionOf(walk.KAt(walk.Count - 1)), walk.Count - 1) << shown;
        }
    }
}

// The walk's k, its positions and its slices against every k of small
// ranges taken one by one.
TEST(KWalk, DefaultWalkIsEveryKNoMultipleOfTheBaseInOrder)
{
    for (const std::uint32_t base : {2u, 3u, 4u, 6u, 7u, 10u, 1000u}) {
        for (const auto& [from, to] : {std::pair<std::uint64_t, std::uint64_t>{1, 60}, {6, 6}, {12, 2030}}) {
            std::vector<std::uint64_t> expected;
            for (std::uint64_t k = from; k <= to; ++k) {
                if (k % base != 0)
                    expected.push_back(k);
            }
            const KWalk walk = KWalk::Over(base, from, to, 0);
            const std::string shown = "base " + std::to_string(base) + " k " + std::to_string(from) + ".." +
                                      std::to_string(to);
            ASSERT_EQ(walk.Count, expected.size()) << shown;
            for (std::uint64_t i = 0; i < walk.Count; ++i) {
                ASSERT_EQ(walk.KAt(i), expected[i]) << shown << " position " << i;
                ASSERT_EQ(walk.PositionOf(expected[i]), i) << shown;
            }
            for (std::uint64_t k = from; k <= to; k += base)
                EXPECT_EQ(walk.PositionOf(k / base * base), std::nullopt) << shown << " k " << k / base * base;
            // Three slices and every third position of the walk.
            std::vector<std::uint64_t> sliced;
            for (std::uint64_t part = 1; part <= 3; ++part) {
                const KWalk slice = walk.Slice(part, 3);
                for (std::uint64_t i = 0; i < slice.Count; ++i)
                    sliced.push_back(slice.KAt(i));
            }
            EXPECT_EQ(sliced, expected) << shown;
            KWalk third = walk;
            third.Step = walk.Step * 3;
            third.Count = (walk.Count + 2) / 3;
            for (std::uint64_t i = 0; i < third.Count; ++i)
                EXPECT_EQ(third.KAt(i), expected[3 * i]) << shown;
        }
    }
}

// The field's short options read as the long ones they stand for.
TEST(BatchOptions, ShortOptionsAreTheLongOnes)
{
    const auto same = [](std::initializer_list<const char*> shortForm, std::initializer_list<const char*> longForm) {
        const BatchOptions a = Parse(shortForm);
        const BatchOptions b = Parse(longForm);
        EXPECT_EQ(a.Weight.FromK, b.Weight.FromK);
        EXPECT_EQ(a.Weight.ToK, b.Weight.ToK);
        EXPECT_EQ(a.Weight.Shape.Base, b.Weight.Shape.Base);
        EXPECT_EQ(a.Weight.Shape.PrimeBound, b.Weight.Shape.PrimeBound);
        EXPECT_EQ(a.Weight.Shape.NFrom, b.Weight.Shape.NFrom);
        EXPECT_EQ(a.Weight.Shape.NTo, b.Weight.Shape.NTo);
        EXPECT_EQ(a.Weight.Format, b.Weight.Format);
        EXPECT_EQ(a.Weight.Listing, b.Weight.Listing);
        EXPECT_EQ(a.Threads, b.Threads);
        EXPECT_EQ(a.StartK, b.StartK);
        EXPECT_EQ(a.EndK, b.EndK);
        EXPECT_EQ(a.PlotInputs, b.PlotInputs);
    };
    same({"weight", "-k", "7", "-K", "2^20", "-b", "6", "-P", "1e6", "-n", "100", "-N", "10^4", "-f", "csv", "-t", "3"},
         {"weight", "--from", "7", "--to", "1048576", "--base", "6", "--primes-below", "1000000", "--n-from", "100",
          "--n-to", "10000", "--format", "csv", "--threads", "3"});
    same({"survivors", "-f", "newpgen", "-W", "2", "-k", "5", "-K", "9"},
         {"survivors", "--format", "newpgen", "--threads", "2", "--from", "5", "--to", "9"});
    same({"summary", "-k", "11", "-K", "99", "-W", "4"}, {"summary", "--from", "11", "--to", "99", "--threads", "4"});
    same({"plot", "-i", "a.tsv", "b.tsv", "-o", "x.png"}, {"plot", "a.tsv", "b.tsv", "-o", "x.png"});
    EXPECT_EQ(Parse({"weight", "-P", "1e6"}).Weight.Shape.PrimeBound, 1000000u);
    EXPECT_EQ(Parse({"plot", "-i", "a.tsv", "-o", "x.png"}).PlotInputs, std::vector<QByteArray>{"a.tsv"});
}

TEST(BatchOptions, WeightPrimeBoundFollowsTheWindowUnlessGiven)
{
    struct Case {
        std::vector<const char*> Arguments;
        std::uint64_t PrimeBound;
    };
    const Case cases[] = {
        {{}, 399},
        {{"--n-to", "9999"}, 9999},
        {{"--n-from", "100001", "--n-to", "110000"}, 110000},
        {{"--n-to", "9999", "--primes-below", "50"}, 50},
        {{"--primes-below", "50", "--n-to", "9999"}, 50},
        {{"--primes-below", "1000000"}, 1000000},
        {{"--n-from", "0", "--n-to", "2"}, 3},  // never below the smallest bound
    };
    for (const Case& c : cases) {
        QList<QByteArray> list{"weight"};
        for (const char* arg : c.Arguments)
            list << QByteArray(arg);
        EXPECT_EQ(ParseBatchOptions(list).Weight.Shape.PrimeBound, c.PrimeBound) << list.join(' ').constData();
    }
}

struct ArgumentCase {
    std::vector<const char*> Arguments;
    const char* Message;
};

const ArgumentCase ArgumentCases[] = {
    {{}, "missing command: summary, low-remain, list, weight, survivors, sieve, conjecture, plot or test"},
    {{"bogus"}, "unknown command 'bogus'"},
    {{"--from", "5", "summary"},
     "missing command before '--from': summary, low-remain, list, weight, survivors, sieve, conjecture, plot or test"},
    {{"summary", "--frm", "5"}, "unknown option '--frm'"},
    {{"summary", "extra"}, "unexpected argument 'extra'"},
    {{"summary", "--from"}, "--from needs a value"},
    {{"summary", "-o"}, "-o needs a value"},
    {{"summary", "--from", "abc"}, "--from: 'abc' is not a valid integer value"},
    {{"summary", "--from", "301 "}, "--from: '301 ' is not a valid integer value"},
    {{"summary", "--to", ""}, "--to: '' is not a valid integer value"},
    {{"summary", "--to=1e3"}, "--to: '1e3' is not a valid integer value"},
    {{"summary", "--nmax", "2147483648"}, "--nmax: '2147483648' is not a valid integer value"},
    {{"summary", "--limit", "5"}, "--limit is not an option of summary"},
    {{"summary", "--pdf", "x.pdf"}, "--pdf is not an option of summary"},
    {{"summary", "--congruences"}, "--congruences is not an option of summary"},
    {{"summary", "--paper", "a4"}, "--paper is not an option of summary"},
    {{"summary", "--quiet=yes"}, "--quiet takes no value, 'yes' given"},
    {{"weight", "--nash=1"}, "--nash takes no value, '1' given"},
    {{"summary", "--nash"}, "--nash is not an option of summary"},
    {{"low-remain", "--limit", "5", "--covering"}, "--covering is not an option of low-remain"},
    {{"summary", "--threads", "0"}, "--threads: '0' is not a thread count of 1 or more"},
    {{"summary", "--threads", "-2"}, "--threads: '-2' is not a thread count of 1 or more"},
    {{"summary", "--threads", "two"}, "--threads: 'two' is not a valid integer value"},
    {{"summary", "--memory", "63"}, "--memory: '63' is not a size in MB from 64 to 1048576"},
    {{"weight", "--memory", "1048577"}, "--memory: '1048577' is not a size in MB from 64 to 1048576"},
    {{"survivors", "--memory", "1G"}, "--memory: '1G' is not a size in MB from 64 to 1048576"},
    {{"list", "--pdf", "x.pdf", "--memory", "512"}, "--memory is not an option of list"},
    {{"summary", "--shard", "0/3"}, "--shard: '0/3' is not a slice I/N with 1 <= I <= N"},
    {{"summary", "--shard", "4/3"}, "--shard: '4/3' is not a slice I/N with 1 <= I <= N"},
    {{"summary", "--shard", "1/0"}, "--shard: '1/0' is not a slice I/N with 1 <= I <= N"},
    {{"summary", "--shard", "3"}, "--shard: '3' is not a slice I/N with 1 <= I <= N"},
    {{"summary", "--shard", "a/b"}, "--shard: 'a/b' is not a slice I/N with 1 <= I <= N"},
    {{"low-remain"}, "low-remain needs --limit L"},
    {{"low-remain", "--limit", ""}, "--limit: '' is not a valid floating point value"},
    {{"low-remain", "--limit", "10%"}, "--limit: '10%' is not a valid floating point value"},
    {{"low-remain", "--limit", "1E400"}, "--limit '1E400': Floating point overflow"},
    {{"low-remain", "--limit", "5", "--pdf", "x.pdf"}, "--pdf is not an option of low-remain"},
    {{"list"}, "list needs --pdf FILE"},
    {{"list", "--pdf", ""}, "--pdf: '' is not a file name"},
    {{"summary", "-o", ""}, "-o: '' is not a file name"},
    {{"summary", "-o", "--help"}, "-o: '--help' is an option, not a file name (./--help names such a file)"},
    {{"low-remain", "--limit", "5", "-o", "-h"}, "-o: '-h' is an option, not a file name (./-h names such a file)"},
    {{"list", "--pdf=--quiet"}, "--pdf: '--quiet' is an option, not a file name (./--quiet names such a file)"},
    {{"summary", "--from", "--help"}, "--from: '--help' is not a valid integer value"},
    {{"list", "--pdf", "x.pdf", "--paper", "b5"}, "--paper: 'b5' is not letter or a4"},
    {{"list", "--pdf", "x.pdf", "--threads", "2"}, "--threads is not an option of list"},
    {{"list", "--pdf", "x.pdf", "--shard", "1/2"}, "--shard is not an option of list"},
    {{"list", "--pdf", "x.pdf", "-o", "x.txt"}, "-o is not an option of list"},
    {{"list", "--pdf", "x.pdf", "--limit", "3"}, "--limit is not an option of list"},
    {{"weight", "--base", "1"}, "--base: '1' is not a base of 2 to 4294967295"},
    {{"weight", "--base", "0"}, "--base: '0' is not a base of 2 to 4294967295"},
    {{"weight", "--base", "4294967296"}, "--base: '4294967296' is not a base of 2 to 4294967295"},
    {{"weight", "--base", "-2"}, "--base: '-2' is not a base of 2 to 4294967295"},
    {{"weight", "--base", "0x10"}, "--base: '0x10' is not a base of 2 to 4294967295"},
    {{"weight", "--side", "0"}, "--side: '0' is not a side of -1 or +1"},
    {{"weight", "--side", "2"}, "--side: '2' is not a side of -1 or +1"},
    {{"weight", "--side", "-"}, "--side: '-' is not a side of -1 or +1"},
    {{"weight", "--side", "+01"}, "--side: '+01' is not a side of -1 or +1"},
    {{"weight", "--from", "0"}, "--from: '0' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--from", "-5"}, "--from: '-5' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--from", "+5"}, "--from: '+5' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--from", " 5"}, "--from: ' 5' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--from", ""}, "--from: '' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--from", "$7F"}, "--from: '$7F' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--to", "18446744073709551616"},
     "--to: '18446744073709551616' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--to", "99999999999999999999"},
     "--to: '99999999999999999999' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--to", "1.5e3"}, "--to: '1.5e3' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--to", "2^64"}, "--to: '2^64' is not a k of 1 to 18446744073709551615"},
    {{"weight", "--k-step", "0"}, "--k-step: '0' is not a step of 1 to 18446744073709551615"},
    {{"weight", "--k-step", "two"}, "--k-step: 'two' is not a step of 1 to 18446744073709551615"},
    {{"weight", "--primes-below", "2"}, "--primes-below: '2' is not a prime bound of 3 to 4294967296"},
    {{"weight", "--primes-below", "4294967297"},
     "--primes-below: '4294967297' is not a prime bound of 3 to 4294967296"},
    {{"weight", "--n-to", "2147483648"}, "--n-to: '2147483648' is not an exponent of 0 to 2147483647"},
    {{"weight", "--n-from", "-1"}, "--n-from: '-1' is not an exponent of 0 to 2147483647"},
    {{"weight", "--n-from", "400"}, "--n-from 400 lies after --n-to 399"},
    {{"weight", "--from", "1000"}, "--from 1000 lies after --to 999"},
    {{"weight", "--from", "2^64-1", "--to", "1", "--k-step", "5"},
     "--from 18446744073709551615 lies after --to 1"},
    {{"weight", "--n-to", "100000001"},
     "--n-from 1 --n-to 100000001: a window of 100000001 exponents, more than 100000000"},
    {{"weight", "--n-from", "0", "--n-to", "100000000", "--primes-below", "5"},
     "--n-from 0 --n-to 100000000: a window of 100000001 exponents, more than 100000000"},
    {{"weight", "--format", "xml"}, "--format: 'xml' is not tsv, csv or json"},
    {{"weight", "--format", "TSV"}, "--format: 'TSV' is not tsv, csv or json"},
    {{"weight", "--nmax", "399"}, "--nmax is not an option of weight"},
    {{"weight", "--limit", "5"}, "--limit is not an option of weight"},
    {{"weight", "--pdf", "x.pdf"}, "--pdf is not an option of weight"},
    {{"weight", "--threads", "0"}, "--threads: '0' is not a thread count of 1 or more"},
    {{"weight", "--shard", "2/1"}, "--shard: '2/1' is not a slice I/N with 1 <= I <= N"},
    {{"summary", "--base", "3"}, "--base is not an option of summary"},
    {{"low-remain", "--limit", "5", "--format", "csv"}, "--format is not an option of low-remain"},
    {{"list", "--pdf", "x.pdf", "--n-to", "5"}, "--n-to is not an option of list"},
    {{"survivors", "--format", "json"}, "--format: 'json' is not abcd, newpgen or abc"},
    {{"survivors", "--format", "NewPGen"}, "--format: 'NewPGen' is not abcd, newpgen or abc"},
    {{"survivors", "--format", ""}, "--format: '' is not abcd, newpgen or abc"},
    {{"survivors", "--nash"}, "--nash is not an option of survivors"},
    {{"survivors", "--limit", "5"}, "--limit is not an option of survivors"},
    {{"survivors", "--pdf", "x.pdf"}, "--pdf is not an option of survivors"},
    {{"survivors", "--n-from", "400"}, "--n-from 400 lies after --n-to 399"},
    {{"survivors", "--from", "7", "--to", "6"}, "--from 7 lies after --to 6"},
    {{"summary", "-b", "3"}, "-b is not an option of summary"},
    {{"plot", "x.tsv", "-o", "x.png", "-t", "3"}, "-t is not an option of plot"},
    {{"weight", "-P", "2"}, "--primes-below: '2' is not a prime bound of 3 to 4294967296"},
    {{"weight", "-x"}, "unknown option '-x'"},
    {{"help", "nope"}, "help: unknown command 'nope'"},
    {{"plot", "--survivors", "s.abcd", "-o", "s.png", "--limit", "5"}, "plot --survivors draws neither --limit nor --column"},
    {{"survivors", "--from", "0"}, "--from: '0' is not a k of 1 to 18446744073709551615"},
    {{"survivors", "--shard", "1/x"}, "--shard: '1/x' is not a slice I/N with 1 <= I <= N"},
    {{"summary", "--format", "abcd"}, "--format is not an option of summary"},
};

TEST(BatchOptions, BadArgumentsGiveOneLineNamingTheOptionAndTheValue)
{
    for (const ArgumentCase& c : ArgumentCases) {
        QList<QByteArray> list;
        std::string shown;
        for (const char* arg : c.Arguments) {
            list << QByteArray(arg);
            shown += std::string("'") + arg + "' ";
        }
        try {
            (void)ParseBatchOptions(list);
            ADD_FAILURE() << shown << "was accepted";
        } catch (const ArgumentError& error) {
            EXPECT_STREQ(error.what(), c.Message) << shown;
        }
    }
}

}  // namespace
}  // namespace velmar
