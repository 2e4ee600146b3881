#include "engine/RowCounter.h"

#include "engine/ResidueTable.h"
#include "engine/TwoOrder.h"

#include <algorithm>

namespace velmar {

RowCounter::RowCounter(std::int32_t nmax) : Window(static_cast<std::uint32_t>(std::max(nmax, 0)))
{
    const PrimeModulus* moduli = PrimeModuli();
    const std::int32_t end = ScanEnd(nmax);
    for (std::int32_t i = 2; i < end; ++i) {
        const auto order = static_cast<std::uint32_t>(moduli[i].Order);
        Slots.push_back({i, order, Window > 0 ? (Window - 1) / order : 0});
    }
    std::stable_sort(Slots.begin(), Slots.end(), [](const Slot& a, const Slot& b) { return a.Order < b.Order; });
    RowLength = static_cast<std::size_t>(std::max(end, 0));
    Marks.resize(Slots.size());
    Bits.resize((Window + 63) / 64);
}

std::int32_t RowCounter::Count(const std::int32_t* row)
{
    if (Window == 0)
        return 0;
    // The row is read out of order below: asked for whole first, so that
    // its lines come in at once rather than one miss at a time.
    for (std::size_t i = 0; i < RowLength; i += 16)
        __builtin_prefetch(row + i);
    std::size_t count = 0;
    for (const Slot& slot : Slots) {
        // The class n == r (mod order) first meets the window 1..NMax at r,
        // or at the order when r is 0; bit n - 1 stands for n.
        const std::int32_t r = row[slot.Position];
        const std::uint32_t position = r > 0 ? static_cast<std::uint32_t>(r) - 1 : slot.Order - 1;
        Marks[count] = {position, slot.Order, slot.Full};
        count += r >= 0 && position < Window ? 1 : 0;
    }
    std::fill(Bits.begin(), Bits.end(), std::uint64_t{0});
    MarkClasses(Marks.data(), count, Bits.data(), Bits.size(), Window);
    return static_cast<std::int32_t>(CountWindow(Bits.data(), nullptr, Bits.size(), Window));
}

std::size_t RowCounter::Bytes() const
{
    return Slots.capacity() * sizeof(Slot) + Marks.capacity() * sizeof(Mark) + Bits.capacity() * 8;
}

}  // namespace velmar
