#include "engine/CongruenceEngine.h"

#include "engine/ZnZ_Primes.h"

namespace velmar {

class CongruenceEngineCache {
public:
    std::vector<std::int32_t> CongSieve = std::vector<std::int32_t>(StoreCapacity + 1, 0);
};

CongruenceEngine::CongruenceEngine()
    : CongResidue(StoreCapacity + 1, 0),
      CongOrder(StoreCapacity + 1, 0),
      CongPrime(StoreCapacity + 1, 0),
      CongMerged(StoreCapacity + 1),
      Cache(std::make_unique<CongruenceEngineCache>())
{
}

CongruenceEngine::~CongruenceEngine() = default;

void CongruenceEngine::PlanRun(std::int32_t, std::int32_t) {}

void CongruenceEngine::CollectCongruences(std::int32_t k)
{
    CongCount = 0;
    for (std::int32_t i = 2; i <= PrimeCount; ) {
        const std::int32_t p = Primes[i];
        if (!(p < NMax))
            return;
        std::int32_t b = k % p;
        std::int32_t residue = -1;
        for (std::int32_t n = 0; n < p; ++n) {
            if (b == 1) {
                residue = n;
                break;
            }
            b = (2 * b) % p;
        }
        if (residue >= 0) {
            const std::int32_t c = ++CongCount;
            CongMerged[c].clear();
            CongResidue[c] = residue;
            CongPrime[c] = p;
            std::int32_t order = p - 1;
            std::int32_t d = 1;
            for (std::int32_t e = 1; e <= (p - 1) / 2; ++e) {
                d = (2 * d) % p;
                if (d == 1) {
                    order = e;
                    break;
                }
            }
            CongOrder[c] = order;
            for (std::int32_t j = 1; j < c; ++j) {
                if (CongResidue[j] == residue && order % CongOrder[j] == 0) {
                    if (!CongMerged[j].empty())
                        CongMerged[j] += ", ";
                    CongMerged[j] += std::to_string(p);
                    --CongCount;
                    break;
                }
            }
        }
        ++i;
        if (i % 500 == 0 && ReportPrimeProgress)
            ReportPrimeProgress(p);
    }
}

std::int32_t CongruenceEngine::CountRemaining(std::int32_t n)
{
    std::vector<std::int32_t>& sieve = Cache->CongSieve;
    for (std::int32_t m = 1; m <= n; ++m)
        sieve[m] = 1;
    for (std::int32_t c = 1; c <= CongCount; ++c) {
        for (std::int32_t m = CongResidue[c]; m <= n; m += CongOrder[c]) {
            if (m >= 1)
                sieve[m] = 0;
        }
    }
    std::int32_t sum = 0;
    for (std::int32_t m = 1; m <= n; ++m)
        sum += sieve[m];
    return sum;
}

}  // namespace velmar
