// Column i holds one prime's residues of the block in k·2^n - 1, with g = 2^-1
// = (p + 1)/2: the k step by 2, so one baby-step table or one walk of the
// period serves them all (engine/dlog/BlockLogs.h). A range of columns is
// solved column by column into the scratch and then written row by row, so
// each cache line of a row is written once; the rows of k below 1 hold none.
#include "engine/tables/ResidueTable.h"

#include "engine/arith/PrimeModuli.h"
#include "engine/arith/SmallPrimes.h"
#include "engine/dlog/BlockLogs.h"
#include "engine/form/Form.h"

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

namespace {

// The form whose residues the table holds, k·2^n - 1, over a window longer
// than every order: each residue is the class's least exponent.
constexpr Form ListForm{2, -1, 2, 1, LargestExponent};

ScanPrime ScanPrimeAt(std::int32_t position)
{
    const auto p = static_cast<std::uint32_t>(Primes[position]);
    return {p, static_cast<std::uint32_t>(PrimeModuli()[position].Order), (p + 1) / 2};
}

}  // namespace

// Every table prime is below IndexedKeys: the baby table holds its keys by
// index from the start, so Bytes is the same before the first fill as after.
ResidueTable::Filler::Filler()
{
    Baby.Reset(0, IndexedKeys);
}

std::int32_t ResidueTable::SingleResidue(std::int32_t position, std::int64_t k, Filler& filler)
{
    if (k < 1)
        return -1;
    std::uint32_t residue = NoClass;
    BlockResidues(ScanPrimeAt(position), ListForm, static_cast<std::uint64_t>(k), 2, 1, &residue, filler.Baby);
    return static_cast<std::int32_t>(residue);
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
    // The rows of k below 1 come first and hold no residue.
    const auto rows = static_cast<std::size_t>(Rows);
    const auto below = static_cast<std::size_t>(std::clamp<std::int64_t>((1 - First + 1) / 2, 0, Rows));
    const auto width = static_cast<std::size_t>(to - from);
    std::vector<std::uint32_t>& scratch = filler.Scratch;
    if (scratch.size() < rows * width)
        scratch.resize(rows * width);
    for (std::int32_t i = from; i < to; ++i) {
        std::uint32_t* column = scratch.data() + static_cast<std::size_t>(i - from) * rows;
        std::fill_n(column, below, NoClass);
        if (below < rows) {
            BlockResidues(ScanPrimeAt(i), ListForm, static_cast<std::uint64_t>(First + 2 * std::int64_t(below)), 2,
                          rows - below, column + below, filler.Baby);
        }
    }
    for (std::size_t j = 0; j < rows; ++j) {
        std::int32_t* row = Cells.get() + static_cast<std::ptrdiff_t>(j) * RowStride + from;
        for (std::size_t c = 0; c < width; ++c)
            row[c] = static_cast<std::int32_t>(scratch[c * rows + j]);
    }
}

}  // namespace velmar
