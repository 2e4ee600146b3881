#include "reports/OddKRange.h"

namespace velmar {

OddKRange OddKRange::Of(std::int32_t startK, std::int32_t endK)
{
    OddKRange range;
    range.First = startK | 1;
    if (range.First <= endK)
        range.Count = (std::int64_t{endK} - range.First) / 2 + 1;
    return range;
}

std::int32_t OddKRange::KAt(std::int64_t index) const
{
    return static_cast<std::int32_t>(First + 2 * index);
}

OddKRange OddKRange::Slice(std::int64_t index, std::int64_t count) const
{
    const SlicePositions slice = SliceOf(static_cast<std::uint64_t>(Count), static_cast<std::uint64_t>(index),
                                         static_cast<std::uint64_t>(count));
    return Sub(static_cast<std::int64_t>(slice.From), static_cast<std::int64_t>(slice.To - slice.From));
}

OddKRange OddKRange::Sub(std::int64_t from, std::int64_t length) const
{
    OddKRange range;
    range.Count = length;
    // An empty slice past the end keeps the range's own first k: First is
    // only read through KAt for positions below Count.
    range.First = length > 0 ? KAt(from) : First;
    return range;
}

}  // namespace velmar
