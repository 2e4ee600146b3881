#pragma once

// The marking and counting kernels of the general engine, in two builds: a
// portable one and one for processors with AVX2, BMI2 and a population
// count instruction, chosen at run time. Both give the same bits.

#include <cstddef>
#include <cstdint>

namespace velmar {

// A class in the window: the first covered position n - A and the period.
struct Mark {
    std::uint32_t Position;
    std::uint32_t Order;
    std::uint32_t Full;  // (window - 1) / order: marks every such class makes before its last, maybe
};

// Bits 0, m, 2m, ... of one word, for orders 1 <= m < 64.
std::uint64_t WordPattern(std::uint32_t m);

// Marks the classes on one bitset of the window (words words, window bits
// in use). Classes by ascending order go fastest.
void MarkClasses(const Mark* marks, std::size_t count, std::uint64_t* bits, std::size_t words, std::uint32_t window);

// The window's uncovered count of bits | more (more may be nullptr); the
// union, its bits past the window cleared, goes back to bits.
std::uint32_t CountWindow(std::uint64_t* bits, const std::uint64_t* more, std::size_t words, std::uint64_t window);

enum class KernelPath { Portable, Vector };

// Whether this processor runs the path, and the path the kernels take: the
// vector one where the processor has it, unless told otherwise.
bool KernelPathRuns(KernelPath path);
KernelPath ActiveKernelPath();
// Sets the path (tests, benchmarks); a path the processor lacks is refused
// with false.
bool UseKernelPath(KernelPath path);

// Whether the kernels that work sixteen 32-bit lanes at once (AVX-512 F, VL,
// BW and DQ) run: on the vector path, where the processor has them. Their
// callers fall back to the portable code otherwise.
bool WideLanesActive();

}  // namespace velmar
