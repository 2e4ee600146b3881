#pragma once

// The deep sieve of k·b^n + c over a range of primes [pFrom, pTo), pTo <= 2^62:
// every term with a prime factor in the range is removed, except a term equal
// to its prime, and each removal is reported as a factor (p, k, n), checked by
// a modular exponentiation before it is reported.
//
// Primes come from primesieve in chunks; worker threads take chunks in
// order and solve each prime with window-bounded discrete logs (WindowLog.h);
// the calling thread merges the chunks' hits in prime order. A term is thus
// always reported with its smallest prime in the range, and the survivors and
// the factors do not depend on the number of threads. Workers skip terms an
// earlier chunk has already removed.
#include "engine/sieve/TermSet.h"

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velmar::sieve {

inline constexpr std::uint64_t MaxPrimeBound = std::uint64_t{1} << 62;

struct Factor {
    std::uint64_t p;
    std::uint64_t k;
    std::uint32_t n;
    bool operator==(const Factor&) const = default;
};

// After each merged chunk: every prime below doneBelow is done, and factors
// holds the factors found since the last report, in the order found.
struct SieveProgress {
    std::uint64_t doneBelow;
    std::uint64_t primesDone;
    std::uint64_t termsLeft;
    std::span<const Factor> factors;
};

struct SieveOptions {
    std::uint64_t pFrom = 2;
    std::uint64_t pTo = 0;  // exclusive, at most MaxPrimeBound
    unsigned threads = 1;
    // Working memory beside the term bits: baby-step tables, prime chunks,
    // hits not yet merged. 0 for the default.
    std::size_t memoryBytes = 0;
    // Q of the power-residue filter for every p (SievePlan::split and
    // wideSplit); 0 for the planner's choice.
    unsigned filterModulus = 0;
    // Whether the planner may walk the classes of n for primes where that
    // costs less than the logs (ClassWalk.h); off, every prime takes the logs.
    bool classWalk = true;
    // Whether the primes dividing b are tried: such a p divides no term but
    // k + c, the term of n = 0.
    bool baseDivisors = true;
    // Called by the calling thread after each merged chunk; false stops the
    // sieve at that bound. With it set, the factors go only to it.
    std::function<bool(const SieveProgress&)> onProgress;
    // When set, the sieve stops soon after it turns true (a signal's flag):
    // the workers look at it before each prime and the calling thread while
    // it waits for a chunk, so a stop never waits for a chunk to finish.
    const std::atomic<bool>* interrupt = nullptr;
};

struct SieveResult {
    std::uint64_t doneBelow = 0;  // every prime below it is done
    std::uint64_t primesDone = 0;
    bool stopped = false;
    std::vector<Factor> factors;  // without onProgress: every factor, ascending by p
};

// How a job is run, chosen in one place from its size.
struct SievePlan {
    // Q of the power-residue filter: n split by classes mod the divisors of
    // Q that divide p - 1; 2 is the quadratic-residue filter, 1 none. For
    // p < 2^32 and for larger p.
    unsigned split = 2;
    unsigned wideSplit = 2;
    // The share of the steps per k over the window that the filter leaves,
    // as (mean of 1/√gcd(Q, p - 1))^2 over the primes.
    double passShare = 0.5;
    unsigned threads = 1;
    std::uint32_t maxBabySteps = 0;  // the table capacity the memory allows per thread
    std::size_t hitsPerChunk = 0;    // expected hits a chunk may buffer
    unsigned chunksAhead = 1;
    std::size_t symbolTableBytes = 0;  // tables of (x | u) for the odd parts u of the k
    std::uint32_t longestCount = 0;  // the longest subsequence, in n
    // Whether the k form a progression the class walk takes (ClassWalk.h).
    bool classWalk = false;

    // m for the given number of live k (each one subsequence per prime):
    // balances the m baby steps against the passing share·L/m giant steps.
    std::uint32_t BabySteps(std::size_t subsequences) const;
    // Baby plus giant steps per prime with that m.
    double StepsPerPrime(std::size_t subsequences) const;
    // Whether a prime whose walk takes at most walkSteps products, in vector
    // lanes or not, is walked rather than solved by logs, for that many live k.
    bool Walks(std::uint64_t walkSteps, bool inLanes, std::size_t liveK) const;
    // The end of a chunk of primes that starts at lo, for terms terms alive.
    std::uint64_t ChunkEnd(std::uint64_t lo, std::uint64_t pTo, std::uint64_t terms, std::size_t subsequences) const;
};

SievePlan PlanSieve(const TermSet& terms, const SieveOptions& options);

// passShare for a filter modulus Q.
double FilterShare(unsigned split);

SieveResult Sieve(TermSet& terms, const SieveOptions& options);

// The modular check of one factor: p | k·b^n + c.
bool Divides(std::uint64_t p, std::uint64_t k, std::uint64_t b, std::uint32_t n, int c);

}  // namespace velmar::sieve
