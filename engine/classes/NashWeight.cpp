// Once per base, in GMP: Phi_x(b) = (b^x - 1) divided exactly by Phi_d(b) for
// each proper divisor d of x, then the primes dividing x divided out. Per k and
// x: one power k^x modulo the part and the gcd of k^x - (-c)^x with it, 1 for
// most x; only a gcd above 1 has its r < x tried, in 64-bit words with 128-bit
// products when it fits 63 bits, in GMP otherwise. The weights count the bits
// of the window that no class sets.
#include "engine/classes/NashWeight.h"

#include <gmpxx.h>

#include <algorithm>
#include <bit>
#include <numeric>

namespace velmar {

namespace {

__extension__ typedef unsigned __int128 UInt128;

constexpr std::uint32_t StandardFrom = 100000;
constexpr std::uint32_t StandardTo = 109999;
constexpr std::uint32_t ModifiedFrom = 0;
constexpr std::uint32_t ModifiedTo = 9999;

// A k of 64 bits goes into GMP in one piece.
static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));

}  // namespace

struct NashWeight::Parts {
    // [x]: the primitive part of b^x - 1, 1 when it has no prime of order x.
    std::vector<mpz_class> Of = std::vector<mpz_class>(NashLongestCycle + 1);
};

NashWeight::NashWeight(std::uint32_t base) : Base(base), Primitive(std::make_unique<Parts>())
{
    // Phi_x(b) = (b^x - 1) / the product of Phi_d(b) over the proper divisors d of x.
    std::vector<mpz_class> cyclotomic(NashLongestCycle + 1);
    const mpz_class b(static_cast<unsigned long>(base));
    for (std::uint32_t x = 1; x <= NashLongestCycle; ++x) {
        mpz_class value;
        mpz_pow_ui(value.get_mpz_t(), b.get_mpz_t(), x);
        value -= 1;
        for (std::uint32_t d = 1; d < x; ++d) {
            if (x % d == 0)
                mpz_divexact(value.get_mpz_t(), value.get_mpz_t(), cyclotomic[d].get_mpz_t());
        }
        cyclotomic[x] = value;
        // A prime dividing x has a smaller order and is counted there.
        mpz_class part = value;
        std::uint32_t rest = x;
        for (std::uint32_t q = 2; q <= rest; ++q) {
            if (rest % q != 0)
                continue;
            while (rest % q == 0)
                rest /= q;
            while (mpz_divisible_ui_p(part.get_mpz_t(), q) != 0)
                mpz_divexact_ui(part.get_mpz_t(), part.get_mpz_t(), q);
        }
        Primitive->Of[x] = part;
    }
}

NashWeight::~NashWeight() = default;

std::vector<NashWeight::Class> NashWeight::Classes(std::uint64_t k, std::int32_t side) const
{
    std::vector<Class> classes;
    const mpz_class kz(static_cast<unsigned long>(k));
    mpz_class power;
    mpz_class common;
    mpz_class value;
    mpz_class bPower;
    for (std::uint32_t x = 1; x <= NashLongestCycle; ++x) {
        const mpz_class& part = Primitive->Of[x];
        if (part == 1)
            continue;
        // Some r hits a prime of order x exactly when it divides k^x - (-c)^x.
        mpz_powm_ui(power.get_mpz_t(), kz.get_mpz_t(), x, part.get_mpz_t());
        if (side < 0 || x % 2 == 0)
            power -= 1;
        else
            power += 1;
        mpz_gcd(common.get_mpz_t(), power.get_mpz_t(), part.get_mpz_t());
        if (common == 1)
            continue;
        // Only the primes found need their r: k·b^r + c for each r < x, in
        // machine words when their product fits one.
        if (mpz_sizeinbase(common.get_mpz_t(), 2) <= 63) {
            const auto g = static_cast<std::uint64_t>(mpz_get_ui(common.get_mpz_t()));
            const std::uint64_t kMod = k % g;
            const std::uint64_t bMod = Base % g;
            const std::uint64_t c = side < 0 ? g - 1 : 1 % g;
            std::uint64_t bPowerMod = 1 % g;
            for (std::uint32_t r = 0; r < x; ++r) {
                const auto product = static_cast<std::uint64_t>(static_cast<UInt128>(kMod) * bPowerMod % g);
                const std::uint64_t v = (product + c) % g;
                if (std::gcd(v, g) != 1)
                    classes.push_back({r, x});
                bPowerMod = static_cast<std::uint64_t>(static_cast<UInt128>(bPowerMod) * bMod % g);
            }
            continue;
        }
        bPower = 1;
        for (std::uint32_t r = 0; r < x; ++r) {
            value = kz * bPower;
            if (side < 0)
                value -= 1;
            else
                value += 1;
            mpz_gcd(value.get_mpz_t(), value.get_mpz_t(), common.get_mpz_t());
            if (value != 1)
                classes.push_back({r, x});
            bPower *= Base;
            bPower %= common;
        }
    }
    return classes;
}

NashCounts NashWeight::Weights(std::uint64_t k, std::int32_t side) const
{
    const std::vector<Class> classes = Classes(k, side);
    return {UncoveredCount(classes, StandardFrom, StandardTo), UncoveredCount(classes, ModifiedFrom, ModifiedTo)};
}

std::uint32_t UncoveredCount(const std::vector<NashWeight::Class>& classes, std::uint32_t first, std::uint32_t last)
{
    const std::size_t length = static_cast<std::size_t>(last - first) + 1;
    std::vector<std::uint64_t> covered((length + 63) / 64);
    for (const NashWeight::Class& c : classes) {
        std::uint64_t n = c.Residue;
        if (n < first)
            n += (first - n + c.Cycle - 1) / c.Cycle * c.Cycle;
        for (std::uint64_t at = n - first; at < length; at += c.Cycle)
            covered[at / 64] |= std::uint64_t{1} << (at % 64);
    }
    std::size_t marked = 0;
    for (const std::uint64_t word : covered)
        marked += static_cast<std::size_t>(std::popcount(word));
    return static_cast<std::uint32_t>(length - marked);
}

}  // namespace velmar
