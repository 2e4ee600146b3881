// The general engine against the form oracle on seeded random forms and runs
// of k (TestRandom.h: VELMAR_TEST_SEED replays a run, VELMAR_TEST_SCALE sizes
// it), without tables, with tables for every prime and for a few, on both
// kernel paths; base 2, side -1 against the congruence engine; and published
// counts.
#include "engine/form/FormEngine.h"
#include "TestRandom.h"
#include "engine/classes/CongruenceEngine.h"
#include "engine/classes/CoveringSet.h"
#include "engine/count/CountKernels.h"
#include "engine/tables/LogTables.h"
#include "reference/FormReference.h"

#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace velmar {
namespace {

using reference::ClassOf;
using reference::FormReference;

constexpr std::uint64_t LargestK = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t LargestBase = std::numeric_limits<std::uint32_t>::max();
// 3 · 5 · 7 · 11 · 13
constexpr std::uint64_t SmallPrimorial = 15015;

std::string Describe(const Form& form)
{
    return "b = " + std::to_string(form.Base) + ", c = " + std::to_string(form.Side) +
           ", P = " + std::to_string(form.PrimeBound) + ", n in " + std::to_string(form.NFrom) + ".." +
           std::to_string(form.NTo);
}

// How the engine under test is made: its tables' room (0: none) and the
// kernels' path.
struct Variant {
    const char* Name;
    std::size_t TableBytes;
    KernelPath Path;
};

constexpr std::size_t AllTables = std::numeric_limits<std::size_t>::max();

const Variant TabledVariants[] = {
    {"Tabled", AllTables, KernelPath::Portable},
    {"TabledAvx2", AllTables, KernelPath::Avx2},
    // Room for the tables of the smallest primes only: the rest take rows.
    {"PartlyTabled", 4096, KernelPath::Avx2},
    {"TabledAvx512", AllTables, KernelPath::Avx512},
};
const Variant Variants[] = {
    {"Plain", 0, KernelPath::Portable},
    {"PlainAvx2", 0, KernelPath::Avx2},
    {"PlainAvx512", 0, KernelPath::Avx512},
    TabledVariants[0],
    TabledVariants[1],
    TabledVariants[2],
    TabledVariants[3],
};

void PrintTo(const Variant& variant, std::ostream* out)
{
    *out << variant.Name;
}

// One form: the engine (its primes its own, and its tables for the step of
// the run at hand) and the oracle.
struct FormPair {
    FormPair(const Form& form, const Variant& variant)
        : Shape(form), Primes(std::make_shared<const FormPrimes>(form)), Oracle(form), TableBytes(variant.TableBytes),
          Engine(std::make_unique<FormEngine>(Primes))
    {
    }

    FormEngine& EngineFor(std::uint64_t step)
    {
        if (TableBytes != 0 && (!Tables || Tables->Step() != step)) {
            Tables = std::make_shared<const LogTables>(Primes, step, TableBytes, 2);
            Engine = std::make_unique<FormEngine>(Tables);
        }
        return *Engine;
    }

    Form Shape;
    std::shared_ptr<const FormPrimes> Primes;
    FormReference Oracle;
    std::size_t TableBytes;
    std::shared_ptr<const LogTables> Tables;
    std::unique_ptr<FormEngine> Engine;
};

// The engine's counts for count k from first by step, each k against the oracle.
void CheckRun(FormPair& pair, std::uint64_t first, std::uint64_t step, std::size_t count, const std::string& context)
{
    SCOPED_TRACE(context + ": " + Describe(pair.Shape) + ", k = " + std::to_string(first) + " + j * " +
                 std::to_string(step) + ", j < " + std::to_string(count) + ", seed " + std::to_string(TestSeed()));
    // One slot past the run, which the engine must leave alone.
    constexpr std::uint32_t Untouched = 0xDEADBEEF;
    std::vector<std::uint32_t> remaining(count + 1, Untouched);
    pair.EngineFor(step).Remaining(first, step, count, remaining.data());
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint64_t k = first + j * step;
        ASSERT_EQ(remaining[j], pair.Oracle.Remaining(k)) << "k = " << k << " (j = " << j << ")";
    }
    ASSERT_EQ(remaining[count], Untouched);
}

