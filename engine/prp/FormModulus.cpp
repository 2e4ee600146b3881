// The reduction in GMP calls linear in the size: a shift and the low m bits
// split x at bit m, one mpz_tdiv_q_ui by the one-limb k gives q and r, then
// r·2^m is added and q subtracted for c = +1, added for c = -1. The quotient
// and r·2^m live in members reused by every reduction, so a squaring allocates
// only while they grow.
#include "engine/prp/FormModulus.h"

namespace velmar {

static_assert(sizeof(unsigned long) == sizeof(std::uint64_t), "k is divided as one unsigned long limb");

FormModulus::FormModulus(std::uint64_t k, std::uint64_t m, int c) : K(k), M(static_cast<mp_bitcnt_t>(m)), C(c)
{
    mpz_set_ui(N_.get_mpz_t(), static_cast<unsigned long>(k));
    mpz_mul_2exp(N_.get_mpz_t(), N_.get_mpz_t(), M);
    if (c > 0)
        mpz_add_ui(N_.get_mpz_t(), N_.get_mpz_t(), 1);
    else
        mpz_sub_ui(N_.get_mpz_t(), N_.get_mpz_t(), 1);
}

void FormModulus::Reduce(mpz_t x)
{
    mpz_ptr high = High.get_mpz_t();
    mpz_tdiv_q_2exp(high, x, M);
    mpz_tdiv_r_2exp(x, x, M);
    const unsigned long r = mpz_tdiv_q_ui(high, high, static_cast<unsigned long>(K));
    if (r != 0) {
        mpz_set_ui(Shifted.get_mpz_t(), r);
        mpz_mul_2exp(Shifted.get_mpz_t(), Shifted.get_mpz_t(), M);
        mpz_add(x, x, Shifted.get_mpz_t());
    }
    if (C > 0)
        mpz_sub(x, x, high);
    else
        mpz_add(x, x, high);
    while (mpz_sgn(x) < 0)
        mpz_add(x, x, N_.get_mpz_t());
    while (mpz_cmp(x, N_.get_mpz_t()) >= 0)
        mpz_sub(x, x, N_.get_mpz_t());
}

void FormModulus::Square(mpz_t x)
{
    mpz_mul(x, x, x);
    Reduce(x);
}

} // namespace velmar
