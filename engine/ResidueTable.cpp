#include "engine/ResidueTable.h"

#include "engine/TwoOrder.h"
#include "engine/ZnZ_Primes.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>

namespace velmar {

namespace {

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

void ResidueTable::Reserve(std::size_t capacity, Pages pages)
{
    Rows = 0;
    if (capacity <= Capacity)
        return;
    Cells.reset();  // the old room goes before the new comes
    Capacity = 0;
    Cells = AllocateArray<std::int32_t>(capacity, pages);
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
        if (2 * static_cast<std::int64_t>(Rows) <= Primes[i] && PrimeModuli()[i].Order <= WalkOrderPerK * Rows)
            filler.Logs.WalkResidues(i, First, Rows, column, 1);
        else
            filler.Logs.Residues(i, First, Rows, column, 1);
    }
#if defined(__SSE2__)
    // A whole aligned line per row: written past the caches, which the
    // engines' own data needs more than a table read once, much later.
    if (width == PositionAlign && from % PositionAlign == 0) {
        const std::int32_t* s = scratch.data();
        for (std::size_t j = 0; j < rows; ++j, ++s) {
            auto* line = reinterpret_cast<__m128i*>(Cells.get() + static_cast<std::ptrdiff_t>(j) * RowStride + from);
            for (std::size_t q = 0; q < 4; ++q) {
                const std::int32_t* c = s + 4 * q * rows;
                _mm_stream_si128(line + q, _mm_set_epi32(c[3 * rows], c[2 * rows], c[rows], c[0]));
            }
        }
        // Streamed stores are not ordered by the fences of a later barrier.
        _mm_sfence();
        return;
    }
#endif
    for (std::size_t j = 0; j < rows; ++j) {
        std::int32_t* row = Cells.get() + static_cast<std::ptrdiff_t>(j) * RowStride + from;
        for (std::size_t c = 0; c < width; ++c)
            row[c] = scratch[c * rows + j];
    }
}

}  // namespace velmar
