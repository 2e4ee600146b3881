#pragma once

// The memory a run may hold and how it is shared out. The process keeps a
// base for itself (libraries, text and factors in flight); what is left goes
// to the run's parts: the workers with their shared residue tables, a
// general engine's block of k and chunk of primes, or the deep sieve's term
// bits and working tables. Every rule that turns a budget into a size lives
// here; the planners and runs call these and hold no byte counts of their
// own.

#include "engine/config/Tuning.h"

#include <cstddef>
#include <cstdint>

namespace velmar {

// ---- the process

// What a run may hold unless told otherwise.
inline constexpr auto DefaultMemoryBytes = static_cast<std::int64_t>(tuning::DefaultMemoryBytes);
// What the process holds besides a run's parts: the libraries, the text of
// the chunks in flight to the writer, and the factors of a sieve chunk.
inline constexpr std::int64_t ProcessBaseBytes = std::int64_t{32} << 20;

// What a run's workers and their shared tables may hold of a process budget.
std::int64_t WorkersBudgetBytes(std::int64_t memoryBytes);

// ---- a run of general engines (engine/plan/FormPlan)

// The engines' share of a workers' budget, each thread's part: half of
// what the shared primes leave, the tables taking the rest.
std::int64_t EnginesShareBytes(std::int64_t budgetBytes, std::int64_t sharedBytes, int threads);
// One engine's memory from its share: tuning::SmallestEngineBytes at
// least, however many workers share the budget, and
// tuning::LargestEngineBytes at most, beyond which a longer block gains
// little.
std::size_t EngineBytesOf(std::int64_t shareBytes);

// ---- a general engine (engine/form)

// Three quarters of an engine's memory hold the bitsets (or rows) of its
// block of k, the last quarter the residues of a chunk of primes, found for
// the whole block before its k are marked with them. A longer block shares
// each prime's baby steps between more k, the cost per k falling like one
// over its square root, so the block takes the larger share.
std::size_t EngineBlockBytes(std::size_t memoryBytes);
// The k of a block of bytesPerK each in the block's share, from shortestK
// up to tuning::LongestBlockK.
std::size_t EngineBlockK(std::size_t memoryBytes, std::size_t bytesPerK, std::size_t shortestK);
// The k of a block that keeps every prime's residues in rows: all the memory
// beyond fixedBytes, at bytesPerK each, up to tuning::LongestBlockK; 0 when
// the fixed part does not fit.
std::size_t RowsBlockK(std::size_t memoryBytes, std::size_t fixedBytes, std::size_t bytesPerK);

// The residues of a chunk of primes take the last quarter of an engine's
// memory, and this much at least, for engines of less than 4 MB.
inline constexpr std::size_t LeastChunkResidueBytes = std::size_t{1} << 20;
// The primes of a chunk, each with a 4-byte residue for every k of the
// block, as many as the residues' share holds, from 64 to 1024 (the bounds
// have not been swept).
inline constexpr std::size_t LeastChunkPrimes = 64;
inline constexpr std::size_t MostChunkPrimes = 1024;
std::size_t ChunkPrimes(std::size_t memoryBytes, std::size_t blockK);

// ---- the deep sieve (survivors, the sieve command)

// The least working memory handed to the deep sieve beside its term bits:
// its baby-step tables, chunks of primes and hits in flight.
inline constexpr std::int64_t LeastSieveBytes = std::int64_t{16} << 20;

// What the term bits of a run may hold: the budget less the process's base
// and the sieve's least working memory. Negative when the budget is smaller.
std::int64_t TermBitsBytes(std::int64_t memoryBytes);
// The sieve's working memory beside term bits of termBytes: what the
// process's base and the bits leave, LeastSieveBytes at least.
std::int64_t SieveWorkingBytes(std::int64_t memoryBytes, std::int64_t termBytes);

// Inside the sieve's working memory: half for the threads' baby-step tables,
// half for the hits in flight, and the tables of Jacobi symbols an eighth at
// most (tuning::SymbolTableBytes at most in all).
std::size_t SieveBabyTablesBytes(std::size_t workingBytes);
std::size_t SieveHitsBytes(std::size_t workingBytes);
std::size_t SieveSymbolTablesBytes(std::size_t workingBytes);

}  // namespace velmar
