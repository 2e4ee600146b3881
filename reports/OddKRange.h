#pragma once

#include "engine/plan/KWalk.h"

#include <cstdint>

namespace velmar {

// The odd k of a run, First, First + 2, ..., as the run frame walks them.
// Positions are 64-bit so that ranges reaching either end of the int32 range
// are counted and stepped without overflow.
struct OddKRange {
    std::int32_t First = 1;
    std::int64_t Count = 0;

    // The walk of startK..endK: startK with its lowest bit set, up to the
    // largest odd k not above endK.
    static OddKRange Of(std::int32_t startK, std::int32_t endK);

    // The k at position index (0 <= index < Count).
    std::int32_t KAt(std::int64_t index) const;
    std::int32_t Last() const { return KAt(Count - 1); }

    // The index-th (1-based) of count equal slices (SliceOf).
    OddKRange Slice(std::int64_t index, std::int64_t count) const;

    // The positions from..from+length-1 of this range.
    OddKRange Sub(std::int64_t from, std::int64_t length) const;
};

}  // namespace velmar
