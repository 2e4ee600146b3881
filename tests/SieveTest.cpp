// The deep sieve against literal trial division on small jobs, against planted
// factors above 2^40, on known primes of two forms, and for the same result
// whatever the threads, the memory and the stops.
#include "engine/config/CpuFeatures.h"
#include "engine/sieve/DeepSieve.h"
#include "engine/sieve/Montgomery64.h"
#include "engine/sieve/PowerLanes.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using velmar::sieve::Factor;
using velmar::sieve::SieveOptions;
using velmar::sieve::SieveResult;
using velmar::sieve::TermSet;
using velmar::sieve::UInt128;

std::vector<std::uint64_t> PrimesIn(std::uint64_t from, std::uint64_t to)
{
    std::vector<bool> composite(to, false);
    std::vector<std::uint64_t> primes;
    for (std::uint64_t i = 2; i < to; ++i) {
        if (composite[i])
            continue;
        if (i >= from)
            primes.push_back(i);
        for (std::uint64_t j = i * i; j < to; j += i)
            composite[j] = true;
    }
    return primes;
}

std::uint64_t MulMod(std::uint64_t a, std::uint64_t b, std::uint64_t p)
{
    return static_cast<std::uint64_t>(static_cast<UInt128>(a) * b % p);
}

std::uint64_t PowMod(std::uint64_t x, std::uint64_t e, std::uint64_t p)
{
    std::uint64_t result = 1 % p;
    for (x %= p; e != 0; e >>= 1, x = MulMod(x, x, p))
        if (e & 1)
            result = MulMod(result, x, p);
    return result;
}

// Miller-Rabin with the first twelve prime bases, exact below 3·10^24.
bool IsPrime(std::uint64_t x)
{
    if (x < 2)
        return false;
    const std::uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    for (const std::uint64_t a : bases)
        if (x % a == 0)
            return x == a;
    std::uint64_t odd = x - 1;
    int twos = 0;
    for (; odd % 2 == 0; odd /= 2)
        ++twos;
    for (const std::uint64_t a : bases) {
        std::uint64_t y = PowMod(a, odd, x);
        if (y == 1 || y == x - 1)
            continue;
        int i = 1;
        for (; i < twos && y != x - 1; ++i)
            y = MulMod(y, y, x);
        if (y != x - 1)
            return false;
    }
    return true;
}

// The primes of [from, to) by Miller-Rabin, for ranges far above a sieve's reach.
std::vector<std::uint64_t> PrimesAbove(std::uint64_t from, std::uint64_t to)
{
    std::vector<std::uint64_t> primes;
    for (std::uint64_t x = from | 1; x < to; x += 2)
        if (IsPrime(x))
            primes.push_back(x);
    return primes;
}

// For a random prime p of primes and n of [nMin, nMax], the k = -c·b^-n mod p
// with p | k·b^n + c.
Factor PlantedFactor(std::uint64_t base, int side, const std::vector<std::uint64_t>& primes, std::uint32_t nMin,
    std::uint32_t nMax, std::mt19937_64& random)
{
    const std::uint64_t p = primes[random() % primes.size()];
    const auto n = static_cast<std::uint32_t>(nMin + random() % (nMax - nMin + 1));
    const std::uint64_t inverse = PowMod(PowMod(base, n, p), p - 2, p);
    return {p, side < 0 ? inverse : p - inverse, n};
}

// k·b^n + c as an exact value when it is below 2^63, else 0.
std::uint64_t SmallTerm(std::uint64_t k, std::uint64_t b, std::uint32_t n, int c)
{
    UInt128 value = k;
    for (std::uint32_t i = 0; i < n && value < (UInt128{1} << 63); ++i)
        value *= b;
    if (value >= (UInt128{1} << 63))
        return 0;
    return static_cast<std::uint64_t>(value) + static_cast<std::uint64_t>(static_cast<std::int64_t>(c));
}

std::string Describe(const TermSet& terms, std::size_t kIndex, std::uint32_t n)
{
    return std::to_string(terms.Ks()[kIndex]) + "*" + std::to_string(terms.Base()) + "^" + std::to_string(n)
        + (terms.Side() > 0 ? "+1" : "-1");
}

