// The Nash weight: the fast path by primitive parts against the definition
// tried x by x and r by r, and the published values of k·2^n - 1.
#include "engine/classes/NashWeight.h"
#include "reference/NashReference.h"

#include "TestRandom.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velmar {
namespace {

TEST(NashWeight, PublishedValuesOfKTimesTwoToTheNMinusOne)
{
    struct Case {
        std::uint64_t K;
        std::uint32_t Standard;
        std::uint32_t Modified;
    };
    const NashWeight nash(2);
    for (const Case& c :
         {Case{1, 925, 1176}, Case{3, 2976, 2933}, Case{5, 2180, 2176}, Case{7, 912, 917}, Case{9, 1674, 1678}}) {
        const NashCounts counts = nash.Weights(c.K, -1);
        EXPECT_EQ(counts.Standard, c.Standard) << "k = " << c.K;
        EXPECT_EQ(counts.Modified, c.Modified) << "k = " << c.K;
        EXPECT_EQ(reference::NashByDefinition(c.K, 2, -1, 100000, 109999), c.Standard) << "k = " << c.K;
        EXPECT_EQ(reference::NashByDefinition(c.K, 2, -1, 0, 9999), c.Modified) << "k = " << c.K;
    }
}

TEST(NashWeight, AgreesWithTheDefinitionOnRandomForms)
{
    PrintTestSeed();
    std::mt19937_64 random(TestSeed());
    const std::uint32_t bases[] = {2, 3, 5, 6, 10, 12, 31, 1000, 65536, 4294967295u};
    const int rounds = std::max(3, Scaled(4));
    for (const std::uint32_t base : bases) {
        const NashWeight nash(base);
        for (int i = 0; i < rounds; ++i) {
            for (const std::int32_t side : {-1, 1}) {
                // Small k, k sharing factors with b and its cycles, and 64-bit k.
                const std::uint64_t k = i == 0   ? 1 + random() % 64
                                        : i == 1 ? (std::uint64_t{1} << 63) + random() % 1000
                                                 : random() | 1;
                SCOPED_TRACE("b = " + std::to_string(base) + ", c = " + std::to_string(side) +
                             ", k = " + std::to_string(k) + ", VELMAR_TEST_SEED=" + std::to_string(TestSeed()));
                const NashCounts counts = nash.Weights(k, side);
                EXPECT_EQ(counts.Modified, reference::NashByDefinition(k, base, side, 0, 9999));
                EXPECT_EQ(counts.Standard, reference::NashByDefinition(k, base, side, 100000, 109999));
            }
        }
    }
}

}  // namespace
}  // namespace velmar