class FormEngineTest : public ::testing::TestWithParam<Variant> {
protected:
    static void SetUpTestSuite() { PrintTestSeed(); }

    FormEngineTest() : rng(TestSeed()), Path(GetParam().Path) {}

    void SetUp() override
    {
        if (!Path.Runs)
            GTEST_SKIP() << "this processor lacks the " << KernelPathName(GetParam().Path) << " path";
    }

    FormPair Pair(const Form& form) { return FormPair(form, GetParam()); }

    std::uint64_t Uniform(std::uint64_t low, std::uint64_t high)
    {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
    }

    std::uint32_t RandomBase()
    {
        switch (Uniform(0, 9)) {
        case 0:
            return 2;
        case 1:
            return 3;
        case 2:
            return 10;
        case 3:
            return static_cast<std::uint32_t>(Uniform(2, LargestBase));
        case 4:
            return static_cast<std::uint32_t>(Uniform(1, LargestBase / 2) * 2 + 1);
        case 5:
            return static_cast<std::uint32_t>(Uniform(1, LargestBase / 2) * 2);
        case 6: {
            // 2^32 - 1 = 3 · 5 · 17 · 257 · 65537 and its neighbour: few primes, or none of them, divide b.
            static constexpr std::uint32_t edges[] = {LargestBase, LargestBase - 1, 4, 6, 30, 210};
            return edges[Uniform(0, 5)];
        }
        case 7:
            // b == 1 modulo 3, 5, 7, 11 and 13: order 1 there.
            return static_cast<std::uint32_t>(1 + SmallPrimorial * Uniform(1, LargestBase / SmallPrimorial - 1));
        default:
            return static_cast<std::uint32_t>(Uniform(2, 60));
        }
    }

    std::uint64_t RandomPrimeBound()
    {
        switch (Uniform(0, 5)) {
        case 0: {
            static constexpr std::uint64_t edges[] = {3, 4, 5, 6, 8, 1999, 2003, 2004};
            return edges[Uniform(0, 7)];
        }
        case 1:
            return Uniform(3, 60);
        case 2:
        case 3:
            return Uniform(60, 700);
        default:
            return Uniform(1800, 2200);
        }
    }

    // A window of at most 3000 exponents, starting anywhere up to the last exponent.
    void RandomWindow(Form& form)
    {
        std::uint64_t length = 0;
        switch (Uniform(0, 4)) {
        case 0:
            length = Uniform(1, 64);
            break;
        case 1:
            length = Uniform(1000, 3000);
            break;
        default:
            length = Uniform(1, 700);
            break;
        }
        std::uint64_t from = 0;
        switch (Uniform(0, 5)) {
        case 0:
            from = 0;
            break;
        case 1:
            from = 1;
            break;
        case 2:
            from = 1000000;
            break;
        case 3:
            from = LargestExponent - length + 1;  // the window ends at the last exponent
            break;
        case 4:
            from = Uniform(0, 100);
            break;
        default:
            from = Uniform(0, LargestExponent - length + 1);
            break;
        }
        form.NFrom = static_cast<std::uint32_t>(from);
        form.NTo = static_cast<std::uint32_t>(from + length - 1);
    }

    Form RandomForm()
    {
        Form form;
        form.Base = RandomBase();
        form.Side = Uniform(0, 1) == 0 ? -1 : 1;
        form.PrimeBound = RandomPrimeBound();
        RandomWindow(form);
        return form;
    }

