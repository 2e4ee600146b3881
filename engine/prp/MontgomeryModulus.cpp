// f is floor((R - 1)/N) made odd, and the inverse comes from mpn_binvert, one
// limb negated for mpn_redc_1 or L limbs for mpn_redc_n. The window is the
// widest w <= 5 with base^(2^w - 1) < 2^60, its powers kept as one-limb digits,
// so a window costs w squarings and one linear product. Into and out of the
// IFMA form the residue takes one product by 2^(52·D)/R or R/2^(52·D) mod N.
#include "engine/prp/MontgomeryModulus.h"

#include "engine/arith/Modulus.h"
#include "engine/config/CpuFeatures.h"

#include <algorithm>
#include <mutex>

extern "C" {
// GMP's REDC for n > 8 limbs: rp = up·B^-n mod mp for up < B^2n (2n limbs,
// overwritten), ip = mp^-1 mod B^n; the result lies in [0, B^n), and in
// [0, mp) when up < mp·B^n.
void __gmpn_redc_n(mp_ptr rp, mp_ptr up, mp_srcptr mp, mp_size_t n, mp_srcptr ip);
// GMP's REDC a limb at a time: rp + B^n·(the carry returned) = (up + q·mp)/B^n
// for invm = −mp^-1 mod B, below B^n + mp for up < B^2n.
mp_limb_t __gmpn_redc_1(mp_ptr rp, mp_ptr up, mp_srcptr mp, mp_size_t n, mp_limb_t invm);
// rp = up^-1 mod B^n for an odd up; scratch of __gmpn_binvert_itch(n) limbs.
void __gmpn_binvert(mp_ptr rp, mp_srcptr up, mp_size_t n, mp_ptr scratch);
mp_size_t __gmpn_binvert_itch(mp_size_t n);
}

