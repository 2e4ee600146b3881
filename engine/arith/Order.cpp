// ord_p(b) as p - 1 with each prime factor q of p - 1 removed while
// b^(d / q) == 1 (mod p) still holds.
#include "engine/arith/Order.h"

#include "engine/arith/Modulus.h"
#include "engine/arith/SmallPrimes.h"


namespace velmar {

std::uint32_t OrderOf(std::uint32_t b, std::uint32_t p)
{
    const Modulus mod(p);
    std::uint32_t order = p - 1;
    std::uint32_t rest = p - 1;
    const auto reduce = [&](std::uint32_t q) {
        while (order % q == 0 && mod.Pow(b, order / q) == 1)
            order /= q;
    };
    for (std::int32_t i = 1; i <= PrimeCount; ++i) {
        const auto q = static_cast<std::uint32_t>(Primes[i]);
        if (static_cast<std::uint64_t>(q) * q > rest)
            break;
        if (rest % q != 0)
            continue;
        while (rest % q == 0)
            rest /= q;
        reduce(q);
    }
    if (rest > 1)
        reduce(rest);  // what is left is a prime factor
    return order;
}

}  // namespace velmar
