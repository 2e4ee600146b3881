#pragma once

// The marking and counting kernels: the classes n == r (mod d) of a k set
// on a bitset of the window, orders below 64 as repeating word patterns (a
// period of d words ORed over the window), longer ones bit by bit, and the
// unset bits counted. Two builds, a portable one and one for AVX2, chosen at
// run time (engine/config/CpuFeatures.h); both give the same bits.

#include "engine/config/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace velmar {

// A class in the window: the first covered position n - A and the period.
struct Mark {
    std::uint32_t Position;
    std::uint32_t Order;
    std::uint32_t Full;  // (window - 1) / order: marks every such class makes before its last, maybe
};

// Word patterns for orders below 64: bits 0, m, 2m, ... of one word. A class
// of order m < 64 marks a word as this pattern shifted by its first bit, which
// moves 64 mod m lower, mod m, from word to word.
inline constexpr std::array<std::uint64_t, 64> WordPatterns = [] {
    std::array<std::uint64_t, 64> patterns{};
    for (std::uint32_t m = 1; m < 64; ++m) {
        for (std::uint32_t b = 0; b < 64; b += m)
            patterns[m] |= std::uint64_t{1} << b;
    }
    return patterns;
}();

// Bits 0, m, 2m, ... of one word, for orders 1 <= m < 64.
inline std::uint64_t WordPattern(std::uint32_t m)
{
    return WordPatterns[m];
}

// What the classes of orders 2, 4, 8, 16 and 32 (the bases) cover: whole
// classes of positions mod 64, each base marking every position == its first
// (mod its order). A class whose order is a multiple of 2^s (s <= 6) lies
// inside the cover when every position == its first (mod 2^s) is covered:
// it changes no bit of the union and can be left out.
class PowerOfTwoCover {
public:
    static bool IsBase(std::uint32_t order) { return order < 64 && 64 % order == 0; }
    // The shift a class of the order is tested by, 7 (never inside) below 64.
    static std::uint32_t ShiftOf(std::uint32_t order)
    {
        return order < 64 ? 7 : std::min<std::uint32_t>(static_cast<std::uint32_t>(std::countr_zero(order)), 6);
    }

    void Clear() { Cover = 0; }
    // A base's class in the window, first at position (< order).
    void Add(std::uint32_t order, std::uint32_t position) { Cover |= WordPattern(order) << position; }
    // Lays out the tests after the last Add.
    void Seal();
    bool Inside(std::uint32_t shift, std::uint32_t position) const
    {
        if (shift > 6)
            return false;
        const std::uint32_t index = (shift << 6) + (position & ((std::uint32_t{1} << shift) - 1));
        return ((Table[index >> 5] >> (index & 31)) & 1) != 0;
    }
    // For shift s, a bit for each residue mod 2^s at bit s * 64 + residue,
    // as sixteen 32-bit words (the last two empty).
    const std::uint32_t* Words() const { return Table.data(); }

private:
    std::uint64_t Cover = 0;  // bit x: every position == x (mod 64) is covered
    std::array<std::uint32_t, 16> Table{};
};

// Marks the classes on one bitset of the window (words words, window bits
// in use). Classes by ascending order go fastest.
void MarkClasses(const Mark* marks, std::size_t count, std::uint64_t* bits, std::size_t words, std::uint32_t window);

// The window's uncovered count of bits | more (more may be nullptr); the
// union, its bits past the window cleared, goes back to bits.
std::uint32_t CountWindow(std::uint64_t* bits, const std::uint64_t* more, std::size_t words, std::uint64_t window);

}  // namespace velmar
