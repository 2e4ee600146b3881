#pragma once

// The remaining count of k·2^n - 1 over n = 1..NMax from the k's row of a
// filled residue table (engine/ResidueTable.h), without a congruence store:
// the row's classes, smallest orders first, go onto one bitset of the window
// through the marking kernels (engine/CountKernels.h). Runs that write only
// counts take this; the store stays for runs that list the classes.

#include "engine/CountKernels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar {

class RowCounter {
public:
    explicit RowCounter(std::int32_t nmax);

    // The n of 1..NMax that no class of the row covers. The row holds the
    // residues (-1 for none) of the table positions below ScanEnd(nmax).
    std::int32_t Count(const std::int32_t* row);

    std::size_t Bytes() const;

private:
    // A table position of the scan with its class's constants.
    struct Slot {
        std::int32_t Position;
        std::uint32_t Order;
        std::uint32_t Full;
    };

    std::uint32_t Window;
    std::size_t RowLength = 0;  // cells of a row the scan reads
    std::vector<Slot> Slots;    // by ascending order
    std::vector<Mark> Marks;
    std::vector<std::uint64_t> Bits;
};

}  // namespace velmar
