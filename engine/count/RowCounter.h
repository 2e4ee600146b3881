#pragma once

// The remaining count of k·2^n - 1 over n = 1..NMax from the k's row of a
// filled residue table (engine/tables/ResidueTable.h), without a congruence store:
// the row's classes, smallest orders first, go onto one bitset of the window
// through the marking kernels (engine/count/CountKernels.h). Runs that write only
// counts take this; the store stays for runs that list the classes.

#include "engine/count/CountKernels.h"
#include "engine/tables/ResidueTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar {

class RowCounter {
public:
    // Counts rows of tables laid out as columns says.
    explicit RowCounter(std::int32_t nmax, Columns columns = Columns::ByPosition);

    // The n of 1..NMax that no class of the row covers. The row holds the
    // residues (-1 for none) of the table positions below ScanEnd(nmax).
    std::int32_t Count(TableRow row);

    std::size_t Bytes() const;

private:
    // A column of the scan with its class's constants.
    struct Slot {
        std::int32_t Column;
        std::uint32_t Order;
        std::uint32_t Full;
        std::uint32_t Shift = 7;  // of the power of two tested against the bases, 7 for none
    };

    // The cover of the row's classes of orders 2 to 32: the classes inside
    // it are left out.
    void CoverOfBases(TableRow row);

    // The classes of a row laid out by order into Marks, read sixteen
    // columns at a time where the processor has the lanes for it; false,
    // with nothing done, where it has not.
    bool GatherByOrder(TableRow row, std::size_t& count);

    std::uint32_t Window;
    Columns Layout;
    std::size_t RowLength = 0;  // cells of a row the scan reads
    std::vector<Slot> Slots;    // by ascending order
    // By column, for rows laid out by order: the order (0 where the column
    // holds no position) and the marks before the last.
    std::vector<std::uint32_t> ColumnOrder;
    std::vector<std::uint32_t> ColumnFull;
    std::vector<Slot> Bases;                 // the columns of orders 2, 4, 8, 16 and 32
    std::vector<std::uint32_t> ColumnShift;  // by column
    PowerOfTwoCover Cover;
    std::vector<std::uint32_t> Found;  // columns, then first positions, of a row's classes
    std::vector<Mark> Marks;
    std::vector<std::uint64_t> Bits;
};

}  // namespace velmar
