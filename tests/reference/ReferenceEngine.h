#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmar::reference {

// The collection and the count exactly as their steps are written, one step
// after the other, with nothing cached. Slow on purpose: it is the oracle the
// fast engine is compared with and the baseline of the benchmarks.
class ReferenceEngine {
public:
    ReferenceEngine();

    std::int32_t NMax = 0;
    std::function<void(std::int32_t prime)> ReportPrimeProgress;

    std::int32_t CongCount = 0;
    std::vector<std::int32_t> CongResidue;
    std::vector<std::int32_t> CongOrder;
    std::vector<std::int32_t> CongPrime;
    std::vector<std::string> CongMerged;
    std::vector<std::int32_t> CongSieve;

    // The step-by-step collection shares nothing between k, so a plan is ignored.
    void PlanRun(std::int32_t, std::int32_t) {}
    void CollectCongruences(std::int32_t k);
    std::int32_t CountRemaining(std::int32_t n);
};

}  // namespace velmar::reference
