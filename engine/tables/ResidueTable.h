#pragma once

// Residue blocks: the residue of every table prime for every k of a block of
// consecutive odd k, filled once by several threads and read by many
// counters. Filling a column for a block shares its baby steps or its walk
// between the block's k; laying the columns out by order lets a count read
// its row in turn, sixteen cells at a time.

#include "engine/dlog/DiscreteLog.h"
#include "engine/tables/PageMemory.h"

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

// One row of a residue table: the residue of column c, -1 for none. Laid out
// by order, the columns below NarrowEnd (whose orders are below 2^16 - 1)
// hold 16-bit cells, 0xffff for none, and the others 32-bit ones.
struct TableRow {
    const std::uint16_t* Narrow = nullptr;
    const std::int32_t* Wide = nullptr;  // the cell of column NarrowEnd first
    std::int32_t NarrowEnd = 0;

    explicit operator bool() const { return Wide != nullptr; }
    std::int32_t Cell(std::int32_t column) const
    {
        if (column >= NarrowEnd)
            return Wide[column - NarrowEnd];
        const std::uint16_t cell = Narrow[column];
        return cell == 0xffff ? -1 : cell;
    }
};

// The residues of a block of consecutive odd k at one scan end, shared
// read-only by several engines once filled. Filling is split by columns, so
// several threads can fill disjoint ranges of FillStep() columns at once,
// each with its own Filler.
//
// Row j (k = FirstK() + 2j) holds the residue of each position in its column,
// -1 for no entry. Laid out by position, a scan reads its row in order. Rows
// are padded to whole cache lines, and fills of column ranges that start on a
// multiple of FillStep() never write the same line from two threads.
class ResidueTable {
public:
    static constexpr std::int32_t PositionAlign = 16;

    // Room for `capacity` 32-bit words of rows in all; Reset may then lay out
    // any block with count * RowWords(scanEnd, columns) <= capacity without
    // allocating.
    // A table that many threads fill at once goes best on huge pages: their
    // first writes then fault a page per 2 MB instead of queueing on the
    // process's page tables a page per 4 KB.
    void Reserve(std::size_t capacity, Pages pages = Pages::Small);

    // Lays the table out for count odd k from firstK, scanning the table
    // positions below scanEnd, in columns laid out as asked. The cells are
    // unfilled until Fill covers them. Returns false (and holds nothing) when
    // the block does not fit the room.
    // Side +1 gives the residues of k * 2^n + 1 instead of k * 2^n - 1.
    bool Reset(std::int64_t firstK, std::int32_t count, std::int32_t scanEnd, Columns columns = Columns::ByPosition,
               std::int32_t side = -1);

    // What one filling thread needs of its own: the logs (whose baby table
    // cannot be shared) and room for a range's residues, position by position.
    struct Filler {
        DiscreteLog Logs;
        std::vector<std::int32_t> Scratch;
        std::vector<std::uint16_t> Narrow;  // lines of 16-bit cells on their way to the table

        std::size_t Bytes() const
        {
            return Logs.TableBytes() + Scratch.capacity() * sizeof(Scratch[0]) + Narrow.capacity() * sizeof(Narrow[0]);
        }
    };

    // Fills columns from..to-1 (clipped to 2..scanEnd-1) of every row.
    void Fill(std::int32_t from, std::int32_t to, Filler& filler);

    // The columns a filling thread takes at a time: 32 where a line holds
    // 32 narrow cells, else PositionAlign.
    std::int32_t FillStep() const { return Laid == Columns::ByOrder ? 2 * PositionAlign : PositionAlign; }

    std::int64_t FirstK() const { return First; }
    std::int32_t Count() const { return Rows; }
    std::int32_t ScanEnd() const { return End; }
    Columns Layout() const { return Laid; }
    std::int32_t Side() const { return FormSide; }

    // The row of k in a table laid out by position (cell i of position i),
    // or nullptr when k is not in the block or the table is laid out by order.
    const std::int32_t* Row(std::int64_t k) const
    {
        const std::int32_t* row = RowStart(k);
        return Laid == Columns::ByPosition ? row : nullptr;
    }

    // The row of k in either layout; empty when k is not in the block.
    TableRow RowOf(std::int64_t k) const
    {
        const std::int32_t* row = RowStart(k);
        if (row == nullptr)
            return {};
        return {reinterpret_cast<const std::uint16_t*>(row), row + NarrowEnd / 2, NarrowEnd};
    }

    // Columns per row for a scan end: padded to whole cache lines.
    static std::int64_t Stride(std::int32_t scanEnd)
    {
        return (static_cast<std::int64_t>(scanEnd) + PositionAlign - 1) / PositionAlign * PositionAlign;
    }

    // The first column of 32-bit cells in a row laid out as asked (0 by
    // position), a multiple of 32.
    static std::int32_t NarrowColumns(std::int32_t scanEnd, Columns columns);

    // 32-bit words per row: a multiple of a cache line.
    static std::int64_t RowWords(std::int32_t scanEnd, Columns columns)
    {
        const std::int32_t narrow = NarrowColumns(scanEnd, columns);
        return narrow / 2 + Stride(scanEnd) - narrow;
    }

    std::size_t Bytes() const { return Capacity * sizeof(std::int32_t); }

private:
    // Fills columns from..from+FillStep()-1 of every row with the
    // processor's vector lanes, sixteen columns at a time.
    void FillLines(std::int32_t from, Filler& filler);
    // The residues of columns from..from+PositionAlign-1, row after row, to
    // the filler's scratch.
    void LaneColumns(std::int32_t from, Filler& filler);

    const std::int32_t* RowStart(std::int64_t k) const
    {
        const std::int64_t offset2 = k - First;
        if (offset2 < 0 || offset2 % 2 != 0 || offset2 / 2 >= Rows)
            return nullptr;
        return Cells.get() + offset2 / 2 * RowStride;
    }

    // Writes the cell of row j, column c.
    void Store(std::int64_t j, std::int32_t c, std::int32_t value)
    {
        std::int32_t* row = Cells.get() + j * RowStride;
        if (c < NarrowEnd)
            reinterpret_cast<std::uint16_t*>(row)[c] = static_cast<std::uint16_t>(value);
        else
            row[NarrowEnd / 2 + c - NarrowEnd] = value;
    }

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
    std::int32_t FormSide = -1;
    std::int32_t NarrowEnd = 0;
    std::vector<std::int32_t> Positions;  // of the columns, when laid out by order
};

}  // namespace velmar
