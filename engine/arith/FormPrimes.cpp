// Each odd prime p of [from, to) not dividing b gets d = ord_p(b) from the
// factors of p - 1 and g = b^(p-2) = b^-1 by Fermat's little theorem: one order
// and one power a prime, paid once for the cached primes and shared by every
// engine. Past the cache the primes are sieved again a segment at a time and
// dropped, so memory stays that of one segment whatever P is.
#include "engine/arith/FormPrimes.h"

#include "engine/arith/Modulus.h"
#include "engine/arith/Order.h"
#include "engine/arith/PrimeSource.h"
#include "engine/config/Tuning.h"

#include <algorithm>

namespace velmar {

FormPrimes::FormPrimes(const Form& form) : Shape(form)
{
    KeptBound = std::min(form.PrimeBound, tuning::PrimeCacheBound);
    Find(3, KeptBound, Kept);
}

void FormPrimes::Find(std::uint64_t from, std::uint64_t to, std::vector<ScanPrime>& into) const
{
    into.clear();
    from = std::max<std::uint64_t>(from, 3);
    if (from >= to)
        return;
    std::vector<std::uint32_t> primes;
    PrimesIn(from, to, primes);
    into.reserve(primes.size());
    for (const std::uint32_t p : primes) {
        const std::uint32_t b = Shape.Base % p;
        if (b == 0)
            continue;
        const Modulus mod(p);
        into.push_back({p, OrderOf(b, p), mod.Pow(b, p - 2)});
    }
}

bool FormPrimes::Scan(std::vector<ScanPrime>& segment,
                      const std::function<bool(const std::vector<ScanPrime>&)>& visit) const
{
    if (!visit(Kept))
        return false;
    for (std::uint64_t from = KeptBound; from < Shape.PrimeBound; from += tuning::PrimeSegmentSpan) {
        Find(from, std::min(Shape.PrimeBound, from + tuning::PrimeSegmentSpan), segment);
        if (!visit(segment))
            return false;
    }
    return true;
}

}  // namespace velmar
