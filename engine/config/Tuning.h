#pragma once

// Every tuning constant of the engine, the deep sieve and the runs' pipelines, once,
// with what chose it. None of them changes a result: each trades time
// against memory or one kernel against another. Constants that are facts of
// the mathematics or of a format (the table primes below 2^17, cell widths,
// the Nash cycles) stay beside the code they describe.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velmar::tuning {

// --- Discrete logarithms (engine/dlog) -----------------------------------

// Baby steps balance giant steps at m = sqrt(cost · count · order), cost
// being a giant step's time over a baby step's. velmar-bench-steps measures
// the two in one run (200 primes each, best of five, a loaded machine):
//
//   products into the indexed table,  p near 10^5:  1.1 ns / 3.8 ns = 3.3-4.0
//   products into the hashed table,   p near 10^6:  9.6 ns / 5.3 ns = 0.54
//                                     p near 10^7: 10.1 ns / 5.5 ns = 0.54
//
// A baby step is a product in four strands and a store; a giant step a
// look-up and a product that waits on the last. The hashed table's baby
// steps also clear their slots and set the miss filter, and its misses stop
// at the filter. The total cost is flat near its least: a cost off by a
// factor f costs (sqrt f + 1 / sqrt f) / 2 of the best. Against the ratios
// above the value below costs 1.04 of the least on the indexed table, under
// the noise of a whole run here; on the hashed table (primes above 2^17) it
// costs 1.22 of the least of that part of the run. Most primes of a block
// are walked rather than solved this way.
inline constexpr double ProductGiantToBabyCost = 2.0;

// The largest baby-step table of the general engine: beyond it a prime takes
// more giant steps instead. 2^20 entries (8 MB with its filter) bound what an
// engine may grow by while it scans (FormEngine::GrowthBytes); a bound of
// memory, not a measured optimum.
inline constexpr std::uint32_t LargestBabyTable = std::uint32_t{1} << 20;

// A prime of the general engine walks its period (or the window) instead of
// taking giant steps while the walk is at most this many times the balanced
// table's size: the walk's step and a giant step cost about the same, and a
// table is filled besides; no sweep of the value is recorded.
inline constexpr double WalkPreference = 3.0;

// The same choice where the walk runs in vector lanes, sixteen strands to a
// product (engine/dlog/BlockLogs): a step there costs a tenth of a scalar
// one. Measured on k·2^n+1, 20,001 k near 10^15, P = Z = 99999, one thread:
// 3.4-3.6 s at 10, 3.0 s at 30, 3.5-3.9 s at 100 (rows of 32-bit cells, a
// block of about 3,300 k; not measured again since rows took 16-bit cells).
inline constexpr double LaneWalkPreference = 30.0;

// --- Primes of the general forms (engine/arith) ---------------------------

// Primes below this are kept with their orders (about 1.07 million, 13 MB):
// every P up to 2^24 finds its primes once per process.
inline constexpr std::uint64_t PrimeCacheBound = std::uint64_t{1} << 24;
// Primes beyond the cache are found this many numbers at a time; a segment
// with its sieve and orders takes a few MB (SegmentBytes bounds it).
inline constexpr std::uint64_t PrimeSegmentSpan = std::uint64_t{1} << 22;
inline constexpr std::size_t PrimeSegmentBytes = std::size_t{6} << 20;

// --- Blocks of k (engine/form, engine/tables, the text runs) ---------------

// The longest block of k, in the general engine and in the shared residue
// blocks. A longer block shares each prime's walk between more k; past
// about 6,000 k the filling cost per k no longer falls (at NMax 99999,
// measured: a filling thread's lines then leave the second-level cache),
// and a longer block only holds more memory.
inline constexpr std::size_t LongestBlockK = 8192;

// The least memory a general engine is given, however many workers share
// the budget, and the most: beyond it a longer block gains little
// (engine/plan/MemoryBudget.h).
inline constexpr std::int64_t SmallestEngineBytes = std::int64_t{4} << 20;
inline constexpr std::int64_t LargestEngineBytes = std::int64_t{128} << 20;

// The general engine keeps every prime's residues in rows of its block when
// the memory holds a block of at least this many k: each k's classes are
// then marked at once on one bitset in the first-level cache. Measured on
// k·2^n+1, 20,001 k near 10^15, P = Z = 99999, one thread, 256 MB (about
// 3,300 k a block): 1.8-2.4 s user against 2.7 s on bitsets of the block;
// the bound itself is not swept. With 16-bit cells the same memory now holds
// a longer block (a 16-bit cell for most primes there).
inline constexpr std::size_t SmallestRowsBlockK = 1024;


// What a general engine may hold unless told otherwise.
inline constexpr std::size_t DefaultEngineBytes = std::size_t{32} << 20;

// Bitsets of the window up to this size are marked a k at a time by the
// block kernels, staying in the first-level cache; larger ones through
// lists of a group of k. 4 KB is the window of 32768 exponents, a first-level
// cache's eighth; no sweep of the value is recorded.
inline constexpr std::size_t DirectMarkBytes = 4096;

