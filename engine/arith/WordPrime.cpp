// Products modulo a 64-bit modulus in 128 bits, powers by squaring, and the
// Miller–Rabin test with the prime bases up to 37.
#include "engine/arith/WordPrime.h"

namespace velmar {

__extension__ typedef unsigned __int128 UInt128;

std::uint64_t MulMod64(std::uint64_t a, std::uint64_t b, std::uint64_t modulus)
{
    // Widening a before the multiplication keeps the full product, which can reach almost 2^128;
    // modulus must not be 0.
    return static_cast<std::uint64_t>(static_cast<UInt128>(a) * b % modulus);
}

std::uint64_t PowMod64(std::uint64_t base, std::uint64_t exponent, std::uint64_t modulus)
{
    // Modulus 1 gives 0 even for exponent 0.
    std::uint64_t result = 1 % modulus;
    base %= modulus;
    while (exponent != 0) {
        if (exponent & 1)
            result = MulMod64(result, base, modulus);
        base = MulMod64(base, base, modulus);
        exponent >>= 1;
    }
    return result;
}

bool IsPrime64(std::uint64_t n)
{
    static constexpr std::uint64_t Bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    if (n < 2)
        return false;
    for (const std::uint64_t p : Bases) {
        // Settles the bases themselves and leaves only odd n above 37, so no base below reduces to
        // 0 mod n.
        if (n % p == 0)
            return n == p;
    }
    std::uint64_t odd = n - 1;
    int twos = 0;
    // n - 1 = odd · 2^twos: 41 gives 5 and 3.
    while ((odd & 1) == 0) {
        odd >>= 1;
        ++twos;
    }
    for (const std::uint64_t a : Bases) {
        std::uint64_t x = PowMod64(a, odd, n);
        if (x == 1 || x == n - 1)
            continue;
        bool witness = true;
        // At most twos - 1 squarings look for -1. For n = 41, a = 2: 2^5 = 32, then 32^2 mod 41 =
        // 40, so 2 is no witness.
        for (int i = 1; i < twos && witness; ++i) {
            x = MulMod64(x, x, n);
            witness = x != n - 1;
        }
        if (witness)
            return false;
    }
    return true;
}

} // namespace velmar
