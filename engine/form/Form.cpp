#include "engine/form/Form.h"

#include "engine/arith/Modulus.h"

#include <bit>

namespace velmar {

std::string FormProblem(const Form& form)
{
    if (form.Base < 2)
        return "the base must be at least 2";
    if (form.Side != -1 && form.Side != 1)
        return "the side must be -1 or +1";
    if (form.PrimeBound < 3 || form.PrimeBound > LargestPrimeBound)
        return "the prime bound must lie in 3..2^32";
    if (form.NFrom > form.NTo)
        return "the window must not end before it starts";
    if (form.NTo > LargestExponent)
        return "the window must end at 2^31 - 1 at the most";
    if (form.Window() > LongestWindow)
        return "the window must be 10^8 exponents at the most";
    return {};
}

namespace {

// Whether n < 2^32 is prime: Miller-Rabin to the bases 2, 7 and 61, which
// no odd composite below 4,759,123,141 passes.
bool IsPrime32(std::uint64_t n)
{
    if (n < 2)
        return false;
    for (const std::uint32_t q : {2u, 3u, 5u, 7u, 11u, 13u, 61u}) {
        if (n % q == 0)
            return n == q;
    }
    const Modulus mod(static_cast<std::uint32_t>(n));
    const auto m = static_cast<std::uint32_t>(n - 1);
    const int twos = std::countr_zero(m);
    for (const std::uint32_t a : {2u, 7u, 61u}) {
        std::uint32_t x = mod.Pow(a, m >> twos);
        if (x == 1 || x == m)
            continue;
        bool witness = true;
        for (int i = 1; i < twos && witness; ++i) {
            x = mod.Mul(x, x);
            witness = x != m;
        }
        if (witness)
            return false;
    }
    return true;
}

}  // namespace

std::uint64_t PrimeTerms(const Form& form, std::uint64_t k)
{
    std::uint64_t terms = 0;
    if (k >= form.PrimeBound)
        return terms;
    // k·b^A, growing until the term reaches P; P <= 2^32 keeps it below 2^65
    // only while the loop goes on, so each product is checked first.
    std::uint64_t power = k;
    for (std::uint32_t n = 0; n < form.NFrom; ++n) {
        if (power > form.PrimeBound)
            return terms;
        power *= form.Base;
    }
    for (std::uint32_t i = 0; i < 64 && form.NFrom + i <= form.NTo; ++i) {
        const std::uint64_t term = form.Side < 0 ? power - 1 : power + 1;
        if (power > form.PrimeBound || term >= form.PrimeBound)
            break;
        if (IsPrime32(term))
            terms |= std::uint64_t{1} << i;
        power *= form.Base;
    }
    return terms;
}

}  // namespace velmar
