// The budget's shares as sizes: plain differences and quotients, clamped to
// the least each part needs and the most that still pays.
#include "engine/plan/MemoryBudget.h"

#include <algorithm>

namespace velmar {

std::int64_t WorkersBudgetBytes(std::int64_t memoryBytes)
{
    // The test keeps the result from going negative: a budget of 32 MB or less leaves the workers
    // 0.
    return memoryBytes > ProcessBaseBytes ? memoryBytes - ProcessBaseBytes : 0;
}

std::int64_t EnginesShareBytes(std::int64_t budgetBytes, std::int64_t sharedBytes, int threads)
{
    // Negative when the shared tables exceed the budget; EngineBytesOf lifts such a share to its
    // lower bound. Thread counts below 1 divide as 1.
    return (budgetBytes - sharedBytes) / 2 / std::max(threads, 1);
}

std::size_t EngineBytesOf(std::int64_t shareBytes)
{
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(shareBytes, tuning::SmallestEngineBytes, tuning::LargestEngineBytes));
}

std::size_t EngineBlockBytes(std::size_t memoryBytes)
{
    return memoryBytes / 4 * 3;
}

std::size_t EngineBlockK(std::size_t memoryBytes, std::size_t bytesPerK, std::size_t shortestK)
{
    // The clamp needs shortestK to be at most tuning::LongestBlockK. A raised shortestK may take
    // the block past its share.
    return std::clamp<std::size_t>(EngineBlockBytes(memoryBytes) / std::max<std::size_t>(bytesPerK, 1), shortestK,
                                   tuning::LongestBlockK);
}

std::size_t RowsBlockK(std::size_t memoryBytes, std::size_t fixedBytes, std::size_t bytesPerK)
{
    // Comparing first keeps the unsigned difference from wrapping; bytesPerK must not be 0 here.
    return memoryBytes > fixedBytes ? std::min((memoryBytes - fixedBytes) / bytesPerK, tuning::LongestBlockK) : 0;
}

std::size_t ChunkPrimes(std::size_t memoryBytes, std::size_t blockK)
{
    const std::size_t residueBytes = std::max(memoryBytes / 4, LeastChunkResidueBytes);
    // With 4 MB and a block of 1024 k, 1 MB / 4096 bytes gives 256 primes; blockK must not be 0.
    return std::clamp<std::size_t>(residueBytes / (4 * blockK), LeastChunkPrimes, MostChunkPrimes);
}

std::int64_t TermBitsBytes(std::int64_t memoryBytes)
{
    return memoryBytes - ProcessBaseBytes - LeastSieveBytes;
}

std::int64_t SieveWorkingBytes(std::int64_t memoryBytes, std::int64_t termBytes)
{
    // When termBytes is all that TermBitsBytes allows, exactly LeastSieveBytes remains.
    return std::max(LeastSieveBytes, memoryBytes - ProcessBaseBytes - termBytes);
}

std::size_t SieveBabyTablesBytes(std::size_t workingBytes)
{
    return workingBytes / 2;
}

std::size_t SieveHitsBytes(std::size_t workingBytes)
{
    return workingBytes / 2;
}

std::size_t SieveSymbolTablesBytes(std::size_t workingBytes)
{
    return std::min(tuning::SymbolTableBytes, workingBytes / 8);
}

}  // namespace velmar
