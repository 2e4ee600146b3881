/*
 * Maps the k of a job onto the slots of one progression, refusing sets that don't fit, then tells
 * for a prime whether the walk applies and how long it can get.
 */
#include "engine/sieve/ClassWalk.h"

#include "engine/config/Tuning.h"

#include <algorithm>
#include <numeric>

namespace velmar::sieve {

std::optional<ClassWalk> ClassWalk::Of(std::uint64_t base, int side, const std::vector<std::uint64_t>& ks,
    std::uint32_t nMin, std::uint32_t nMax)
{
    // The base is narrowed to 32 bits below, and each index into ks must stay distinct from the
    // NoSlot marker.
    if (ks.empty() || base >= (std::uint64_t{1} << 32) || ks.size() >= NoSlot)
        return std::nullopt;
    const auto [low, high] = std::minmax_element(ks.begin(), ks.end());
    std::uint64_t step = 0;
    // The k 5, 11, 20 differ from 5 by 6 and 15, so step is 3 and they fill slots 0, 2 and 5 of 6.
    for (const std::uint64_t k : ks)
        step = std::gcd(step, k - *low);
    // A lone k leaves the gcd at 0, which the divisions below can't take.
    step = std::max<std::uint64_t>(step, 1);
    const std::uint64_t slotCount = (*high - *low) / step + 1;
    // Tested before the table is allocated, as a few scattered k could ask for a huge one.
    if (slotCount > static_cast<std::uint64_t>(tuning::WalkSlotsPerK * static_cast<double>(ks.size())))
        return std::nullopt;
    ClassWalk walk;
    walk.shape.Base = static_cast<std::uint32_t>(base);
    walk.shape.Side = side;
    walk.shape.NFrom = nMin;
    walk.shape.NTo = nMax;
    walk.first = *low;
    walk.step = step;
    walk.slots.assign(slotCount, NoSlot);
    for (std::uint32_t i = 0; i < ks.size(); ++i) {
        std::uint32_t& slot = walk.slots[(ks[i] - *low) / step];
        if (slot != NoSlot)
            return std::nullopt;  // a k twice
        slot = i;
    }
    return walk;
}

bool ClassWalk::Takes(std::uint64_t p) const
{
    // Were step divisible by p, all slots would share one residue and a hit could not name its j;
    // b needs an inverse mod p.
    return p > 2 && p < (std::uint64_t{1} << 32) && shape.Base % p != 0 && step % p != 0;
}

std::uint64_t ClassWalk::LongestWalk(std::uint64_t p) const
{
    return std::min<std::uint64_t>(shape.Window(), p - 1);
}

bool ClassWalk::InLanes(std::uint64_t p) const
{
    return WalksInLanes(p, slots.size());
}

}  // namespace velmar::sieve
