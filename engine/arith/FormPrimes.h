#pragma once

// The primes of a form's scan with the order d of b modulo each and g = b^-1:
// a prime p covers the n of one class modulo d, so d and g are all the scan
// needs of p. The primes come from engine/arith/PrimeSource.h, once per
// form for those a cache holds, and segment by segment beyond it, so memory
// does not grow with P. The orders come from engine/arith/Order.h.

#include "engine/form/Form.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace velmar {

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
    std::vector<ScanPrime> Kept;
    std::uint64_t KeptBound = 0;
};

}  // namespace velmar
