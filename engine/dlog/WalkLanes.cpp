// WalkHits' walk in sixteen 32-bit lanes (AVX-512), for p < 2^31 and at most
// one k of the block to each n (count <= p). The walk's i-th n hits
// j = T0 g^i - Offset (mod p), and 64 strands, four vectors of sixteen,
// share its n. For any b a strand s visits i = s, s + 64, ..., a step being
// a product by g^64 (Shoup's method, no division). Where g = 1/2 (b == 2
// mod p) a step by g itself is a halving, x/2 or (x >> 1) + (p + 1)/2 for an
// odd x, three instructions and no product; strand s then walks a stretch of
// its own, i = s L .. s L + L - 1 with L = ceil(length / 64), from its own
// start T0 g^(s L). Either way each step tests the 64 lanes for hits and
// packs the (j, n) of those it finds for the caller's batch.
#include "engine/config/CpuFeatures.h"
#include "engine/dlog/BlockLogs.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmar {

#if defined(__x86_64__)
namespace {

constexpr std::uint32_t Vectors = 4;
constexpr std::uint32_t Strands = 16 * Vectors;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Products by a fixed w modulo p < 2^31 in sixteen 32-bit lanes, by Shoup's
// method: with w' = floor(w 2^32 / p) the quotient of x w by p is the high
// word of x w' or one less, so x w - p (x w' >> 32) lies in [0, 2p) and one
// conditional subtraction ends it, all in words of 32 bits.
struct LaneProduct {
    __m512i W;
    __m512i Quotient;  // w' in the low half of every 64-bit lane
    __m512i P;

    VELMAR_TARGET_AVX512 inline __m512i operator()(__m512i x) const
    {
        const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(x, Quotient), 32);
        const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(x, 32), Quotient);
        const __m512i q = _mm512_mask_blend_epi32(0xAAAA, even, odd);
        const __m512i r = _mm512_sub_epi32(_mm512_mullo_epi32(x, W), _mm512_mullo_epi32(q, P));
        return _mm512_min_epu32(r, _mm512_sub_epi32(r, P));
    }
};

// x / 2 modulo an odd p in sixteen lanes: (x >> 1), plus (p + 1) / 2 where
// x is odd.
struct LaneHalving {
    __m512i Half;

    VELMAR_TARGET_AVX512 inline __m512i operator()(__m512i x) const
    {
        const __m512i shifted = _mm512_srli_epi32(x, 1);
        return _mm512_mask_add_epi32(shifted, _mm512_test_epi32_mask(x, _mm512_set1_epi32(1)), shifted, Half);
    }
};

// The walk's hits in 64 strands: strand s starts at t = start[s], the
// walk's position i = position[s], and each of steps steps moves it on by
// advance and its position by stride. A lane counts only while its
// position lies below the walk's length. The hits, packed, are handed over
// a batch at a time.
template <class Advance>
VELMAR_TARGET_AVX512 void StrandHits(const ScanPrime& sp, const WalkStart& walk, std::size_t count,
                                     const std::uint32_t* start, const std::uint32_t* position, std::uint32_t stride,
                                     std::uint32_t steps, const Advance& advance, const HitBatch& batch)
{
    __m512i x[Vectors];
    __m512i i[Vectors];
    for (std::uint32_t v = 0; v < Vectors; ++v) {
        x[v] = _mm512_loadu_si512(start + 16 * v);
        i[v] = _mm512_loadu_si512(position + 16 * v);
    }
    const __m512i p = _mm512_set1_epi32(static_cast<int>(sp.Prime));
    const __m512i strides = _mm512_set1_epi32(static_cast<int>(stride));
    const __m512i lengths = _mm512_set1_epi32(static_cast<int>(walk.Length));
    const __m512i order = _mm512_set1_epi32(static_cast<int>(sp.Order));
    const __m512i shift = _mm512_set1_epi32(static_cast<int>(walk.N0));
    const __m512i offsets = _mm512_set1_epi32(static_cast<int>(walk.Offset));
    const __m512i limit = _mm512_set1_epi32(static_cast<int>(count));

    constexpr std::uint32_t gathered = 1024;
    alignas(64) std::uint32_t rows[gathered + Strands];
    alignas(64) std::uint32_t exponents[gathered + Strands];
    std::uint32_t held = 0;
    for (std::uint32_t done = 0; done < steps; ++done) {
        for (std::uint32_t v = 0; v < Vectors; ++v) {
            // j = t - offset (mod p), and n = n0 + i reduced once mod the order.
            const __m512i d = _mm512_sub_epi32(x[v], offsets);
            const __m512i j = _mm512_min_epu32(d, _mm512_add_epi32(d, p));
            const __m512i sum = _mm512_add_epi32(i[v], shift);
            const __m512i n = _mm512_min_epu32(sum, _mm512_sub_epi32(sum, order));
            const __mmask16 hit = _mm512_cmplt_epu32_mask(i[v], lengths) & _mm512_cmplt_epu32_mask(j, limit);
            _mm512_storeu_si512(rows + held, _mm512_maskz_compress_epi32(hit, j));
            _mm512_storeu_si512(exponents + held, _mm512_maskz_compress_epi32(hit, n));
            held += static_cast<std::uint32_t>(__builtin_popcount(hit));
            x[v] = advance(x[v]);
            i[v] = _mm512_add_epi32(i[v], strides);
        }
        if (held >= gathered) {
            batch(rows, exponents, held);
            held = 0;
        }
    }
    if (held > 0)
        batch(rows, exponents, held);
}

