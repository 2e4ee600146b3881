#include "engine/dlog/BlockLogs.h"

#include "engine/config/CpuFeatures.h"
#include "engine/config/Tuning.h"
#include "engine/dlog/BabyTable.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmar {

// The residue of each k of a block for one prime (NoClass where none), by
// baby steps and giant steps.
void GiantSteps(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                std::uint32_t* residues, BabyTable& baby)
{
    const Modulus mod(sp.Prime);
    // Baby steps near sqrt(tuning::ProductGiantToBabyCost * order * k), where the table
    // costs what the block's giant steps do.
    const double balanced = std::ceil(
        std::sqrt(tuning::ProductGiantToBabyCost * static_cast<double>(sp.Order) * static_cast<double>(count)));
    const std::uint32_t limit = std::min(sp.Order, tuning::LargestBabyTable);
    const std::uint32_t m =
        balanced >= limit ? limit : std::max<std::uint32_t>(1, static_cast<std::uint32_t>(balanced));
    baby.Reset(m, sp.Prime);
    baby.InsertPowers(mod, sp.Inverse, m);
    // g^-m = b^m, and the giant steps that cover every exponent below the order.
    const std::uint32_t giant = mod.Pow(form.Base % sp.Prime, m);
    const std::uint32_t steps = (sp.Order + m - 1) / m;
    std::uint32_t x = static_cast<std::uint32_t>(first % sp.Prime);
    const auto stride = static_cast<std::uint32_t>(step % sp.Prime);
    for (std::size_t j = 0; j < count; ++j) {
        std::uint32_t r = NoClass;
        if (x != 0) {
            std::uint32_t target = form.Side < 0 ? x : sp.Prime - x;
            for (std::uint32_t s = 0; s < steps; ++s) {
                const std::int64_t v = baby.Find(target);
                if (v >= 0) {
                    r = s * m + static_cast<std::uint32_t>(v);
                    break;
                }
                target = mod.Mul(target, giant);
            }
        }
        residues[j] = r;
        x += stride;
        if (x >= sp.Prime)
            x -= sp.Prime;
    }
}

#if defined(__x86_64__)
namespace {

// Products by a fixed w modulo p < 2^31 in sixteen 32-bit lanes, by Shoup's
// method: with w' = floor(w 2^32 / p) the quotient of x w by p is the high
// word of x w' or one less, so x w - p (x w' >> 32) lies in [0, 2p) and one
// conditional subtraction ends it, all in words of 32 bits.
struct LaneProduct {
    __m512i W;
    __m512i Quotient;  // w' in the low half of every 64-bit lane
    __m512i P;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VELMAR_TARGET_AVX512 inline __m512i LaneMul(__m512i x, const LaneProduct& by)
{
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(x, by.Quotient), 32);
    const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(x, 32), by.Quotient);
    const __m512i q = _mm512_mask_blend_epi32(0xAAAA, even, odd);
    const __m512i r = _mm512_sub_epi32(_mm512_mullo_epi32(x, by.W), _mm512_mullo_epi32(q, by.P));
    return _mm512_min_epu32(r, _mm512_sub_epi32(r, by.P));
}

