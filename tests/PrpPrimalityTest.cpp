// The primality tests of k·b^n ± 1: the published prime exponents of a few
// forms, GMP's probable-prime test on dense ranges, the Fermat residue against
// mpz_powm, and checkpoints.
#include "engine/prp/PrimalityTest.h"
#include "engine/arith/WordPrime.h"

#include "TestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace velmar {
namespace {

// Counts a proved and a probable prime alike, so one check serves the proofs and the Fermat test.
// The result has a meaning only after Run has returned true, which the callers assert first.
bool CalledPrime(const PrimalityTest& test)
{
    return test.Result().Verdict != PrpVerdict::Composite;
}

// One term and whether only the Fermat test runs on it.
struct Term {
    std::uint64_t K;
    std::uint32_t B;
    std::uint32_t N;
    int C;
    bool FermatOnly;
};

// Lets a failed check print the whole term, as in 3*2^1275-1; FermatOnly is left out.
std::ostream& operator<<(std::ostream& out, const Term& t)
{
    return out << t.K << "*" << t.B << "^" << t.N << (t.C > 0 ? "+1" : "-1");
}

// Runs without a PrpControl, so nothing asks the test to stop. The result is returned by value,
// since the test object ends with this call.
PrpResult RunToEnd(std::uint64_t k, std::uint32_t b, std::uint32_t n, int c, bool fermatOnly = false)
{
    PrimalityTest test(k, b, n, c, fermatOnly);
    EXPECT_TRUE(test.Run());
    return test.Result();
}

// Tries every exponent from 1 to LastN and compares the whole list, so a missed prime fails as
// surely as a composite called prime.
TEST(PrpPrimality, FindsExactlyThePublishedPrimesOfThreeForms)
{
    struct Case {
        std::uint64_t K;
        std::uint32_t B;
        int C;
        std::uint32_t LastN;
        PrpMethod Method; // the method of the large terms
        // In ascending order, as found is filled by rising n and the two vectors are compared
        // element by element.
        std::vector<std::uint32_t> PrimeN;
    };
    const Case cases[] = {
        {3, 2, -1, 2000, PrpMethod::Llr,
         {1, 2, 3, 4, 6, 7, 11, 18, 34, 38, 43, 55, 64, 76, 94, 103, 143, 206, 216, 306, 324, 391, 458, 470, 827, 1274}},
        {5, 2, +1, 2000, PrpMethod::Proth, {1, 3, 7, 13, 15, 25, 39, 55, 75, 85, 127, 1947}},
        {2, 3, +1, 1500, PrpMethod::Fermat,
         {1, 2, 4, 5, 6, 9, 16, 17, 30, 54, 57, 60, 65, 132, 180, 320, 696, 782, 822, 897, 1252, 1454}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> found;
        for (std::uint32_t n = 1; n <= c.LastN; ++n) {
            PrimalityTest test(c.K, c.B, n, c.C);
            ASSERT_TRUE(test.Run());
            if (!CalledPrime(test))
                continue;
            found.push_back(n);
            // Small terms may be decided by another method, so the method and the strength of the
            // verdict are checked only from 70 on. For 3·2^n − 1 the first exponent checked is 76.
            if (n >= 70) {
                EXPECT_EQ(test.Method(), c.Method) << c.K << "*" << c.B << "^" << n;
                // A Fermat test can only make a prime probable, while Llr and Proth must end in a
                // proof.
                const PrpVerdict proved = c.Method == PrpMethod::Fermat ? PrpVerdict::ProbablePrime : PrpVerdict::Prime;
                EXPECT_EQ(test.Result().Verdict, proved) << c.K << "*" << c.B << "^" << n;
            }
        }
        EXPECT_EQ(found, c.PrimeN) << "k = " << c.K << ", b = " << c.B << ", c = " << c.C;
    }
}

// Each prime runs twice, once by its proof and once with the Fermat test alone, which must stop
// short of claiming a proof. The neighbours at N + 1 are surely composite: 3·2^3277 − 1 and
// 3·2^4205 − 1 are divisible by 5, the other three by 3.
TEST(PrpPrimality, ProvesLargePublishedPrimesAndRejectsTheirNeighbours)
{
    struct Case {
        std::uint64_t K;
        std::uint32_t N;
        int C;
    };
    for (const Case& c : {Case{3, 3276, -1}, Case{3, 4204, -1}, Case{5, 3313, +1}, Case{5, 4687, +1}, Case{1, 4423, -1}}) {
        EXPECT_EQ(RunToEnd(c.K, 2, c.N, c.C).Verdict, PrpVerdict::Prime) << c.K << "*2^" << c.N << c.C;
        EXPECT_EQ(RunToEnd(c.K, 2, c.N + 1, c.C).Verdict, PrpVerdict::Composite) << c.K << "*2^" << c.N + 1 << c.C;
        EXPECT_EQ(RunToEnd(c.K, 2, c.N, c.C, true).Verdict, PrpVerdict::ProbablePrime) << c.K << "*2^" << c.N << c.C;
    }
}

// Every path (small, both proofs with either choice of P, the Fermat test for
// k >= 2^n and for other bases, even k) against GMP's probable-prime test.
TEST(PrpPrimality, AgreesWithGmpOnDenseRanges)
{
    struct Case {
        std::uint64_t K;
        std::uint32_t B;
        std::uint32_t LastN;
    };
    // The last three k lie above 2^n for small n and below it later, so their ranges cross that
    // border: 3000000019 is less than 2^n from n = 32 on, 2^61 + 1 from n = 62. The first row
    // starts at 2^1 − 1 = 1, which must not be called prime.
    const Case cases[] = {
        {1, 2, 700},   {5, 2, 500},    {7, 2, 500},     {9, 2, 500},       {15, 2, 400},  {27, 2, 400},
        {45, 2, 400},  {81, 2, 400},   {1095, 2, 300},  {12, 2, 300},      {3, 4, 200},   {5, 8, 150},
        {4, 3, 300},   {10, 7, 200},   {1, 10, 150},    {6, 65536, 40},    {7, 4294967295u, 20},
        {0xFFFFFFFFFFFFFFC5ull, 2, 200}, {0x2000000000000001ull, 2, 200}, {3000000019ull, 2, 120},
    };
    // Indexed by the value of PrpMethod, so the enumerators must stay within 0 to 3; a further
    // method needs a larger array.
    int byMethod[4] = {};
    for (const Case& c : cases) {
        for (const int side : {-1, +1}) {
            for (std::uint32_t n = 1; n <= c.LastN; ++n) {
                PrimalityTest test(c.K, c.B, n, side);
                ASSERT_TRUE(test.Run());
                // Returns 0 for a composite, 1 for a probable and 2 for a certain prime; the last
                // two are taken together.
                const bool gmp = mpz_probab_prime_p(test.N().get_mpz_t(), 30) != 0;
                ASSERT_EQ(CalledPrime(test), gmp) << c.K << "*" << c.B << "^" << n << (side > 0 ? "+1" : "-1")
                                                  << " by method " << static_cast<int>(test.Method());
                ++byMethod[static_cast<int>(test.Method())];
                // Agreement alone would let a proof method answer ProbablePrime; outside the
                // Fermat test a prime must come out as proved.
                if (gmp && test.Method() != PrpMethod::Fermat) {
                    EXPECT_EQ(test.Result().Verdict, PrpVerdict::Prime) << c.K << "*" << c.B << "^" << n;
                }
            }
        }
    }
    // Each path ran on many terms: none fell back to another unnoticed.
    for (const PrpMethod method : {PrpMethod::Small, PrpMethod::Llr, PrpMethod::Proth, PrpMethod::Fermat})
        EXPECT_GE(byMethod[static_cast<int>(method)], 500) << "method " << static_cast<int>(method);
}

// Res64 must be the low 64 bits of 3^(N−1) mod N, computed here by mpz_powm from the N that the
// test itself built. Primes may occur among the terms and are compared too.
TEST(PrpPrimality, FermatResidueEqualsMpzPowmOnCompositesOfEachForm)
{
    PrintTestSeed();
    std::mt19937_64 random(TestSeed());
    // Terms marked false must reach the Fermat or the small method by themselves, which the
    // assertion on Method below checks: by a base such as 3 or 10, by k = 2^64 − 1 above 2^30 or
    // 2^62, or by a value as short as 35·2^20 ± 1.
    std::vector<Term> cases = {
        {3, 2, 1001, -1, true},  {5, 2, 1000, +1, true},     {1, 2, 1001, -1, true},      {2, 3, 1000, +1, false},
        {2, 3, 999, -1, false},  {1, 10, 500, -1, false},    {6, 65536, 100, +1, true},  {35, 2, 20, -1, false},
        {35, 2, 20, +1, false},  {~std::uint64_t{0}, 2, 30, +1, false}, {~std::uint64_t{0}, 2, 62, -1, false},
        {7, 4294967295u, 40, -1, false},
        // (2^40 + 1)^2 = (2^39 + 1)·2^41 + 1: of Proth's form but a square, so no
        // base a exists and the Fermat test decides; 3·2^73 − 1 has the factor 5
        // that the search for P meets.
        {(1ull << 39) + 1, 2, 41, +1, false}, {3, 2, 73, -1, false},
    };
    for (int i = 0; i < std::max(2, Scaled(12)); ++i) {
        const std::uint32_t bases[] = {2, 3, 5, 6, 8, 12, 1000, 4294967291u};
        const std::uint32_t b = bases[random() % 8];
        // Larger bases get shorter exponents to keep N to a few thousand bits: 2 to 2001 for bases
        // below 16, 2 to 126 for the others, where 4294967291^126 has about 4032 bits.
        cases.push_back({random() >> (random() % 64), b, static_cast<std::uint32_t>(2 + random() % (2000 / (b < 16 ? 1 : 16))),
                         random() % 2 == 0 ? -1 : +1, true});
    }
    int composites = 0;
    for (Term c : cases) {
        // The random shift can leave k = 0, for which k·b^n ± 1 would be just ±1. The loop takes c
        // by copy, so the corrected k is also the one printed.
        c.K = std::max<std::uint64_t>(c.K, 1);
        PrimalityTest test(c.K, c.B, c.N, c.C, c.FermatOnly);
        ASSERT_TRUE(test.Run());
        ASSERT_TRUE(test.Method() == PrpMethod::Fermat || test.Method() == PrpMethod::Small);
        const mpz_class& n = test.N();
        mpz_class expected;
        const mpz_class three = 3;
        const mpz_class exponent = n - 1;
        mpz_powm(expected.get_mpz_t(), three.get_mpz_t(), exponent.get_mpz_t(), n.get_mpz_t());
        // With 64-bit limbs, limb 0 is the low word; for a value of zero mpz_getlimbn gives 0.
        const std::uint64_t low = static_cast<std::uint64_t>(mpz_getlimbn(expected.get_mpz_t(), 0));
        EXPECT_EQ(test.Result().Res64, low) << c;
        // A residue other than 1 shows N composite. A residue of 1 proves nothing, so the verdict
        // is left unchecked then.
        if (expected != 1) {
            ++composites;
            EXPECT_EQ(test.Result().Verdict, PrpVerdict::Composite);
        }
    }
    // Guards against a run in which nearly all residues are 1 and the comparison would show
    // little.
    EXPECT_GE(composites, 10);
}

TEST(PrpPrimality, SmallTestIsExactOnStrongPseudoprimesAndRandomNumbers)
{
    // Strong pseudoprimes to the first several prime bases, and primes near 2^64.
    for (const std::uint64_t n : {2047ull, 3215031751ull, 2152302898747ull, 3474749660383ull, 341550071728321ull,
                                  3825123056546413051ull, 18446744073709551557ull,
                                  18446744073709551533ull, 18446744073709551615ull}) {
        mpz_class z;
        // Imports one word of sizeof n bytes in native byte order, which works even where unsigned
        // long is narrower than 64 bits.
        mpz_import(z.get_mpz_t(), 1, 1, sizeof n, 0, 0, &n);
        EXPECT_EQ(IsPrime64(n), mpz_probab_prime_p(z.get_mpz_t(), 40) != 0) << n;
    }
    PrintTestSeed();
    std::mt19937_64 random(TestSeed());
    for (int i = 0; i < Scaled(20000); ++i) {
        // The shift spreads n over all bit lengths; unshifted draws would hardly ever be small. A
        // shift of 63 leaves 0 or 1, so these edge values are met too.
        const std::uint64_t n = random() >> (random() % 64);
        mpz_class z;
        mpz_import(z.get_mpz_t(), 1, 1, sizeof n, 0, 0, &n);
        ASSERT_EQ(IsPrime64(n), mpz_probab_prime_p(z.get_mpz_t(), 40) != 0) << n;
    }
}

// Four objects per term: whole gives the reference result, first is stopped about a third of the
// way, resumed goes on from its checkpoint, and idle is stopped before it starts.
TEST(PrpPrimality, StoppedAndRestoredTestEndsLikeAnUninterruptedOne)
{
    struct Case {
        Term T;
        PrpMethod Method;
    };
    // Both proofs run on a prime and a composite: 1274 and 1947 are in the lists of prime
    // exponents above, 1275 and 1949 are not.
    const Case cases[] = {
        {{3, 2, 1274, -1, false}, PrpMethod::Llr},   {{3, 2, 1275, -1, false}, PrpMethod::Llr},
        {{5, 2, 1947, +1, false}, PrpMethod::Proth}, {{5, 2, 1949, +1, false}, PrpMethod::Proth},
        {{3, 2, 1275, -1, true}, PrpMethod::Fermat}, {{2, 3, 9000, +1, false}, PrpMethod::Fermat},
        {{2, 3, 9001, -1, false}, PrpMethod::Fermat},
    };
    for (const Case& entry : cases) {
        const Term& c = entry.T;
        PrimalityTest whole(c.K, c.B, c.N, c.C, c.FermatOnly);
        ASSERT_EQ(whole.Method(), entry.Method);
        std::uint64_t lastProgress = 0;
        PrpControl counting;
        // Reports must rise strictly, and the last must equal Iterations() even when that is no
        // multiple of 100.
        counting.Progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_GT(done, lastProgress);
            EXPECT_EQ(total, whole.Iterations());
            lastProgress = done;
        };
        counting.ProgressEvery = 100;
        ASSERT_TRUE(whole.Run(counting));
        EXPECT_EQ(lastProgress, whole.Iterations());

        std::atomic<bool> stop{false};
        const std::uint64_t stopAt = whole.Iterations() / 3;
        PrpControl stopping;
        stopping.Stop = &stop;
        // A report after every step lets the callback raise the flag as soon as stopAt is reached;
        // a coarser interval could pass it by far.
        stopping.ProgressEvery = 1;
        stopping.Progress = [&](std::uint64_t done, std::uint64_t) {
            if (done >= stopAt)
                stop = true;
        };
        PrimalityTest first(c.K, c.B, c.N, c.C, c.FermatOnly);
        ASSERT_FALSE(first.Run(stopping));
        EXPECT_FALSE(first.Finished());
        const PrpCheckpoint saved = first.State();
        // The stop may take effect some steps after the request, so only a range is checked, but
        // it must come before the end or nothing would be left to resume.
        EXPECT_GE(saved.Iteration, stopAt);
        EXPECT_LT(saved.Iteration, whole.Iterations());

        PrimalityTest resumed(c.K, c.B, c.N, c.C, c.FermatOnly);
        PrpCheckpoint foreign = saved;
        // Any method other than the term's own will do, so Fermat terms get Llr and the rest get
        // Fermat.
        foreign.Method = entry.Method == PrpMethod::Fermat ? PrpMethod::Llr : PrpMethod::Fermat;
        EXPECT_FALSE(resumed.Restore(foreign));
        PrpCheckpoint beyond = saved;
        beyond.Iteration = whole.Iterations() + 1;
        EXPECT_FALSE(resumed.Restore(beyond));
        // The same object has just refused two checkpoints, so this also shows that a refused
        // Restore leaves it usable.
        ASSERT_TRUE(resumed.Restore(saved));
        EXPECT_EQ(resumed.State().Iteration, saved.Iteration);
        ASSERT_TRUE(resumed.Run());
        EXPECT_EQ(resumed.Result().Verdict, whole.Result().Verdict) << c;
        EXPECT_EQ(resumed.Result().Res64, whole.Result().Res64) << c;
        EXPECT_EQ(resumed.Result().Method, entry.Method);

        // A test stopped before its first step does none.
        std::atomic<bool> stopped{true};
        PrpControl already;
        already.Stop = &stopped;
        PrimalityTest idle(c.K, c.B, c.N, c.C, c.FermatOnly);
        EXPECT_FALSE(idle.Run(already));
        EXPECT_EQ(idle.State().Iteration, 0u);
    }
}

} // namespace
} // namespace velmar
