// Plain aligned_alloc, to a cache line or to 2 MB in whole huge pages, and for
// the latter an madvise asking the kernel for transparent huge pages; advice
// only, so the same free serves both and nothing changes where none are given.
#include "engine/tables/PageMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace velmar {

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t CacheLine = 64;

}  // namespace

void* AllocatePages(std::size_t bytes, Pages pages)
{
    const std::size_t unit = pages == Pages::Huge ? HugePage : CacheLine;
    const std::size_t allocation = (std::max<std::size_t>(bytes, 1) + unit - 1) / unit * unit;
    void* memory = std::aligned_alloc(unit, allocation);
    if (memory == nullptr)
        throw std::bad_alloc();
    // Advice only: without huge pages the memory works the same.
    if (pages == Pages::Huge)
        madvise(memory, allocation, MADV_HUGEPAGE);
    return memory;
}

}  // namespace velmar
