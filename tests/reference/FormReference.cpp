#include "reference/FormReference.h"

#include <algorithm>

namespace velmar::reference {

PrimeClass ClassOf(std::uint64_t k, std::uint32_t base, std::int32_t side, std::uint32_t p)
{
    const std::uint64_t kMod = k % p;
    const std::uint64_t bMod = base % p;
    const std::uint64_t cMod = side < 0 ? p - 1 : 1;
    PrimeClass found;
    std::uint64_t power = 1;  // b^n mod p
    for (std::uint64_t n = 0;; ++n) {
        if (!found.Covers && (kMod * power % p + cMod) % p == 0) {
            found.Covers = true;
            found.Residue = n;
        }
        power = power * bMod % p;
        if (power == 1) {
            found.Order = n + 1;
            return found;
        }
    }
}

FormReference::FormReference(const Form& form) : Shape(form)
{
    const std::uint64_t bound = form.PrimeBound;
    std::vector<bool> composite(bound, false);
    for (std::uint64_t q = 2; q < bound; ++q) {
        if (composite[q])
            continue;
        for (std::uint64_t multiple = q * q; multiple < bound; multiple += q)
            composite[multiple] = true;
        if (form.Base % q != 0)
            Primes.push_back(static_cast<std::uint32_t>(q));
    }
}

std::uint32_t FormReference::Remaining(std::uint64_t k) const
{
    const std::uint64_t from = Shape.NFrom;
    const std::uint64_t to = Shape.NTo;
    std::vector<bool> covered(to - from + 1, false);
    for (const std::uint32_t p : Primes) {
        const PrimeClass c = ClassOf(k, Shape.Base, Shape.Side, p);
        if (!c.Covers)
            continue;
        // The first n of the class at or after the window's start.
        std::uint64_t n = c.Residue;
        if (n < from)
            n += (from - n + c.Order - 1) / c.Order * c.Order;
        for (; n <= to; n += c.Order)
            covered[n - from] = true;
    }
    return static_cast<std::uint32_t>(std::count(covered.begin(), covered.end(), false));
}

}  // namespace velmar::reference
