#pragma once

#include "engine/DiscreteLog.h"
#include "engine/PageMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmar {

// The table position after the last prime a scan at nMax reads: the first
// position from 2 whose prime is not below nMax, or the end of the table.
std::int32_t ScanEnd(std::int32_t nMax);

// How a row's cells are laid out: column i holds table position i, or the
// columns hold the positions by ascending order of 2 (then by position), which
// a count reads in turn and whose aligned lines hold primes of like orders.
enum class Columns { ByPosition, ByOrder };

// The table position each column holds at a scan end, Stride(scanEnd) of
// them: 0 for columns 0 and 1 and for those from scanEnd, which hold none.
std::vector<std::int32_t> ColumnPositions(std::int32_t scanEnd, Columns columns);

// The residues of a block of consecutive odd k at one scan end, shared
// read-only by several engines once filled. Filling is split by table
// positions, so several threads can fill disjoint ranges of positions at once,
// each with its own Filler.
//
// Row j (k = FirstK() + 2j) holds the residue of position i at
// [j * Stride + column of i], -1 for no entry. Laid out by position, a scan
// reads its row in order. The
// stride is padded to whole cache lines: fills of position ranges that start
// on a multiple of PositionAlign never write the same line from two threads.
class ResidueTable {
public:
    static constexpr std::int32_t PositionAlign = 16;

    // Room for rows of `capacity` cells in all; Reset may then lay out any
    // block with count * Stride(scanEnd) <= capacity without allocating.
    // A table that many threads fill at once goes best on huge pages: their
    // first writes then fault a page per 2 MB instead of queueing on the
    // process's page tables a page per 4 KB.
    void Reserve(std::size_t capacity, Pages pages = Pages::Small);

    // Lays the table out for count odd k from firstK, scanning the table
    // positions below scanEnd, in columns laid out as asked. The cells are
    // unfilled until Fill covers them. Returns false (and holds nothing) when
    // the block does not fit the room.
    bool Reset(std::int64_t firstK, std::int32_t count, std::int32_t scanEnd, Columns columns = Columns::ByPosition);

    // What one filling thread needs of its own: the logs (whose baby table
    // cannot be shared) and room for a range's residues, position by position.
    struct Filler {
        DiscreteLog Logs;
        std::vector<std::int32_t> Scratch;
    };

    // Fills columns from..to-1 (clipped to 2..scanEnd-1) of every row.
    void Fill(std::int32_t from, std::int32_t to, Filler& filler);

    std::int64_t FirstK() const { return First; }
    std::int32_t Count() const { return Rows; }
    std::int32_t ScanEnd() const { return End; }
    Columns Layout() const { return Laid; }

    // The row of k, or nullptr when k is not in the block.
    const std::int32_t* Row(std::int64_t k) const
    {
        const std::int64_t offset2 = k - First;
        if (offset2 < 0 || offset2 % 2 != 0 || offset2 / 2 >= Rows)
            return nullptr;
        return Cells.get() + offset2 / 2 * RowStride;
    }

    // Cells per row for a scan end: padded to whole cache lines.
    static std::int64_t Stride(std::int32_t scanEnd)
    {
        return (static_cast<std::int64_t>(scanEnd) + PositionAlign - 1) / PositionAlign * PositionAlign;
    }

    std::size_t Bytes() const { return Capacity * sizeof(std::int32_t); }

private:
    // Fills the aligned line of positions from..from+PositionAlign-1 of
    // every row with the processor's vector lanes.
    void FillLine(std::int32_t from, Filler& filler);

    std::int32_t PositionOf(std::int32_t column) const
    {
        return Laid == Columns::ByOrder ? Positions[static_cast<std::size_t>(column)] : column;
    }

    AlignedArray<std::int32_t> Cells;
    std::size_t Capacity = 0;

    std::int64_t First = 0;
    std::int32_t Rows = 0;
    std::int32_t End = 0;
    std::int64_t RowStride = 0;
    Columns Laid = Columns::ByPosition;
    std::vector<std::int32_t> Positions;  // of the columns, when laid out by order
};

}  // namespace velmar