    std::uint64_t RandomStep()
    {
        switch (Uniform(0, 5)) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            return SmallPrimorial * Uniform(1, 4);  // the same residue modulo the small primes for every k
        case 3:
            return Uniform(1, std::uint64_t{1} << 40);
        default:
            return Uniform(3, 1000);
        }
    }

    // The first k of a run of count k by step: every k of the run at most 2^64 - 1.
    std::uint64_t RandomFirst(std::uint64_t step, std::size_t count)
    {
        const std::uint64_t span = step * (count == 0 ? 0 : count - 1);
        const std::uint64_t highest = LargestK - span;
        switch (Uniform(0, 5)) {
        case 0:
            return 1;
        case 1:
            return highest - Uniform(0, std::min<std::uint64_t>(highest - 1, 3));  // the run ends near 2^64 - 1
        case 2:
            return Uniform(1, 100000);
        case 3: {
            // A multiple of small primes, so that scanned primes divide k.
            const std::uint64_t k = SmallPrimorial * Uniform(1, 1000) * (Uniform(0, 1) == 0 ? 1 : 17 * 19 * 23);
            return std::min(k, highest);
        }
        default:
            return Uniform(1, highest);
        }
    }

    std::mt19937_64 rng;
    KernelPathScope Path;
};

// The scan's primes, orders and inverses against the oracle's sieve and walk.
void CheckScanPrimes(const Form& form, const FormReference& oracle)
{
    SCOPED_TRACE(Describe(form));
    const FormPrimes primes(form);
    ASSERT_EQ(primes.CachedBound(), form.PrimeBound);
    const std::vector<ScanPrime>& found = primes.Cached();
    std::vector<std::uint32_t> foundPrimes;
    for (const ScanPrime& sp : found)
        foundPrimes.push_back(sp.Prime);
    // 2 takes no logarithm and is not among them.
    std::vector<std::uint32_t> oddPrimes = oracle.ScanPrimes();
    std::erase(oddPrimes, 2u);
    ASSERT_EQ(foundPrimes, oddPrimes);
    for (const ScanPrime& sp : found) {
        ASSERT_EQ(sp.Order, ClassOf(1, form.Base, form.Side, sp.Prime).Order) << "p = " << sp.Prime;
        ASSERT_EQ(std::uint64_t{sp.Inverse} * (form.Base % sp.Prime) % sp.Prime, 1u) << "p = " << sp.Prime;
    }
}

TEST_P(FormEngineTest, RandomFormsAndRuns)
{
    for (int i = Scaled(80); i > 0; --i) {
        FormPair pair = Pair(RandomForm());
        CheckScanPrimes(pair.Shape, pair.Oracle);
        if (HasFatalFailure())
            return;
        // Runs on one engine: a later run must not see an earlier one's work.
        for (int run = 0; run < 3; ++run) {
            const std::uint64_t step = RandomStep();
            const std::size_t count = Uniform(0, 3) == 0 ? 1 : Uniform(2, 30);
            CheckRun(pair, RandomFirst(step, count), step, count, "random");
            if (HasFatalFailure())
                return;
        }
    }
}

// Runs that cross the engine's blocks, and runs cut short of one, at windows
// whose blocks hold many k or only a few.
TEST_P(FormEngineTest, RunsAcrossBlocks)
{
    // First 0: the longest run ends at the largest k, whatever the block.
    struct Case {
        Form Shape;
        std::uint64_t First;
        std::uint64_t Step;
    };
    const Case cases[] = {
        {{2, -1, 200, 1, 300}, 1000000000000001, 2},
        {{3, 1, 120, 0, 64}, 0, 7},
        {{10, -1, 100, 1000000, 1000500}, 1, 1},
        {{LargestBase, -1, 80, 1000, 1000 + (1 << 20) + 17}, 0, SmallPrimorial},
    };
    for (const Case& c : cases) {
        FormPair pair = Pair(c.Shape);
        const std::size_t block = pair.EngineFor(c.Step).BlockK();
        const std::uint64_t first = c.First != 0 ? c.First : LargestK - (2 * block + 2) * c.Step;
        for (const std::size_t count : {2 * block + 3, block, block + 1, block - 1, std::size_t{1}}) {
            CheckRun(pair, first, c.Step, count, "block of " + std::to_string(block));
            if (HasFatalFailure())
                return;
        }
    }
}