// Hits of walks over the window gathered before they are marked: 2^18 hits
// (2 MB), in bands of k whose bitsets fill 256 KB, so that a band's marks
// fall in the second-level cache instead of at random over the block.
inline constexpr std::size_t HitCapacity = std::size_t{1} << 18;
inline constexpr std::size_t HitBandBytes = std::size_t{256} << 10;

// The k whose tabled cells are read together: each table gives a run of
// this many consecutive cells (256 bytes, four cache lines) to a row per k,
// which the k then reads in turn, sixteen cells at a time. Measured on
// k·2^n+1, 20,001 k near 10^15, P = Z = 99999, one thread, 256 MB, a loaded
// machine: the look-ups went from 29% of the run's time (a run of 16 cells
// per table and group of 16 k, each a cache miss) to 8%; the value itself
// is not swept.
inline constexpr std::size_t TabledGroupK = 128;

// Tabled primes' cells asked for this many primes ahead of their use: each
// run of cells is in a table of its own, so many reads are under way at once.
inline constexpr std::size_t TablePrefetchAhead = 64;

// --- Residue batches of the window's congruence store (engine/tables) ------

// Planned k per batch. The cost per k of the residues falls like
// 1/sqrt(BatchSize) (baby steps shared by more k), while the two batches
// (the one in use and the next) cost 2 * BatchSize * 9593 * 4 bytes at
// NMax = 99999: 39 MB for 512.
inline constexpr std::int64_t ResidueBatchK = 512;

// The first batch of a plan is filled during its first k, so it is kept small
// enough that the 500 primes between two progress reports take a few
// milliseconds; the next batch is then spread over its k.
inline constexpr std::int64_t FirstResidueBatchK = 64;

// --- The shared blocks (reports/SharedBlocks) -----------------------------

// Chunks of a block per worker: enough that the last chunk of a block is a
// small part of any worker's share of it.
inline constexpr std::int64_t ChunksPerWorker = 8;
inline constexpr std::int64_t LongestChunkK = 256;

// Blocks of chunks in flight (taken by a worker and not yet written): the
// writer may lag one block behind the workers.
inline constexpr std::int64_t WindowBlocks = 2;

// --- Runs on the general engine in chunks (reports/FormChunks) -------------

// Chunks in flight per worker (taken and not yet written), so that a worker
// rarely waits for the writer; no sweep of the value is recorded.
inline constexpr std::int64_t FormChunksPerWorker = 4;

// --- Conjectured k and their classes (engine/conjecture) -------------------

// Primes up to this have a table of the class of every k mod p (at most
// 2^16 cells a prime); the larger ones find each k's class by arithmetic.
// No sweep of the value is recorded.
inline constexpr std::uint32_t LargestClassTablePrime = std::uint32_t{1} << 16;

// k per block of the conjectured k's search; the threads take blocks in
// order. No sweep of the value is recorded.
inline constexpr std::uint64_t ConjectureSearchBlockK = 2048;

// --- Primality tests (engine/prp) -----------------------------------------

// Exponent bits per mpz_powm call for bases other than powers of two. Each call
// converts to Montgomery form and fills a window table: at 2048 bits that cost
// up to 15% on 2·3^7630+1 against one mpz_powm of N − 1, at 16384 nothing
// measurable; 4096 keeps a stop check every few thousand squarings.
inline constexpr std::uint64_t PowmChunkBits = 4096;
// Exponent bits per step of the Montgomery loop: a reduction modulo N and a
// stop check per 64 squarings, nothing measurable, and at n = 10^6 still a
// stop check every fraction of a second.
inline constexpr std::uint64_t MontgomeryChunkBits = 64;

// --- The deep sieve (engine/sieve) ----------------------------------------

// Measured on the development machine (x86-64 with AVX-512, 15 cores shared
// by other work) with velmar-bench-sieve; the machine is noisy, so only
// changes of 1.5 times or more decided anything. Constants marked "not
// measured" are first estimates.

// Primes below this are done by the calling thread before the workers start,
// the hits applied at once: a small p strikes about (terms)/p terms, far too
// many to buffer per chunk, and these primes are a negligible share of the
// work. Not measured.
inline constexpr std::uint64_t SequentialBelow = std::uint64_t{1} << 14;

// Giant step cost over baby step cost: both are one Montgomery multiplication
// and one touch of the table (an insert, or a bit test that almost always
// misses), so about equal. Not measured.
inline constexpr double GiantOverBabyCost = 1.0;

// Work per chunk of primes, in baby plus giant steps: about 50 ms on one core,
// so that chunks balance across threads and a stop is seen soon. With it one k
// to 10^8 ran 7 to 8 times faster on 8 threads than on one.
inline constexpr double ChunkSteps = 16.0 * 1024 * 1024;

