#pragma once

// Large arrays on 2 MB pages where the system gives them: far fewer page
// faults when they are first written, and far fewer address translations
// when they are read at scattered places.

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace velmar {

struct HugeFree {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

template <class T>
using HugeArray = std::unique_ptr<T[], HugeFree>;

// Room for bytes (rounded up to whole huge pages), uninitialised; throws
// std::bad_alloc when there is none.
void* AllocateHuge(std::size_t bytes);

template <class T>
HugeArray<T> AllocateHugeArray(std::size_t count)
{
    return HugeArray<T>(static_cast<T*>(AllocateHuge(count * sizeof(T))));
}

}  // namespace velmar
