#include "engine/arith/FormPrimes.h"

#include "engine/arith/Modulus.h"
#include "engine/config/Tuning.h"

#include <primesieve.hpp>

#include <algorithm>

namespace velmar {

namespace {

// The order of b (0 < b < p) modulo p, from the prime factors of p - 1.
std::uint32_t OrderOf(std::uint32_t b, std::uint32_t p, const std::vector<std::uint32_t>& smallPrimes)
{
    const Modulus mod(p);
    std::uint32_t order = p - 1;
    std::uint32_t rest = p - 1;
    const auto reduce = [&](std::uint32_t q) {
        while (order % q == 0 && mod.Pow(b, order / q) == 1)
            order /= q;
    };
    for (const std::uint32_t q : smallPrimes) {
        if (static_cast<std::uint64_t>(q) * q > rest)
            break;
        if (rest % q != 0)
            continue;
        while (rest % q == 0)
            rest /= q;
        reduce(q);
    }
    if (rest > 1)
        reduce(rest);
    return order;
}

}  // namespace

FormPrimes::FormPrimes(const Form& form) : Shape(form)
{
    primesieve::generate_primes(std::uint64_t{65535}, &SmallPrimes);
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
    primesieve::generate_primes(from, to - 1, &primes);
    into.reserve(primes.size());
    for (const std::uint32_t p : primes) {
        const std::uint32_t b = Shape.Base % p;
        if (b == 0)
            continue;
        const Modulus mod(p);
        into.push_back({p, OrderOf(b, p, SmallPrimes), mod.Pow(b, p - 2)});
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
