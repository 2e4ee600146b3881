// The limits are checked in turn, and the first that fails names itself. A
// term that is a prime of the scan lies below P <= 2^32, so k·b^n is followed
// from n = 0 only while it stays at most P (every product then fits 64 bits),
// and each term of the window below P gets the exact 64-bit Miller–Rabin test.
#include "engine/form/Form.h"

#include "engine/arith/WordPrime.h"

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

std::uint64_t PrimeTerms(const Form& form, std::uint64_t k)
{
    std::uint64_t terms = 0;
    if (k >= form.PrimeBound)
        return terms;
    // k·b^n from n = 0 up: a product is taken only from a power of at most
    // P <= 2^32, so with b < 2^32 it stays below 2^64.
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
        if (IsPrime64(term))
            terms |= std::uint64_t{1} << i;
        power *= form.Base;
    }
    return terms;
}

}  // namespace velmar
