// The store is built prime by prime: each residue comes from the planned
// batch's row, or from a lone search for a k outside the plan. A merge looks
// only at the earlier classes of the same residue, chained per residue and
// stamped per call, so nothing is cleared between k. The count marks each
// class on a bitset of 0..N with the marking kernels every count uses
// (engine/count/CountKernels.h) and counts what is left.
#include "engine/classes/CongruenceEngine.h"

#include "engine/arith/PrimeModuli.h"
#include "engine/arith/SmallPrimes.h"
#include "engine/count/CountKernels.h"
#include "engine/tables/ResidueBatches.h"
#include "engine/tables/ResidueTable.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace velmar {

namespace {

// Every residue and order modulo a table prime is below 2^17.
constexpr std::int32_t ResidueLimit = 1 << 17;

// CountRemaining works through the exponents in segments of this many bits,
// so a single segment covers every N up to StoreCapacity.
constexpr std::int64_t SegmentBits = 1 << 17;
constexpr std::int64_t SegmentWords = SegmentBits / 64;

}  // namespace

class CongruenceEngineCache {
public:
    ResidueBatches Batches;

    // The valid entries of each residue, in slot order, for the merge step:
    // Chains[r] holds the first and last slot, ChainNext the links. A chain
    // counts only when its stamp is the current call's generation, so nothing
    // is cleared between calls.
    struct Chain {
        std::uint32_t Stamp = 0;
        std::int32_t Head = 0;
        std::int32_t Tail = 0;
    };
    std::vector<Chain> Chains = std::vector<Chain>(ResidueLimit);
    std::vector<std::int32_t> ChainNext = std::vector<std::int32_t>(StoreCapacity + 1, 0);
    std::uint32_t Generation = 0;

    // Covered exponents of the current segment, bit n - segment start, and
    // the store's classes in it.
    std::vector<std::uint64_t> Covered = std::vector<std::uint64_t>(SegmentWords, 0);
    std::vector<Mark> Marks;

    void NewGeneration()
    {
        if (++Generation == 0) {
            std::fill(Chains.begin(), Chains.end(), Chain{});
            Generation = 1;
        }
    }
};

CongruenceEngine::CongruenceEngine()
    : CongResidue(StoreCapacity + 1, 0), CongOrder(StoreCapacity + 1, 0), CongPrime(StoreCapacity + 1, 0),
      CongMerged(StoreCapacity + 1), Cache(std::make_unique<CongruenceEngineCache>())
{
}

CongruenceEngine::~CongruenceEngine() = default;

void CongruenceEngine::PlanRun(std::int32_t firstK, std::int32_t lastK)
{
    Cache->Batches.Plan(firstK, lastK, ScanEnd(NMax));
}

void CongruenceEngine::CollectCongruences(std::int32_t k)
{
    CongruenceEngineCache& cache = *Cache;
    const PrimeModulus* moduli = PrimeModuli();
    CongCount = 0;
    cache.NewGeneration();

    const std::int32_t scanEnd = ScanEnd(NMax);
    const bool planned = cache.Batches.Select(k, scanEnd);

    // NMax is read at every step, as the scan test is written; the scan also
    // stops at the end of the table, should NMax lie beyond it.
    for (std::int32_t i = 2; i <= PrimeCount && Primes[i] < NMax;) {
        const std::int32_t p = Primes[i];
        const std::int32_t residue = planned && i < scanEnd ? cache.Batches.Residue(i)
                                     : k > 0                ? cache.Batches.SingleResidue(i, k)
                                                            : -1;
        if (residue >= 0)
            Record(residue, moduli[i].Order, p);
        ++i;
        if (i % ProgressInterval == 0 && ReportPrimeProgress)
            ReportPrimeProgress(p);
    }

    if (planned)
        cache.Batches.LookAhead();
}

std::vector<std::int32_t> CongruenceEngine::ProgressPrimes(std::int32_t nmax)
{
    // The scan reports position i - 1 after stepping to a multiple i of the
    // interval, while the prime at i - 1 lies below nmax.
    std::vector<std::int32_t> primes;
    for (std::int32_t i = ProgressInterval; i - 1 <= PrimeCount && Primes[i - 1] < nmax; i += ProgressInterval)
        primes.push_back(Primes[i - 1]);
    return primes;
}

void CongruenceEngine::Record(std::int32_t residue, std::int32_t order, std::int32_t p)
{
    CongruenceEngineCache& cache = *Cache;
    const std::int32_t c = ++CongCount;
    CongResidue[c] = residue;
    CongPrime[c] = p;
    CongOrder[c] = order;
    if (!MergeClasses)
        return;
    CongMerged[c].clear();

    // The first earlier entry with the same residue whose order divides this
    // one takes the prime, and this entry is dropped (its slot keeps the values).
    CongruenceEngineCache::Chain& chain = cache.Chains[static_cast<std::size_t>(residue)];
    const bool chained = chain.Stamp == cache.Generation;
    if (chained) {
        for (std::int32_t j = chain.Head; j != 0; j = cache.ChainNext[j]) {
            if (order % CongOrder[j] == 0) {
                std::string& merged = CongMerged[j];
                if (!merged.empty())
                    merged += ", ";
                char digits[12];
                merged.append(digits, std::to_chars(digits, digits + sizeof digits, p).ptr);
                --CongCount;
                return;
            }
        }
        cache.ChainNext[chain.Tail] = c;
    } else {
        chain = {cache.Generation, c, c};
    }
    cache.ChainNext[c] = 0;
    chain.Tail = c;
}

std::size_t CongruenceEngine::CacheBytes() const
{
    const CongruenceEngineCache& cache = *Cache;
    auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return cache.Batches.Bytes() + bytes(cache.Chains) + bytes(cache.ChainNext) + bytes(cache.Covered) +
           bytes(cache.Marks) +
           (PrimeCount + 1) * sizeof(PrimeModulus);
}

std::int32_t CongruenceEngine::CountRemaining(std::int32_t n)
{
    CongruenceEngineCache& cache = *Cache;
    std::vector<std::uint64_t>& covered = cache.Covered;
    std::vector<Mark>& marks = cache.Marks;
    marks.resize(static_cast<std::size_t>(std::max(CongCount, 0)));
    std::int64_t remaining = 0;
    // Bit b of a segment stands for exponent start + b; exponent 0 is never counted.
    for (std::int64_t start = 0; start <= n; start += SegmentBits) {
        const std::int64_t end = std::min<std::int64_t>(start + SegmentBits, static_cast<std::int64_t>(n) + 1);
        const auto window = static_cast<std::uint32_t>(end - start);
        const std::size_t words = (window + 63) / 64;
        std::fill_n(covered.begin(), words, 0);
        for (std::int32_t c = 1; c <= CongCount; ++c) {
            const std::int64_t order = CongOrder[c];
            // The first exponent of the class at or after start, as an offset.
            std::int64_t first = CongResidue[c] - start;
            if (first < 0)
                first += (-first + order - 1) / order * order;
            marks[static_cast<std::size_t>(c - 1)] = {static_cast<std::uint32_t>(first),
                                                      static_cast<std::uint32_t>(order),
                                                      static_cast<std::uint32_t>((window - 1) / order)};
        }
        MarkClasses(marks.data(), marks.size(), covered.data(), words, window);
        if (start == 0)
            covered[0] |= 1;  // exponent 0 lies outside 1..N
        remaining += CountWindow(covered.data(), nullptr, words, window);
    }
    return static_cast<std::int32_t>(remaining);
}

}  // namespace velmar
