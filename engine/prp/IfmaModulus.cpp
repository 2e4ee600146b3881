// Residues cross between GMP's 64-bit limbs and 52-bit digits bit by bit at
// Load and Store; -N^-1 mod 2^52 comes from Newton's iteration (3 correct bits,
// five steps give 96). Zero digits around N and the residue let every row of
// the square and the REDC load eight digits from any offset without a bound
// test. The vector carry takes one step, redone on scalars when a sum passes
// 2^52; a product by a word takes its quotient from the top 64 bits of N.
#include "engine/prp/IfmaModulus.h"

#include "engine/arith/Modulus.h"
#include "engine/config/CpuFeatures.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmar {

namespace {

constexpr std::size_t Pad = 8;

__extension__ typedef __int128 Int128;

// 64 bits of a number in 52-bit digits from bit pos on (zeros past the top).
std::uint64_t Bits64(const std::uint64_t* digits, std::size_t count, std::size_t pos)
{
    const std::size_t first = pos / IfmaModulus::DigitBits;
    const unsigned offset = static_cast<unsigned>(pos % IfmaModulus::DigitBits);
    std::uint64_t bits = first < count ? digits[first] >> offset : 0;
    for (std::size_t k = 1; k <= 2; ++k) {
        const unsigned shift = static_cast<unsigned>(IfmaModulus::DigitBits * k) - offset;
        if (first + k < count && shift < 64)
            bits |= digits[first + k] << shift;
    }
    return bits;
}

// x (0 <= x) as count 52-bit digits; x below 2^(52·count).
void ToDigits(const mpz_class& x, std::uint64_t* digits, std::size_t count)
{
    const mp_limb_t* limbs = mpz_limbs_read(x.get_mpz_t());
    const std::size_t size = mpz_size(x.get_mpz_t());
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t bit = j * IfmaModulus::DigitBits;
        const std::size_t limb = bit / 64;
        const unsigned offset = static_cast<unsigned>(bit % 64);
        std::uint64_t digit = limb < size ? limbs[limb] >> offset : 0;
        if (offset > 64 - IfmaModulus::DigitBits && limb + 1 < size)
            digit |= limbs[limb + 1] << (64 - offset);
        digits[j] = digit & IfmaModulus::DigitMask;
    }
}

mpz_class FromDigits(const std::uint64_t* digits, std::size_t count)
{
    mpz_class x;
    const std::size_t size = (count * IfmaModulus::DigitBits + 63) / 64;
    mp_limb_t* limbs = mpz_limbs_write(x.get_mpz_t(), static_cast<mp_size_t>(size));
    std::fill(limbs, limbs + size, mp_limb_t{0});
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t bit = j * IfmaModulus::DigitBits;
        const std::size_t limb = bit / 64;
        const unsigned offset = static_cast<unsigned>(bit % 64);
        limbs[limb] |= digits[j] << offset;
        if (offset > 64 - IfmaModulus::DigitBits)
            limbs[limb + 1] |= digits[j] >> (64 - offset);
    }
    mpz_limbs_finish(x.get_mpz_t(), static_cast<mp_size_t>(size));
    return x;
}

// The scalar carry: exact for columns below 2^64 − 2^12, whose carries stay
// below 2^12.
void CarryScalar(const std::uint64_t* columns, std::uint64_t* digits, std::size_t count)
{
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint64_t sum = columns[j] + carry;
        digits[j] = sum & IfmaModulus::DigitMask;
        carry = sum >> IfmaModulus::DigitBits;
    }
}

}  // namespace

IfmaModulus::Words::Words(std::size_t count) : Storage(count + 8, 0)
{
    auto address = reinterpret_cast<std::uintptr_t>(Storage.data());
    Data_ = Storage.data() + ((64 - address % 64) % 64) / sizeof(std::uint64_t);
}

std::size_t IfmaModulus::DigitsFor(const mpz_class& n)
{
    const std::size_t bits = mpz_sizeinbase(n.get_mpz_t(), 2) + 2;
    const std::size_t digits = (bits + DigitBits - 1) / DigitBits;
    return (digits + 7) / 8 * 8;
}

IfmaModulus::IfmaModulus(const mpz_class& n)
    : N(n), Digits_(DigitsFor(n)), Blocks(Digits_ / 8), NBits(mpz_sizeinbase(n.get_mpz_t(), 2)),
      PaddedN(Digits_ + 2 * Pad), PaddedValue(Digits_ + 2 * Pad), Columns(2 * Digits_), Wide(Digits_ + 2)
{
    if (Digits_ > MostDigits || mpz_even_p(n.get_mpz_t()) != 0 || NBits <= 64)
        throw std::invalid_argument("IfmaModulus: N must be odd, above 2^64 and of at most MostDigits digits");
    ToDigits(N, PaddedN.Data() + Pad, Digits_);
    // −N^-1 mod 2^64 by Newton's iteration, of which the low 52 bits serve.
    const std::uint64_t n0 = PaddedN.Data()[Pad];
    std::uint64_t inverse = n0;  // right to 3 bits for an odd n0
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - n0 * inverse;
    Inverse = (0 - inverse) & DigitMask;
    NTop = Bits64(PaddedN.Data() + Pad, Digits_, NBits - 64);
}

