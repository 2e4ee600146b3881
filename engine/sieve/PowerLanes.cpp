// Right-to-left square and multiply, the same bits of e in every chain, so the
// lanes run in step: each bit squares x and, where set, multiplies r by it.
// Below 2^32 a product is Montgomery32 in a 64-bit lane (three 32-bit
// multiplies); from 2^32 to 2^52 each residue goes from R = 2^64 to 2^52 by one
// product with 2^104/R, is raised with IFMA multiply-adds, and comes back by
// one with R mod p. Several chains go at once so that their products overlap.
#include "engine/sieve/PowerLanes.h"

#include "engine/config/CpuFeatures.h"
#include "engine/sieve/MontgomeryLanes.h"

namespace velmar::sieve {

namespace {

// Four chains at a time, so that their products overlap; the rest one by one.
template <class Field>
void PowersPortable(const Field& field, std::uint64_t* xs, std::size_t count, std::uint64_t e)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        std::uint64_t r[4] = {field.One(), field.One(), field.One(), field.One()};
        std::uint64_t x[4] = {xs[i], xs[i + 1], xs[i + 2], xs[i + 3]};
        for (std::uint64_t rest = e; rest != 0; rest >>= 1) {
            for (int u = 0; u < 4; ++u) {
                if ((rest & 1) != 0)
                    r[u] = field.Mul(r[u], x[u]);
                x[u] = field.Mul(x[u], x[u]);
            }
        }
        for (int u = 0; u < 4; ++u)
            xs[i + u] = r[u];
    }
    for (; i < count; ++i)
        xs[i] = field.Pow(xs[i], e);
}

#if defined(__x86_64__)

// GCC 12's AVX-512 products and shifts start from an undefined vector, which
// its flow analysis reports as read before set; no lane of it is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Four vectors of eight lanes at a time, then single vectors, the rest portable.
VELMAR_TARGET_AVX512 void PowersAvx512(const Montgomery32& field, std::uint64_t* xs, std::size_t count, std::uint64_t e)
{
    const __m512i p = _mm512_set1_epi64(static_cast<long long>(field.Modulus()));
    const __m512i inverse = _mm512_set1_epi64(field.Inverse());
    const __m512i one = _mm512_set1_epi64(static_cast<long long>(field.One()));
    constexpr int Vectors = 4;
    std::size_t i = 0;
    for (; i + 8 * Vectors <= count; i += 8 * Vectors) {
        __m512i r[Vectors] = {one, one, one, one};
        __m512i x[Vectors] = {_mm512_loadu_si512(xs + i), _mm512_loadu_si512(xs + i + 8), _mm512_loadu_si512(xs + i + 16),
            _mm512_loadu_si512(xs + i + 24)};
        for (std::uint64_t rest = e; rest != 0; rest >>= 1) {
            if ((rest & 1) != 0)
                for (int v = 0; v < Vectors; ++v)
                    r[v] = lanes::MulLanes512(r[v], x[v], p, inverse);
            for (int v = 0; v < Vectors; ++v)
                x[v] = lanes::MulLanes512(x[v], x[v], p, inverse);
        }
        for (int v = 0; v < Vectors; ++v)
            _mm512_storeu_si512(xs + i + 8 * v, r[v]);
    }
    for (; i + 8 <= count; i += 8) {
        __m512i r = one;
        __m512i x = _mm512_loadu_si512(xs + i);
        for (std::uint64_t rest = e; rest != 0; rest >>= 1) {
            if ((rest & 1) != 0)
                r = lanes::MulLanes512(r, x, p, inverse);
            x = lanes::MulLanes512(x, x, p, inverse);
        }
        _mm512_storeu_si512(xs + i, r);
    }
    PowersPortable(field, xs + i, count - i, e);
}

VELMAR_TARGET_AVX2 void PowersAvx2(const Montgomery32& field, std::uint64_t* xs, std::size_t count, std::uint64_t e)
{
    const __m256i p = _mm256_set1_epi64x(static_cast<long long>(field.Modulus()));
    const __m256i inverse = _mm256_set1_epi64x(field.Inverse());
    const __m256i one = _mm256_set1_epi64x(static_cast<long long>(field.One()));
    constexpr int Vectors = 4;
    std::size_t i = 0;
    for (; i + 4 * Vectors <= count; i += 4 * Vectors) {
        const auto* in = reinterpret_cast<const __m256i*>(xs + i);
        __m256i r[Vectors] = {one, one, one, one};
        __m256i x[Vectors] = {_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1), _mm256_loadu_si256(in + 2),
            _mm256_loadu_si256(in + 3)};
        for (std::uint64_t rest = e; rest != 0; rest >>= 1) {
            if ((rest & 1) != 0)
                for (int v = 0; v < Vectors; ++v)
                    r[v] = lanes::MulLanes256(r[v], x[v], p, inverse);
            for (int v = 0; v < Vectors; ++v)
                x[v] = lanes::MulLanes256(x[v], x[v], p, inverse);
        }
        for (int v = 0; v < Vectors; ++v)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(xs + i + 4 * v), r[v]);
    }
    PowersPortable(field, xs + i, count - i, e);
}

