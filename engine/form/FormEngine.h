#pragma once

// Remaining counts of the general form k·b^n + c (c = -1 or +1).
//
// The mathematics. For a prime p of the scan (p < P, p not dividing b)
// and a k not divisible by p, p divides k·b^n + c exactly when
// b^-n == -c·k (mod p): the powers of g = b^-1 run through the subgroup of
// order d = ord_p(b), so -c·k either lies in it, and then the n that p
// covers are the class n == r (mod d) with r = log_g(-c·k), or it does not,
// and p covers no n of this k. A k divisible by p leaves k·b^n + c == c.
// For an odd b the prime 2 covers every n of an odd k and no n of an even
// one; it needs no logarithm.
//
// The logarithms of a block of consecutive k (k, k + s, k + 2s, ...) share
// one table per prime: baby steps g^j -> j for j < m, then for each k giant
// steps multiplying its target by g^-m = b^m until a baby step matches. With
// m near sqrt(d · block) the table costs as much as the giant steps of the
// whole block; when m reaches d the table is the whole subgroup and each k
// takes one look-up. Targets need no division: k mod p advances by s mod p.
// Where the period (or the window, when shorter) is short beside that, a
// walk over its n is cheaper: each n hits the k with k == -c·b^n, found
// from n with one product. A prime whose order exceeds the window covers at
// most one n of each k, and its walk marks the block's bitsets directly.
//
// With shared tables (engine/tables/LogTables.h) the logarithm is a look-up: a
// small prime's table holds r for every k mod p, filled once per process by
// walking the powers of g. The k then go in groups of 16: each tabled prime
// gives its 16 cells at once, the primes without a table their rows of the
// block's residues, and each k's classes, gathered by ascending order, are
// marked on one bitset that stays in the first-level cache.
//
// The count marks each class on a bitset of the window A..Z (small periods
// as repeating word patterns) and counts what is left unmarked; the kernels
// (engine/count/CountKernels.h) have a portable build and a vector one, chosen at
// run time.
//
// The primes and the orders of b come from primesieve, once per process for
// the primes a cache holds, and segment by segment beyond it, so memory does
// not grow with P.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmar {

class LogTables;

// The form and its scan.
struct Form {
    std::uint32_t Base = 2;
    std::int32_t Side = -1;          // c: -1 or +1
    std::uint64_t PrimeBound = 399;  // P: the primes p < P not dividing Base
    std::uint32_t NFrom = 1;         // A
    std::uint32_t NTo = 399;         // Z

    std::uint64_t Window() const { return std::uint64_t{NTo} - NFrom + 1; }
};

inline constexpr std::uint64_t LargestPrimeBound = std::uint64_t{1} << 32;
inline constexpr std::uint32_t LargestExponent = 2147483647;
inline constexpr std::uint64_t LongestWindow = 100000000;

// Why a form cannot be scanned, or empty when it can.
std::string FormProblem(const Form& form);

// A prime of the scan: p, the order d of b, and g = b^-1 mod p.
struct ScanPrime {
    std::uint32_t Prime = 0;
    std::uint32_t Order = 0;
    std::uint32_t Inverse = 0;
};

// The scan's primes with their orders, found once and shared read-only by
// every engine of the form. The primes below CachedBound are kept; the rest
// are found again, a segment at a time, by each engine that needs them.
class FormPrimes {
public:
    explicit FormPrimes(const Form& form);

    const Form& TheForm() const { return Shape; }
    const std::vector<ScanPrime>& Cached() const { return Kept; }
    // The primes from CachedBound() up to P are not kept.
    std::uint64_t CachedBound() const { return KeptBound; }

    // The scan primes in [from, to) with their orders, in ascending order.
    void Find(std::uint64_t from, std::uint64_t to, std::vector<ScanPrime>& into) const;

    // Every scan prime, ascending: the cached ones, then the rest a segment
    // at a time into `segment`. Stops, and returns false, when visit does.
    bool Scan(std::vector<ScanPrime>& segment, const std::function<bool(const std::vector<ScanPrime>&)>& visit) const;

private:
    Form Shape;
    std::vector<std::uint32_t> SmallPrimes;  // every prime below 2^16, to factor p - 1
    std::vector<ScanPrime> Kept;
    std::uint64_t KeptBound = 0;
};

// What an engine may hold unless told otherwise.
inline constexpr std::size_t DefaultEngineBytes = std::size_t{32} << 20;