// Forms at the edges: no scan primes at all, every prime dividing b, the last
// exponent, the largest k, and an empty run.
TEST_P(FormEngineTest, EdgeForms)
{
    const Form forms[] = {
        {2, -1, 3, 1, 400},             // no primes: the whole window remains
        {LargestBase, 1, 3, 0, 100},    // only 2: every n of an odd k
        {15, -1, 6, 0, 200},            // 3 and 5 divide b: only 2
        {LargestBase, -1, 18, 0, 500},  // 2^32 - 1: only 2, 7, 11 and 13 scanned
        {4, 1, 4, 0, 10},               // only 3, where b has order 1
        {2, -1, 2003, LargestExponent, LargestExponent},
        {LargestBase - 1, 1, 2003, LargestExponent - 2999, LargestExponent},
        {7, 1, 1000, 0, 0},
    };
    const std::uint64_t firsts[] = {1, LargestK, LargestK - 40, SmallPrimorial * 17 * 19 * 23 * 29 * 31};
    for (const Form& form : forms) {
        FormPair pair = Pair(form);
        for (const std::uint64_t first : firsts) {
            const std::uint64_t step = first > LargestK - 40 ? 1 : 2;
            const std::size_t count = first == LargestK ? 1 : 20;
            CheckRun(pair, first, step, count, "edge");
            if (HasFatalFailure())
                return;
        }
        CheckRun(pair, 1, 1, 0, "empty run");
    }
    // Without primes nothing is covered, whatever k is.
    FormPair none = Pair(forms[0]);
    std::vector<std::uint32_t> remaining(5);
    none.EngineFor(1).Remaining(LargestK - 4, 1, remaining.size(), remaining.data());
    EXPECT_EQ(remaining, std::vector<std::uint32_t>(5, 400));
}

