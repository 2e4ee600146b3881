#pragma once

// The classes of one k from its row of residues, one cell per prime (NoClass
// for none). A class n == r (mod d) first meets the window A..Z at position
// (r - A) mod d; it is kept when that lies inside the window and the k's
// cover of the classes of orders 2, 4, 8, 16 and 32 leaves it some bit
// (engine/count/CountKernels.h). Where the processor has sixteen 32-bit
// lanes, sixteen cells are tested at once and the kept ones packed.
// Rows are written from lines of cells (a prime's cells of consecutive k),
// sixteen lines at a time: a 16 x 16 transposition in registers.

#include "engine/count/CountKernels.h"

#include <cstddef>
#include <cstdint>

namespace velmar {

// What the classes of a row's primes need, by cell.
struct RowPrimes {
    const std::uint32_t* Orders = nullptr;
    const std::uint32_t* Shifts = nullptr;       // A mod order
    const std::uint32_t* Fulls = nullptr;        // (window - 1) / order
    const std::uint32_t* CoverShifts = nullptr;  // PowerOfTwoCover::ShiftOf the order
};

// Writes to marks the classes of cells from..to-1 of row in the window, in
// the cells' order, leaving out those inside cover (nullptr: none) and the
// cells of order 0, which hold no prime; returns how many. scratch is room
// for RowClassesScratch(to - from) words.
std::size_t RowClasses(const std::uint32_t* row, std::size_t from, std::size_t to, const RowPrimes& primes,
                       const PowerOfTwoCover* cover, std::uint32_t window, Mark* marks, std::uint32_t* scratch);
// The same for a row of 16-bit cells (0xffff for none), whose orders are
// below 0xffff.
std::size_t RowClasses(const std::uint16_t* row, std::size_t from, std::size_t to, const RowPrimes& primes,
                       const PowerOfTwoCover* cover, std::uint32_t window, Mark* marks, std::uint32_t* scratch);

inline std::size_t RowClassesScratch(std::size_t cells)
{
    return 2 * (cells + 16);
}

// Lines of cells to rows: cell j of line i (lines[i * lineStride + j], i <
// lineCount <= 16, j < count) goes to rows[j * rowStride + i]. Sixteen full
// lines go sixteen rows at a time where the processor has sixteen lanes.
void LinesToRows(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount, std::size_t count,
                 std::uint32_t* rows, std::size_t rowStride);
// The same to rows of 16-bit cells, each cell's low half (none: 0xffff).
void LinesToRows(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount, std::size_t count,
                 std::uint16_t* rows, std::size_t rowStride);

// The same for rows far larger than the caches, read long after: lines of
// a whole cache line of each row (sixteen 32-bit cells, thirty-two 16-bit
// ones; lineCount up to that) go there past the caches where the processor
// has sixteen lanes and the rows' lines are aligned, without reading them
// first.
void LinesToRowsPastCaches(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount,
                           std::size_t count, std::uint32_t* rows, std::size_t rowStride);
void LinesToRowsPastCaches(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount,
                           std::size_t count, std::uint16_t* rows, std::size_t rowStride);

}  // namespace velmar