SieveResult SieveRange(TermSet& terms, std::uint64_t pFrom, std::uint64_t pTo, unsigned threads = 1, std::size_t memory = 0,
    unsigned filterModulus = 0)
{
    SieveOptions options;
    options.pFrom = pFrom;
    options.pTo = pTo;
    options.threads = threads;
    options.memoryBytes = memory;
    options.filterModulus = filterModulus;
    return velmar::sieve::Sieve(terms, options);
}

// Every factor names a prime of the range that divides its term, by 128-bit
// arithmetic apart from the sieve's own, and no term twice.
void ExpectFactorsDivide(const SieveResult& result, const TermSet& terms, std::uint64_t pFrom, std::uint64_t pTo)
{
    std::set<std::pair<std::uint64_t, std::uint32_t>> seen;
    for (const Factor& f : result.factors) {
        EXPECT_TRUE(f.p >= pFrom && f.p < pTo) << f.p;
        EXPECT_EQ(velmar::sieve::TermResidue(f.k, terms.Base(), f.n, terms.Side(), f.p), 0u)
            << f.p << " | " << f.k << "*" << terms.Base() << "^" << f.n;
        EXPECT_NE(SmallTerm(f.k, terms.Base(), f.n, terms.Side()), f.p) << "a prime term was removed";
        EXPECT_TRUE(seen.emplace(f.k, f.n).second) << "term reported twice";
    }
}

// The sieve's survivors against trial division by the given primes, term by
// term, and each removed term reported with its smallest of them.
void ExpectTrialDivision(const TermSet& terms, const SieveResult& result, const std::vector<std::uint64_t>& primes)
{
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> reported;
    for (const Factor& f : result.factors)
        reported.emplace(f.k, f.n, f.p);
    const std::uint64_t base = terms.Base();
    const int side = terms.Side();
    int mismatches = 0;
    for (std::size_t ki = 0; ki < terms.Ks().size(); ++ki) {
        const std::uint64_t k = terms.Ks()[ki];
        // The smallest prime dividing each term, k·b^n + c mod p n by n.
        std::vector<std::uint64_t> smallest(terms.NMax() - terms.NMin() + 1, 0);
        for (const std::uint64_t p : primes) {
            std::uint64_t r = MulMod(k % p, PowMod(base, terms.NMin(), p), p);
            for (std::uint32_t n = terms.NMin(); n <= terms.NMax(); ++n, r = MulMod(r, base, p))
                if (smallest[n - terms.NMin()] == 0 && (r + p + static_cast<std::uint64_t>(static_cast<std::int64_t>(side))) % p == 0
                    && SmallTerm(k, base, n, side) != p)
                    smallest[n - terms.NMin()] = p;
        }
        for (std::uint32_t n = terms.NMin(); n <= terms.NMax() && mismatches < 5; ++n) {
            const std::uint64_t p = smallest[n - terms.NMin()];
            const bool alive = terms.Alive(ki, n);
            if (alive != (p == 0) || (p != 0 && reported.count({k, n, p}) == 0)) {
                ADD_FAILURE() << Describe(terms, ki, n) << ": sieve " << (alive ? "kept" : "removed")
                              << ", trial division's smallest prime " << p;
                ++mismatches;
            }
        }
    }
}

// Every case with every option.
template <class Case, class Option>
std::vector<std::pair<Case, Option>> Pairs(const std::vector<Case>& cases, const std::vector<Option>& options)
{
    std::vector<std::pair<Case, Option>> pairs;
    for (const Case& c : cases)
        for (const Option& o : options)
            pairs.emplace_back(c, o);
    return pairs;
}

struct TrialCase {
    std::uint64_t base;
    int side;
    std::vector<std::uint64_t> ks;
    std::uint32_t nMin;
    std::uint32_t nMax;
    std::uint64_t pFrom;
    std::uint64_t pTo;
};

