// The IFMA squarings against GMP: powers through MontgomeryModulus with each
// kernel forced, on moduli of many sizes (few of them a whole number of
// eight-digit blocks) and the extreme ones of each digit count; the digit
// kernel's steps on residues next to N and 2N; the carry of the columns on
// the ripples its vector step cannot do; and checkpoints that move between
// the kernels.
#include "engine/config/CpuFeatures.h"
#include "engine/prp/IfmaModulus.h"
#include "engine/prp/MontgomeryModulus.h"
#include "engine/prp/PrimalityTest.h"

#include "TestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdint>
#include <random>
#include <vector>

namespace velmar {
namespace {

mpz_class PowerOfTwo(std::size_t bits)
{
    mpz_class r;
    mpz_setbit(r.get_mpz_t(), static_cast<mp_bitcnt_t>(bits));
    return r;
}

// For a digit count D: the largest N with 4N < 2^(52·D), the smallest N with
// D digits, and a random odd N of limbs limbs.
std::vector<mpz_class> Moduli(std::size_t limbs, gmp_randclass& random)
{
    std::vector<mpz_class> moduli;
    mpz_class n = random.get_z_bits(static_cast<mp_bitcnt_t>(64 * limbs)) | 1;
    mpz_setbit(n.get_mpz_t(), static_cast<mp_bitcnt_t>(64 * limbs - 1 - mpz_class(random.get_z_bits(6)).get_ui()));
    moduli.push_back(n);
    const std::size_t digits = IfmaModulus::DigitsFor(n);
    moduli.push_back(PowerOfTwo(IfmaModulus::DigitBits * digits - 2) - 1);
    moduli.push_back(PowerOfTwo(IfmaModulus::DigitBits * (digits - 8) - 2) + 1);
    return moduli;
}

#define REQUIRE_IFMA()                                      \
    if (!IfmaLanesRun())                                    \
        GTEST_SKIP() << "this processor has no AVX-512 IFMA"

TEST(PrpIfmaModulus, PowersEqualGmpAndMpzPowmOnEverySize)
{
    REQUIRE_IFMA();
    ASSERT_TRUE(MontgomeryModulus::Usable());
    PrintTestSeed();
    std::mt19937_64 random(TestSeed());
    gmp_randclass gmpRandom(gmp_randinit_default);
    gmpRandom.seed(static_cast<unsigned long>(random()));
    const std::size_t edge = MontgomeryModulus::IfmaFromLimbs;
    const std::size_t sizes[] = {MontgomeryModulus::SmallestLimbs, edge - 1, edge, 35, 47, 48, 64, 99, 131, 200, 251, 824};
    const std::uint32_t bases[] = {3, 10, 65537, 4294967295u};
    for (const std::size_t limbs : sizes) {
        for (const mpz_class& n : Moduli(limbs, gmpRandom)) {
            const std::size_t size = mpz_size(n.get_mpz_t());
            if (size < MontgomeryModulus::SmallestLimbs)
                continue;
            std::unique_ptr<MontgomeryModulus> ifma;
            {
                const KernelPathScope scope(KernelPath::Avx512);
                ASSERT_TRUE(scope.Runs);
                ifma = std::make_unique<MontgomeryModulus>(n, MontgomeryModulus::Kernel::Ifma);
                EXPECT_EQ(MontgomeryModulus(n).UsesIfma(), size >= edge) << size << " limbs";
            }
            {
                const KernelPathScope scope(KernelPath::Avx2);
                EXPECT_FALSE(MontgomeryModulus(n, MontgomeryModulus::Kernel::Ifma).UsesIfma());
            }
            const auto gmp = std::make_unique<MontgomeryModulus>(n, MontgomeryModulus::Kernel::Gmp);
            ASSERT_TRUE(ifma->UsesIfma());
            for (const std::uint32_t base : bases) {
                // N − 1 as the Fermat test takes it where that is short enough.
                const mpz_class exponent =
                    base == 3 && limbs <= 64 ? mpz_class(n - 1) : mpz_class(gmpRandom.get_z_bits(600) | 1);
                const std::uint64_t bits = mpz_sizeinbase(exponent.get_mpz_t(), 2);
                // The same pieces on both kernels, each compared in the common form.
                mpz_class x = ifma->ToForm(1);
                mpz_class y = x;
                std::uint64_t done = 0;
                while (done < bits) {
                    const std::uint64_t count = std::min<std::uint64_t>(bits - done, 1 + random() % 200);
                    ifma->Power(x.get_mpz_t(), base, exponent, bits - 1 - done, count);
                    gmp->Power(y.get_mpz_t(), base, exponent, bits - 1 - done, count);
                    ASSERT_EQ(x, y) << base << "^e, N of " << limbs << " limbs, after " << done + count << " bits";
                    done += count;
                }
                mpz_class expected;
                const mpz_class b = base;
                mpz_powm(expected.get_mpz_t(), b.get_mpz_t(), exponent.get_mpz_t(), n.get_mpz_t());
                EXPECT_EQ(ifma->FromForm(x), expected) << base << "^e, N of " << limbs << " limbs";
            }
        }
    }
}

// Square and MultiplyWord on the extremes of their inputs: residues next to
// N and 2N, the largest multiplier, long runs of each step in which a bound
// that slipped would leave the digits.
TEST(PrpIfmaModulus, StepsOnResiduesNextToTheModulus)
{
    REQUIRE_IFMA();
    const KernelPathScope scope(KernelPath::Avx512);
    gmp_randclass random(gmp_randinit_default);
    random.seed(TestSeed());
    for (const std::size_t limbs : {std::size_t{16}, std::size_t{45}, std::size_t{200}}) {
        for (const mpz_class& n : Moduli(limbs, random)) {
            IfmaModulus modulus(n);
            const mpz_class r = PowerOfTwo(IfmaModulus::DigitBits * modulus.Digits());
            mpz_class rInverse;
            ASSERT_NE(mpz_invert(rInverse.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t()), 0);
            const mpz_class starts[] = {0, 1, n - 1, n, n + 1, 2 * n - 1, random.get_z_range(2 * n)};
            for (const mpz_class& start : starts) {
                for (const std::uint64_t a : {std::uint64_t{1}, std::uint64_t{617673396283947},
                                              (std::uint64_t{1} << 60) - 1}) {
                    modulus.Load(start);
                    mpz_class expected = start % n;
                    for (int step = 0; step < 40; ++step) {
                        if (step % 3 == 2) {
                            modulus.MultiplyWord(a);
                            expected = expected * a % n;
                        } else {
                            modulus.Square();
                            expected = expected * expected * rInverse % n;
                        }
                        mpz_class got;
                        modulus.Store(got);
                        ASSERT_EQ(got, expected) << "N of " << limbs << " limbs from " << start.get_str(16).substr(0, 16)
                                                 << "..., a = " << a << ", step " << step;
                    }
                }
            }
        }
    }
}

// The columns' carry against the digits of their sum: ripples through runs of
// full digits that a single carry step leaves, columns at the bound, random
// ones.
TEST(PrpIfmaModulus, CarryGivesTheDigitsOfTheColumnsSum)
{
    REQUIRE_IFMA();
    const KernelPathScope scope(KernelPath::Avx512);
    constexpr std::size_t Blocks = 3;
    constexpr std::size_t Count = 8 * Blocks;
    const std::uint64_t full = IfmaModulus::DigitMask;
    std::mt19937_64 random(TestSeed());
    std::vector<std::vector<std::uint64_t>> cases;
    cases.push_back(std::vector<std::uint64_t>(Count, full));
    cases.back()[0] = full + 1;  // one carry through every digit
    cases.push_back(std::vector<std::uint64_t>(Count, full));
    cases.back()[5] = std::uint64_t{1} << 62;  // carries into a run of full digits
    cases.push_back(std::vector<std::uint64_t>(Count, (std::uint64_t{1} << 63) - 1));
    cases.push_back(std::vector<std::uint64_t>(Count, full));
    cases.back()[7] = 3 * (full + 1) + full;  // across a block's edge
    cases.push_back(std::vector<std::uint64_t>(Count));
    for (std::uint64_t& column : cases.back())
        column = random() >> 2;
    for (const std::vector<std::uint64_t>& columns : cases) {
        alignas(64) std::uint64_t in[Count];
        std::copy(columns.begin(), columns.end(), in);
        std::uint64_t digits[Count];
        IfmaModulus::Carry(in, digits, Blocks);
        mpz_class sum;
        for (std::size_t j = Count; j-- > 0;) {
            sum <<= IfmaModulus::DigitBits;
            sum += mpz_class(static_cast<unsigned long>(columns[j]));
        }
        for (std::size_t j = 0; j < Count; ++j) {
            mpz_class digit = sum >> static_cast<mp_bitcnt_t>(IfmaModulus::DigitBits * j);
            digit &= mpz_class(static_cast<unsigned long>(full));
            EXPECT_EQ(mpz_class(static_cast<unsigned long>(digits[j])), digit) << "digit " << j;
        }
    }
}

// A Fermat test stopped on one kernel and resumed on the other ends as an
// uninterrupted one, from the same saved residue.
TEST(PrpIfmaModulus, CheckpointsMoveBetweenKernels)
{
    REQUIRE_IFMA();
    const std::uint32_t n = 2000;  // 2·3^2000 + 1: 50 limbs
    const auto stopped = [&](KernelPath path) {
        const KernelPathScope scope(path);
        PrimalityTest test(2, 3, n, +1);
        std::atomic<bool> stop{false};
        PrpControl control;
        control.Stop = &stop;
        control.ProgressEvery = 1;
        control.Progress = [&](std::uint64_t done, std::uint64_t total) {
            if (done >= total / 2)
                stop = true;
        };
        EXPECT_FALSE(test.Run(control));
        return test.State();
    };
    PrimalityTest whole(2, 3, n, +1);
    ASSERT_TRUE(whole.Run());
    const PrpCheckpoint onIfma = stopped(KernelPath::Avx512);
    const PrpCheckpoint onGmp = stopped(KernelPath::Portable);
    ASSERT_EQ(onIfma.Iteration, onGmp.Iteration);
    EXPECT_EQ(onIfma.Residue, onGmp.Residue);
    for (const auto& [saved, path] : {std::pair{onIfma, KernelPath::Portable}, std::pair{onGmp, KernelPath::Avx512}}) {
        const KernelPathScope scope(path);
        PrimalityTest resumed(2, 3, n, +1);
        ASSERT_TRUE(resumed.Restore(saved));
        ASSERT_TRUE(resumed.Run());
        EXPECT_EQ(resumed.Result().Res64, whole.Result().Res64) << KernelPathName(path);
        EXPECT_EQ(resumed.Result().Verdict, whole.Result().Verdict);
    }
}

} // namespace
} // namespace velmar