void IfmaModulus::Load(const mpz_class& x)
{
    ToDigits(x, PaddedValue.Data() + Pad, Digits_);
}

void IfmaModulus::Store(mpz_class& out) const
{
    out = FromDigits(PaddedValue.Data() + Pad, Digits_);
    mpz_tdiv_r(out.get_mpz_t(), out.get_mpz_t(), N.get_mpz_t());
}

void IfmaModulus::MultiplyWord(std::uint64_t a)
{
    // y = a·x below 2^61·N in Digits_ + 2 digits, then y − q·N for
    // q = floor(Y/(T + 1)), Y the bits of y from NBits − 64 on and T the top
    // 64 bits of N (T >= 2^63, Y < 2^61·(T + 1)): q is at most y/N and short
    // of it by less than 1 + (Y + T + 1)/(T·(T + 1)) < 1.3, so the result is
    // below 1.3·N, and it is exact on the low Digits_ digits alone.
    std::uint64_t* x = PaddedValue.Data() + Pad;
    std::uint64_t* y = Wide.data();
    UInt128 carry = 0;
    for (std::size_t j = 0; j < Digits_; ++j) {
        carry += UInt128{a} * x[j];
        y[j] = static_cast<std::uint64_t>(carry) & DigitMask;
        carry >>= DigitBits;
    }
    y[Digits_] = static_cast<std::uint64_t>(carry) & DigitMask;
    y[Digits_ + 1] = static_cast<std::uint64_t>(carry >> DigitBits);
    const std::size_t count = Digits_ + 2;
    const UInt128 top = (UInt128{Bits64(y, count, NBits)} << 64) | Bits64(y, count, NBits - 64);
    const auto q = static_cast<std::uint64_t>(top / (UInt128{NTop} + 1));
    const std::uint64_t* n = PaddedN.Data() + Pad;
    Int128 borrow = 0;
    for (std::size_t j = 0; j < Digits_; ++j) {
        borrow += static_cast<Int128>(y[j]) - static_cast<Int128>(UInt128{q} * n[j]);
        x[j] = static_cast<std::uint64_t>(borrow) & DigitMask;
        borrow >>= DigitBits;  // arithmetic: the borrow keeps its sign
    }
}

#if defined(__x86_64__)

// GCC 12's AVX-512 intrinsics start from an undefined vector, which its flow
// analysis reports as read before set; no lane of it is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

VELMAR_TARGET_AVX512_IFMA void IfmaModulus::Carry(const std::uint64_t* columns, std::uint64_t* digits,
                                                   std::size_t blocks)
{
    // One step: each column's low 52 bits plus the part above them of the
    // column below. That leaves digits only where no sum reaches 2^52, which
    // a carry below 2^11 into a random digit misses but for one time in 2^41;
    // otherwise the scalar carry redoes it.
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>(DigitMask));
    __m512i below = _mm512_setzero_si512();
    __mmask8 over = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m512i v = _mm512_load_si512(columns + 8 * b);
        const __m512i high = _mm512_srli_epi64(v, DigitBits);
        const __m512i sum = _mm512_add_epi64(_mm512_and_si512(v, mask), _mm512_alignr_epi64(high, below, 7));
        over = static_cast<__mmask8>(over | _mm512_cmpgt_epu64_mask(sum, mask));
        _mm512_storeu_si512(digits + 8 * b, sum);
        below = high;
    }
    if (over != 0)
        CarryScalar(columns, digits, 8 * blocks);
}

