#include "engine/CongruenceEngine.h"

#include "engine/DiscreteLog.h"
#include "engine/TwoOrder.h"
#include "engine/ZnZ_Primes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>

namespace velmar {

namespace {

// Number of planned k whose residues are found together, prime by prime. A
// larger batch spreads each prime's baby steps over more k (the cost per k
// falls like 1/sqrt(BatchSize)), but its residue rows cost
// BatchSize * 9593 * 4 bytes at NMax = 99999 (39 MB for 1024), and filling one
// prime for the whole batch must stay short (the fill of 500 primes runs
// between two progress reports).
constexpr std::int32_t BatchSize = 1024;

// Every residue and order modulo a table prime is below 2^17.
constexpr std::int32_t ResidueLimit = 1 << 17;

// CountRemaining works through the exponents in segments of this many bits,
// so a single segment covers every N up to StoreCapacity.
constexpr std::int64_t SegmentBits = 1 << 17;
constexpr std::int64_t SegmentWords = SegmentBits / 64;

// The table position after the last prime scanned for nMax: the first
// position whose prime is not below nMax, or the end of the table.
std::int32_t ScanEnd(std::int32_t nMax)
{
    const auto first = Primes.begin() + 2;
    return static_cast<std::int32_t>(std::lower_bound(first, Primes.end(), nMax) - Primes.begin());
}

}  // namespace

class CongruenceEngineCache {
public:
    DiscreteLog Logs;

    // The plan: k = PlanFirst, PlanFirst + 2, ... up to PlanLast.
    bool Planned = false;
    std::int64_t PlanFirst = 0;
    std::int64_t PlanLast = -1;

    // The batch of planned k being served: residues of k = BatchFirst + 2j at
    // table position i are at BatchResidues[j * RowLength + i], filled for
    // positions 2..Filled so far.
    std::int64_t BatchIndex = -1;
    std::int64_t BatchFirst = 0;
    std::int32_t BatchCount = 0;
    std::int32_t RowLength = 0;
    std::int32_t Filled = 1;
    std::vector<std::int32_t> BatchResidues;

    // The valid entries of each residue in slot order, for the merge step.
    // A chain counts only when its stamp is the current call's generation.
    std::vector<std::int32_t> ChainHead = std::vector<std::int32_t>(ResidueLimit, 0);
    std::vector<std::int32_t> ChainTail = std::vector<std::int32_t>(ResidueLimit, 0);
    std::vector<std::uint32_t> ChainStamp = std::vector<std::uint32_t>(ResidueLimit, 0);
    std::vector<std::int32_t> ChainNext = std::vector<std::int32_t>(StoreCapacity + 1, 0);
    std::uint32_t Generation = 0;

    // Covered exponents of the current segment, bit n - segment start.
    std::vector<std::uint64_t> Covered = std::vector<std::uint64_t>(SegmentWords, 0);

    // The row of residues for planned k > 0 whose scan needs positions below
    // scanEnd, or nullptr when k is not in the plan.
    std::int32_t* BatchRow(std::int32_t k, std::int32_t scanEnd);

    // Makes sure positions up to `position` of the batch are filled.
    void FillBatch(std::int32_t position);

