#pragma once

// Large arrays, on 2 MB pages where asked and the system gives them: far
// fewer page faults when they are first written, and far fewer address
// translations when they are read at scattered places. A huge page's first
// write costs the zeroing (and maybe compaction) of 2 MB at once, so arrays
// whose first writes must come in small steps stay on small pages.

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace velmar {

struct AlignedFree {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

template <class T>
using AlignedArray = std::unique_ptr<T[], AlignedFree>;

enum class Pages { Small, Huge };

// Room for bytes, uninitialised, aligned to a cache line (to a huge page, and
// rounded up to whole ones, for Pages::Huge); throws std::bad_alloc when
// there is none.
void* AllocatePages(std::size_t bytes, Pages pages);

template <class T>
AlignedArray<T> AllocateArray(std::size_t count, Pages pages)
{
    return AlignedArray<T>(static_cast<T*>(AllocatePages(count * sizeof(T), pages)));
}

}  // namespace velmar
