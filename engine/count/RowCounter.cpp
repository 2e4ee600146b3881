#include "engine/count/RowCounter.h"

#include "engine/arith/PrimeModuli.h"
#include "engine/count/RowClasses.h"

#include <algorithm>

namespace velmar {

namespace {

// The class n == r (mod order) first meets the window 1..NMax at r, or at the
// order when r is 0; bit n - 1 stands for n.
inline std::uint32_t FirstBit(std::int32_t r, std::uint32_t order)
{
    return r > 0 ? static_cast<std::uint32_t>(r) - 1 : order - 1;
}


}  // namespace

RowCounter::RowCounter(std::int32_t nmax, Columns columns)
    : Window(static_cast<std::uint32_t>(std::max(nmax, 0))), Layout(columns)
{
    const PrimeModulus* moduli = PrimeModuli();
    const std::int32_t end = ScanEnd(nmax);
    const std::vector<std::int32_t> positions = ColumnPositions(end, columns);
    ColumnOrder.assign(positions.size(), 0);
    ColumnFull.assign(positions.size(), 0);
    // Classes of orders from 64 are tested against the cover of the bases;
    // shift 7 (past the cover's table) never tests true.
    ColumnShift.assign(positions.size(), 7);
    // The window starts at n = 1: 1 mod every order.
    ColumnStart.assign(positions.size(), 1);
    for (std::int32_t c = 2; c < end; ++c) {
        const auto column = static_cast<std::size_t>(c);
        const auto order = static_cast<std::uint32_t>(moduli[positions[column]].Order);
        const std::uint32_t full = Window > 0 ? (Window - 1) / order : 0;
        const std::uint32_t shift = PowerOfTwoCover::ShiftOf(order);
        Slots.push_back({c, order, full, shift});
        if (PowerOfTwoCover::IsBase(order))
            Bases.push_back({c, order, 0});
        ColumnOrder[column] = order;
        ColumnFull[column] = full;
        ColumnShift[column] = shift;
    }
    std::stable_sort(Slots.begin(), Slots.end(), [](const Slot& a, const Slot& b) { return a.Order < b.Order; });
    RowLength = static_cast<std::size_t>(std::max(end, 0));
    Marks.resize(positions.size());
    Found.resize(RowClassesScratch(positions.size()));
    Bits.resize((Window + 63) / 64);
}

std::size_t RowCounter::GatherByOrder(TableRow row)
{
    // Whole lines from column 0: columns 0 and 1 and those past the scan
    // have order 0 and hold no class. The 16-bit cells come first.
    const std::size_t end = ColumnOrder.size();
    const auto narrow = static_cast<std::size_t>(row.NarrowEnd);
    const RowPrimes narrowPrimes{ColumnOrder.data(), ColumnStart.data(), ColumnFull.data(), ColumnShift.data()};
    const RowPrimes widePrimes{narrowPrimes.Orders + narrow, narrowPrimes.Shifts + narrow,
                               narrowPrimes.Fulls + narrow, narrowPrimes.CoverShifts + narrow};
    std::size_t count =
        RowClasses(row.Narrow, 0, std::min(narrow, end), narrowPrimes, &Cover, Window, Marks.data(), Found.data());
    const auto* wide = reinterpret_cast<const std::uint32_t*>(row.Wide);
    count += RowClasses(wide, 0, end - std::min(narrow, end), widePrimes, &Cover, Window, Marks.data() + count,
                        Found.data());
    return count;
}

std::int32_t RowCounter::Count(TableRow row)
{
    if (Window == 0)
        return 0;
    CoverOfBases(row);
    std::size_t count = 0;
    if (Layout == Columns::ByOrder) {
        count = GatherByOrder(row);
    } else {
        // Read out of order, a row laid out by position is asked for whole
        // first, so that its lines come in at once rather than one miss at a
        // time.
        for (std::size_t i = 0; i < RowLength; i += 16)
            __builtin_prefetch(row.Wide + i);
        for (const Slot& slot : Slots) {
            const std::int32_t r = row.Cell(slot.Column);
            const std::uint32_t position = FirstBit(r, slot.Order);
            Marks[count] = {position, slot.Order, slot.Full};
            count += r >= 0 && position < Window && !Cover.Inside(slot.Shift, position) ? 1 : 0;
        }
    }
    std::fill(Bits.begin(), Bits.end(), std::uint64_t{0});
    MarkClasses(Marks.data(), count, Bits.data(), Bits.size(), Window);
    return static_cast<std::int32_t>(CountWindow(Bits.data(), nullptr, Bits.size(), Window));
}

void RowCounter::CoverOfBases(TableRow row)
{
    Cover.Clear();
    for (const Slot& base : Bases) {
        const std::int32_t r = row.Cell(base.Column);
        const std::uint32_t position = FirstBit(r, base.Order);
        if (r >= 0 && position < Window && position < base.Order)
            Cover.Add(base.Order, position);
    }
    Cover.Seal();
}

std::size_t RowCounter::Bytes() const
{
    return (Slots.capacity() + Bases.capacity()) * sizeof(Slot) + Marks.capacity() * sizeof(Mark) +
           Bits.capacity() * 8 +
           (ColumnOrder.capacity() + ColumnFull.capacity() + ColumnShift.capacity() + ColumnStart.capacity() +
            Found.capacity()) *
               sizeof(std::uint32_t);
}

}  // namespace velmar
