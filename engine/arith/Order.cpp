#include "engine/arith/Order.h"

#include "engine/arith/Modulus.h"
#include "engine/arith/SmallPrimes.h"

#include <bit>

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

bool IsPrime32(std::uint64_t n)
{
    if (n < 2)
        return false;
    for (const std::uint32_t q : {2u, 3u, 5u, 7u, 11u, 13u, 61u}) {
        if (n % q == 0)
            return n == q;
    }
    const Modulus mod(static_cast<std::uint32_t>(n));
    const auto m = static_cast<std::uint32_t>(n - 1);
    const int twos = std::countr_zero(m);
    for (const std::uint32_t a : {2u, 7u, 61u}) {
        std::uint32_t x = mod.Pow(a, m >> twos);
        if (x == 1 || x == m)
            continue;
        bool witness = true;
        for (int i = 1; i < twos && witness; ++i) {
            x = mod.Mul(x, x);
            witness = x != m;
        }
        if (witness)
            return false;
    }
    return true;
}

}  // namespace velmar