// WalkHits' walk for count <= p (one k at most for each n) in 64 strands,
// four vectors of sixteen: strand s visits n0 + s, n0 + s + 64, ... and the
// hits, packed, are handed over a batch at a time.
VELMAR_TARGET_AVX512 void WalkResidueLanes(const ScanPrime& sp, const Form& form, std::uint64_t first,
                                           std::uint64_t step, std::size_t count, const HitBatch& batch)
{
    constexpr std::uint32_t Vectors = 4;
    constexpr std::uint32_t Strands = 16 * Vectors;
    const Modulus mod(sp.Prime);
    const std::uint32_t p = sp.Prime;
    const std::uint64_t window = form.Window();
    const bool wholePeriod = sp.Order <= window;
    const auto length = static_cast<std::uint32_t>(wholePeriod ? sp.Order : window);
    const std::uint32_t minusC = form.Side < 0 ? 1 : p - 1;
    const std::uint32_t stepInverse = mod.Pow(static_cast<std::uint32_t>(step % p), p - 2);
    const std::uint32_t offset = mod.Mul(static_cast<std::uint32_t>(first % p), stepInverse);
    const auto n0 = static_cast<std::uint32_t>(wholePeriod ? 0 : form.NFrom % sp.Order);
    const std::uint32_t t0 = mod.Mul(mod.Mul(minusC, mod.Pow(sp.Inverse, n0)), stepInverse);

    alignas(64) std::uint32_t start[Strands];
    start[0] = t0;
    for (std::uint32_t s = 1; s < Strands; ++s)
        start[s] = mod.Mul(start[s - 1], sp.Inverse);
    const std::uint32_t leap = mod.Pow(sp.Inverse, Strands);
    LaneProduct by;
    by.W = _mm512_set1_epi32(static_cast<int>(leap));
    by.Quotient = _mm512_set1_epi64(static_cast<long long>((std::uint64_t{leap} << 32) / p));
    by.P = _mm512_set1_epi32(static_cast<int>(p));
    __m512i x[Vectors];
    __m512i i[Vectors];
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (std::uint32_t v = 0; v < Vectors; ++v) {
        x[v] = _mm512_load_si512(start + 16 * v);
        i[v] = _mm512_add_epi32(lane, _mm512_set1_epi32(static_cast<int>(16 * v)));
    }
    const __m512i strands = _mm512_set1_epi32(Strands);
    const __m512i lengths = _mm512_set1_epi32(static_cast<int>(length));
    const __m512i order = _mm512_set1_epi32(static_cast<int>(sp.Order));
    const __m512i shift = _mm512_set1_epi32(static_cast<int>(n0));
    const __m512i offsets = _mm512_set1_epi32(static_cast<int>(offset));
    const __m512i limit = _mm512_set1_epi32(static_cast<int>(count));

    constexpr std::uint32_t gathered = 1024;
    alignas(64) std::uint32_t rows[gathered + Strands];
    alignas(64) std::uint32_t exponents[gathered + Strands];
    std::uint32_t held = 0;
    for (std::uint32_t done = 0; done < length; done += Strands) {
        for (std::uint32_t v = 0; v < Vectors; ++v) {
            // j = t - offset (mod p), and n = n0 + i reduced once mod the order.
            const __m512i d = _mm512_sub_epi32(x[v], offsets);
            const __m512i j = _mm512_min_epu32(d, _mm512_add_epi32(d, by.P));
            const __m512i sum = _mm512_add_epi32(i[v], shift);
            const __m512i n = _mm512_min_epu32(sum, _mm512_sub_epi32(sum, order));
            const __mmask16 hit = _mm512_cmplt_epu32_mask(i[v], lengths) & _mm512_cmplt_epu32_mask(j, limit);
            _mm512_storeu_si512(rows + held, _mm512_maskz_compress_epi32(hit, j));
            _mm512_storeu_si512(exponents + held, _mm512_maskz_compress_epi32(hit, n));
            held += static_cast<std::uint32_t>(__builtin_popcount(hit));
            x[v] = LaneMul(x[v], by);
            i[v] = _mm512_add_epi32(i[v], strands);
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
                     const HitBatch& batch)
{
#if defined(__x86_64__)
    if (WalksInLanes(sp.Prime, count)) {
        WalkResidueLanes(sp, form, first, step, count, batch);
        return true;
    }
#endif
    return false;
}

// The same residues as GiantSteps, by a walk.
void WalkResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                  std::uint32_t* residues)
{
    std::fill_n(residues, count, NoClass);
    const auto scatter = [residues](const std::uint32_t* rows, const std::uint32_t* found, std::uint32_t size) {
        for (std::uint32_t h = 0; h < size; ++h)
            residues[rows[h]] = found[h];
    };
    if (WalkHitsInLanes(sp, form, first, step, count, scatter))
        return;
    WalkHits(sp, form, first, step, count, [=](std::uint64_t j, std::uint32_t n, std::uint64_t) { residues[j] = n; });
}

// Whether a block of count k finds its residues of the prime by a walk
// rather than by giant steps.
bool Walks(const ScanPrime& sp, const Form& form, std::uint64_t step, std::size_t count)
{
    const std::uint64_t walk = std::min<std::uint64_t>(sp.Order, form.Window());
    const double balanced = std::sqrt(static_cast<double>(sp.Order) * static_cast<double>(count));
    return step % sp.Prime != 0 && static_cast<double>(walk) <= tuning::WalkPreference * balanced;
}

namespace {

// Whether the walk in vector lanes runs for the block and costs less than
// its giant steps.
bool LaneWalks(const ScanPrime& sp, const Form& form, std::uint64_t step, std::size_t count)
{
    if (!WideLanesActive() || sp.Prime >= (std::uint32_t{1} << 31) || count > sp.Prime || step % sp.Prime == 0)
        return false;
    const std::uint64_t walk = std::min<std::uint64_t>(sp.Order, form.Window());
    const double balanced = std::sqrt(static_cast<double>(sp.Order) * static_cast<double>(count));
    return static_cast<double>(walk) <= tuning::LaneWalkPreference * balanced;
}

}  // namespace

// The residues of a block of k for one prime, by whichever kernel costs less.
void BlockResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                   std::uint32_t* residues, BabyTable& baby)
{
    if (Walks(sp, form, step, count) || LaneWalks(sp, form, step, count))
        WalkResidues(sp, form, first, step, count, residues);
    else
        GiantSteps(sp, form, first, step, count, residues, baby);
}

void BlockCovers(const std::vector<ScanPrime>& bases, const Form& form, std::uint64_t first, std::uint64_t step,
                 std::size_t count, PowerOfTwoCover* covers, std::uint32_t* residues, BabyTable& baby)
{
    const std::uint64_t window = form.Window();
    for (std::size_t j = 0; j < count; ++j)
        covers[j].Clear();
    for (const ScanPrime& sp : bases) {
        BlockResidues(sp, form, first, step, count, residues, baby);
        const std::uint64_t shift = form.NFrom % sp.Order;
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint32_t r = residues[j];
            const std::uint64_t position = FirstPosition(r, sp.Order, shift);
            if (r != NoClass && position < window && position < sp.Order)
                covers[j].Add(sp.Order, static_cast<std::uint32_t>(position));
        }
    }
    for (std::size_t j = 0; j < count; ++j)
        covers[j].Seal();
}

}  // namespace velmar