// Survivors equal trial division by every prime of the range, term by term,
// and each removed term is reported with its smallest prime of the range:
// with the planner's filter, none, the quadratic one and power-residue
// filters whose orders gcd(Q, p - 1) reach 16, 9, 5 and 7.
TEST(SieveTest, SurvivorsEqualTrialDivision)
{
    std::vector<std::uint64_t> manyK;
    for (std::uint64_t k = 1; k <= 40; ++k)
        manyK.push_back(k);
    std::vector<std::uint64_t> evenK;
    for (std::uint64_t k = 2; k <= 60; k += 2)
        evenK.push_back(k);
    const std::vector<TrialCase> cases = {
        {2, -1, {3}, 1, 700, 2, 40000},
        {2, +1, {5}, 1, 700, 3, 40000},
        {2, -1, {3, 5, 7, 9, 11, 13, 15, 17, 19, 21}, 100, 1500, 20000, 60000},
        {2, +1, {1, 3, 5, 7, 9, 11, 13, 15}, 1, 2000, 131000, 132000},  // 2^17 - 1: 4 has order 17
        {2, -1, {0xFFFFFFFFFFFFFFC5, (std::uint64_t{1} << 40) + 1, 4611686018427387847}, 1, 300, 2, 30000},
        {3, -1, manyK, 0, 300, 2, 20000},
        {3, +1, evenK, 10, 400, 101, 30000},
        {10, -1, manyK, 1, 200, 2, 25000},
        {10, +1, {1, 3, 7, 9, 11, 21}, 0, 250, 7, 40000},
        {4294967291, +1, {1, 2, 6}, 1, 120, 2, 30000},
        {2, -1, {1}, 2, 2, 2, 20000},  // a single n
    };
    for (const auto& [c, filter] : Pairs(cases, std::vector<unsigned>{0, 1, 2, 720, 5040})) {
        SCOPED_TRACE("base " + std::to_string(c.base) + " side " + std::to_string(c.side) + " first k "
            + std::to_string(c.ks.front()) + " P from " + std::to_string(c.pFrom) + " filter " + std::to_string(filter));
        TermSet terms(c.base, c.side, c.ks, c.nMin, c.nMax);
        const SieveResult result = SieveRange(terms, c.pFrom, c.pTo, 3, 0, filter);
        EXPECT_EQ(result.doneBelow, c.pTo);
        ExpectFactorsDivide(result, terms, c.pFrom, c.pTo);
        ExpectTrialDivision(terms, result, PrimesIn(c.pFrom, c.pTo));
    }
}

// Above 2^40 factors are rare, so the test plants them: for a prime p of the
// range and an n of the window, k = -c·b^-n mod p has p | k·b^n + c. With the
// planner's filter and with the power-residue filter of Q = 720, the sieve
// finds every planted factor unless a smaller prime of the range divides the
// same term, reports only true factors, and a sample of survivors has no
// factor in the range.
TEST(SieveTest, PlantedFactorsAbove2To40)
{
    const std::uint64_t pFrom = (std::uint64_t{1} << 40) + 12345;
    const std::uint64_t pTo = pFrom + 600000;
    const std::vector<std::uint64_t> primesWide = PrimesAbove(pFrom, pTo);
    std::mt19937_64 random(velmar::TestSeed());
    SCOPED_TRACE("seed " + std::to_string(velmar::TestSeed()));
    const std::vector<std::pair<std::uint64_t, int>> forms = {{2, -1}, {2, +1}, {3, -1}, {10, +1}};
    for (const auto& [form, filter] : Pairs(forms, std::vector<unsigned>{0, 720})) {
        const auto [base, side] = form;
        SCOPED_TRACE("base " + std::to_string(base) + " side " + std::to_string(side) + " filter " + std::to_string(filter));
        const std::uint32_t nMin = 5000;
        const std::uint32_t nMax = 25000;
        std::vector<std::uint64_t> ks;
        std::vector<Factor> planted;
        for (int i = 0; i < 12; ++i) {
            planted.push_back(PlantedFactor(base, side, primesWide, nMin, nMax, random));
            ks.push_back(planted.back().k);
        }
        TermSet terms(base, side, ks, nMin, nMax);
        const SieveResult result = SieveRange(terms, pFrom, pTo, 4, 0, filter);
        ExpectFactorsDivide(result, terms, pFrom, pTo);
        for (const Factor& f : planted) {
            const auto found = std::find_if(result.factors.begin(), result.factors.end(),
                [&](const Factor& g) { return g.k == f.k && g.n == f.n; });
            ASSERT_NE(found, result.factors.end()) << f.p << " | " << f.k << "*" << base << "^" << f.n;
            EXPECT_LE(found->p, f.p);
        }
        for (int sample = 0; sample < 6; ++sample) {
            const std::size_t ki = random() % ks.size();
            const std::vector<std::uint32_t> alive = terms.Survivors(ki);
            const std::uint32_t n = alive[random() % alive.size()];
            for (const std::uint64_t p : primesWide)
                ASSERT_NE(velmar::sieve::TermResidue(ks[ki], base, n, side, p), 0u) << p << " divides " << Describe(terms, ki, n);
        }
    }
}

