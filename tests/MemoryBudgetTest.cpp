#include "engine/plan/MemoryBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace velmar {
namespace {

constexpr std::int64_t MB = std::int64_t{1} << 20;

// A sieve run's parts (the process's base, the term bits, the sieve's
// working memory) take the whole budget and no more, as long as the bits
// fit; bits beyond leave the sieve its least.
TEST(MemoryBudget, SieveRunsPartsTakeTheBudget)
{
    for (const std::int64_t memory : {48 * MB, 64 * MB, 256 * MB, 1024 * MB, std::int64_t{1} << 40}) {
        const std::int64_t bits = TermBitsBytes(memory);
        SCOPED_TRACE(testing::Message() << memory << " bytes");
        EXPECT_EQ(ProcessBaseBytes + bits + LeastSieveBytes, memory);
        for (const std::int64_t terms : {std::int64_t{0}, std::int64_t{8}, MB, bits / 2, bits, bits + 1, memory}) {
            const std::int64_t working = SieveWorkingBytes(memory, terms);
            if (terms <= bits) {
                EXPECT_EQ(ProcessBaseBytes + terms + working, memory) << terms << " bytes of terms";
            } else {
                EXPECT_EQ(working, LeastSieveBytes) << terms << " bytes of terms";
            }
        }
    }
    EXPECT_EQ(WorkersBudgetBytes(256 * MB), 256 * MB - ProcessBaseBytes);
    EXPECT_EQ(WorkersBudgetBytes(ProcessBaseBytes), 0);
    EXPECT_EQ(WorkersBudgetBytes(0), 0);
}

// An engine's block is the longest that its share holds, its chunk of
// primes the longest whose residues the rest holds, and the two shares
// together stay within the memory; a block of rows holds the memory beyond
// its fixed part.
TEST(MemoryBudget, EngineBlockAndChunkAreTheLongestTheirSharesHold)
{
    const auto mb = static_cast<std::size_t>(MB);
    for (const std::size_t memory : {mb / 2, mb, 4 * mb, 32 * mb, 128 * mb}) {
        for (const std::size_t perK : {std::size_t{8}, std::size_t{96}, std::size_t{1000}, std::size_t{40000}}) {
            SCOPED_TRACE(testing::Message() << memory << " bytes, " << perK << " a k");
            const std::size_t blockK = EngineBlockK(memory, perK, 1);
            ASSERT_GE(blockK, 1u);
            ASSERT_LE(blockK, tuning::LongestBlockK);
            const std::size_t blockBytes = EngineBlockBytes(memory);
            if (blockK > 1) {
                EXPECT_LE(blockK * perK, blockBytes);
            }
            if (blockK < tuning::LongestBlockK) {
                EXPECT_GT((blockK + 1) * perK, blockBytes);
            }
            EXPECT_EQ(EngineBlockK(memory, perK, 64), std::max<std::size_t>(blockK, 64));

            const std::size_t chunk = ChunkPrimes(memory, blockK);
            ASSERT_GE(chunk, LeastChunkPrimes);
            ASSERT_LE(chunk, MostChunkPrimes);
            const std::size_t residueBytes = std::max(memory / 4, LeastChunkResidueBytes);
            if (chunk > LeastChunkPrimes) {
                EXPECT_LE(chunk * 4 * blockK, residueBytes);
            }
            if (chunk < MostChunkPrimes) {
                EXPECT_GT((chunk + 1) * 4 * blockK, residueBytes);
            }
            if (memory >= 4 * mb && blockK > 1 && chunk > LeastChunkPrimes) {
                EXPECT_LE(blockK * perK + chunk * 4 * blockK, memory);
            }

            for (const std::size_t fixed : {std::size_t{0}, memory / 2, memory}) {
                const std::size_t rowsK = RowsBlockK(memory, fixed, perK);
                EXPECT_LE(fixed + rowsK * perK, std::max(memory, fixed)) << fixed << " fixed";
                if (rowsK < tuning::LongestBlockK && fixed < memory) {
                    EXPECT_GT(fixed + (rowsK + 1) * perK, memory) << fixed << " fixed";
                }
            }
        }
    }
}

// The deep sieve's working memory: halves for the baby-step tables and the
// hits, the symbol tables an eighth, never more than their own bound.
TEST(MemoryBudget, SieveWorkingMemoryIsSharedWithoutOverlap)
{
    const auto mb = static_cast<std::size_t>(MB);
    for (const std::size_t working : {std::size_t{0}, std::size_t{1}, 16 * mb, 100 * mb + 1, 4096 * mb}) {
        SCOPED_TRACE(testing::Message() << working << " bytes");
        EXPECT_LE(SieveBabyTablesBytes(working) + SieveHitsBytes(working), working);
        EXPECT_GE(SieveBabyTablesBytes(working) + SieveHitsBytes(working) + 1, working);
        EXPECT_EQ(SieveSymbolTablesBytes(working), std::min(working / 8, tuning::SymbolTableBytes));
    }
}

}  // namespace
}  // namespace velmar
