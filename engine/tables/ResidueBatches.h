#pragma once

// The window's congruence store reads each k's residues from batches of
// planned k: a batch shares each prime's baby steps between its k, which is
// what makes a residue cost about 1/sqrt(batch) of a lone search.

#include "engine/tables/ResidueTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmar {

// Residues of the k of a planned run, found a batch of k at a time so that
// each prime's baby steps serve the whole batch. While the k of one batch are
// collected, every call also fills a share of the next batch, so no single
// call carries a whole batch's work; only the first batch of a plan (kept
// small) is filled during its first k, prime by prime as that scan needs it.
// Every residue is a pure function of k and the prime, so which batch holds
// it, and when it was filled, never changes a result.
class ResidueBatches {
public:
    // Planned k: firstK, firstK + 2, ... up to lastK, each scanning the table
    // positions below scanEnd. Replaces any earlier plan.
    void Plan(std::int32_t firstK, std::int32_t lastK, std::int32_t scanEnd);

    // Starts the scan of k, which reads table positions below scanEnd. False
    // when k is not planned; Residue must not be called then.
    bool Select(std::int32_t k, std::int32_t scanEnd);

    // The residue of the selected k at table position `position` (below the
    // scanEnd given to Select), or -1.
    std::int32_t Residue(std::int32_t position)
    {
        Fill(Current, position);
        return SelectedRow[position];
    }

    // After the scan of the selected k: this k's share of the next batch.
    void LookAhead();

    // The residue of any k at a position, without a batch.
    std::int32_t SingleResidue(std::int32_t position, std::int32_t k)
    {
        return ResidueTable::SingleResidue(position, k, Filling);
    }

    std::size_t Bytes() const;

private:
    // A batch is a residue table of the planned k, filled position by
    // position as far as Filled.
    struct Batch {
        std::int64_t Index = -1;  // -1: holds nothing
        std::int32_t Filled = 1;  // positions 2..Filled of every row are filled
        ResidueTable Table;
    };

    std::int64_t BatchStart(std::int64_t index) const;
    void Start(Batch& batch, std::int64_t index);
    void Fill(Batch& batch, std::int32_t position);

    ResidueTable::Filler Filling;

    bool Planned = false;
    std::int64_t PlanFirst = 0;
    std::int64_t PlanCount = 0;  // planned k

    std::int32_t RowLength = 0;  // the scan end the batches are laid out for
    Batch Current;
    Batch Next;

    bool Selected = false;
    std::int64_t RowIndex = 0;                  // of the selected k in Current
    const std::int32_t* SelectedRow = nullptr;  // its row in Current
};

}  // namespace velmar
