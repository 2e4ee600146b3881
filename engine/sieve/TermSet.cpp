// A term is bit n - nMin of its k's words: all set at first but the bits past
// nMax, so counts are popcounts of whole words with no end to test. A removal
// is one relaxed fetch_and whose old bit tells whether this factor was the
// term's first, while the workers go on reading without order.
#include "engine/sieve/TermSet.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace velmar::sieve {

TermSet::TermSet(std::uint64_t b, int c, std::vector<std::uint64_t> kList, std::uint32_t first, std::uint32_t last)
    : base(b), side(c), ks(std::move(kList)), nMin(first), nMax(last),
      wordsPerK((static_cast<std::size_t>(last - first) + 64) / 64), bits(ks.size() * wordsPerK, ~std::uint64_t{0})
{
    // The bits past nMax in each k's last word stay clear.
    const unsigned tail = static_cast<unsigned>((static_cast<std::uint64_t>(last) - first + 1) % 64);
    if (tail != 0)
        for (std::size_t k = 0; k < ks.size(); ++k)
            bits[k * wordsPerK + wordsPerK - 1] = (std::uint64_t{1} << tail) - 1;
}

bool TermSet::Remove(std::size_t kIndex, std::uint32_t n)
{
    const std::size_t i = n - nMin;
    const std::uint64_t mask = std::uint64_t{1} << (i % 64);
    std::atomic_ref<std::uint64_t> word(bits[kIndex * wordsPerK + i / 64]);
    return word.fetch_and(~mask, std::memory_order_relaxed) & mask;
}

void TermSet::KeepOnly(std::size_t kIndex, const std::vector<std::uint32_t>& ns)
{
    std::uint64_t* words = bits.data() + kIndex * wordsPerK;
    std::fill(words, words + wordsPerK, 0);
    for (const std::uint32_t n : ns)
        if (n >= nMin && n <= nMax)
            words[(n - nMin) / 64] |= std::uint64_t{1} << ((n - nMin) % 64);
}

std::uint64_t TermSet::Count() const
{
    std::uint64_t count = 0;
    for (const std::uint64_t word : bits)
        count += static_cast<std::uint64_t>(std::popcount(word));
    return count;
}

std::vector<std::uint32_t> TermSet::Survivors(std::size_t kIndex) const
{
    std::vector<std::uint32_t> alive;
    const std::uint64_t* words = Words(kIndex);
    for (std::size_t w = 0; w < wordsPerK; ++w)
        for (std::uint64_t word = words[w]; word != 0; word &= word - 1)
            alive.push_back(nMin + static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(word))));
    return alive;
}

}  // namespace velmar::sieve