// Trial division by every prime of a range above 2^40 on a short window, with
// k planted to have factors there (as above) beside k that have none planted,
// with the planner's filter and with Q = 720.
TEST(SieveTest, SurvivorsEqualTrialDivisionAbove2To40)
{
    const std::uint64_t pFrom = (std::uint64_t{1} << 41) + 777;
    const std::uint64_t pTo = pFrom + 40000;
    const std::vector<std::uint64_t> primes = PrimesAbove(pFrom, pTo);
    std::mt19937_64 random(velmar::TestSeed());
    SCOPED_TRACE("seed " + std::to_string(velmar::TestSeed()));
    const std::vector<std::pair<std::uint64_t, int>> forms = {{2, -1}, {2, +1}, {3, +1}, {10, -1}};
    for (const auto& [form, filter] : Pairs(forms, std::vector<unsigned>{0, 720})) {
        const auto [base, side] = form;
        SCOPED_TRACE("base " + std::to_string(base) + " side " + std::to_string(side) + " filter " + std::to_string(filter));
        const std::uint32_t nMin = 100;
        const std::uint32_t nMax = 400;
        std::vector<std::uint64_t> ks = {3, 1000001};
        for (int i = 0; i < 5; ++i)
            ks.push_back(PlantedFactor(base, side, primes, nMin, nMax, random).k);
        TermSet terms(base, side, ks, nMin, nMax);
        const SieveResult result = SieveRange(terms, pFrom, pTo, 3, 0, filter);
        ExpectFactorsDivide(result, terms, pFrom, pTo);
        EXPECT_GE(result.factors.size(), 5u);
        ExpectTrialDivision(terms, result, primes);
    }
}

// Each kernel path, forced: the exponentiations in lanes equal plain 128-bit
// arithmetic for every count around the vector widths, and a sieve with the
// power-residue filter gives the portable path's factors and survivors. A path
// this processor lacks is reported as skipped.
class SieveKernelPathTest : public ::testing::TestWithParam<velmar::KernelPath> {
protected:
    void SetUp() override
    {
        if (!velmar::KernelPathRuns(GetParam()))
            GTEST_SKIP() << "this processor lacks the " << velmar::KernelPathName(GetParam()) << " path";
    }
};

template <class Field>
void ExpectPowersEqualPlainArithmetic(std::uint64_t p, std::mt19937_64& random)
{
    const Field field(p);
    for (const std::uint64_t e : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, (p - 1) / 2, p - 2, random() % p}) {
        for (const std::size_t count : {0, 1, 3, 4, 5, 8, 15, 16, 17, 31, 32, 33, 47}) {
            std::vector<std::uint64_t> values(count);
            for (std::uint64_t& x : values)
                x = random() % p;
            std::vector<std::uint64_t> lanes(count);
            for (std::size_t i = 0; i < count; ++i)
                lanes[i] = field.ToForm(values[i]);
            velmar::sieve::PowersInPlace(field, lanes.data(), count, e);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(field.FromForm(lanes[i]), PowMod(values[i], e, p))
                    << values[i] << "^" << e << " mod " << p << ", lane " << i << " of " << count;
        }
    }
}

TEST_P(SieveKernelPathTest, PowersInLanesEqualPlainArithmetic)
{
    const velmar::KernelPathScope scope(GetParam());
    std::mt19937_64 random(velmar::TestSeed());
    SCOPED_TRACE("seed " + std::to_string(velmar::TestSeed()));
    for (const std::uint64_t p : {3ull, 65521ull, 1000003ull, 2147483647ull, 4294967291ull})
        ExpectPowersEqualPlainArithmetic<velmar::sieve::Montgomery32>(p, random);
    for (const std::uint64_t p : {4294967311ull, 1099511627791ull, 1125899906842597ull, 4503599627370449ull, 4503599627370517ull,
             4611686018427387847ull})
        ExpectPowersEqualPlainArithmetic<velmar::sieve::Montgomery64>(p, random);
}

