// The reduction modulo k·2^m ± 1 by shifts and one short division, against
// GMP's general mpz_mod.
#include "engine/prp/FormModulus.h"

#include "TestRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace velmar {
namespace {

// Each round draws a k and an exponent m and runs both signs of c through Reduce and Square,
// comparing with mpz_class's own remainder. A failure prints k, m and c, enough to rebuild the
// modulus.
TEST(PrpFormModulus, ReducesLikeMpzModOnBothSidesForAllSizesOfK)
{
    PrintTestSeed();
    std::mt19937_64 random(TestSeed());
    gmp_randclass gmpRandom(gmp_randinit_default);
    gmpRandom.seed(static_cast<unsigned long>(random()));
    const std::uint64_t fixedK[] = {1, 3, 5, 0xFFFFFFFFull, 0x8000000000000001ull, ~std::uint64_t{0}};
    const int rounds = std::max(4, Scaled(40));
    for (int round = 0; round < rounds; ++round) {
        for (const int c : {-1, +1}) {
            const int kBits = 1 + static_cast<int>(random() % 64);
            // The shift is 0 to 63, so k has at most kBits bits and small k come up as often as
            // large ones; | 1 keeps k odd, and kBits = 1 always gives k = 1.
            std::uint64_t k = (random() >> (64 - kBits)) | 1;
            if (round < 6)
                k = fixedK[round];
            const std::uint64_t m = 1 + random() % 3000;
            FormModulus form(k, m, c);
            const mpz_class& n = form.N();
            const mpz_class square = n * n;
            // The range runs from 0 to N² − 1: N − 1 must stay as it is, and N itself must become
            // 0.
            mpz_class cases[] = {0, n - 1, n, square - 1, gmpRandom.get_z_range(square), gmpRandom.get_z_range(square),
                                 gmpRandom.get_z_range(n)};
            for (const mpz_class& x : cases) {
                mpz_class reduced = x;
                form.Reduce(reduced.get_mpz_t());
                const mpz_class expected = x % n;
                ASSERT_EQ(reduced, expected) << "k = " << k << ", m = " << m << ", c = " << c << ", x = " << x.get_str(16);
            }
            // The expected value is taken first, because Square overwrites x.
            mpz_class x = gmpRandom.get_z_range(n);
            const mpz_class expected = x * x % n;
            form.Square(x.get_mpz_t());
            ASSERT_EQ(x, expected) << "k = " << k << ", m = " << m << ", c = " << c;
        }
    }
}

} // namespace
} // namespace velmar