// Remaining counts of one form; one engine per thread, sharing its primes.
class FormEngine {
public:
    // memoryBytes bounds the engine's bitsets and residues (Bytes() tells
    // what it holds); more memory means longer blocks and faster counts.
    explicit FormEngine(std::shared_ptr<const FormPrimes> primes, std::size_t memoryBytes = DefaultEngineBytes);
    // The same, taking the residues of its tabled primes from shared tables
    // of the same primes, for walks of k by the tables' step (others walk
    // without them, with the same counts).
    FormEngine(std::shared_ptr<const LogTables> tables, std::size_t memoryBytes = DefaultEngineBytes);
    ~FormEngine();
    FormEngine(const FormEngine&) = delete;
    FormEngine& operator=(const FormEngine&) = delete;

    // remaining[j] = the exponents of the window no scan prime covers, for
    // k = first + j * step, j < count. Every such k is at least 1 and at most
    // 2^64 - 1. False when the stop flag ended it early; the counts are then
    // incomplete.
    bool Remaining(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining);

    // For each k of the same walk, in order: its index j and the window's
    // coverage, bit i of word w set when n = A + 64 w + i is covered (bits
    // past the window are clear). False when the stop flag ended it early.
    using CoverageVisitor = std::function<void(std::size_t j, const std::uint64_t* covered, std::size_t words)>;
    bool Coverage(std::uint64_t first, std::uint64_t step, std::size_t count, const CoverageVisitor& visit);

    // A flag that, once true, ends Remaining at its next chunk of primes
    // (nullptr: none). It must outlive its use.
    void SetStop(const std::atomic<bool>* stop) { Stop = stop; }

    // Consecutive k handled together: as many as the memory allows.
    std::size_t BlockK() const { return Block; }
    // What an engine of these primes and this memory, without tables, takes
    // for its block and holds when made (its first Bytes()), found without
    // making one.
    struct Layout {
        std::size_t BlockK = 1;
        std::size_t Chunk = 64;
        std::size_t Bytes = 0;
    };
    static Layout LayoutFor(const FormPrimes& primes, std::size_t memoryBytes);
    std::size_t Bytes() const;
    // What an engine of these primes may add to its first Bytes() while it
    // scans: its baby-step table at its largest, and a segment of primes
    // when they reach past the cached ones.
    static std::size_t GrowthBytes(const FormPrimes& primes);

private:
    struct Scratch;
    bool Stopped() const;
    bool Run(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
             const CoverageVisitor* visit);
    bool RunBlock(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                  const CoverageVisitor* visit, std::size_t done);
    // Sizes the block-shared kernels' room: an engine with tables makes it
    // only when a walk or a scan needs it.
    void KeepBlockKernelRoom();
    bool RunTabledBlock(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                        const CoverageVisitor* visit, std::size_t done);
    // Marks the classes of the tabled primes and of the untabled rows, a
    // group of k at a time, each k on one bitset (ORed with its block bitset
    // when withBlock), and counts; visit sees each k's coverage.
    bool ScanPrimes(const std::vector<ScanPrime>& primes, std::uint64_t first, std::uint64_t step, std::size_t count);
    // The residues of the chunk's primes for the block, then their classes
    // marked on the block's bitsets.
    void MarkChunk(std::uint64_t first, std::uint64_t step, std::size_t count);
    void MarkTabled(std::uint64_t first, std::size_t count, bool withBlock, std::uint32_t* remaining,
                    const CoverageVisitor* visit, std::size_t done);

    std::shared_ptr<const FormPrimes> Primes;
    std::shared_ptr<const LogTables> Tables;
    std::size_t Block = 1;
    std::size_t Chunk = 64;  // primes whose residues are held at once
    std::unique_ptr<Scratch> Work;
    const std::atomic<bool>* Stop = nullptr;
};

// The n of the window whose term k·b^n + c is itself a prime below P, as
// bits of the window's first word (bit i for n = A + i): the scan counts
// such a term as covered by that prime, though it has no smaller factor.
// Terms below P (at most 2^32) have n below 33, so one word holds them.
std::uint64_t PrimeTerms(const Form& form, std::uint64_t k);

// One prime's class for one k: n == Residue (mod Order) are the n it covers.
struct FormClass {
    std::uint32_t Prime = 0;
    std::uint32_t Residue = 0;
    std::uint32_t Order = 0;
};

// The classes of k from every scan prime whose order of b is at most
// longestOrder, primes ascending. Thread-safe.
std::vector<FormClass> FormClasses(const FormPrimes& primes, std::uint64_t k, std::uint32_t longestOrder);

// A covering set among the classes with a period of at most longestPeriod:
// primes whose classes cover every n >= 0, none of which can be dropped, as
// "{p1,p2,...}/L" with the primes ascending and L the lcm of their orders;
// empty when there is none.
std::string CoveringSet(const std::vector<FormClass>& classes, std::uint64_t longestPeriod);

}  // namespace velmar