VELMAR_TARGET_AVX512_IFMA void IfmaModulus::Square()
{
    const std::size_t k = Blocks;
    const std::size_t digits = Digits_;
    const std::uint64_t* a = PaddedValue.Data() + Pad;
    std::uint64_t* t = Columns.Data();
    const __m512i zero = _mm512_setzero_si512();

    // The square. Column block b (columns 8b..8b+7) gets, for each row i, the
    // low halves of a_i·a_j at columns i + j and the high halves at i + j + 1,
    // for j > i: a load of the digits from 8b − i (low) and 8b − i − 1 (high),
    // whose zero padding stands for j outside the digits. Rows below 4b have
    // j > i in every lane; rows 4b..4b+3 in the lanes the masks leave.
    static constexpr __mmask8 LowLanes[4] = {0xFE, 0xF8, 0xE0, 0x80};
    static constexpr __mmask8 HighLanes[4] = {0xFC, 0xF0, 0xC0, 0x00};
    const __m512i pairs = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    for (std::size_t b = 0; b < 2 * k; ++b) {
        const std::size_t first = 8 * b > digits ? 8 * b - digits : 0;
        const std::size_t diagonal = 4 * b;
        __m512i low[4] = {zero, zero, zero, zero};
        __m512i high[4] = {zero, zero, zero, zero};
        const std::uint64_t* column = a + 8 * b;
        __m512i current = _mm512_loadu_si512(column - first);
        std::size_t i = first;
        for (; i + 4 <= diagonal; i += 4) {
            for (std::size_t u = 0; u < 4; ++u) {
                const __m512i ai = _mm512_set1_epi64(static_cast<long long>(a[i + u]));
                const __m512i next = _mm512_loadu_si512(column - (i + u) - 1);
                low[u] = _mm512_madd52lo_epu64(low[u], ai, current);
                high[u] = _mm512_madd52hi_epu64(high[u], ai, next);
                current = next;
            }
        }
        for (; i < diagonal; ++i) {
            const __m512i ai = _mm512_set1_epi64(static_cast<long long>(a[i]));
            const __m512i next = _mm512_loadu_si512(column - i - 1);
            low[0] = _mm512_madd52lo_epu64(low[0], ai, current);
            high[0] = _mm512_madd52hi_epu64(high[0], ai, next);
            current = next;
        }
        for (std::size_t u = 0; u < 4; ++u, ++i) {
            const __m512i ai = _mm512_set1_epi64(static_cast<long long>(a[i]));
            const __m512i next = _mm512_loadu_si512(column - i - 1);
            low[u] = _mm512_mask_madd52lo_epu64(low[u], LowLanes[u], ai, current);
            high[u] = _mm512_mask_madd52hi_epu64(high[u], HighLanes[u], ai, next);
            current = next;
        }
        const __m512i cross = _mm512_add_epi64(_mm512_add_epi64(_mm512_add_epi64(low[0], low[1]),
                                                                _mm512_add_epi64(low[2], low[3])),
                                               _mm512_add_epi64(_mm512_add_epi64(high[0], high[1]),
                                                                _mm512_add_epi64(high[2], high[3])));
        // The squares a_i^2 of i = 4b..4b+3: low halves in the even lanes,
        // high halves in the odd ones.
        const __m512i d = _mm512_permutexvar_epi64(pairs, _mm512_castsi256_si512(_mm256_loadu_si256(
                                                               reinterpret_cast<const __m256i*>(a + diagonal))));
        const __m512i squares =
            _mm512_mask_blend_epi64(0xAA, _mm512_madd52lo_epu64(zero, d, d), _mm512_madd52hi_epu64(zero, d, d));
        _mm512_store_si512(t + 8 * b, _mm512_add_epi64(_mm512_add_epi64(cross, cross), squares));
    }

    // The REDC, a block of eight quotient digits at a time. Each q_u comes
    // from its column on scalars, with the products of the block's earlier
    // digits by the low digits of N; then the eight are added times N to the
    // next k blocks, N loaded from 8 − u digits below (low halves) and one
    // more (high halves).
    const std::uint64_t* n = PaddedN.Data() + Pad;
    std::uint64_t carry = 0;
    for (std::size_t s = 0; s < k; ++s) {
        std::uint64_t c[8];
        std::memcpy(c, t + 8 * s, sizeof c);
        c[0] += carry;
        std::uint64_t q[8];
        for (std::size_t u = 0; u < 8; ++u) {
            q[u] = (c[u] * Inverse) & DigitMask;
            for (std::size_t j = 0; u + j < 8; ++j) {
                const UInt128 p = UInt128{q[u]} * n[j];
                c[u + j] += static_cast<std::uint64_t>(p) & DigitMask;
                if (u + j + 1 < 8)
                    c[u + j + 1] += static_cast<std::uint64_t>(p >> DigitBits);
            }
            if (u + 1 < 8)
                c[u + 1] += c[u] >> DigitBits;
            else
                carry = c[u] >> DigitBits;
        }
        __m512i qs[8];
        for (std::size_t u = 0; u < 8; ++u)
            qs[u] = _mm512_set1_epi64(static_cast<long long>(q[u]));
        for (std::size_t b = s + 1; b <= s + k; ++b) {
            const std::uint64_t* m = n + 8 * (b - s);
            __m512i low = _mm512_load_si512(t + 8 * b);
            __m512i high = zero;
            __m512i current = _mm512_loadu_si512(m);
            for (std::size_t u = 0; u < 8; ++u) {
                const __m512i next = _mm512_loadu_si512(m - u - 1);
                low = _mm512_madd52lo_epu64(low, qs[u], current);
                high = _mm512_madd52hi_epu64(high, qs[u], next);
                current = next;
            }
            _mm512_store_si512(t + 8 * b, _mm512_add_epi64(low, high));
        }
    }
    t[digits] += carry;
    Carry(t + digits, PaddedValue.Data() + Pad, k);
}

#pragma GCC diagnostic pop

#else

void IfmaModulus::Carry(const std::uint64_t* columns, std::uint64_t* digits, std::size_t blocks)
{
    CarryScalar(columns, digits, 8 * blocks);
}

void IfmaModulus::Square()
{
    throw std::logic_error("IfmaModulus: no IFMA kernel on this processor");
}

#endif

}  // namespace velmar
