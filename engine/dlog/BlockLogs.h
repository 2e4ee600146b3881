#pragma once

// The residues of a block of consecutive k (k, k + s, k + 2s, ...) of a form
// for one prime: r with k·b^r == -c (mod p), r = log_g(-c·k), g = b^-1.
//
// The k of a block share one baby-step table per prime (engine/dlog/
// BabyTable.h): baby steps g^j -> j for j < m, then for each k giant steps
// multiplying its target by g^-m = b^m until a baby step matches. Targets
// need no division: k mod p advances by s mod p. Where the period (or the
// window, when shorter) is short beside that, a walk over its n is cheaper:
// each n hits the k with k == -c·b^n, found from n with one product. A
// prime whose order exceeds the window covers at most one n of each k, and
// its walk can mark the block's bitsets directly (engine/dlog/HitBands.h).

#include "engine/arith/FormPrimes.h"
#include "engine/arith/Modulus.h"

#include <cstddef>
#include <cstdint>

namespace velmar {

class BabyTable;

// A k whose target lies outside the subgroup of g: no class.
inline constexpr std::uint32_t NoClass = ~std::uint32_t{0};

// The residue of each k of a block for one prime (NoClass where none), by
// baby steps and giant steps.
void GiantSteps(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                std::uint32_t* residues, BabyTable& baby);

// The n of one period (or of the window, when it is shorter) in turn: k_j
// is hit at n exactly when k0 + j s == -c g^n (mod p), which gives j at
// once; hit(j, n, i) for each, n being the i-th of the walk. A k of the
// block that no n of the window hits needs no class. The step must not be
// a multiple of p.
template <class Hit>
void WalkHits(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
              Hit hit)
{
    const Modulus mod(sp.Prime);
    const std::uint32_t p = sp.Prime;
    const std::uint64_t window = form.Window();
    const bool wholePeriod = sp.Order <= window;
    const std::uint64_t length = wholePeriod ? sp.Order : window;
    const std::uint32_t minusC = form.Side < 0 ? 1 : p - 1;
    const std::uint32_t stepInverse = mod.Pow(static_cast<std::uint32_t>(step % p), p - 2);
    // j = (-c g^n - k0) / s = t_n - k0 / s with t_n = -c g^n / s: one
    // product a step, and the walk in four strands a leap apart, so that
    // the products do not wait on each other.
    const std::uint32_t offset = mod.Mul(static_cast<std::uint32_t>(first % p), stepInverse);
    constexpr std::size_t lanes = 4;
    std::uint32_t t[lanes];
    std::uint32_t n[lanes];
    n[0] = static_cast<std::uint32_t>(wholePeriod ? 0 : form.NFrom % sp.Order);
    t[0] = mod.Mul(mod.Mul(minusC, mod.Pow(sp.Inverse, n[0])), stepInverse);
    for (std::size_t q = 1; q < lanes; ++q) {
        t[q] = mod.Mul(t[q - 1], sp.Inverse);
        n[q] = n[q - 1] + 1 == sp.Order ? 0 : n[q - 1] + 1;
    }
    // A strand comes back only where the walk is at least four long, so the
    // order is at least four too.
    const std::uint32_t leap = mod.Pow(sp.Inverse, lanes);
    std::uint64_t i = 0;
    const auto visit = [&](std::size_t q) {
        const std::uint32_t difference = t[q] >= offset ? t[q] - offset : t[q] + (p - offset);
        for (std::uint64_t j = difference; j < count; j += p)
            hit(j, n[q], i + q);
        t[q] = mod.Mul(t[q], leap);
        n[q] += lanes;
        n[q] = n[q] >= sp.Order ? n[q] - sp.Order : n[q];
    };
    for (; i + lanes <= length; i += lanes) {
        for (std::size_t q = 0; q < lanes; ++q)
            visit(q);
    }
    for (std::size_t q = 0; i + q < length; ++q)
        visit(q);
}

// The same residues as GiantSteps, by a walk.
void WalkResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                  std::uint32_t* residues);

// Whether a block of count k finds its residues of the prime by a walk
// rather than by giant steps.
bool Walks(const ScanPrime& sp, const Form& form, std::uint64_t step, std::size_t count);

// The residues of a block of k for one prime, by whichever kernel costs less.
void BlockResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                   std::uint32_t* residues, BabyTable& baby);

}  // namespace velmar
