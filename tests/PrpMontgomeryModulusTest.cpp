// Powers in Montgomery form against mpz_powm: moduli of every shape of top
// limb (so that M = f·N takes each branch), sizes on both sides of the change
// of reduction, bases of every window width, exponents taken in pieces.
#include "engine/prp/MontgomeryModulus.h"

#include "TestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velmar {
namespace {

// Moduli of the given limbs: the largest (M = N), top limb 1 (f near 2^64),
// just above R/3 (f = 1 and a top limb below 2^63), top limb 2^63 with a
// small tail, and random odd ones.
std::vector<mpz_class> Moduli(std::size_t limbs, gmp_randclass& random)
{
    const auto bits = static_cast<mp_bitcnt_t>(64 * limbs);
    mpz_class r = 1;
    r <<= bits;
    std::vector<mpz_class> moduli = {r - 1, (r >> 64) + 15, (r - 1) / 3 + 2, (r >> 1) + 3};
    for (int i = 0; i < 2; ++i) {
        mpz_class n = random.get_z_bits(bits) | 1;
        if (mpz_size(n.get_mpz_t()) == limbs)
            moduli.push_back(n);
    }
    return moduli;
}

TEST(PrpMontgomeryModulus, PowersInPiecesEqualMpzPowm)
{
    ASSERT_TRUE(MontgomeryModulus::Usable());
    PrintTestSeed();
    std::mt19937_64 random(TestSeed());
    gmp_randclass gmpRandom(gmp_randinit_default);
    gmpRandom.seed(static_cast<unsigned long>(random()));
    const std::size_t edge = MontgomeryModulus::RedcManyFrom;
    const std::size_t sizes[] = {MontgomeryModulus::SmallestLimbs, 17, edge - 1, edge, edge + 1};
    // Windows of five bits (3, 1), of one (2^32 − 1) and in between.
    const std::uint32_t bases[] = {3, 2, 10, 65537, 4294967295u, 1};
    int compared = 0;
    for (const std::size_t limbs : sizes) {
        for (const mpz_class& n : Moduli(limbs, gmpRandom)) {
            ASSERT_EQ(mpz_size(n.get_mpz_t()), limbs);
            ASSERT_TRUE(mpz_odd_p(n.get_mpz_t()));
            MontgomeryModulus modulus(n);
            for (const std::uint32_t base : bases) {
                // N − 1 as the Fermat test takes it, or a random exponent.
                const mpz_class exponent = base == 3 ? mpz_class(n - 1) : gmpRandom.get_z_bits(64 * limbs + 5) | 1;
                const std::uint64_t bits = mpz_sizeinbase(exponent.get_mpz_t(), 2);
                mpz_class x = modulus.ToForm(1);
                // Pieces of random lengths, some of none, from the top bit.
                std::uint64_t done = 0;
                while (done < bits) {
                    const std::uint64_t count = std::min<std::uint64_t>(bits - done, random() % 90);
                    modulus.Power(x.get_mpz_t(), base, exponent, bits - 1 - done, count);
                    ASSERT_GE(x, 0);
                    ASSERT_LT(x, n);
                    done += count;
                }
                mpz_class expected;
                const mpz_class b = base;
                mpz_powm(expected.get_mpz_t(), b.get_mpz_t(), exponent.get_mpz_t(), n.get_mpz_t());
                EXPECT_EQ(modulus.FromForm(x), expected)
                    << base << "^e mod N, N of " << limbs << " limbs: " << n.get_str(16).substr(0, 20) << "...";
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 5 * 4 * 6);
}

// The form's round trip and a power that starts from a value other than 1.
TEST(PrpMontgomeryModulus, FormsRoundTripAndPowersStartAnywhere)
{
    gmp_randclass random(gmp_randinit_default);
    random.seed(TestSeed());
    for (const std::size_t limbs : {std::size_t{20}, std::size_t{60}}) {
        for (const mpz_class& n : Moduli(limbs, random)) {
            MontgomeryModulus modulus(n);
            const mpz_class values[] = {0, 1, n - 1, random.get_z_range(n)};
            for (const mpz_class& v : values) {
                EXPECT_EQ(modulus.FromForm(modulus.ToForm(v)), v);
                // The 4 bits 1101 from v: v^16·3^13.
                mpz_class x = modulus.ToForm(v);
                modulus.Power(x.get_mpz_t(), 3, mpz_class(13), 3, 4);
                mpz_class expected;
                const mpz_class sixteen = 16;
                mpz_powm(expected.get_mpz_t(), v.get_mpz_t(), sixteen.get_mpz_t(), n.get_mpz_t());
                expected = expected * 1594323 % n;
                EXPECT_EQ(modulus.FromForm(x), expected) << "v = " << v.get_str(16).substr(0, 20);
            }
        }
    }
}

} // namespace
} // namespace velmar
