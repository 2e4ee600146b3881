#include "engine/arith/PrimeModuli.h"

#include "engine/arith/SmallPrimes.h"

#include <array>

namespace velmar {

namespace {

std::uint64_t PowModPlain(std::uint64_t base, std::uint64_t exponent, std::uint64_t p)
{
    std::uint64_t result = 1 % p;
    base %= p;
    while (exponent > 0) {
        if (exponent & 1)
            result = result * base % p;
        base = base * base % p;
        exponent >>= 1;
    }
    return result;
}

}  // namespace

std::int32_t OrderOfTwo(std::int32_t p)
{
    // The order divides p - 1: strip every prime factor q of p - 1 from the
    // candidate as long as 2^(candidate / q) is still 1.
    const auto modulus = static_cast<std::uint64_t>(p);
    std::int32_t order = p - 1;
    std::int32_t rest = p - 1;
    for (std::int32_t q = 2; rest > 1; ++q) {
        if (q * q > rest)
            q = rest;  // what is left is a prime factor
        if (rest % q != 0)
            continue;
        while (rest % q == 0)
            rest /= q;
        while (order % q == 0 && PowModPlain(2, static_cast<std::uint64_t>(order / q), modulus) == 1)
            order /= q;
    }
    return order;
}

const PrimeModulus* PrimeModuli()
{
    // A function-local static is initialised once, and thread-safely.
    static const std::array<PrimeModulus, PrimeCount + 1> moduli = [] {
        std::array<PrimeModulus, PrimeCount + 1> table{};
        for (std::int32_t i = 2; i <= PrimeCount; ++i) {
            const std::int32_t p = Primes[i];
            table[i] = {p, OrderOfTwo(p), (std::uint64_t{1} << 47) / static_cast<std::uint64_t>(p)};
        }
        return table;
    }();
    return moduli.data();
}

std::uint32_t PowMod(std::uint32_t base, std::uint32_t exponent, const PrimeModulus& m)
{
    std::uint32_t result = 1;
    while (exponent > 0) {
        if (exponent & 1)
            result = MulMod(result, base, m);
        base = MulMod(base, base, m);
        exponent >>= 1;
    }
    return result;
}

}  // namespace velmar
