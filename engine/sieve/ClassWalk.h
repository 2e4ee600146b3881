#pragma once

// The sieve's strategy for many k and short walks. When the k are slots of
// one progression k_j = first + step·j, a prime p finds the terms it divides
// from the n alone: p | k_j·b^n + c exactly when k_j ≡ -c·b^-n (mod p), which
// names j (and the slots p apart) at once. So one walk over the powers of
// b^-1, as long as the order d of b mod p or the window when that is
// shorter, serves every k of the job (WalkHits, engine/dlog/BlockLogs.h):
// min(d, window) products per prime instead of a log per k. Where d lies
// within the window, a hit at n is the class n, n + d, n + 2d, ... of its k,
// since b^d ≡ 1. The walk pays where min(d, window) is short beside the
// number of k: many k over short windows, and the small primes of any job.
#include "engine/arith/Order.h"
#include "engine/dlog/BlockLogs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmar::sieve {

class ClassWalk {
public:
    // The walk over the k of a job, when the k are distinct and fill at least
    // a share of the slots of their progression (tuning::WalkSlotsPerK), and
    // b < 2^32; none otherwise.
    static std::optional<ClassWalk> Of(std::uint64_t base, int side, const std::vector<std::uint64_t>& ks,
        std::uint32_t nMin, std::uint32_t nMax);

    // Whether the walk can take p: an odd prime below 2^32 that divides
    // neither b nor the progression's step.
    bool Takes(std::uint64_t p) const;
    // The most products a walk for p takes: p - 1 bounds the order of b.
    std::uint64_t LongestWalk(std::uint64_t p) const;
    // Whether the walk for p runs in vector lanes (WalkHitsInLanes).
    bool InLanes(std::uint64_t p) const;

    // For every k of the job and the least n of the window with
    // p | k·b^n + c, meaning also n + d, n + 2d, ... up to the window's end,
    // d being the order of b mod p (it may exceed the window):
    // visit(kIndex, n, d, check). The hits come in batches, and touch(kIndex,
    // n) sees each batch before visit does, so that it can fetch the terms'
    // bits ahead. check() tells whether p divides the term at n,
    // independently of the walk: by one product with b^n from a table of the
    // period when d lies within the window, else by an exponentiation; visit
    // calls it only for a live term. scratch is the room for the batches and
    // the table.
    struct Scratch {
        std::vector<std::uint32_t> powers;
        std::vector<std::uint32_t> rows;
        std::vector<std::uint32_t> residues;
    };
    template <class Touch, class Visit>
    void Walk(std::uint64_t p, Scratch& scratch, Touch touch, Visit visit) const
    {
        const auto prime = static_cast<std::uint32_t>(p);
        const Modulus mod(prime);
        const std::uint32_t b = shape.Base % prime;
        ScanPrime sp;
        sp.Prime = prime;
        sp.Order = OrderOf(b, prime);
        sp.Inverse = mod.Pow(b, prime - 2);
        const bool wholePeriod = sp.Order <= shape.Window();
        const std::uint64_t shift = shape.NFrom % sp.Order;
        std::vector<std::uint32_t>& powers = scratch.powers;
        if (wholePeriod) {
            powers.resize(sp.Order);
            std::uint32_t power = 1;
            for (std::uint32_t r = 0; r < sp.Order; ++r, power = mod.Mul(power, b))
                powers[r] = power;
        }
        const std::uint32_t minusC = shape.Side < 0 ? 1 : prime - 1;
        // Both walks hand the residue r of n mod d (of a period's n, or of
        // the window's i-th n, whose position is then i).
        const auto batch = [&](const std::uint32_t* rows, const std::uint32_t* residues, std::uint32_t size) {
            for (std::uint32_t h = 0; h < size; ++h) {
                const std::uint32_t kIndex = slots[rows[h]];
                const std::uint64_t position = FirstPosition(residues[h], sp.Order, shift);
                if (kIndex != NoSlot && position < shape.Window())
                    touch(kIndex, static_cast<std::uint32_t>(shape.NFrom + position));
            }
            for (std::uint32_t h = 0; h < size; ++h) {
                const std::uint32_t kIndex = slots[rows[h]];
                const std::uint32_t r = residues[h];
                const std::uint64_t position = FirstPosition(r, sp.Order, shift);
                if (kIndex == NoSlot || position >= shape.Window())
                    continue;
                const auto n = static_cast<std::uint32_t>(shape.NFrom + position);
                visit(kIndex, n, std::uint64_t{sp.Order}, [&] {
                    const auto kModP = static_cast<std::uint32_t>((first + step * rows[h]) % prime);
                    return mod.Mul(kModP, wholePeriod ? powers[r] : mod.Pow(b, n)) == minusC;
                });
            }
        };
        // In the walk's order: the sieve hands its factors on in that order, a
        // prime's sometimes over two reports.
        if (WalkHitsInLanes(sp, shape, first, step, slots.size(), batch, HitOrder::AlongWalk))
            return;
        scratch.rows.clear();
        scratch.residues.clear();
        WalkHits(sp, shape, first, step, slots.size(), [&](std::uint64_t j, std::uint32_t r, std::uint64_t) {
            scratch.rows.push_back(static_cast<std::uint32_t>(j));
            scratch.residues.push_back(r);
            if (scratch.rows.size() == WalkBatch) {
                batch(scratch.rows.data(), scratch.residues.data(), WalkBatch);
                scratch.rows.clear();
                scratch.residues.clear();
            }
        });
        batch(scratch.rows.data(), scratch.residues.data(), static_cast<std::uint32_t>(scratch.rows.size()));
    }

private:
    static constexpr std::uint32_t NoSlot = ~std::uint32_t{0};
    // Hits a batch of the scalar walk.
    static constexpr std::uint32_t WalkBatch = 1024;

    Form shape;
    std::uint64_t first = 0;
    std::uint64_t step = 1;
    std::vector<std::uint32_t> slots;  // the k index of slot j, or NoSlot
};

}  // namespace velmar::sieve