// Base 2, side -1, P = N and the window 1..N: the congruence engine's count,
// on a planned run of odd k as a run frame walks them.
TEST(FormEngineTwoUpToN, EqualsCongruenceEngine)
{
    struct Case {
        std::int32_t N;
        std::int32_t FirstK;
        std::int32_t Count;
    };
    const Case cases[] = {
        {16, 1, 200},
        {16, 2147483647 - 2 * 199, 200},
        {30, 301, 100},
        {399, 1, 300},
        {399, 2147483647 - 2 * 99, 100},
        {3560, 509203, 40},
        {9999, 1, 30},
        {9999, 2147483647 - 2 * 29, 30},
        {9999, 1000000001, 30},
        {99999, 3, 3},
        {99999, 509203, 2},
        {99999, 2147483647 - 2 * 2, 3},
        {99999, 123456789, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("N = " + std::to_string(c.N) + ", k from " + std::to_string(c.FirstK));
        const Form form{2, -1, static_cast<std::uint64_t>(c.N), 1, static_cast<std::uint32_t>(c.N)};
        FormEngine engine(std::make_shared<const FormPrimes>(form));
        std::vector<std::uint32_t> remaining(static_cast<std::size_t>(c.Count));
        engine.Remaining(static_cast<std::uint64_t>(c.FirstK), 2, remaining.size(), remaining.data());

        CongruenceEngine store;
        store.NMax = c.N;
        store.PlanRun(c.FirstK, c.FirstK + 2 * (c.Count - 1));
        for (std::int32_t j = 0; j < c.Count; ++j) {
            const std::int32_t k = c.FirstK + 2 * j;
            store.CollectCongruences(k);
            ASSERT_EQ(remaining[static_cast<std::size_t>(j)], static_cast<std::uint32_t>(store.CountRemaining(c.N)))
                << "k = " << k;
        }
    }
}

// Published remaining counts, with the weight e^γ · ln P · remaining / window
// where it is published too; on the engine and on the oracle.
TEST(FormEnginePublished, RemainingCountsAndWeights)
{
    constexpr double EulerGamma = 0.57721566490153286;
    constexpr double NoWeight = -1;
    struct Case {
        std::int32_t Side;
        std::uint32_t N;  // P = N and the window 1..N
        std::uint64_t K;
        std::uint32_t Remaining;
        double Weight;
    };
    const Case cases[] = {
        {1, 10000, 3, 1491, 2.446},       {1, 10000, 5, 620, 1.017},      {1, 10000, 7, 1491, 2.446},
        {1, 10000, 9, 1639, 2.689},       {-1, 10000, 3, 2041, NoWeight}, {-1, 99999, 3, 16456, NoWeight},
        {-1, 99999, 509203, 0, NoWeight},  // a covering set
    };
    for (const Case& c : cases) {
        const Form form{2, c.Side, c.N, 1, c.N};
        SCOPED_TRACE(Describe(form) + ", k = " + std::to_string(c.K));
        FormEngine engine(std::make_shared<const FormPrimes>(form));
        std::uint32_t remaining = 0;
        engine.Remaining(c.K, 1, 1, &remaining);
        EXPECT_EQ(remaining, c.Remaining) << "engine";
        EXPECT_EQ(FormReference(form).Remaining(c.K), c.Remaining) << "oracle";
        if (c.Weight != NoWeight) {
            const double weight = std::exp(EulerGamma) * std::log(static_cast<double>(form.PrimeBound)) * remaining /
                                  static_cast<double>(form.Window());
            EXPECT_NEAR(weight, c.Weight, 0.0005);
        }
    }
}

// The coverage bitsets name exactly the n that a scan prime divides: each n
// of the window tried against every prime by modular powers.
TEST_P(FormEngineTest, CoverageBitsAreTheCoveredExponents)
{
    struct Case {
        Form Shape;
        std::uint64_t First;
        std::uint64_t Step;
        std::size_t Count;
    };
    for (const Case& c : {Case{{2, -1, 60, 1, 200}, 301, 2, 40}, Case{{3, 1, 45, 0, 130}, 1, 1, 30},
                          Case{{10, -1, 30, 1000, 1070}, (std::uint64_t{1} << 63) + 1, 3, 25}}) {
        FormPair pair = Pair(c.Shape);
        FormEngine& engine = pair.EngineFor(c.Step);
        const reference::FormReference& oracle = pair.Oracle;
        std::size_t visited = 0;
        ASSERT_TRUE(engine.Coverage(
            c.First, c.Step, c.Count, [&](std::size_t j, const std::uint64_t* covered, std::size_t words) {
                EXPECT_EQ(j, visited++);
                const std::uint64_t k = c.First + j * c.Step;
                std::size_t bitsSet = 0;
                for (std::size_t w = 0; w < words; ++w)
                    bitsSet += static_cast<std::size_t>(std::popcount(covered[w]));
                EXPECT_EQ(c.Shape.Window() - bitsSet, oracle.Remaining(k)) << "k = " << k;
                for (std::uint64_t n = c.Shape.NFrom; n <= c.Shape.NTo; ++n) {
                    bool divides = false;
                    for (const std::uint32_t p : oracle.ScanPrimes()) {
                        std::uint64_t power = 1;
                        for (std::uint64_t e = 0; e < n % (p - 1); ++e)
                            power = power * (c.Shape.Base % p) % p;
                        const std::uint64_t value = (k % p) * power % p;
                        divides = divides || (value + p + c.Shape.Side) % p == 0;
                    }
                    const std::uint64_t i = n - c.Shape.NFrom;
                    EXPECT_EQ((covered[i / 64] >> (i % 64) & 1) != 0, divides) << "k = " << k << ", n = " << n;
                }
            }));
        EXPECT_EQ(visited, c.Count);
    }
}

// Beyond the oracle's reach, the tables against the engine without them:
// primes whose order needs a 17th bit of a cell, and a scan past the cached
// primes, whose segments go beside the tables.
class FormTablesTest : public ::testing::TestWithParam<Variant> {
protected:
    FormTablesTest() : Path(GetParam().Path) {}

    void SetUp() override
    {
        if (!Path.Runs)
            GTEST_SKIP() << "this processor lacks the " << KernelPathName(GetParam().Path) << " path";
    }

    KernelPathScope Path;
};

TEST_P(FormTablesTest, AgreeWithBlockKernelsOnLargeScans)
{
    struct Case {
        Form Shape;
        std::uint64_t First;
        std::uint64_t Step;
        std::size_t Count;
    };
    const Case cases[] = {
        // Cells with a 17th bit, read in several groups of k.
        {{2, -1, 70001, 1, 70000}, 1000000001, 2, 300},
        {{3, 1, 131100, 4000000, 4002000}, LargestK - 3000, 1, 40},
        {{2, 1, (std::uint64_t{1} << 24) + 5000, 1000, 1300}, 1, 2, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.Shape));
        const auto primes = std::make_shared<const FormPrimes>(c.Shape);
        FormEngine plain(primes);
        const auto tables = std::make_shared<const LogTables>(primes, c.Step, GetParam().TableBytes, 3);
        FormEngine tabled(tables);
        if (GetParam().TableBytes == AllTables && c.Shape.PrimeBound < (1u << 17)) {
            EXPECT_EQ(tables->Entries().size(), primes->Cached().size());
        }
        std::vector<std::uint32_t> expected(c.Count);
        std::vector<std::uint32_t> got(c.Count);
        plain.Remaining(c.First, c.Step, c.Count, expected.data());
        tabled.Remaining(c.First, c.Step, c.Count, got.data());
        EXPECT_EQ(got, expected);
        // A walk by another step than the tables' takes no tables.
        plain.Remaining(c.First, c.Step + 2, c.Count, expected.data());
        tabled.Remaining(c.First, c.Step + 2, c.Count, got.data());
        EXPECT_EQ(got, expected) << "step " << c.Step + 2;
    }
}