#pragma GCC diagnostic pop

VELMAR_TARGET_AVX512 void WalkResidueLanes(const ScanPrime& sp, const Form& form, std::uint64_t first,
                                           std::uint64_t step, std::size_t count, const HitBatch& batch,
                                           HitOrder hitOrder)
{
    const Modulus mod(sp.Prime);
    const std::uint32_t p = sp.Prime;
    const WalkStart walk = StartOfWalk(sp, form, first, step);
    std::uint32_t start[Strands];
    std::uint32_t position[Strands];
    start[0] = walk.T0;
    position[0] = 0;
    // Either way a strand takes ceil(length / 64) steps.
    const std::uint32_t steps = (walk.Length + Strands - 1) / Strands;
    if (sp.Inverse == p / 2 + 1 && hitOrder == HitOrder::Any) {
        // Stretches of that many n: the last strands may start past the
        // length, and stay masked throughout.
        const std::uint32_t leap = mod.Pow(sp.Inverse, steps);
        for (std::uint32_t s = 1; s < Strands; ++s) {
            start[s] = mod.Mul(start[s - 1], leap);
            position[s] = position[s - 1] + steps;
        }
        const LaneHalving halving{_mm512_set1_epi32(static_cast<int>(p / 2 + 1))};
        StrandHits(sp, walk, count, start, position, 1, steps, halving, batch);
        return;
    }
    // Strands one n apart, each step a leap of 64 n: the hits come in the
    // walk's order.
    for (std::uint32_t s = 1; s < Strands; ++s) {
        start[s] = mod.Mul(start[s - 1], sp.Inverse);
        position[s] = s;
    }
    const std::uint32_t leap = mod.Pow(sp.Inverse, Strands);
    LaneProduct by;
    by.W = _mm512_set1_epi32(static_cast<int>(leap));
    by.Quotient = _mm512_set1_epi64(static_cast<long long>((std::uint64_t{leap} << 32) / p));
    by.P = _mm512_set1_epi32(static_cast<int>(p));
    StrandHits(sp, walk, count, start, position, Strands, steps, by, batch);
}

}  // namespace
#endif

bool WalksInLanes(std::uint64_t p, std::size_t count)
{
#if defined(__x86_64__)
    // Lanes of 32-bit products: p below 2^31, and one k at most per n.
    return WideLanesActive() && p < (std::uint64_t{1} << 31) && count <= p;
#else
    return false;
#endif
}

bool WalkHitsInLanes(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                     const HitBatch& batch, HitOrder order)
{
#if defined(__x86_64__)
    if (WalksInLanes(sp.Prime, count)) {
        WalkResidueLanes(sp, form, first, step, count, batch, order);
        return true;
    }
#endif
    return false;
}

}  // namespace velmar
