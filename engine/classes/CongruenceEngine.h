#pragma once

// The congruence store of k·2^n - 1, the form the window lists. Its
// mathematics is that of every form (engine/form/FormEngine.h explains it): for
// each prime p < NMax, the n with p | k·2^n - 1 are one class n == r (mod
// ord_p 2), r the discrete logarithm of k^-1 to the base 2. The residues of
// a planned run come from residue tables (engine/tables/ResidueTable.h) filled a
// batch of k at a time, each prime's baby steps shared by the batch; the
// store keeps each class, merging a class into an earlier one that covers it
// (the same r, an order the earlier one divides), and the count strikes the
// classes out of a bitset of 1..n.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmar {

// Capacity of every column of the congruence store and of the sieve.
inline constexpr std::int32_t StoreCapacity = 100000;

class CongruenceEngineCache;

// The congruence store of one k and the two routines that build and read it.
// All columns are 1-based: slot 0 exists but is never used.
class CongruenceEngine {
public:
    using PrimeProgressHook = std::function<void(std::int32_t prime)>;

    CongruenceEngine();
    ~CongruenceEngine();
    CongruenceEngine(const CongruenceEngine&) = delete;
    CongruenceEngine& operator=(const CongruenceEngine&) = delete;

    // The run parameter: the prime bound and the exponent range 1..NMax.
    std::int32_t NMax = 0;

    // Whether a class that an earlier one covers is merged into it. Without
    // merging the store holds every class, unmerged and without merged
    // texts, and the count is the same: a merged class is a subset of the
    // one it joins. Runs that only count save the merge step.
    bool MergeClasses = true;

    // Called after every ProgressInterval-th table position with the prime
    // just processed.
    PrimeProgressHook ReportPrimeProgress;
    static constexpr std::int32_t ProgressInterval = 500;
    // The primes a scan at nmax reports to the hook, in order: the same for every k.
    static std::vector<std::int32_t> ProgressPrimes(std::int32_t nmax);

    // The store. Slots above CongCount keep stale values from earlier calls.
    std::int32_t CongCount = 0;
    std::vector<std::int32_t> CongResidue;
    std::vector<std::int32_t> CongOrder;
    std::vector<std::int32_t> CongPrime;
    std::vector<std::string> CongMerged;

    // Optional hint: the odd k firstK, firstK + 2, ... up to lastK will be
    // asked for in ascending order at the current NMax. Lets the engine share
    // work between them; results are the same with or without the hint.
    void PlanRun(std::int32_t firstK, std::int32_t lastK);

    // Rebuilds the store for k from every prime 3 <= p < NMax.
    void CollectCongruences(std::int32_t k);

    // The number of n in 1..n that no valid entry of the store covers.
    std::int32_t CountRemaining(std::int32_t n);

    // Bytes held by this engine's caches and its share of the process-wide
    // prime data (the store and the hook are not counted).
    std::size_t CacheBytes() const;

private:
    // Records the entry of one prime that yields one, merging it into an
    // earlier entry that covers it.
    void Record(std::int32_t residue, std::int32_t order, std::int32_t p);

    std::unique_ptr<CongruenceEngineCache> Cache;
};

}  // namespace velmar
