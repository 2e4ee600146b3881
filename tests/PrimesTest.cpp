#include "engine/arith/Modulus.h"
#include "engine/arith/Order.h"
#include "engine/arith/PrimeModuli.h"
#include "engine/arith/PrimeSource.h"
#include "engine/arith/SmallPrimes.h"
#include "engine/arith/WordPrime.h"

#include <gtest/gtest.h>
#include <primesieve.hpp>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace velmar {
namespace {

bool IsPrimeByTrialDivision(std::int32_t n)
{
    if (n < 2)
        return false;
    for (std::int32_t d = 2; d * d <= n; ++d) {
        if (n % d == 0)
            return false;
    }
    return true;
}

// Ranges inside the built-in table, across its end at 2^17 and beyond it,
// against primesieve alone; empty and one-number ranges at the edges.
TEST(PrimesTest, PrimesInARangeEqualPrimesieveAcrossTheTablesEnd)
{
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
        {0, 2},           {0, 3},           {2, 3},           {3, 3},          {4, 4},
        {0, 1000},        {97, 98},         {98, 101},        {131071, 131072}, {131072, 131074},
        {131070, 131104}, {100000, 200000}, {131072, 600000}, {1000000, 1000100},
        {(std::uint64_t{1} << 32) - 100, std::uint64_t{1} << 32},
    };
    std::vector<std::uint32_t> found{7, 7, 7};  // replaced, not appended to
    for (const auto& [from, to] : ranges) {
        PrimesIn(from, to, found);
        std::vector<std::uint32_t> expected;
        if (from < to)
            primesieve::generate_primes(from, to - 1, &expected);
        EXPECT_EQ(found, expected) << "[" << from << ", " << to << ")";
    }
}

TEST(PrimesTest, Checkpoints)
{
    struct Checkpoint {
        std::int32_t position;
        std::int32_t value;
    };
    const Checkpoint checkpoints[] = {
        {1, 2},      {2, 3},       {78, 397},     {79, 401},      {499, 3559},
        {999, 7907}, {1000, 7919}, {9592, 99991}, {9593, 100003}, {12251, 131071},
    };
    for (const Checkpoint& c : checkpoints)
        EXPECT_EQ(Primes[c.position], c.value) << "position " << c.position;
}

// Exactly the primes below 2^17, ascending, found independently by trial division.
TEST(PrimesTest, EveryPrimeBelow131072ExactlyOnceInOrder)
{
    std::vector<std::int32_t> expected;
    for (std::int32_t n = 2; n < 131072; ++n) {
        if (IsPrimeByTrialDivision(n))
            expected.push_back(n);
    }
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(PrimeCount));
    for (std::int32_t i = 1; i <= PrimeCount; ++i)
        ASSERT_EQ(Primes[i], expected[static_cast<std::size_t>(i - 1)]) << "position " << i;
}

// Both reductions against the plain remainder, at the ends of their ranges:
// the small one up to the last table prime, the general one up to the
// largest prime below 2^32.
TEST(ModulusTest, ProductsAndPowersEqualThePlainRemainder)
{
    std::mt19937_64 random(7);
    for (const std::uint32_t p : {3u, 5u, 65521u, 131071u, 2147483647u, 4294967291u}) {
        const Modulus mod(p);
        const bool small = p < Modulus::SmallBound;
        std::vector<std::uint32_t> values = {0, 1, p - 1, p - 2, p / 2};
        for (int i = 0; i < 200; ++i)
            values.push_back(static_cast<std::uint32_t>(random() % p));
        for (const std::uint32_t a : values) {
            for (const std::uint32_t b : values) {
                const auto expected = static_cast<std::uint32_t>(std::uint64_t{a} * b % p);
                ASSERT_EQ(mod.Mul(a, b), expected) << a << " * " << b << " mod " << p;
                if (small) {
                    ASSERT_EQ(mod.MulSmall(a, b), expected) << a << " * " << b << " mod " << p;
                }
            }
        }
        for (const std::uint64_t e : {0ull, 1ull, 2ull, p - 2ull, p - 1ull, 12345678901ull}) {
            std::uint64_t expected = 1 % p;
            for (std::uint64_t base = values[5], rest = e; rest != 0; rest >>= 1, base = base * base % p) {
                if ((rest & 1) != 0)
                    expected = expected * base % p;
            }
            ASSERT_EQ(mod.Pow(values[5], e), expected) << values[5] << "^" << e << " mod " << p;
            if (small) {
                ASSERT_EQ(mod.PowSmall(values[5], e), expected) << values[5] << "^" << e << " mod " << p;
            }
        }
    }
}

// The order of b by walking its powers, for every table prime below 3000 and
// a few bases, and the orders of 2 the table keeps for every table prime.
TEST(OrderTest, EqualsTheFirstReturnOfThePowers)
{
    const PrimeModulus* moduli = PrimeModuli();
    for (std::int32_t i = 2; i <= PrimeCount; ++i) {
        const auto p = static_cast<std::uint32_t>(Primes[i]);
        for (const std::uint32_t base : {2u, 3u, 10u, p - 1}) {
            if (p > 3000 && base != 2)
                continue;
            const std::uint32_t b = base % p;
            if (b == 0)
                continue;
            std::uint32_t walked = 1;
            for (std::uint64_t x = b; x != 1; x = x * b % p)
                ++walked;
            ASSERT_EQ(OrderOf(b, p), walked) << "b = " << b << ", p = " << p;
            if (base == 2) {
                ASSERT_EQ(moduli[i].Order, static_cast<std::int32_t>(walked)) << "p = " << p;
            }
        }
    }
    // Primes beyond the table, some with a large prime factor in p - 1: d
    // divides p - 1, b^d == 1, and b^(d / q) != 1 for each prime q of d.
    EXPECT_EQ(OrderOf(2, 2147483647u), 31u);
    for (const auto& [b, p] : {std::pair{2u, 4294967291u}, std::pair{3u, 2147483647u}, std::pair{5u, 4294967279u},
                               std::pair{2u, 131101u}, std::pair{7u, 1000000007u}}) {
        const std::uint32_t d = OrderOf(b, p);
        const Modulus mod(p);
        ASSERT_EQ((p - 1) % d, 0u) << "b = " << b << ", p = " << p;
        ASSERT_EQ(mod.Pow(b, d), 1u) << "b = " << b << ", p = " << p;
        std::uint32_t rest = d;
        for (std::uint32_t q = 2; rest > 1; ++q) {
            if (std::uint64_t{q} * q > rest)
                q = rest;
            if (rest % q != 0)
                continue;
            while (rest % q == 0)
                rest /= q;
            EXPECT_NE(mod.Pow(b, d / q), 1u) << "b = " << b << ", p = " << p << ", q = " << q;
        }
    }
}

// The word primality test against the table below 2^17, and strong
// pseudoprimes to some small bases.
TEST(WordPrimeTest, MatchesTheTableAndRejectsStrongPseudoprimes)
{
    std::vector<bool> prime(131072, false);
    for (std::int32_t i = 1; i <= PrimeCount; ++i)
        prime[static_cast<std::size_t>(Primes[i])] = true;
    for (std::uint32_t n = 0; n < 131072; ++n)
        ASSERT_EQ(IsPrime64(n), prime[n]) << n;
    for (const std::uint64_t composite : {2047ull, 3215031751ull, 4294967295ull, 25326001ull})
        EXPECT_FALSE(IsPrime64(composite)) << composite;
    for (const std::uint64_t p : {4294967291ull, 2147483647ull, 131101ull})
        EXPECT_TRUE(IsPrime64(p)) << p;
}

}  // namespace
}  // namespace velmar