// A chunk spans at least this many integers, and at least SievingPrimeWidth
// times the square root of its end, so that primesieve's set-up of the
// sieving primes up to that root stays a small share of the chunk's time.
inline constexpr std::uint64_t MinChunkWidth = std::uint64_t{1} << 16;
inline constexpr double SievingPrimeWidth = 4.0;

// How often the thread that merges the chunks looks at a stop flag while it
// waits: well inside the second a signalled run has to stop in, and rare
// enough that the waiting thread costs nothing measurable.
inline constexpr std::chrono::milliseconds InterruptPoll{20};

// Chunks a worker may run ahead of the ordered merge, per thread.
inline constexpr unsigned ChunksAheadPerThread = 4;

// Expected hits of one chunk at most this many, so that the buffered hits
// stay within the memory budget: each hit is 16 bytes until merged, and a
// vector grown by doubling may hold twice what it uses. (With 16, 100 k over
// a window of 5·10^4 to 10^7 peaked at 227 MB.)
inline constexpr std::size_t BytesPerHit = 32;

// What a run may hold unless told otherwise: the sieve beside its term bits,
// and every other run as a whole (engine/plan/MemoryBudget.h).
inline constexpr std::size_t DefaultMemoryBytes = std::size_t{256} << 20;

// The power-residue filter's modulus: a smooth Q, so that gcd(Q, p - 1) is
// large for many primes. One k to 10^8 (n 10^5..2·10^5) took 5.5 s with
// Q = 720 against 9.5 s with the quadratic filter alone (Q = 2); 5040 and 240
// were no faster than 720 and 24 slower. With 100 k (a window of 5·10^4, to
// 10^7) the scalar exponentiations of χ(k) made Q = 720 slower than Q = 2
// (12.3 s against 10.1 s); in AVX-512 lanes, faster (7 to 9 s against 12 s,
// the machine loaded; AVX2 lanes not measured). Up to FewKBelow k the scalar
// ones pay.
inline constexpr unsigned PowerResidueSplit = 720;
inline constexpr std::size_t FewKBelow = 4;

// Tables of (x | u), u the odd part of a k, turn (k | p) into a look-up
// (PowerResidue.h): with 100 k the binary Jacobi algorithm took a third of the
// time, and the tables halved the run. A table has u entries, built by that
// algorithm once per run, so only u up to SymbolTableOdd get one, within
// SymbolTableBytes in all.
inline constexpr std::uint64_t SymbolTableOdd = 1 << 14;
inline constexpr std::size_t SymbolTableBytes = std::size_t{16} << 20;

// Arithmetic: primes below 2^32 use 32-bit Montgomery products (one k to 10^8
// went from about 9.5 s to 7 s), the rest 64-bit ones. Vector lanes run the
// exponentiations of χ(k) (PowerLanes.h), many k at once, and on the AVX-512
// path below 2^32 the giant steps of 8 k or more, a k a lane (GiantLanes.h):
// 100 k to 10^7 took 7.9 s against 8.8 s without them, the mean of four
// alternating runs on the loaded machine, each run between 6.8 and 9.6 s, so
// about a tenth and no more is known. The baby steps and the giant steps of
// few k are scalar, in four chains: the profile of one k spends its time there
// and in the table's inserts, of 100 k also in the factor check of the hits
// (about a tenth).

// The giant steps of this many k or more go in vector lanes, a k a lane, on
// the AVX-512 path below 2^32 (the measurement above).
inline constexpr std::size_t GiantLanesFromK = 8;

// The walk over the classes of n for many k (engine/sieve/ClassWalk.h).
// The walk takes the k as slots of one progression, the slots without a k
// walked for nothing; it is offered when the slots are at most this many
// per k (a k walk without the multiples of 10 fills 9 slots of 10). Not
// measured.
inline constexpr double WalkSlotsPerK = 2.0;

// A prime is walked when the walk's products, each weighed by WalkStepCost
// (LaneWalkStepCost where they run in 64 strands of vector lanes: p < 2^31
// and no more slots than p), cost less than the logs: their baby and giant
// steps plus LogCostPerK for each live k (its residue mod p, its symbol, its
// filter). The costs in the estimate's units, from two jobs: 101 k over
// n = 100000..150000 to P = 10^6 took 12 µs a prime by logs (about 1,600
// steps and 101 k in the estimate: some 6 ns a unit) and 25 µs a prime
// walked in lanes (50,000 products: 0.5 ns each, a tenth of a unit), so
// that job stays with the logs past its first primes, as the estimate
// says; on 8,191 k over n = 1..3000 to P = 10^6, every prime walked, the
// sieve took 0.65 s of CPU against 32 s by logs alone. WalkStepCost, of
// the scalar walk in four strands, and LogCostPerK are first estimates.
inline constexpr double WalkStepCost = 1.0;
inline constexpr double LaneWalkStepCost = 0.1;
inline constexpr double LogCostPerK = 4.0;

}  // namespace velmar::tuning
