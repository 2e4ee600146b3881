// Each odd table prime's Barrett modulus and the order of 2 modulo it, found
// once per process.
#include "engine/arith/PrimeModuli.h"

#include "engine/arith/Order.h"
#include "engine/arith/SmallPrimes.h"

#include <array>

namespace velmar {

const PrimeModulus* PrimeModuli()
{
    // A function-local static is initialised once, and thread-safely.
    static const std::array<PrimeModulus, PrimeCount + 1> moduli = [] {
        std::array<PrimeModulus, PrimeCount + 1> table{};
        for (std::int32_t i = 2; i <= PrimeCount; ++i) {
            const auto p = static_cast<std::uint32_t>(Primes[i]);
            table[i] = {p, static_cast<std::int32_t>(OrderOf(2, p))};
        }
        return table;
    }();
    return moduli.data();
}

}  // namespace velmar
