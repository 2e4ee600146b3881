#include "reference/ReferenceEngine.h"

#include "engine/classes/CongruenceEngine.h"
#include "engine/arith/SmallPrimes.h"

namespace velmar::reference {

ReferenceEngine::ReferenceEngine()
    : CongResidue(StoreCapacity + 1, 0), CongOrder(StoreCapacity + 1, 0), CongPrime(StoreCapacity + 1, 0),
      CongMerged(StoreCapacity + 1), CongSieve(StoreCapacity + 1, 0)
{
}

void ReferenceEngine::CollectCongruences(std::int32_t k)
{
    // An empty store; the scan starts at the table's position 2, the prime 3.
    CongCount = 0;
    std::int32_t i = 2;
    for (;;) {
        // Every prime below NMax, then stop.
        const std::int32_t p = Primes[i];
        if (!(p < NMax))
            return;

        // The least n with k * 2^n == 1 (mod p), tried n by n; remainders
        // truncated toward zero, so a negative k never finds one.
        std::int32_t b = k % p;
        bool found = false;
        std::int32_t n = 0;
        for (std::int32_t tries = 0; tries < p; ++tries) {
            if (b == 1) {
                found = true;
                n = tries;
                break;
            }
            b = (2 * b) % p;
        }

        if (found) {
            // A new entry for p.
            CongCount = CongCount + 1;
            const std::int32_t c = CongCount;
            CongMerged[c] = "";
            CongResidue[c] = n;
            CongPrime[c] = p;

            // The order of 2 modulo p, tried power by power up to (p - 1) / 2.
            const std::int32_t h = (p - 1) / 2;
            std::int32_t d = 1;
            std::int32_t order = p - 1;
            for (std::int32_t e = 1; e <= h; ++e) {
                d = (2 * d) % p;
                if (d == 1) {
                    order = e;
                    break;
                }
            }
            CongOrder[c] = order;

            // Merged into the first earlier entry that covers it: the same
            // residue, and an order that divides this one.
            if (c > 1) {
                for (std::int32_t j = 1; j <= c - 1; ++j) {
                    if (CongResidue[j] == CongResidue[c] && CongOrder[c] % CongOrder[j] == 0) {
                        if (CongMerged[j].empty())
                            CongMerged[j] = std::to_string(p);
                        else
                            CongMerged[j] = CongMerged[j] + ", " + std::to_string(p);
                        CongCount = CongCount - 1;
                        break;
                    }
                }
            }
        }

        // The next position; every 500th reports the prime just done.
        i = i + 1;
        if (i % 500 == 0 && ReportPrimeProgress)
            ReportPrimeProgress(p);
    }
}

std::int32_t ReferenceEngine::CountRemaining(std::int32_t n)
{
    // Every n in 1..n starts uncovered; each entry strikes out its class.
    for (std::int32_t m = 1; m <= n; ++m)
        CongSieve[m] = 1;
    for (std::int32_t c = 1; c <= CongCount; ++c) {
        std::int32_t m = CongResidue[c];
        while (m <= n) {
            if (m >= 1)
                CongSieve[m] = 0;
            m = m + CongOrder[c];
        }
    }
    // What is left uncovered.
    std::int32_t sum = 0;
    for (std::int32_t m = 1; m <= n; ++m)
        sum = sum + CongSieve[m];
    return sum;
}

}  // namespace velmar::reference
