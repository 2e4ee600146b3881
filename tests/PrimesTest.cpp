#include "engine/arith/SmallPrimes.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmar
