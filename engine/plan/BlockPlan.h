#pragma once

// How a run in residue blocks lays itself out: a block of consecutive odd k
// whose residues one shared table holds (its bytes grow with the block's k
// and the primes below NMax), the workers that fill it together and count
// its k, and the chunks they take. Worked out from the sizes alone.

#include <cstdint>

namespace velmar {

// The shared residue table's bytes for a block of blockK k at this NMax.
std::int64_t TableBytes(std::int64_t blockK, std::int32_t nmax);

struct PipelinePlan {
    std::int64_t Workers = 0;      // threads started (0 for an empty range)
    std::int64_t BlockK = 0;       // odd k per block asked for; laid out as BlockChunks chunks
    std::int64_t ChunkK = 1;       // odd k per chunk
    std::int64_t BlockChunks = 1;  // chunks per block
    std::int64_t ChunkCount = 0;
    std::int64_t BlockCount = 0;
};

// The plan of count odd k at nmax for the threads asked, within memoryBytes;
// blockK and chunkK as asked, 0 to choose them (ChooseBlockK, ChooseChunkK).
PipelinePlan PlanBlocks(std::int64_t count, int threads, std::int32_t nmax, std::int64_t memoryBytes,
                        std::int64_t blockK, std::int64_t chunkK);

// The workers a run in blocks starts for the threads asked: as many, unless their
// own memory and the smallest table would not fit the workers' budget
// (WorkersBudgetBytes) at this NMax.
int WorkerCount(int threads, std::int32_t nmax, std::int64_t budgetBytes);

// The block size a run in blocks uses for BlockK == 0: as many k as the table's
// share of the workers' budget holds at this NMax, in equal blocks, never
// more than the range.
std::int64_t ChooseBlockK(std::int64_t count, int workers, std::int32_t nmax, std::int64_t budgetBytes);

// The chunk size a run in blocks uses for ChunkK == 0: several chunks of a block
// per worker, so that the workers finish a block close together.
std::int64_t ChooseChunkK(std::int64_t blockK, int workers);

}  // namespace velmar
