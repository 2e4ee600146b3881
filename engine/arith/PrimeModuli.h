#pragma once

// The odd primes of the built-in table (engine/arith/SmallPrimes.h) with
// what the window's form k·2^n - 1 needs of each: its Barrett modulus and
// the order of 2, the period of every class the prime gives. They depend on
// the prime alone, so they are found once per process and shared.

#include "engine/arith/Modulus.h"

#include <cstdint>

namespace velmar {

struct PrimeModulus : Modulus {
    PrimeModulus() : Modulus(1) {}
    PrimeModulus(std::uint32_t p, std::int32_t order) : Modulus(p), Order(order) {}

    // The multiplicative order of 2 modulo the prime.
    std::int32_t Order = 0;
};
// The order sits in the modulus's padding: a table entry takes 16 bytes.
static_assert(sizeof(PrimeModulus) == 16);

// The moduli of table positions 2..PrimeCount (position 1, the prime 2, and
// position 0 are left as the modulus 1 with order 0). Built on first use;
// thread-safe and immutable.
const PrimeModulus* PrimeModuli();

}  // namespace velmar
