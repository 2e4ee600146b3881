#pragma once

// The Montgomery products of Montgomery64.h in vector lanes, one residue a
// 64-bit lane, for the kernels compiled for each instruction set; on x86-64
// only.
#if defined(__x86_64__)
#include "engine/config/CpuFeatures.h"

#include <immintrin.h>

namespace velmar::sieve::lanes {

// GCC 12's AVX-512 products and shifts start from an undefined vector, which
// its flow analysis reports as read before set; no lane of it is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The product of Montgomery32 in each 64-bit lane holding a residue below 2^32.
[[gnu::always_inline]] VELMAR_TARGET_AVX512 inline __m512i MulLanes512(__m512i a, __m512i b, __m512i p, __m512i inverse)
{
    const __m512i t = _mm512_mul_epu32(a, b);
    const __m512i m = _mm512_mul_epu32(t, inverse);  // its low 32 bits are m
    const __m512i mp = _mm512_mul_epu32(m, p);
    const __m512i high = _mm512_srli_epi64(t, 32);
    const __m512i mpHigh = _mm512_srli_epi64(mp, 32);
    const __m512i r = _mm512_sub_epi64(high, mpHigh);
    return _mm512_mask_add_epi64(r, _mm512_cmplt_epu64_mask(high, mpHigh), r, p);
}

[[gnu::always_inline]] VELMAR_TARGET_AVX2 inline __m256i MulLanes256(__m256i a, __m256i b, __m256i p, __m256i inverse)
{
    const __m256i t = _mm256_mul_epu32(a, b);
    const __m256i m = _mm256_mul_epu32(t, inverse);
    const __m256i mp = _mm256_mul_epu32(m, p);
    const __m256i high = _mm256_srli_epi64(t, 32);
    const __m256i mpHigh = _mm256_srli_epi64(mp, 32);
    const __m256i r = _mm256_sub_epi64(high, mpHigh);
    // Both halves are below 2^32, so the signed comparison orders them.
    return _mm256_add_epi64(r, _mm256_and_si256(_mm256_cmpgt_epi64(mpHigh, high), p));
}

// Products modulo p < 2^52 in the 52-bit multiply-adds of AVX-512 IFMA, in
// Montgomery form with R' = 2^52, eight lanes a vector. pNegInverse is
// -p^-1 mod 2^52; a product of residues below p is below 2^104, so its low
// and high 52 bits are exact, and (a·b + m·p) / 2^52 < 2p.
[[gnu::always_inline]] VELMAR_TARGET_AVX512_IFMA inline __m512i MulLanes52(
    __m512i a, __m512i b, __m512i p, __m512i pNegInverse)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low = _mm512_madd52lo_epu64(zero, a, b);
    const __m512i high = _mm512_madd52hi_epu64(zero, a, b);
    const __m512i m = _mm512_madd52lo_epu64(zero, low, pNegInverse);
    const __m512i lowSum = _mm512_madd52lo_epu64(low, m, p);  // a multiple of 2^52, below 2^53
    const __m512i r = _mm512_add_epi64(_mm512_madd52hi_epu64(high, m, p), _mm512_srli_epi64(lowSum, 52));
    return _mm512_mask_sub_epi64(r, _mm512_cmpge_epu64_mask(r, p), r, p);
}

#pragma GCC diagnostic pop

}  // namespace velmar::sieve::lanes

#endif