// x^e for residues in the Montgomery form of Montgomery64 (R = 2^64): each is
// taken to R' = 2^52 by one product with R'^2/R, raised, and taken back by one
// with R mod p.
VELMAR_TARGET_AVX512_IFMA void PowersIfma(
    const Montgomery64& field, std::uint64_t* xs, std::size_t count, std::uint64_t e)
{
    const std::uint64_t modulus = field.Modulus();
    std::uint64_t inverse = modulus;  // p^-1 mod 2^64 by Newton's iteration
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - modulus * inverse;
    const std::uint64_t mask52 = (std::uint64_t{1} << 52) - 1;
    const __m512i p = _mm512_set1_epi64(static_cast<long long>(modulus));
    const __m512i pNegInverse = _mm512_set1_epi64(static_cast<long long>((0 - inverse) & mask52));
    const auto toR52 = static_cast<std::uint64_t>((UInt128{1} << 104) % modulus);  // R'^2 mod p
    const __m512i into = _mm512_set1_epi64(static_cast<long long>(field.Mul(toR52, 1)));  // R'^2 / R
    const __m512i back = _mm512_set1_epi64(static_cast<long long>(field.One()));  // R mod p
    const __m512i one = _mm512_set1_epi64(static_cast<long long>((std::uint64_t{1} << 52) % modulus));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512i r0 = one;
        __m512i r1 = one;
        __m512i x0 = lanes::MulLanes52(_mm512_loadu_si512(xs + i), into, p, pNegInverse);
        __m512i x1 = lanes::MulLanes52(_mm512_loadu_si512(xs + i + 8), into, p, pNegInverse);
        for (std::uint64_t rest = e; rest != 0; rest >>= 1) {
            if ((rest & 1) != 0) {
                r0 = lanes::MulLanes52(r0, x0, p, pNegInverse);
                r1 = lanes::MulLanes52(r1, x1, p, pNegInverse);
            }
            x0 = lanes::MulLanes52(x0, x0, p, pNegInverse);
            x1 = lanes::MulLanes52(x1, x1, p, pNegInverse);
        }
        _mm512_storeu_si512(xs + i, lanes::MulLanes52(r0, back, p, pNegInverse));
        _mm512_storeu_si512(xs + i + 8, lanes::MulLanes52(r1, back, p, pNegInverse));
    }
    for (; i + 8 <= count; i += 8) {
        __m512i r = one;
        __m512i x = lanes::MulLanes52(_mm512_loadu_si512(xs + i), into, p, pNegInverse);
        for (std::uint64_t rest = e; rest != 0; rest >>= 1) {
            if ((rest & 1) != 0)
                r = lanes::MulLanes52(r, x, p, pNegInverse);
            x = lanes::MulLanes52(x, x, p, pNegInverse);
        }
        _mm512_storeu_si512(xs + i, lanes::MulLanes52(r, back, p, pNegInverse));
    }
    PowersPortable(field, xs + i, count - i, e);
}

#pragma GCC diagnostic pop

#endif

}  // namespace

bool WideLanesFor(std::uint64_t p)
{
#if defined(__x86_64__)
    return p < IfmaPrimeBound && IfmaLanesActive();
#else
    (void)p;
    return false;
#endif
}

void PowersInPlace(const Montgomery32& field, std::uint64_t* xs, std::size_t count, std::uint64_t e)
{
#if defined(__x86_64__)
    if (WideLanesActive()) {
        PowersAvx512(field, xs, count, e);
        return;
    }
    if (VectorMarksActive()) {
        PowersAvx2(field, xs, count, e);
        return;
    }
#endif
    PowersPortable(field, xs, count, e);
}

void PowersInPlace(const Montgomery64& field, std::uint64_t* xs, std::size_t count, std::uint64_t e)
{
#if defined(__x86_64__)
    if (WideLanesFor(field.Modulus())) {
        PowersIfma(field, xs, count, e);
        return;
    }
#endif
    PowersPortable(field, xs, count, e);
}

}  // namespace velmar::sieve
