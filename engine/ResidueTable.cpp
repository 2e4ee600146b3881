#include "engine/ResidueTable.h"

#include "engine/TwoOrder.h"
#include "engine/ZnZ_Primes.h"

#include <algorithm>
#include <new>

namespace velmar {

namespace {

constexpr std::align_val_t CacheLine{64};

// A prime whose order of 2 is at most this many times the block's k is
// walked rather than solved by baby-step giant-step: measured at
// NMax = 99999 with 2184 k, 3 fills faster than never walking (by about 5%)
// and than 10; walking every prime that allows it is far slower.
constexpr std::int64_t WalkOrderPerK = 3;

}  // namespace

std::int32_t ScanEnd(std::int32_t nMax)
{
    const auto first = Primes.begin() + 2;
    return static_cast<std::int32_t>(std::lower_bound(first, Primes.end(), nMax) - Primes.begin());
}

void ResidueTable::AlignedFree::operator()(std::int32_t* cells) const noexcept
{
    ::operator delete[](cells, CacheLine);
}

void ResidueTable::Reserve(std::size_t capacity)
{
    Rows = 0;
    if (capacity <= Capacity)
        return;
    Cells.reset();  // the old room goes before the new comes
    Capacity = 0;
    Cells.reset(static_cast<std::int32_t*>(::operator new[](capacity * sizeof(std::int32_t), CacheLine)));
    Capacity = capacity;
}

bool ResidueTable::Reset(std::int64_t firstK, std::int32_t count, std::int32_t scanEnd) noexcept
{
    const std::int64_t stride = Stride(scanEnd);
    Rows = 0;
    if (count < 0 || static_cast<std::size_t>(count) * static_cast<std::size_t>(stride) > Capacity)
        return false;
    First = firstK;
    Rows = count;
    End = scanEnd;
    RowStride = stride;
    return true;
}

void ResidueTable::Fill(std::int32_t from, std::int32_t to, DiscreteLog& logs)
{
    from = std::max(from, 2);
    to = std::min(to, End);
    if (Rows == 0)
        return;
    for (std::int32_t i = from; i < to; ++i) {
        const std::int64_t rows = Rows;
        if (2 * rows <= Primes[i] && PrimeModuli()[i].Order <= WalkOrderPerK * rows)
            logs.WalkResidues(i, First, Rows, Cells.get() + i, RowStride);
        else
            logs.Residues(i, First, Rows, Cells.get() + i, RowStride);
    }
}

}  // namespace velmar
