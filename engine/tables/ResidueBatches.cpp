// The first batch of a plan holds FirstResidueBatchK k, so its first k waits
// for a small one; each later batch holds ResidueBatchK. After the k of row j
// of a batch of R rows the next batch is filled to (j + 1)/R of its positions,
// so it is complete by the last k and no call carries a whole batch. A scan
// at a larger NMax than the layout's starts the batches afresh.
#include "engine/tables/ResidueBatches.h"

#include "engine/config/Tuning.h"

#include <algorithm>
#include <utility>

namespace velmar {

void ResidueBatches::Plan(std::int32_t firstK, std::int32_t lastK, std::int32_t scanEnd)
{
    RowLength = scanEnd;
    Planned = firstK <= lastK;
    PlanFirst = firstK;
    PlanCount = Planned ? (static_cast<std::int64_t>(lastK) - firstK) / 2 + 1 : 0;
    Current.Index = -1;
    Next.Index = -1;
    Selected = false;
}

std::int64_t ResidueBatches::BatchStart(std::int64_t index) const
{
    return index == 0 ? 0 : tuning::FirstResidueBatchK + (index - 1) * tuning::ResidueBatchK;
}

void ResidueBatches::Start(Batch& batch, std::int64_t index)
{
    const std::int64_t start = BatchStart(index);
    const std::int64_t size = index == 0 ? tuning::FirstResidueBatchK : tuning::ResidueBatchK;
    const auto count = static_cast<std::int32_t>(std::min(size, PlanCount - start));
    // Should the allocation fail, the batch is left empty and the error passes on.
    batch.Index = -1;
    batch.Table.Reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(ResidueTable::Stride(RowLength)));
    batch.Table.Reset(PlanFirst + 2 * start, count, RowLength);
    batch.Filled = 1;
    batch.Index = index;
}

void ResidueBatches::Fill(Batch& batch, std::int32_t position)
{
    if (batch.Filled >= position)
        return;
    batch.Table.Fill(batch.Filled + 1, position + 1, Filling);
    batch.Filled = position;
}

bool ResidueBatches::Select(std::int32_t k, std::int32_t scanEnd)
{
    Selected = false;
    const std::int64_t offset2 = static_cast<std::int64_t>(k) - PlanFirst;
    if (!Planned || offset2 < 0 || offset2 % 2 != 0 || offset2 / 2 >= PlanCount)
        return false;
    const std::int64_t offset = offset2 / 2;

    if (scanEnd > RowLength) {
        // A larger NMax than the batches were laid out for: start them afresh.
        RowLength = scanEnd;
        Current.Index = -1;
        Next.Index = -1;
    }
    const std::int64_t index =
        offset < tuning::FirstResidueBatchK ? 0 : 1 + (offset - tuning::FirstResidueBatchK) / tuning::ResidueBatchK;
    if (Current.Index != index) {
        if (Next.Index == index)
            std::swap(Current, Next);  // possibly not yet full: the scan fills the rest
        else
            Start(Current, index);
    }
    RowIndex = offset - BatchStart(index);
    SelectedRow = Current.Table.Row(k);
    Selected = true;
    return true;
}

void ResidueBatches::LookAhead()
{
    if (!Selected)
        return;
    const std::int64_t nextIndex = Current.Index + 1;
    if (BatchStart(nextIndex) >= PlanCount)
        return;
    if (Next.Index != nextIndex)
        Start(Next, nextIndex);
    // By the last k of the current batch the next one is complete.
    const std::int64_t positions = std::max(RowLength - 2, 0);
    const std::int64_t rows = Current.Table.Count();
    const std::int64_t share = ((RowIndex + 1) * positions + rows - 1) / rows;
    Fill(Next, static_cast<std::int32_t>(1 + std::min(share, positions)));
}

std::size_t ResidueBatches::Bytes() const
{
    return Current.Table.Bytes() + Next.Table.Bytes() + Filling.Bytes();
}

}  // namespace velmar