namespace velmar {

namespace {

// The largest power base^(2^w − 1) below this is a window's multiplier, so
// that a multiple of a residue below R stays below 2^60·R.
constexpr mp_limb_t DigitLimit = mp_limb_t{1} << 60;
constexpr unsigned LargestWindow = 5;

}  // namespace

MontgomeryModulus::MontgomeryModulus(const mpz_class& n, Kernel kernel)
    : N(n), Limbs(mpz_size(n.get_mpz_t())), M(Limbs), Value(Limbs + 1), Wide(2 * Limbs)
{
    // f = the largest odd number with f·N < R. With F = floor((R − 1)/N),
    // F >= 3 gives f >= (F + 1)/2 and f·N > R/2, F = 2 gives N > R/3, F = 1
    // gives N > R/2: the top limb of M is at least 2^62 in every case.
    mpz_class f;
    mpz_setbit(f.get_mpz_t(), static_cast<mp_bitcnt_t>(64 * Limbs));
    f -= 1;
    f /= N;
    if (mpz_even_p(f.get_mpz_t()) != 0)
        f -= 1;
    const mpz_class multiple = f * N;
    std::copy(mpz_limbs_read(multiple.get_mpz_t()), mpz_limbs_read(multiple.get_mpz_t()) + Limbs, M.begin());

    const std::size_t inverseLimbs = Limbs < RedcManyFrom ? 1 : Limbs;
    Inverse.resize(inverseLimbs);
    std::vector<mp_limb_t> scratch(
        static_cast<std::size_t>(__gmpn_binvert_itch(static_cast<mp_size_t>(inverseLimbs))) + inverseLimbs);
    __gmpn_binvert(Inverse.data(), M.data(), static_cast<mp_size_t>(inverseLimbs), scratch.data());
    if (Limbs < RedcManyFrom)
        Inverse[0] = -Inverse[0];

    const bool ifmaSize = kernel == Kernel::Ifma || (kernel == Kernel::Best && Limbs >= IfmaFromLimbs);
    if (ifmaSize && IfmaLanesActive() && IfmaModulus::DigitsFor(N) <= IfmaModulus::MostDigits) {
        Ifma = std::make_unique<IfmaModulus>(N);
        mpz_class r;
        mpz_setbit(r.get_mpz_t(), static_cast<mp_bitcnt_t>(64 * Limbs));
        mpz_class digitR;
        mpz_setbit(digitR.get_mpz_t(), static_cast<mp_bitcnt_t>(IfmaModulus::DigitBits * Ifma->Digits()));
        mpz_invert(OutOfIfma.get_mpz_t(), digitR.get_mpz_t(), N.get_mpz_t());
        OutOfIfma = OutOfIfma * r % N;
        mpz_invert(IntoIfma.get_mpz_t(), r.get_mpz_t(), N.get_mpz_t());
        IntoIfma = IntoIfma * digitR % N;
    }
}

bool MontgomeryModulus::Usable()
{
    static bool usable = false;
    static std::once_flag checked;
    std::call_once(checked, [] {
        // 3^(N−1) mod N for a composite N on either side of RedcManyFrom, both
        // ways. Its top limb 2^61 makes M = 7·N.
        usable = true;
        for (const std::size_t limbs : {RedcManyFrom - 8, RedcManyFrom + 8}) {
            mpz_class n = 1;
            n <<= static_cast<mp_bitcnt_t>(64 * limbs - 3);
            n += 12345;
            const mpz_class exponent = n - 1;
            mpz_class expected;
            const mpz_class three = 3;
            mpz_powm(expected.get_mpz_t(), three.get_mpz_t(), exponent.get_mpz_t(), n.get_mpz_t());
            MontgomeryModulus modulus(n, Kernel::Gmp);
            mpz_class x = modulus.ToForm(1);
            const std::uint64_t bits = mpz_sizeinbase(exponent.get_mpz_t(), 2);
            modulus.Power(x.get_mpz_t(), 3, exponent, bits - 1, bits);
            usable = usable && modulus.FromForm(x) == expected;
        }
    });
    return usable;
}

mpz_class MontgomeryModulus::ToForm(const mpz_class& x) const
{
    mpz_class form = x;
    form <<= static_cast<mp_bitcnt_t>(64 * Limbs);
    mpz_mod(form.get_mpz_t(), form.get_mpz_t(), N.get_mpz_t());
    return form;
}

mpz_class MontgomeryModulus::FromForm(const mpz_class& x)
{
    Load(x.get_mpz_t());
    std::copy(Value.begin(), Value.begin() + static_cast<std::ptrdiff_t>(Limbs), Wide.begin());
    std::fill(Wide.begin() + static_cast<std::ptrdiff_t>(Limbs), Wide.end(), mp_limb_t{0});
    Reduce();
    mpz_class plain;
    Store(plain.get_mpz_t());
    return plain;
}

void MontgomeryModulus::Load(const mpz_t x)
{
    const std::size_t size = mpz_size(x);
    std::copy(mpz_limbs_read(x), mpz_limbs_read(x) + size, Value.begin());
    std::fill(Value.begin() + static_cast<std::ptrdiff_t>(size), Value.end(), mp_limb_t{0});
}

void MontgomeryModulus::Store(mpz_t x)
{
    mp_limb_t* out = mpz_limbs_write(x, static_cast<mp_size_t>(Limbs));
    std::copy(Value.begin(), Value.begin() + static_cast<std::ptrdiff_t>(Limbs), out);
    mpz_limbs_finish(x, static_cast<mp_size_t>(Limbs));
    mpz_tdiv_r(x, x, N.get_mpz_t());
}

void MontgomeryModulus::Reduce()
{
    const auto n = static_cast<mp_size_t>(Limbs);
    if (Limbs >= RedcManyFrom) {
        __gmpn_redc_n(Value.data(), Wide.data(), M.data(), n, Inverse.data());
    } else if (__gmpn_redc_1(Value.data(), Wide.data(), M.data(), n, Inverse[0]) != 0) {
        // Below R + M with the carry: one subtraction brings it below R.
        mpn_sub_n(Value.data(), Value.data(), M.data(), n);
    }
}

void MontgomeryModulus::Square()
{
    if (Ifma) {
        Ifma->Square();
        return;
    }
    mpn_sqr(Wide.data(), Value.data(), static_cast<mp_size_t>(Limbs));
    Reduce();
}

void MontgomeryModulus::MultiplyWord(mp_limb_t a)
{
    // y = a·x < 2^60·R in L + 1 limbs. With Y its top two limbs and T the top
    // limb of M, T >= 2^62, q = floor(Y/(T + 1)) is at most one below
    // floor(y/M), as (Y + T + 1)/(T·(T + 1)) <= 1; then y − q·M < 2M, and a
    // subtraction of M at most brings the carry limb to zero.
    if (Ifma) {
        Ifma->MultiplyWord(a);
        return;
    }
    const auto n = static_cast<mp_size_t>(Limbs);
    mp_limb_t* x = Value.data();
    x[Limbs] = mpn_mul_1(x, x, n, a);
    const UInt128 top = (UInt128{x[Limbs]} << 64) | x[Limbs - 1];
    const auto q = static_cast<mp_limb_t>(top / (UInt128{M[Limbs - 1]} + 1));
    if (q != 0)
        x[Limbs] -= mpn_submul_1(x, M.data(), n, q);
    while (x[Limbs] != 0)
        x[Limbs] -= mpn_sub_n(x, x, M.data(), n);
}

void MontgomeryModulus::UseBase(std::uint32_t base)
{
    if (base == Base)
        return;
    Base = base;
    // The largest digit 2^w − 1 whose power of base is below DigitLimit.
    const std::uint64_t widest = (std::uint64_t{1} << LargestWindow) - 1;
    std::uint64_t largest = 0;
    for (mp_limb_t power = 1; largest < widest && power <= (DigitLimit - 1) / base; power *= base)
        ++largest;
    Window = 1;
    while (Window < LargestWindow && (std::uint64_t{2} << Window) - 1 <= largest)
        ++Window;
    Digits.assign(std::size_t{1} << Window, 1);
    for (std::size_t d = 1; d < Digits.size(); ++d)
        Digits[d] = Digits[d - 1] * base;
}

void MontgomeryModulus::Enter(const mpz_class& x)
{
    if (Ifma)
        Ifma->Load(x * IntoIfma % N);
    else
        Load(x.get_mpz_t());
}

void MontgomeryModulus::Leave(mpz_class& x)
{
    if (Ifma) {
        Ifma->Store(x);
        x = x * OutOfIfma % N;
    } else {
        Store(x.get_mpz_t());
    }
}

void MontgomeryModulus::Power(mpz_t x, std::uint32_t base, const mpz_class& exponent, std::uint64_t top,
                              std::uint64_t count)
{
    mpz_class residue(x);
    Enter(residue);
    Power(base, exponent, top, count);
    Leave(residue);
    mpz_set(x, residue.get_mpz_t());
}

void MontgomeryModulus::Power(std::uint32_t base, const mpz_class& exponent, std::uint64_t top, std::uint64_t count)
{
    UseBase(base);
    mpz_srcptr e = exponent.get_mpz_t();
    std::uint64_t bit = top + 1;  // one above the next bit
    while (count > 0) {
        const std::uint64_t width = std::min<std::uint64_t>(Window, count);
        std::size_t digit = 0;
        for (std::uint64_t i = 0; i < width; ++i) {
            Square();
            digit = 2 * digit + static_cast<std::size_t>(mpz_tstbit(e, static_cast<mp_bitcnt_t>(--bit)));
        }
        if (digit != 0)
            MultiplyWord(Digits[digit]);
        count -= width;
    }
}

}  // namespace velmar
