#include "engine/HugePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace velmar {

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;

}  // namespace

void* AllocateHuge(std::size_t bytes)
{
    const std::size_t allocation = (std::max<std::size_t>(bytes, 1) + HugePage - 1) / HugePage * HugePage;
    void* memory = std::aligned_alloc(HugePage, allocation);
    if (memory == nullptr)
        throw std::bad_alloc();
    // Advice only: without huge pages the memory works the same.
    madvise(memory, allocation, MADV_HUGEPAGE);
    return memory;
}

}  // namespace velmar
