#include "engine/tables/ResidueTable.h"

#include "engine/arith/PrimeModuli.h"
#include "engine/arith/SmallPrimes.h"
#include "engine/config/Tuning.h"

#include <algorithm>

namespace velmar {

std::int32_t ScanEnd(std::int32_t nMax)
{
    const auto first = Primes.begin() + 2;
    return static_cast<std::int32_t>(std::lower_bound(first, Primes.end(), nMax) - Primes.begin());
}

void ResidueTable::Reserve(std::size_t capacity)
{
    Rows = 0;
    if (capacity <= Capacity)
        return;
    Cells.reset();  // the old room goes before the new comes
    Capacity = 0;
    Cells = AllocateArray<std::int32_t>(capacity, Pages::Small);
    Capacity = capacity;
}

bool ResidueTable::Reset(std::int64_t firstK, std::int32_t count, std::int32_t scanEnd)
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

void ResidueTable::Fill(std::int32_t from, std::int32_t to, Filler& filler)
{
    from = std::max(from, 2);
    to = std::min(to, End);
    if (Rows == 0 || from >= to)
        return;
    // Each position's residues go to the scratch first, one after another,
    // and then row by row into the table: a cache line of a row is then
    // written once, instead of once per position of the range, far apart.
    const auto rows = static_cast<std::size_t>(Rows);
    const auto width = static_cast<std::size_t>(to - from);
    std::vector<std::int32_t>& scratch = filler.Scratch;
    if (scratch.size() < rows * width)
        scratch.resize(rows * width);
    for (std::int32_t i = from; i < to; ++i) {
        std::int32_t* column = scratch.data() + static_cast<std::size_t>(i - from) * rows;
        if (2 * static_cast<std::int64_t>(Rows) <= Primes[i] && PrimeModuli()[i].Order <= tuning::WalkOrderPerK * Rows)
            filler.Logs.WalkResidues(i, First, Rows, column, 1, -1);
        else
            filler.Logs.Residues(i, First, Rows, column, 1, -1);
    }
    for (std::size_t j = 0; j < rows; ++j) {
        std::int32_t* row = Cells.get() + static_cast<std::ptrdiff_t>(j) * RowStride + from;
        for (std::size_t c = 0; c < width; ++c)
            row[c] = scratch[c * rows + j];
    }
}

}  // namespace velmar
