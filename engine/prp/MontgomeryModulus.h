#pragma once

// Powers of a small base modulo an odd N of many limbs in Montgomery form,
// x·R mod N with R = 2^(64·L), for the Fermat test of a form whose N has no
// shift reduction (a base other than a power of two). Each bit of the exponent
// costs a squaring and a REDC; the bits come in windows of up to five, and
// after each window the residue is multiplied once by base^digit, a number of
// one limb: a linear step per window instead of one per set bit, where
// mpz_powm spends about one full product in eight on its window table.
//
// The residues live on raw limbs modulo M = f·N, the largest odd multiple of N
// that still has L limbs. Its top limb is then at least 2^62, so the quotient
// of a one-limb multiple by M follows, within one, from the top two limbs.
// Between steps a residue may be anything below R (a REDC of x^2 < R^2 ends
// below R again), so no step compares with M; what leaves the class is
// reduced modulo N.
//
// The reduction is GMP's REDC: mpn_redc_1 (a row per limb) below
// RedcManyFrom limbs, mpn_redc_n (products by the inverse) from there, with
// mpn_binvert for the inverse. GMP exports them but declares them only in its
// internal header; their form has been the same since GMP 5.0, and Usable()
// checks each once against mpz_powm before any test relies on them.
//
// Where IfmaLanesActive() holds at construction and N has from IfmaFromLimbs
// limbs up to IfmaModulus::MostDigits digits, the squarings run in
// IfmaModulus instead (52-bit digits, its own R); Enter and Leave convert
// between the two forms, so that the residue a caller holds is the same on
// every processor.
#include "engine/prp/IfmaModulus.h"

#include <gmp.h>
#include <gmpxx.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmar {

class MontgomeryModulus {
public:
    enum class Kernel { Best, Gmp, Ifma };
    // N odd, of at least SmallestLimbs limbs. Best takes the IFMA squarings
    // where they run and N is in their range, Ifma wherever they run and N
    // has at most IfmaModulus::MostDigits digits, Gmp never.
    explicit MontgomeryModulus(const mpz_class& n, Kernel kernel = Kernel::Best);

    // The fewest limbs N may have.
    static constexpr std::size_t SmallestLimbs = 16;
    // From this many limbs on mpn_redc_n reduces, below it mpn_redc_1: the
    // crossover of a squaring and its REDC measured on a Zen core (GMP 6.2),
    // where the two are level between 40 and 50 limbs and mpn_redc_2 is
    // nowhere faster than mpn_redc_1.
    static constexpr std::size_t RedcManyFrom = 48;
    // The IFMA squarings from this many limbs on: below it GMP's are faster
    // (measured on a Zen 5 core, GMP 6.2, where a step on IFMA is about 1.1
    // times as fast at 21 limbs, 1.8 to 2.7 times from 35 to 200 and 1.3
    // times at 800, near its largest N).
    static constexpr std::size_t IfmaFromLimbs = 21;
    // Whether both reductions give mpz_powm's results on this build of GMP.
    static bool Usable();

    // x·R mod N for 0 <= x < N, and back.
    mpz_class ToForm(const mpz_class& x) const;
    mpz_class FromForm(const mpz_class& x);

    // Whether the squarings run on IFMA.
    bool UsesIfma() const { return Ifma != nullptr; }

    // The residue that Power works on: Enter takes x in Montgomery form,
    // 0 <= x < N, and Leave gives it back in the same form. FromForm and
    // ToForm belong outside such a span.
    void Enter(const mpz_class& x);
    void Leave(mpz_class& x);
    // residue = residue^(2^count)·base^e, where e is the number that the
    // count bits of exponent from bit top downwards write (top + 1 >= count,
    // base >= 1).
    void Power(std::uint32_t base, const mpz_class& exponent, std::uint64_t top, std::uint64_t count);
    // The same on x, entered and left.
    void Power(mpz_t x, std::uint32_t base, const mpz_class& exponent, std::uint64_t top, std::uint64_t count);

private:
    void Load(const mpz_t x);   // into Value, zero-padded
    void Store(mpz_t x);        // Value mod N
    void Reduce();              // Value = Wide·R^-1 mod M, below R
    void Square();              // Value = Value^2·R^-1 mod M
    void MultiplyWord(mp_limb_t a);  // Value = a·Value mod M, a < 2^60
    void UseBase(std::uint32_t base);

    mpz_class N;
    std::size_t Limbs;
    std::vector<mp_limb_t> M;        // f·N
    std::vector<mp_limb_t> Inverse;  // M^-1 mod R, or −M^-1 mod 2^64 below RedcManyFrom
    std::vector<mp_limb_t> Value;    // L limbs and one for a carry
    std::vector<mp_limb_t> Wide;     // a product of 2L limbs
    // base^d for the digits d of one window.
    std::uint32_t Base = 0;
    unsigned Window = 1;
    std::vector<mp_limb_t> Digits;
    // The IFMA squarings, and the factors 2^(52·D)/R and R/2^(52·D) mod N
    // between the forms.
    std::unique_ptr<IfmaModulus> Ifma;
    mpz_class IntoIfma;
    mpz_class OutOfIfma;
};

}  // namespace velmar
