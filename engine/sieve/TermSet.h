#pragma once

// The terms k·b^n + c still alive: one bit per n of the window [nMin, nMax]
// for each k. The sieve's workers read the bits while the merging thread
// clears them, so the bits are read and cleared through std::atomic_ref.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar::sieve {

class TermSet {
public:
    // Every term of the window alive. base >= 2, side -1 or +1, each k >= 1, nMin <= nMax.
    TermSet(std::uint64_t base, int side, std::vector<std::uint64_t> ks, std::uint32_t nMin, std::uint32_t nMax);

    std::uint64_t Base() const { return base; }
    int Side() const { return side; }
    const std::vector<std::uint64_t>& Ks() const { return ks; }
    std::uint32_t NMin() const { return nMin; }
    std::uint32_t NMax() const { return nMax; }
    std::size_t WordsPerK() const { return wordsPerK; }

    bool Alive(std::size_t kIndex, std::uint32_t n) const
    {
        const std::size_t i = n - nMin;
        return (bits[kIndex * wordsPerK + i / 64] >> (i % 64)) & 1;
    }
    // Alive, read without ordering while another thread may clear bits.
    bool AliveRelaxed(std::size_t kIndex, std::uint32_t n) const
    {
        const std::size_t i = n - nMin;
        return (WordRelaxed(kIndex, i / 64) >> (i % 64)) & 1;
    }
    // Clears the bit; true when it was set.
    bool Remove(std::size_t kIndex, std::uint32_t n);
    // Leaves alive of one k exactly the given n of the window, ascending;
    // not while other threads read the bits.
    void KeepOnly(std::size_t kIndex, const std::vector<std::uint32_t>& ns);

    // The words of one k's bits, bit i of word w for n = nMin + 64·w + i.
    const std::uint64_t* Words(std::size_t kIndex) const { return bits.data() + kIndex * wordsPerK; }
    // Word w of one k, read without ordering while another thread may clear bits.
    std::uint64_t WordRelaxed(std::size_t kIndex, std::size_t w) const
    {
        std::atomic_ref<std::uint64_t> word(const_cast<std::uint64_t&>(bits[kIndex * wordsPerK + w]));
        return word.load(std::memory_order_relaxed);
    }

    // visit(n) for each live n of one k's class firstN, firstN + stride, ...
    // up to nMax, ascending; the words are read relaxed, as WordRelaxed. A
    // stride below 64 takes a word at a time through the class's mask, the
    // bits i with i ≡ t (mod stride) being the mask of bit 0's class shifted
    // by t; a longer one steps from term to term.
    template <class Visit>
    void ForEachAliveOf(std::size_t kIndex, std::uint32_t firstN, std::uint64_t stride, Visit visit) const
    {
        if (stride >= 64) {
            for (std::uint64_t n = firstN; n <= nMax; n += stride)
                if (AliveRelaxed(kIndex, static_cast<std::uint32_t>(n)))
                    visit(static_cast<std::uint32_t>(n));
            return;
        }
        std::uint64_t classMask = 0;
        for (std::uint64_t i = 0; i < 64; i += stride)
            classMask |= std::uint64_t{1} << i;
        const std::uint64_t step = 64 % stride;  // the class's shift falls by this a word
        const std::size_t firstWord = (firstN - nMin) / 64;
        const unsigned firstBit = (firstN - nMin) % 64;
        std::uint64_t shift = firstBit % stride;
        std::uint64_t from = ~std::uint64_t{0} << firstBit;  // no n below firstN
        for (std::size_t w = firstWord; w < wordsPerK; ++w, from = ~std::uint64_t{0}) {
            for (std::uint64_t live = WordRelaxed(kIndex, w) & (classMask << shift) & from; live != 0; live &= live - 1)
                visit(nMin + static_cast<std::uint32_t>(64 * w + static_cast<unsigned>(std::countr_zero(live))));
            shift = shift >= step ? shift - step : shift + stride - step;
        }
    }

    std::uint64_t Count() const;
    // The n alive for one k, ascending.
    std::vector<std::uint32_t> Survivors(std::size_t kIndex) const;
    std::size_t MemoryBytes() const { return bits.size() * sizeof(std::uint64_t); }

private:
    std::uint64_t base;
    int side;
    std::vector<std::uint64_t> ks;
    std::uint32_t nMin;
    std::uint32_t nMax;
    std::size_t wordsPerK;
    std::vector<std::uint64_t> bits;
};

}  // namespace velmar::sieve
