#pragma once

// The classes of one k and its covering sets. Each prime p of the scan whose
// order d of b is short gives k the class n == r (mod d) of the n it covers;
// classes whose orders divide a period L and that together cover every
// residue mod L cover every n >= 0, so k·b^n + c always has one of their
// primes as a factor. The smallest such period is found from the lcms the
// orders can make, then primes are dropped while the rest still cover.

#include "engine/arith/FormPrimes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmar {

// One prime's class for one k: n == Residue (mod Order) are the n it covers.
struct FormClass {
    std::uint32_t Prime = 0;
    std::uint32_t Residue = 0;
    std::uint32_t Order = 0;
};

// The classes of k from every scan prime whose order of b is at most
// longestOrder, primes ascending. Thread-safe.
std::vector<FormClass> FormClasses(const FormPrimes& primes, std::uint64_t k, std::uint32_t longestOrder);

// A covering set among the classes with a period of at most longestPeriod:
// primes whose classes cover every n >= 0, none of which can be dropped, as
// "{p1,p2,...}/L" with the primes ascending and L the lcm of their orders;
// empty when there is none.
std::string CoveringSet(const std::vector<FormClass>& classes, std::uint64_t longestPeriod);

// The classes of such a set, primes ascending; empty when there is none.
std::vector<FormClass> CoveringClasses(const std::vector<FormClass>& classes, std::uint64_t longestPeriod);
// The lcm of the set's orders.
std::uint64_t CoveringPeriod(const std::vector<FormClass>& set);
// Whether the classes cover every residue modulo period (each order divides
// it).
bool CoversEveryResidue(const std::vector<FormClass>& classes, std::uint64_t period);
// "{p1,p2,...}/L" of a set.
std::string CoveringSetText(const std::vector<FormClass>& set);

}  // namespace velmar
