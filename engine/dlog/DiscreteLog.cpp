#include "engine/dlog/DiscreteLog.h"

#include "engine/config/Tuning.h"
#include "engine/dlog/PowerWalk.h"

#include <cmath>

namespace velmar {

// The table holds every residue of a table prime by index from the start,
// so TableBytes is the same before the first fill as after it.
DiscreteLog::DiscreteLog() { Baby.Reset(0, IndexedKeys); }

std::int32_t DiscreteLog::GiantSteps(std::uint32_t target, std::uint32_t giant, std::int32_t m, std::int32_t steps,
                                     const PrimeModulus& modulus) const
{
    // target * 2^(-m a) == 2^j  <=>  target == 2^(m a + j).
    std::uint32_t y = target;
    for (std::int32_t a = 0; a < steps; ++a) {
        const std::int64_t j = Baby.Find(y);
        if (j >= 0) {
            // a m < order and j < m: one subtraction reduces m a + j.
            const std::int32_t e = a * m + static_cast<std::int32_t>(j);
            return e >= modulus.Order ? e - modulus.Order : e;
        }
        y = modulus.MulSmall(y, giant);
    }
    return -1;
}

void DiscreteLog::WalkResidues(std::int32_t position, std::int64_t firstK, std::int32_t count, std::int32_t* residues,
                               std::ptrdiff_t stride, std::int32_t side) const
{
    const PrimeModulus& modulus = PrimeModuli()[position];
    const auto p = modulus.Prime();

    // k <= 0 never yields an entry; the others have none until the walk finds one.
    std::int32_t j = 0;
    for (; j < count && firstK + 2 * static_cast<std::int64_t>(j) <= 0; ++j)
        residues[j * stride] = -1;
    for (std::int32_t i = j; i < count; ++i)
        residues[i * stride] = -1;
    if (j == count)
        return;

    // Remainder b0 + d stands for the k at index j + d / 2 when d is even and
    // below span (no wrap-around, since span <= p).
    const auto b0 = static_cast<std::uint32_t>((firstK + 2 * static_cast<std::int64_t>(j)) % p);
    const auto span = static_cast<std::uint32_t>(2 * (count - j));
    std::int32_t* const base = residues + j * stride;
    const std::uint32_t half = (p + 1) / 2;  // the inverse of 2
    std::uint32_t x = side > 0 ? p - 1 : 1;  // 2^-r, or -2^-r on side +1
    for (std::int32_t r = 0; r < modulus.Order; ++r) {
        const std::uint32_t d = x >= b0 ? x - b0 : x + p - b0;
        if (d < span && (d & 1) == 0)
            base[static_cast<std::ptrdiff_t>(d / 2) * stride] = r;
        x = Halved(x, half);
    }
}

void DiscreteLog::PeriodResidues(std::int32_t position, std::int64_t firstK, std::int32_t count, std::int32_t* residues,
                                 std::ptrdiff_t stride, std::int32_t side)
{
    const PrimeModulus& modulus = PrimeModuli()[position];
    const auto p = modulus.Prime();
    std::int32_t j = 0;
    for (; j < count && firstK + 2 * static_cast<std::int64_t>(j) <= 0; ++j)
        residues[j * stride] = -1;
    if (j == count)
        return;

    Halves.assign(p, -1);
    const std::uint32_t half = (p + 1) / 2;        // the inverse of 2
    std::uint32_t y = side > 0 ? p - half : half;  // the half of 2^-r, or of -2^-r on side +1
    for (std::int32_t r = 0; r < modulus.Order; ++r) {
        Halves[y] = r;
        y = Halved(y, half);
    }
    const auto b = static_cast<std::uint32_t>((firstK + 2 * static_cast<std::int64_t>(j)) % p);
    std::uint32_t at = Halved(b, half);  // b / 2 mod p
    for (; j < count; ++j) {
        residues[j * stride] = Halves[at];
        at = at + 1 == p ? 0 : at + 1;
    }
}

void DiscreteLog::Residues(std::int32_t position, std::int64_t firstK, std::int32_t count, std::int32_t* residues,
                           std::ptrdiff_t stride, std::int32_t side)
{
    const PrimeModulus& modulus = PrimeModuli()[position];
    const auto p = static_cast<std::int32_t>(modulus.Prime());
    const std::int32_t order = modulus.Order;

    // k <= 0 never yields an entry (its remainders stay at or below zero).
    std::int32_t j = 0;
    for (; j < count && firstK + 2 * static_cast<std::int64_t>(j) <= 0; ++j)
        residues[j * stride] = -1;
    if (j == count)
        return;

    const double ideal =
        std::ceil(std::sqrt(tuning::DoublingGiantToBabyCost * (count - j) * static_cast<double>(order)));
    const std::int32_t m = ideal >= order ? order : static_cast<std::int32_t>(ideal);
    const std::int32_t steps = (order + m - 1) / m;
    Baby.Reset(static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(p));
    const std::uint32_t twoToM = Baby.InsertDoublings(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(m));
    // 2^-m = (2^m)^(p-2) by Fermat.
    const std::uint32_t giant = modulus.PowSmall(twoToM, static_cast<std::uint32_t>(p - 2));

    // Consecutive k step by 2, and so do their remainders.
    std::int32_t b = static_cast<std::int32_t>((firstK + 2 * static_cast<std::int64_t>(j)) % p);
    for (; j < count; ++j) {
        std::int32_t residue = -1;
        if (b != 0) {
            const auto target = static_cast<std::uint32_t>(side > 0 ? p - b : b);
            const std::int32_t log = GiantSteps(target, giant, m, steps, modulus);
            if (log >= 0)
                residue = log == 0 ? 0 : order - log;
        }
        residues[j * stride] = residue;
        b += 2;
        if (b >= p)
            b -= p;
    }
}

}  // namespace velmar
