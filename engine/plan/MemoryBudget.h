#pragma once

// The memory a run may hold and how it is shared: the process keeps a base
// for itself, and the workers with their shared tables take the rest. A
// longer block of k shares each prime's baby steps or walk between more k,
// so what the workers leave goes to the shared tables.

#include "engine/config/Tuning.h"

#include <cstdint>

namespace velmar {

// What a run may hold unless told otherwise, and what the process holds
// besides the runs' workers and shared tables.
inline constexpr auto DefaultMemoryBytes = static_cast<std::int64_t>(tuning::DefaultMemoryBytes);
inline constexpr std::int64_t ProcessBaseBytes = std::int64_t{32} << 20;

// Memory of a run in residue blocks. Each worker holds its counter and, for
// filling, a baby-step table and the scratch of a range of positions; the one
// shared residue table holds 4 bytes per k of the block and scanned prime,
// padded to whole cache lines, and takes what the workers leave of the
// budget: a longer block shares each prime's baby steps between more k. At
// NMax = 99999 (9592 primes) and the default 256 MB, one worker leaves room
// for blocks of 5,700 k, and 15 workers (60 MB) for blocks of 4,300 k.
inline constexpr std::int64_t WorkerBaseBytes = std::int64_t{4} << 20;

// What a run's workers and their shared tables may hold of a process budget.
inline std::int64_t WorkersBudgetBytes(std::int64_t memoryBytes)
{
    return memoryBytes > ProcessBaseBytes ? memoryBytes - ProcessBaseBytes : 0;
}

}  // namespace velmar