// Below 2^32 and, with factors planted, above 2^40.
TEST_P(SieveKernelPathTest, SieveEqualsThePortablePath)
{
    const std::uint64_t highFrom = (std::uint64_t{1} << 40) + 99;
    const std::uint64_t highTo = highFrom + 200000;
    const std::vector<std::uint64_t> highPrimes = PrimesAbove(highFrom, highTo);
    std::mt19937_64 random(velmar::TestSeed());
    SCOPED_TRACE("seed " + std::to_string(velmar::TestSeed()));
    for (const auto& [base, side] : std::vector<std::pair<std::uint64_t, int>>{{2, -1}, {10, +1}}) {
        SCOPED_TRACE("base " + std::to_string(base) + " side " + std::to_string(side));
        std::vector<std::uint64_t> ks;
        for (std::uint64_t k = 3; ks.size() < 32; k += 2)
            ks.push_back(k);
        for (int i = 0; i < 8; ++i)
            ks.push_back(PlantedFactor(base, side, highPrimes, 1000, 9000, random).k);
        for (const auto& [pFrom, pTo] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 400000}, {highFrom, highTo}}) {
            SCOPED_TRACE("P from " + std::to_string(pFrom));
            TermSet portableTerms(base, side, ks, 1000, 9000);
            SieveResult portable;
            {
                const velmar::KernelPathScope scope(velmar::KernelPath::Portable);
                portable = SieveRange(portableTerms, pFrom, pTo, 2, 0, 720);
            }
            const velmar::KernelPathScope scope(GetParam());
            TermSet terms(base, side, ks, 1000, 9000);
            const SieveResult result = SieveRange(terms, pFrom, pTo, 2, 0, 720);
            EXPECT_EQ(result.factors, portable.factors);
            for (std::size_t ki = 0; ki < ks.size(); ++ki)
                EXPECT_EQ(terms.Survivors(ki), portableTerms.Survivors(ki)) << ks[ki];
            EXPECT_GE(result.factors.size(), 8u) << "too few factors to compare";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SieveKernelPathTest,
    ::testing::Values(velmar::KernelPath::Portable, velmar::KernelPath::Avx2, velmar::KernelPath::Avx512),
    [](const ::testing::TestParamInfo<velmar::KernelPath>& path) {
        return std::string(path.param == velmar::KernelPath::Portable ? "Portable"
                : path.param == velmar::KernelPath::Avx2                ? "Avx2"
                                                                        : "Avx512");
    });