    void NewGeneration();
};

std::int32_t* CongruenceEngineCache::BatchRow(std::int32_t k, std::int32_t scanEnd)
{
    if (!Planned || k < PlanFirst || k > PlanLast || (k - PlanFirst) % 2 != 0)
        return nullptr;
    const std::int64_t offset = (k - PlanFirst) / 2;
    const std::int64_t index = offset / BatchSize;
    if (index != BatchIndex || scanEnd > RowLength) {
        BatchIndex = index;
        BatchFirst = PlanFirst + 2 * BatchSize * index;
        BatchCount = static_cast<std::int32_t>(std::min<std::int64_t>(BatchSize, (PlanLast - BatchFirst) / 2 + 1));
        RowLength = std::max(RowLength, scanEnd);
        BatchResidues.resize(static_cast<std::size_t>(BatchCount) * static_cast<std::size_t>(RowLength));
        Filled = 1;
    }
    return BatchResidues.data() + (offset - index * BatchSize) * RowLength;
}

void CongruenceEngineCache::FillBatch(std::int32_t position)
{
    for (; Filled < position; ++Filled)
        Logs.Residues(Filled + 1, BatchFirst, BatchCount, BatchResidues.data() + Filled + 1, RowLength);
}

void CongruenceEngineCache::NewGeneration()
{
    if (++Generation == 0) {
        std::fill(ChainStamp.begin(), ChainStamp.end(), 0);
        Generation = 1;
    }
}

CongruenceEngine::CongruenceEngine()
    : CongResidue(StoreCapacity + 1, 0),
      CongOrder(StoreCapacity + 1, 0),
      CongPrime(StoreCapacity + 1, 0),
      CongMerged(StoreCapacity + 1),
      Cache(std::make_unique<CongruenceEngineCache>())
{
}

CongruenceEngine::~CongruenceEngine() = default;

void CongruenceEngine::PlanRun(std::int32_t firstK, std::int32_t lastK)
{
    CongruenceEngineCache& cache = *Cache;
    cache.Planned = firstK <= lastK;
    cache.PlanFirst = firstK;
    cache.PlanLast = lastK;
    cache.BatchIndex = -1;
    cache.Filled = 1;
}

void CongruenceEngine::CollectCongruences(std::int32_t k)
{
    CongruenceEngineCache& cache = *Cache;
    const PrimeModulus* moduli = PrimeModuli();
    CongCount = 0;
    cache.NewGeneration();

    // k <= 0 yields nothing, but its scan still reports progress.
    std::int32_t* row = k > 0 ? cache.BatchRow(k, ScanEnd(NMax)) : nullptr;
    const std::int32_t rowLength = cache.RowLength;

    // The scan stops at the end of the table even when NMax lies beyond it.
    for (std::int32_t i = 2; i <= PrimeCount;) {
        const std::int32_t p = Primes[i];
        if (!(p < NMax))
            return;

        std::int32_t residue = -1;
        if (row != nullptr && i < rowLength) {
            cache.FillBatch(i);
            residue = row[i];
        } else if (k > 0) {
            cache.Logs.Residues(i, k, 1, &residue, 1);
        }

        if (residue >= 0) {
            const std::int32_t c = ++CongCount;
            const std::int32_t order = moduli[i].Order;
            CongMerged[c].clear();
            CongResidue[c] = residue;
            CongPrime[c] = p;
            CongOrder[c] = order;

            // The first earlier entry with the same residue whose order divides
            // this one takes the prime; this entry is dropped.
            std::int32_t match = 0;
            const bool chained = cache.ChainStamp[residue] == cache.Generation;
            if (chained) {
                for (std::int32_t j = cache.ChainHead[residue]; j != 0; j = cache.ChainNext[j]) {
                    if (order % CongOrder[j] == 0) {
                        match = j;
                        break;
                    }
                }
            }
            if (match != 0) {
                std::string& merged = CongMerged[match];
                if (!merged.empty())
                    merged += ", ";
                char digits[12];
                const auto end = std::to_chars(digits, digits + sizeof digits, p).ptr;
                merged.append(digits, end);
                --CongCount;
            } else {
                cache.ChainNext[c] = 0;
                if (chained) {
                    cache.ChainNext[cache.ChainTail[residue]] = c;
                } else {
                    cache.ChainStamp[residue] = cache.Generation;
                    cache.ChainHead[residue] = c;
                }
                cache.ChainTail[residue] = c;
            }
        }

        ++i;
        if (i % 500 == 0 && ReportPrimeProgress)
            ReportPrimeProgress(p);
    }
}

std::int32_t CongruenceEngine::CountRemaining(std::int32_t n)
{
    // Word patterns for orders below 64: bits 0, m, 2m, ... of one word.
    static constexpr auto Patterns = [] {
        std::array<std::uint64_t, 64> patterns{};
        for (std::int32_t m = 2; m < 64; ++m) {
            for (std::int32_t b = 0; b < 64; b += m)
                patterns[m] |= std::uint64_t{1} << b;
        }
        return patterns;
    }();

    std::vector<std::uint64_t>& covered = Cache->Covered;
    std::int64_t remaining = 0;
    // Bit b of a segment stands for exponent start + b; exponent 0 is never counted.
    for (std::int64_t start = 0; start <= n; start += SegmentBits) {
        const std::int64_t end = std::min<std::int64_t>(start + SegmentBits, static_cast<std::int64_t>(n) + 1);
        const std::int64_t words = (end - start + 63) / 64;
        std::fill(covered.begin(), covered.begin() + words, 0);

        for (std::int32_t c = 1; c <= CongCount; ++c) {
            const std::int64_t order = CongOrder[c];
            const std::int64_t residue = CongResidue[c];
            // The first exponent of the class at or after start, as an offset.
            std::int64_t first = residue - start;
            if (first < 0)
                first += (-first + order - 1) / order * order;
            if (order < 64) {
                // The class's first bit in word w moves down by 64 mod order per word.
                const std::uint64_t pattern = Patterns[static_cast<std::size_t>(order)];
                const std::int64_t drift = 64 % order;
                std::int64_t shift = first;  // below order, since start is a multiple of 64
                for (std::int64_t w = 0; w < words; ++w) {
                    covered[w] |= pattern << shift;
                    shift -= drift;
                    if (shift < 0)
                        shift += order;
                }
            } else {
                for (std::int64_t b = first; b < end - start; b += order)
                    covered[b >> 6] |= std::uint64_t{1} << (b & 63);
            }
        }

        if (start == 0)
            covered[0] |= 1;  // exponent 0 lies outside 1..N
        // Patterns may have set bits past the end of the range; they are not counted.
        std::int64_t coveredCount = 0;
        for (std::int64_t w = 0; w < words; ++w)
            coveredCount += std::popcount(covered[w]);
        const std::int64_t tail = words * 64 - (end - start);
        if (tail > 0)
            coveredCount -= std::popcount(covered[words - 1] >> (64 - tail));
        remaining += (end - start) - coveredCount;
    }
    return static_cast<std::int32_t>(remaining);
}

}  // namespace velmar
