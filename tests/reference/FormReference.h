#pragma once

#include "engine/form/FormEngine.h"

#include <cstdint>
#include <vector>

namespace velmar::reference {

// The class of exponents one prime covers for one k: n == Residue (mod Order).
struct PrimeClass {
    bool Covers = false;
    std::uint64_t Residue = 0;  // the least n >= 0 with p | k·b^n + c
    std::uint64_t Order = 0;    // the order of b modulo p
};

// The class of p for k·b^n + c (p prime, p not dividing b), found by walking
// n = 0, 1, ... until b^n == 1 (mod p).
PrimeClass ClassOf(std::uint64_t k, std::uint32_t base, std::int32_t side, std::uint32_t p);

// Remaining counts of a form by the definition, one k at a time: every scan
// prime (2 as well, for an odd base) from a sieve of Eratosthenes, its class walked out, each class marked
// on a plain vector over the window. Slow on purpose; meant for prime bounds
// up to a few million.
class FormReference {
public:
    explicit FormReference(const Form& form);

    const std::vector<std::uint32_t>& ScanPrimes() const { return Primes; }

    std::uint32_t Remaining(std::uint64_t k) const;

private:
    Form Shape;
    std::vector<std::uint32_t> Primes;
};

}  // namespace velmar::reference
