// A class of order m < 64 sets the same bits every m words, so one period of m
// words (and eight more repeating its start) is built from the shifted pattern
// and ORed over the bitset eight words a step, in four-word vectors that the
// AVX2 build turns into 256-bit ORs. Longer orders set bit by bit, the Full
// marks unrolled by four and the last without a branch. The count is a
// popcount; the cover's tests fold its residues mod 64 in halves down to mod 1.
#include "engine/count/CountKernels.h"

#include <array>
#include <bit>
#include <cstring>

namespace velmar {

namespace {

// Four words of a bitset at once: GCC's vector extension, which each build
// turns into its own instructions (two halves on the portable one).
using Words4 = std::uint64_t __attribute__((vector_size(32)));

// ORs a period of m words over the bitset, eight words at a time. The period
// holds eight words more, repeating its start, so that eight words can be
// read from any word of it.
[[gnu::always_inline]] inline void OrPeriod(const std::uint64_t* period, std::uint32_t m, std::uint64_t* bits,
                                            std::size_t words)
{
    const std::uint32_t advance = 8 % m;
    std::uint32_t at = 0;
    std::size_t w = 0;
    for (; w + 8 <= words; w += 8) {
        for (std::size_t half = 0; half < 8; half += 4) {
            Words4 to;
            Words4 from;
            std::memcpy(&to, bits + w + half, sizeof to);
            std::memcpy(&from, period + at + half, sizeof from);
            to |= from;
            std::memcpy(bits + w + half, &to, sizeof to);
        }
        at += advance;
        at = at >= m ? at - m : at;
    }
    for (; w < words; ++w, at = at + 1 == m ? 0 : at + 1)
        bits[w] |= period[at];
}

// The classes come by ascending order, so the loops' trip counts change
// slowly and predictably.
[[gnu::always_inline]] inline void MarkBody(const Mark* marks, std::size_t count, std::uint64_t* bits,
                                            std::size_t words, std::uint32_t window)
{
    std::size_t c = 0;
    // Orders below 64: one period of m words, made from a shifted word
    // pattern whose first bit moves 64 mod m lower, mod m, from word to word.
    alignas(64) std::uint64_t period[64 + 8];
    for (; c < count && marks[c].Order < 64; ++c) {
        const std::uint32_t m = marks[c].Order;
        const std::uint64_t pattern = WordPatterns[m];
        const std::uint32_t drift = 64 % m;
        std::uint32_t shift = marks[c].Position;
        if (words <= m + 8) {
            // A short window: its words straight from the pattern.
            for (std::size_t w = 0; w < words; ++w) {
                bits[w] |= pattern << shift;
                shift = shift >= drift ? shift - drift : shift + m - drift;
            }
            continue;
        }
        for (std::uint32_t w = 0; w < m + 8; ++w) {
            period[w] = pattern << shift;
            shift = shift >= drift ? shift - drift : shift + m - drift;
        }
        OrPeriod(period, m, bits, words);
    }
    // Longer orders: Full marks that always fall in the window, so the loop
    // runs as often as for the classes before it (they come by order), and a
    // last one that sets its bit when inside the window, an empty bit of
    // word 0 when not: no branch to mispredict.
    const auto mark = [bits](std::uint64_t pos) { bits[pos / 64] |= std::uint64_t{1} << (pos % 64); };
    for (; c < count; ++c) {
        const std::uint64_t m = marks[c].Order;
        std::uint64_t pos = marks[c].Position;
        std::uint32_t i = marks[c].Full;
        // Four marks a turn: the loop's own counting is shared between them.
        for (; i >= 4; i -= 4, pos += 4 * m) {
            mark(pos);
            mark(pos + m);
            mark(pos + 2 * m);
            mark(pos + 3 * m);
        }
        for (; i > 0; --i, pos += m)
            mark(pos);
        const std::uint64_t inside = pos < window ? 1 : 0;
        bits[(pos / 64) & (0 - inside)] |= inside << (pos % 64);
    }
}

[[gnu::always_inline]] inline std::uint32_t CountBody(std::uint64_t* bits, const std::uint64_t* more, std::size_t words,
                                                      std::uint64_t window)
{
    const auto tailBits = static_cast<std::size_t>(window % 64);
    const std::uint64_t tail = tailBits != 0 ? (std::uint64_t{1} << tailBits) - 1 : ~std::uint64_t{0};
    std::uint64_t covered = 0;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t v = bits[w] | (more != nullptr ? more[w] : 0);
        if (w + 1 == words)
            v &= tail;
        bits[w] = v;
        covered += static_cast<std::uint64_t>(std::popcount(v));
    }
    return static_cast<std::uint32_t>(window - covered);
}

void MarkPortable(const Mark* marks, std::size_t count, std::uint64_t* bits, std::size_t words, std::uint32_t window)
{
    MarkBody(marks, count, bits, words, window);
}

VELMAR_TARGET_AVX2 void MarkVector(const Mark* marks, std::size_t count, std::uint64_t* bits, std::size_t words,
                                   std::uint32_t window)
{
    MarkBody(marks, count, bits, words, window);
}

std::uint32_t CountPortable(std::uint64_t* bits, const std::uint64_t* more, std::size_t words, std::uint64_t window)
{
    return CountBody(bits, more, words, window);
}

VELMAR_TARGET_AVX2 std::uint32_t CountVector(std::uint64_t* bits, const std::uint64_t* more, std::size_t words,
                                             std::uint64_t window)
{
    return CountBody(bits, more, words, window);
}

}  // namespace

void PowerOfTwoCover::Seal()
{
    // Shift s: bit y of 2^s set when every x == y (mod 2^s) is covered.
    std::uint64_t inside = Cover;
    for (std::uint32_t s = 6;; --s) {
        Table[2 * s] = static_cast<std::uint32_t>(inside);
        Table[2 * s + 1] = static_cast<std::uint32_t>(inside >> 32);
        if (s == 0)
            break;
        const std::uint32_t half = std::uint32_t{1} << (s - 1);
        inside = inside & (inside >> half) & ((std::uint64_t{1} << half) - 1);
    }
}

void MarkClasses(const Mark* marks, std::size_t count, std::uint64_t* bits, std::size_t words, std::uint32_t window)
{
    if (VectorMarksActive())
        MarkVector(marks, count, bits, words, window);
    else
        MarkPortable(marks, count, bits, words, window);
}

std::uint32_t CountWindow(std::uint64_t* bits, const std::uint64_t* more, std::size_t words, std::uint64_t window)
{
    return VectorMarksActive() ? CountVector(bits, more, words, window) : CountPortable(bits, more, words, window);
}

}  // namespace velmar
