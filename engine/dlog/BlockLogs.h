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
// Where the processor has sixteen 32-bit lanes, a walk for primes below 2^31
// takes sixteen strands to a product (Shoup's multiplication by a fixed
// factor: a quotient from the high word, one subtraction to end), or, for
// b == 2, sixteen halvings (engine/dlog/WalkLanes.cpp).

#include "engine/arith/FormPrimes.h"
#include "engine/arith/Modulus.h"
#include "engine/count/CountKernels.h"
#include "engine/dlog/PowerWalk.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace velmar {

class BabyTable;

// A k whose target lies outside the subgroup of g: no class.
inline constexpr std::uint32_t NoClass = ~std::uint32_t{0};

// The first position n - A of the window in the class n == r (mod order),
// shift being A mod order; at least the window's length when r is NoClass.
inline std::uint64_t FirstPosition(std::uint64_t r, std::uint64_t order, std::uint64_t shift)
{
    return r >= shift ? r - shift : r + order - shift;
}

// The residue of each k of a block for one prime (NoClass where none), by
// baby steps and giant steps.
void GiantSteps(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                std::uint32_t* residues, BabyTable& baby);

// Where a walk over the n of one period (or of the window, when it is
// shorter) starts. k_j is hit at n exactly when k0 + j s == -c g^n
// (mod p), so j = (-c g^n - k0) / s = t_n - Offset with t_n = -c g^n / s:
// one product a step from T0 = t_{n0}, n0 = N0 being the residue of the
// first n mod the order. The i-th n of the walk is N0 + i, less the order
// once where that reaches it (i < Length <= order). The step must not be a
// multiple of p.
struct WalkStart {
    std::uint32_t Length = 0;
    std::uint32_t N0 = 0;
    std::uint32_t T0 = 0;
    std::uint32_t Offset = 0;
};

inline WalkStart StartOfWalk(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step)
{
    const Modulus mod(sp.Prime);
    const std::uint32_t p = sp.Prime;
    const std::uint64_t window = form.Window();
    const bool wholePeriod = sp.Order <= window;
    const std::uint32_t minusC = form.Side < 0 ? 1 : p - 1;
    const std::uint32_t stepInverse = mod.Pow(static_cast<std::uint32_t>(step % p), p - 2);
    WalkStart start;
    start.Length = static_cast<std::uint32_t>(wholePeriod ? sp.Order : window);
    start.N0 = static_cast<std::uint32_t>(wholePeriod ? 0 : form.NFrom % sp.Order);
    start.T0 = mod.Mul(mod.Mul(minusC, mod.Pow(sp.Inverse, start.N0)), stepInverse);
    start.Offset = mod.Mul(static_cast<std::uint32_t>(first % p), stepInverse);
    return start;
}

// The n of one period (or of the window, when it is shorter) in turn:
// hit(j, n, i) for each k_j the walk's i-th n hits. A k of the block that
// no n of the window hits needs no class.
template <class Hit>
void WalkHits(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
              Hit hit)
{
    const Modulus mod(sp.Prime);
    const std::uint32_t p = sp.Prime;
    const WalkStart start = StartOfWalk(sp, form, first, step);
    const std::uint32_t offset = start.Offset;
    const std::uint32_t n0 = start.N0;
    // Inlined by force: called from two places in the walk, a marking hit
    // would otherwise stay a call per step (measured: half the speed of a
    // window of 10^4 at P = 10^6).
    const auto visit = [&](std::uint64_t i, std::uint32_t t) __attribute__((always_inline)) {
        // n0 < order and i < length <= order: one subtraction reduces n0 + i.
        const std::uint64_t sum = n0 + i;
        const auto n = static_cast<std::uint32_t>(sum >= sp.Order ? sum - sp.Order : sum);
        const std::uint32_t difference = t >= offset ? t - offset : t + (p - offset);
        for (std::uint64_t j = difference; j < count; j += p)
            hit(j, n, i);
    };
    WalkPowers(mod, start.T0, sp.Inverse, start.Length, visit);
}

// WalkHits' hits by the walk in vector lanes, where the processor has them
// and the walk fits them (WalksInLanes: p < 2^31, count <= p), handed over in batches:
// batch(rows, residues, size), the j and the residue n of each hit. False,
// with nothing handed over, where the lanes do not apply. Where g = 1/2
// (b == 2 mod p) the hits come in any order unless the caller asks for the
// walk's (AlongWalk, as WalkHits gives them): each strand of the lanes then
// walks a stretch of its own, one halving a step.
enum class HitOrder { Any, AlongWalk };
bool WalksInLanes(std::uint64_t p, std::size_t count);
using HitBatch = std::function<void(const std::uint32_t* rows, const std::uint32_t* residues, std::uint32_t size)>;
bool WalkHitsInLanes(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                     const HitBatch& batch, HitOrder order = HitOrder::Any);

// The same residues as GiantSteps, by a walk.
void WalkResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                  std::uint32_t* residues);

// Whether a block of count k finds its residues of the prime by a walk
// rather than by giant steps.
bool Walks(const ScanPrime& sp, const Form& form, std::uint64_t step, std::size_t count);

// The residues of a block of k for one prime, by whichever kernel costs less.
void BlockResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                   std::uint32_t* residues, BabyTable& baby);

// What the classes of the bases (primes of orders 2, 4, 8, 16 and 32) cover
// for each k of a block: a base's class n == r covers every position of its
// residue mod the order when it starts in the window's first period.
// residues is room for count residues.
void BlockCovers(const std::vector<ScanPrime>& bases, const Form& form, std::uint64_t first, std::uint64_t step,
                 std::size_t count, PowerOfTwoCover* covers, std::uint32_t* residues, BabyTable& baby);

}  // namespace velmar
