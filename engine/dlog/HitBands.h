#pragma once

// Direct marks of the walks of primes whose order exceeds the window: such a
// prime covers at most one n of each k, so its walk sets the bits where it
// hits instead of keeping residues. The hits are gathered by bands of k so
// that they land in the second-level cache.

#include "engine/config/Tuning.h"
#include "engine/dlog/BlockLogs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar {

// The hits of walks over the window (bit i of k j's bitset), gathered by
// bands of k before they are marked: a band's bitsets then take their
// marks while they stay in the second-level cache, instead of the marks
// falling at random over the whole block's. Each band has a fixed slice of
// the room; when one is full, all are marked.
class HitBands {
public:
    static constexpr std::size_t Capacity = tuning::HitCapacity;  // hits held at once
    static constexpr std::size_t MostBytes = Capacity * 8 + tuning::LongestBlockK * sizeof(std::size_t);
    // A block has at most tuning::LongestBlockK bands: each gets a slice.
    static_assert(Capacity >= tuning::LongestBlockK);

    void Start(std::uint64_t* bitsets, std::size_t count, std::size_t words)
    {
        Bits = bitsets;
        Words = words;
        Span = std::max<std::size_t>(1, tuning::HitBandBytes / (words * 8));
        const std::size_t bands = std::max<std::size_t>(1, (count + Span - 1) / Span);
        Slice = Capacity / bands;
        if (Hits.empty())
            Hits.resize(Capacity);
        Fill.assign(bands, 0);
    }

    void Add(std::uint64_t j, std::uint64_t i)
    {
        const std::size_t band = j / Span;
        Hits[band * Slice + Fill[band]] = j << 32 | i;
        if (++Fill[band] == Slice)
            Flush();
    }

    void Flush()
    {
        for (std::size_t band = 0; band < Fill.size(); ++band) {
            const std::uint64_t* hits = Hits.data() + band * Slice;
            for (std::size_t h = 0; h < Fill[band]; ++h) {
                const std::uint64_t j = hits[h] >> 32;
                const auto i = static_cast<std::uint32_t>(hits[h]);
                Bits[j * Words + i / 64] |= std::uint64_t{1} << (i % 64);
            }
            Fill[band] = 0;
        }
    }

    std::size_t Bytes() const { return Hits.capacity() * 8 + Fill.capacity() * sizeof(std::size_t); }

private:
    std::uint64_t* Bits = nullptr;
    std::size_t Words = 1;
    std::size_t Span = 1;   // k per band
    std::size_t Slice = 1;  // hits per band
    std::vector<std::uint64_t> Hits;
    std::vector<std::size_t> Fill;
};

// A walk of the window (the order above it) marking each k's bitset of the
// block where it is hit: the i-th n of the window is bit i.
inline void WalkMarks(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                      HitBands& hits)
{
    WalkHits(sp, form, first, step, count,
             [&hits](std::uint64_t j, std::uint32_t, std::uint64_t i) { hits.Add(j, i); });
}

}  // namespace velmar