// Every prime of the form in the window stays, and the sieve removes most of
// the rest.
TEST(SieveTest, KnownPrimesSurvive)
{
    struct Form {
        std::uint64_t k;
        int side;
        std::vector<std::uint32_t> primeN;
    };
    const std::vector<Form> forms = {
        {3, -1, {1, 2, 3, 4, 6, 7, 11, 18, 34, 38, 43, 55, 64, 76, 94, 103, 143, 206, 216, 306, 324, 391, 458, 470, 827, 1274,
                    3276, 4204, 5134, 7559, 12676, 14898, 18123, 18819, 25690, 26459, 41628}},
        {5, +1, {1, 3, 7, 13, 15, 25, 39, 55, 75, 85, 127, 1947, 3313, 4687, 5947, 13165, 23473, 26607}},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(std::to_string(form.k) + "*2^n" + (form.side > 0 ? "+1" : "-1"));
        TermSet terms(2, form.side, {form.k}, 1, form.primeN.back());
        const SieveResult result = SieveRange(terms, 2, 1'000'000'000, 4);
        EXPECT_EQ(result.doneBelow, 1'000'000'000u);
        for (const std::uint32_t n : form.primeN)
            EXPECT_TRUE(terms.Alive(0, n)) << "n = " << n;
        // Mertens: odd terms have no factor below 10^9 with chance about 2·e^-γ / ln(10^9), 5.4 %.
        EXPECT_LT(terms.Count(), form.primeN.back() / 10) << terms.Count();
        EXPECT_EQ(terms.Count() + result.factors.size(), form.primeN.back());
    }
}

// Threads, the memory budget and a stop with a restart from the bound reached
// change nothing: the same survivors and the same factors in the same order.
TEST(SieveTest, ThreadsMemoryAndStopsGiveTheSameResult)
{
    const std::vector<std::uint64_t> ks = {3, 5, 7, 27, 45, 81, 105, 2187, 1000001, 123456789};
    const std::uint32_t nMin = 1000;
    const std::uint32_t nMax = 21000;
    const std::uint64_t pTo = 3'000'000;
    TermSet reference(2, -1, ks, nMin, nMax);
    const SieveResult expected = SieveRange(reference, 2, pTo, 1);
    ExpectFactorsDivide(expected, reference, 2, pTo);
    ASSERT_TRUE(std::is_sorted(expected.factors.begin(), expected.factors.end(),
        [](const Factor& a, const Factor& b) { return a.p < b.p; }));

    for (const auto& [threads, memory] : std::vector<std::pair<unsigned, std::size_t>>{{2, 0}, {5, 0}, {8, 0}, {3, 64 * 1024}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, memory " + std::to_string(memory));
        TermSet terms(2, -1, ks, nMin, nMax);
        const SieveResult result = SieveRange(terms, 2, pTo, threads, memory);
        EXPECT_EQ(result.factors, expected.factors);
        for (std::size_t ki = 0; ki < ks.size(); ++ki)
            EXPECT_EQ(terms.Survivors(ki), reference.Survivors(ki)) << ks[ki];
    }

    // Stopped after a few chunks, by the progress or by a signal's flag that
    // the sieve looks at itself, then taken on from the bound reached; with
    // a small memory budget the stop comes among the smallest primes.
    struct Stop {
        unsigned threads;
        std::size_t memory;
        bool byFlag;
    };
    for (const auto& [threads, memory, byFlag] : std::vector<Stop>{
             {1, 0, false}, {6, 0, false}, {1, 64 * 1024, false}, {1, 0, true}, {6, 0, true}, {1, 64 * 1024, true}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, memory " + std::to_string(memory) + ", stopped" +
                     (byFlag ? " by the flag" : ""));
        TermSet terms(2, -1, ks, nMin, nMax);
        std::vector<Factor> factors;
        int reports = 0;
        std::atomic<bool> flag{false};
        SieveOptions options;
        options.pFrom = 2;
        options.pTo = pTo;
        options.threads = threads;
        options.memoryBytes = memory;
        options.interrupt = &flag;
        options.onProgress = [&](const velmar::sieve::SieveProgress& progress) {
            factors.insert(factors.end(), progress.factors.begin(), progress.factors.end());
            EXPECT_EQ(progress.termsLeft, terms.Count());
            if (++reports < 4)
                return true;
            flag = byFlag;
            return byFlag;
        };
        const SieveResult first = velmar::sieve::Sieve(terms, options);
        ASSERT_TRUE(first.stopped);
        ASSERT_LT(first.doneBelow, pTo);
        EXPECT_TRUE(first.factors.empty());
        options.pFrom = first.doneBelow;
        options.onProgress = nullptr;
        flag = false;
        const SieveResult second = velmar::sieve::Sieve(terms, options);
        EXPECT_FALSE(second.stopped);
        factors.insert(factors.end(), second.factors.begin(), second.factors.end());
        EXPECT_EQ(factors, expected.factors);
        for (std::size_t ki = 0; ki < ks.size(); ++ki)
            EXPECT_EQ(terms.Survivors(ki), reference.Survivors(ki)) << ks[ki];
    }
}

// The walk over the classes of n, taken for many k over short windows:
// survivors equal trial division and the factors those of the logs alone,
// with more k than the smallest primes (several k a hit), k that leave
// slots of their progression empty (no multiples of 10), a start above the
// first primes, and primes past the ones the calling thread takes.
TEST(SieveTest, ManyKWalkedEqualTrialDivisionAndTheLogs)
{
    const auto walk = [](std::uint64_t from, std::uint64_t to, std::uint64_t step, std::uint64_t skip) {
        std::vector<std::uint64_t> ks;
        for (std::uint64_t k = from; k <= to; k += step)
            if (skip == 0 || k % skip != 0)
                ks.push_back(k);
        return ks;
    };
    const std::vector<TrialCase> cases = {
        {2, -1, walk(1, 239, 2, 0), 1, 100, 2, 16700},
        {2, +1, walk(1, 199, 2, 0), 30, 93, 3, 9000},
        {10, +1, walk(1, 160, 1, 10), 0, 80, 2, 6000},
        {3, -1, walk(2, 300, 2, 0), 5, 130, 50, 7000},
    };
    for (const TrialCase& c : cases) {
        SCOPED_TRACE("base " + std::to_string(c.base) + " side " + std::to_string(c.side) + " k " + std::to_string(c.ks.size())
            + " P from " + std::to_string(c.pFrom));
        TermSet terms(c.base, c.side, c.ks, c.nMin, c.nMax);
        SieveOptions options;
        options.pFrom = c.pFrom;
        options.pTo = c.pTo;
        options.threads = 3;
        const velmar::sieve::SievePlan plan = velmar::sieve::PlanSieve(terms, options);
        ASSERT_TRUE(plan.classWalk);
        ASSERT_TRUE(plan.Walks(std::min<std::uint64_t>(c.nMax - c.nMin + 1, c.pTo), false, c.ks.size()));
        const SieveResult walked = velmar::sieve::Sieve(terms, options);
        EXPECT_EQ(walked.doneBelow, c.pTo);
        ExpectFactorsDivide(walked, terms, c.pFrom, c.pTo);
        ExpectTrialDivision(terms, walked, PrimesIn(c.pFrom, c.pTo));

        TermSet logTerms(c.base, c.side, c.ks, c.nMin, c.nMax);
        options.classWalk = false;
        const SieveResult logs = velmar::sieve::Sieve(logTerms, options);
        const auto sorted = [](std::vector<Factor> factors) {
            std::sort(factors.begin(), factors.end(),
                [](const Factor& a, const Factor& b) { return std::tie(a.p, a.k, a.n) < std::tie(b.p, b.k, b.n); });
            return factors;
        };
        EXPECT_EQ(sorted(walked.factors), sorted(logs.factors));
    }
}

// The planner walks where the walk's products cost less than the logs of
// the live k: many k over a short window, the smallest primes of a hundred
// k and of one k (more of them where the walk runs in vector lanes), never
// one k over a long window past its first primes, and no k that are no
// dense progression.
TEST(SieveTest, ThePlannerWalksManyKOverShortWindows)
{
    std::vector<std::uint64_t> manyK;
    for (std::uint64_t k = 1; k <= 16381; k += 2)
        manyK.push_back(k);
    const std::vector<std::uint64_t> hundredK(manyK.begin(), manyK.begin() + 100);
    struct Case {
        std::vector<std::uint64_t> ks;
        std::uint32_t nMin;
        std::uint32_t nMax;
        std::uint64_t p;
        bool inLanes;
        bool walks;
    };
    const std::vector<Case> cases = {
        {manyK, 1, 3000, 999983, false, true},
        {hundredK, 100000, 150000, 101, false, true},
        {hundredK, 100000, 150000, 9999991, false, false},
        {hundredK, 100000, 150000, 9999991, true, false},
        {{3}, 100000, 200000, 7, false, true},
        {{3}, 100000, 200000, 1009, false, false},
        {{3}, 100000, 200000, 1009, true, true},
        {{3}, 100000, 200000, 1000003, true, false},
        {{3, 1000000000007, 999999999999999}, 1, 100, 7, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ks.size()) + " k, n " + std::to_string(c.nMin) + ".." + std::to_string(c.nMax) + ", p "
            + std::to_string(c.p) + (c.inLanes ? " in lanes" : ""));
        TermSet terms(2, -1, c.ks, c.nMin, c.nMax);
        SieveOptions options;
        options.pTo = c.p + 1;
        const velmar::sieve::SievePlan plan = velmar::sieve::PlanSieve(terms, options);
        const std::uint64_t walkSteps = std::min<std::uint64_t>(c.nMax - c.nMin + 1, c.p - 1);
        EXPECT_EQ(plan.Walks(walkSteps, c.inLanes, c.ks.size()), c.walks);
    }
}

}  // namespace
