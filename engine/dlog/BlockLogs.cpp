#include "engine/dlog/BlockLogs.h"

#include "engine/config/CpuFeatures.h"
#include "engine/config/Tuning.h"
#include "engine/dlog/BabyTable.h"

#include <algorithm>
#include <cmath>

namespace velmar {

// The residue of each k of a block for one prime (NoClass where none), by
// baby steps and giant steps.
void GiantSteps(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                std::uint32_t* residues, BabyTable& baby)
{
    const Modulus mod(sp.Prime);
    // Baby steps near sqrt(tuning::ProductGiantToBabyCost * order * k), where the table
    // costs what the block's giant steps do.
    const double balanced = std::ceil(
        std::sqrt(tuning::ProductGiantToBabyCost * static_cast<double>(sp.Order) * static_cast<double>(count)));
    const std::uint32_t limit = std::min(sp.Order, tuning::LargestBabyTable);
    const std::uint32_t m =
        balanced >= limit ? limit : std::max<std::uint32_t>(1, static_cast<std::uint32_t>(balanced));
    baby.Reset(m, sp.Prime);
    baby.InsertPowers(mod, sp.Inverse, m);
    // g^-m = b^m, and the giant steps that cover every exponent below the order.
    const std::uint32_t giant = mod.Pow(form.Base % sp.Prime, m);
    const std::uint32_t steps = (sp.Order + m - 1) / m;
    std::uint32_t x = static_cast<std::uint32_t>(first % sp.Prime);
    const auto stride = static_cast<std::uint32_t>(step % sp.Prime);
    for (std::size_t j = 0; j < count; ++j) {
        std::uint32_t r = NoClass;
        if (x != 0) {
            std::uint32_t target = form.Side < 0 ? x : sp.Prime - x;
            for (std::uint32_t s = 0; s < steps; ++s) {
                const std::int64_t v = baby.Find(target);
                if (v >= 0) {
                    r = s * m + static_cast<std::uint32_t>(v);
                    break;
                }
                target = mod.Mul(target, giant);
            }
        }
        residues[j] = r;
        x += stride;
        if (x >= sp.Prime)
            x -= sp.Prime;
    }
}

// The same residues as GiantSteps, by a walk.
void WalkResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                  std::uint32_t* residues)
{
    std::fill_n(residues, count, NoClass);
    const auto scatter = [residues](const std::uint32_t* rows, const std::uint32_t* found, std::uint32_t size) {
        for (std::uint32_t h = 0; h < size; ++h)
            residues[rows[h]] = found[h];
    };
    if (WalkHitsInLanes(sp, form, first, step, count, scatter))
        return;
    WalkHits(sp, form, first, step, count, [=](std::uint64_t j, std::uint32_t n, std::uint64_t) { residues[j] = n; });
}

// Whether a block of count k finds its residues of the prime by a walk
// rather than by giant steps.
bool Walks(const ScanPrime& sp, const Form& form, std::uint64_t step, std::size_t count)
{
    const std::uint64_t walk = std::min<std::uint64_t>(sp.Order, form.Window());
    const double balanced = std::sqrt(static_cast<double>(sp.Order) * static_cast<double>(count));
    return step % sp.Prime != 0 && static_cast<double>(walk) <= tuning::WalkPreference * balanced;
}

namespace {

// Whether the walk in vector lanes runs for the block and costs less than
// its giant steps.
bool LaneWalks(const ScanPrime& sp, const Form& form, std::uint64_t step, std::size_t count)
{
    if (!WideLanesActive() || sp.Prime >= (std::uint32_t{1} << 31) || count > sp.Prime || step % sp.Prime == 0)
        return false;
    const std::uint64_t walk = std::min<std::uint64_t>(sp.Order, form.Window());
    const double balanced = std::sqrt(static_cast<double>(sp.Order) * static_cast<double>(count));
    return static_cast<double>(walk) <= tuning::LaneWalkPreference * balanced;
}

}  // namespace

// The residues of a block of k for one prime, by whichever kernel costs less.
void BlockResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                   std::uint32_t* residues, BabyTable& baby)
{
    if (Walks(sp, form, step, count) || LaneWalks(sp, form, step, count))
        WalkResidues(sp, form, first, step, count, residues);
    else
        GiantSteps(sp, form, first, step, count, residues, baby);
}

void BlockCovers(const std::vector<ScanPrime>& bases, const Form& form, std::uint64_t first, std::uint64_t step,
                 std::size_t count, PowerOfTwoCover* covers, std::uint32_t* residues, BabyTable& baby)
{
    const std::uint64_t window = form.Window();
    for (std::size_t j = 0; j < count; ++j)
        covers[j].Clear();
    for (const ScanPrime& sp : bases) {
        BlockResidues(sp, form, first, step, count, residues, baby);
        const std::uint64_t shift = form.NFrom % sp.Order;
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint32_t r = residues[j];
            const std::uint64_t position = FirstPosition(r, sp.Order, shift);
            if (r != NoClass && position < window && position < sp.Order)
                covers[j].Add(sp.Order, static_cast<std::uint32_t>(position));
        }
    }
    for (std::size_t j = 0; j < count; ++j)
        covers[j].Seal();
}

}  // namespace velmar
