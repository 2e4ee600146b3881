#pragma once

// Residue blocks of the printed list's congruence store: the residue of every
// table prime for every k of a block of consecutive odd k, the discrete log
// of k^-1 to the base 2 (engine/dlog/BlockLogs.h). Filling a column for a
// block shares its baby steps or its walk between the block's k, and the
// k's scan then reads its row in order. A k below 1 has no residue.

#include "engine/dlog/BabyTable.h"
#include "engine/tables/PageMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmar {

// The table position after the last prime a scan at nMax reads: the first
// position from 2 whose prime is not below nMax, or the end of the table.
std::int32_t ScanEnd(std::int32_t nMax);

// The residues of a block of consecutive odd k at one scan end. Filling is
// split by columns: ranges of positions fill one after another, as the scan
// of the block's k comes to them.
//
// Row j (k = FirstK() + 2j) holds the residue of each position in its column,
// -1 for no entry, padded to whole cache lines.
class ResidueTable {
public:
    static constexpr std::int32_t PositionAlign = 16;

    // Room for `capacity` 32-bit words of rows in all; Reset may then lay out
    // any block with count * Stride(scanEnd) <= capacity without allocating.
    void Reserve(std::size_t capacity);

    // Lays the table out for count odd k from firstK, scanning the table
    // positions below scanEnd. The cells are unfilled until Fill covers them.
    // Returns false (and holds nothing) when the block does not fit the room.
    bool Reset(std::int64_t firstK, std::int32_t count, std::int32_t scanEnd);

    // What a filler needs of its own: a baby-step table and room for a
    // range's residues, position by position.
    struct Filler {
        Filler();
        BabyTable Baby;
        std::vector<std::uint32_t> Scratch;

        std::size_t Bytes() const { return Baby.Bytes() + Scratch.capacity() * sizeof(Scratch[0]); }
    };

    // The residue of k (any sign) at a table position, without a table, or
    // -1.
    static std::int32_t SingleResidue(std::int32_t position, std::int64_t k, Filler& filler);

    // Fills columns from..to-1 (clipped to 2..scanEnd-1) of every row.
    void Fill(std::int32_t from, std::int32_t to, Filler& filler);

    std::int64_t FirstK() const { return First; }
    std::int32_t Count() const { return Rows; }
    std::int32_t ScanEnd() const { return End; }
    // The row of k (cell i of position i), or nullptr when k is not in the
    // block.
    const std::int32_t* Row(std::int64_t k) const
    {
        const std::int64_t offset2 = k - First;
        if (offset2 < 0 || offset2 % 2 != 0 || offset2 / 2 >= Rows)
            return nullptr;
        return Cells.get() + offset2 / 2 * RowStride;
    }

    // Columns per row for a scan end: padded to whole cache lines.
    static std::int64_t Stride(std::int32_t scanEnd)
    {
        return (static_cast<std::int64_t>(scanEnd) + PositionAlign - 1) / PositionAlign * PositionAlign;
    }

    std::size_t Bytes() const { return Capacity * sizeof(std::int32_t); }

private:
    AlignedArray<std::int32_t> Cells;
    std::size_t Capacity = 0;

    std::int64_t First = 0;
    std::int32_t Rows = 0;
    std::int32_t End = 0;
    std::int64_t RowStride = 0;
};

}  // namespace velmar
