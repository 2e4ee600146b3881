#pragma once

// Every tuning constant of the deep sieve, with where it came from. Measured
// on the development machine (x86-64 with AVX-512, 15 cores shared by other
// work) with velmar-bench-sieve; the machine is noisy, so only changes of 1.5
// times or more decided anything. Constants marked "not measured" are first
// estimates.
#include <cstddef>
#include <cstdint>

namespace velmar::sieve::tuning {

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

// Chunks a worker may run ahead of the ordered merge, per thread.
inline constexpr unsigned ChunksAheadPerThread = 4;

// Expected hits of one chunk at most this many, so that the buffered hits
// stay within the memory budget: each hit is 16 bytes until merged, and a
// vector grown by doubling may hold twice what it uses. (With 16, 100 k over
// a window of 5·10^4 to 10^7 peaked at 227 MB.)
inline constexpr std::size_t BytesPerHit = 32;

// A hint for the memory the sieve may use beside the term bits when the
// caller gives none.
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

}  // namespace velmar::sieve::tuning

// --- The walk over the classes of n for many k (ClassWalk.h) --------------
namespace velmar::sieve::tuning {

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

}  // namespace velmar::sieve::tuning
