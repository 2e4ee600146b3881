// A lane holds one k's y = s·G^g in Montgomery32 form and steps it by G with
// three 32-bit multiplies; four vectors of eight k go in step so that their
// products overlap. One gather a vector reads the bitmap at each key's low
// bits: nearly every key misses and stays in the vectors, and the rare pass
// leaves with its k and g for the exact table. A lane is masked off once g
// passes its k's giant count; off x86-64 the same walk runs k by k.
#include "engine/sieve/GiantLanes.h"

#include "engine/config/CpuFeatures.h"
#include "engine/sieve/MontgomeryLanes.h"

#include <algorithm>

namespace velmar::sieve {

#if defined(__x86_64__)

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Vectors of eight k, Group at a time so that their products overlap; the
// lanes past count are masked off.
VELMAR_TARGET_AVX512 void GiantStepsAvx512(const Montgomery32& field, const std::uint64_t* starts,
    const std::uint32_t* giants, std::size_t count, std::uint64_t giant, bool negate, const std::uint64_t* bitmap,
    std::uint64_t bitMask, std::vector<GiantPass>& passes)
{
    constexpr std::size_t Group = 4;
    const __m512i p = _mm512_set1_epi64(static_cast<long long>(field.Modulus()));
    const __m512i inverse = _mm512_set1_epi64(field.Inverse());
    const __m512i step = _mm512_set1_epi64(static_cast<long long>(giant));
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>(bitMask));
    const __m512i low6 = _mm512_set1_epi64(63);
    const __m512i oneBit = _mm512_set1_epi64(1);
    const auto* words = reinterpret_cast<const long long*>(bitmap);
    for (std::size_t first = 0; first < count; first += 8 * Group) {
        __mmask8 live[Group] = {};
        __m512i y[Group] = {};
        __m256i limits[Group] = {};
        std::uint32_t most = 0;
        for (std::size_t v = 0; v < Group; ++v) {
            const std::size_t from = first + 8 * v;
            const std::size_t lanes = from < count ? std::min<std::size_t>(8, count - from) : 0;
            live[v] = static_cast<__mmask8>((1u << lanes) - 1);
            y[v] = _mm512_maskz_loadu_epi64(live[v], starts + from);
            limits[v] = _mm256_maskz_loadu_epi32(live[v], giants + from);
            for (std::size_t a = from; a < from + lanes; ++a)
                most = std::max(most, giants[a]);
        }
        for (std::uint32_t g = 0; g <= most; ++g) {
            const __m256i gs = _mm256_set1_epi32(static_cast<int>(g));
            for (std::size_t v = 0; v < Group; ++v) {
                // Lanes still walking: g <= giants[a].
                const __mmask8 on = live[v] & _mm256_cmple_epu32_mask(gs, limits[v]);
                const __m512i key = negate ? _mm512_sub_epi64(p, y[v]) : y[v];
                const __m512i at = _mm512_srli_epi64(_mm512_and_si512(key, mask), 6);
                const __m512i word = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), on, at, words, 8);
                const __mmask8 hit = _mm512_test_epi64_mask(_mm512_srlv_epi64(word, _mm512_and_si512(key, low6)), oneBit);
                if (hit != 0) [[unlikely]] {
                    alignas(64) std::uint64_t keys[8];
                    _mm512_store_si512(keys, key);
                    for (unsigned lane = 0; lane < 8; ++lane)
                        if ((hit >> lane) & 1)
                            passes.push_back({static_cast<std::uint32_t>(first + 8 * v + lane), g, keys[lane]});
                }
                y[v] = lanes::MulLanes512(y[v], step, p, inverse);
            }
        }
    }
}

#pragma GCC diagnostic pop

}  // namespace

bool GiantLanesActive()
{
    return WideLanesActive();
}

void GiantStepsInLanes(const Montgomery32& field, const std::uint64_t* starts, const std::uint32_t* giants,
    std::size_t count, std::uint64_t giant, bool negate, const std::uint64_t* bitmap, std::uint64_t bitMask,
    std::vector<GiantPass>& passes)
{
    GiantStepsAvx512(field, starts, giants, count, giant, negate, bitmap, bitMask, passes);
}

#else

bool GiantLanesActive()
{
    return false;
}

void GiantStepsInLanes(const Montgomery32& field, const std::uint64_t* starts, const std::uint32_t* giants,
    std::size_t count, std::uint64_t giant, bool negate, const std::uint64_t* bitmap, std::uint64_t bitMask,
    std::vector<GiantPass>& passes)
{
    for (std::size_t a = 0; a < count; ++a) {
        std::uint64_t y = starts[a];
        for (std::uint32_t g = 0; g <= giants[a]; ++g, y = field.Mul(y, giant)) {
            const std::uint64_t key = negate ? field.Modulus() - y : y;
            if ((bitmap[(key & bitMask) >> 6] >> (key & 63)) & 1)
                passes.push_back({static_cast<std::uint32_t>(a), g, key});
        }
    }
}

#endif

}  // namespace velmar::sieve