std::string VariantName(const ::testing::TestParamInfo<Variant>& variant)
{
    return variant.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Engines, FormEngineTest, ::testing::ValuesIn(Variants), VariantName);
INSTANTIATE_TEST_SUITE_P(Engines, FormTablesTest, ::testing::ValuesIn(TabledVariants), VariantName);

// Covering sets of the field's best-known k, and none where the window or
// the classes do not allow one.
TEST(FormCoveringSet, KnownSetsAndNone)
{
    struct Case {
        std::int32_t Side;
        std::uint64_t K;
        std::uint64_t LongestPeriod;
        const char* Set;
    };
    const Case cases[] = {
        {-1, 509203, 99999, "{3,5,7,13,17,241}/24"},
        {1, 78557, 99999, "{3,5,7,13,19,37,73}/36"},
        {1, 271129, 99999, "{3,5,7,13,17,241}/24"},
        {-1, 509203, 23, ""},  // the period is longer than allowed
        {-1, 301, 99999, ""},  // classes that leave exponents
    };
    // For an odd base 2 covers every n of an odd k on its own, and no n of an even one.
    const FormPrimes base3(Form{3, 1, 1000, 1, 1000});
    EXPECT_EQ(CoveringSet(FormClasses(base3, 7, 1000), 1000), "{2}/1");
    EXPECT_EQ(FormClasses(base3, 8, 1000).front().Prime, 5u);
    for (const Case& c : cases) {
        const FormPrimes primes(Form{2, c.Side, 99999, 1, 99999});
        const std::vector<FormClass> classes = FormClasses(primes, c.K, 99999);
        EXPECT_EQ(CoveringSet(classes, c.LongestPeriod), c.Set) << "k = " << c.K;
        // Every class is right: p divides k·2^r + c.
        for (const FormClass& fc : classes) {
            std::uint64_t power = 1;
            for (std::uint32_t e = 0; e < fc.Residue; ++e)
                power = power * 2 % fc.Prime;
            ASSERT_EQ((c.K % fc.Prime * power + fc.Prime + c.Side) % fc.Prime, 0u) << "p = " << fc.Prime;
        }
    }
}

}  // namespace
}  // namespace velmar
