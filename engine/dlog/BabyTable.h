#pragma once

// The baby steps of baby-step giant-step: g^j -> j for j < m, so that a
// giant step (the target times g^-m) finds its logarithm by one look-up.
// With m near sqrt(d · count) for count targets of order d, the table costs
// as much as all their giant steps; when m reaches d the table is the whole
// subgroup and each target takes one look-up.

#include "engine/arith/Modulus.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar {

// Baby steps of primes below this are kept in a table indexed by the
// residue itself: no hashing, no probing.
constexpr std::uint32_t IndexedKeys = std::uint32_t{1} << 17;

// From residues (never 0) to exponents. Keys below IndexedKeys index a
// table of stamped values directly; a stamp of an earlier Reset marks a free
// slot, so nothing is cleared between primes. Larger keys go by open
// addressing, key 0 marking a free slot; a giant step mostly misses, and a
// bit filter of 16 bits per entry, small enough for the first-level cache,
// turns most misses away before the table.
class BabyTable {
public:
    static std::uint32_t CapacityFor(std::uint32_t entries)
    {
        return std::bit_ceil(std::max<std::uint32_t>(2 * entries, 16));
    }
    static std::uint32_t FilterBitsFor(std::uint32_t entries)
    {
        return std::bit_ceil(std::max<std::uint32_t>(16 * entries, 64));
    }
    // What the table holds once it has been reset for this many entries.
    static std::size_t BytesFor(std::uint32_t entries)
    {
        return std::size_t{CapacityFor(entries)} * 8 + FilterBitsFor(entries) / 8;
    }

    // For this many entries of keys below keyBound.
    void Reset(std::uint32_t entries, std::uint32_t keyBound)
    {
        Indexed = keyBound <= IndexedKeys;
        if (Indexed) {
            if (Stamped.empty())
                Stamped.assign(IndexedKeys, 0);
            if (++Stamp == StampLimit) {
                std::fill(Stamped.begin(), Stamped.end(), 0u);
                Stamp = 1;
            }
            return;
        }
        const std::uint32_t capacity = CapacityFor(entries);
        Shift = 32 - std::countr_zero(capacity);
        Mask = capacity - 1;
        if (Keys.size() < capacity) {
            Keys.assign(capacity, 0);
            Values.resize(capacity);
        } else {
            std::fill_n(Keys.begin(), capacity, 0u);
        }
        const std::uint32_t filterBits = FilterBitsFor(entries);
        FilterShift = 32 - std::countr_zero(filterBits);
        const std::size_t filterWords = filterBits / 64;
        if (Filter.size() < filterWords)
            Filter.assign(filterWords, 0);
        else
            std::fill_n(Filter.begin(), filterWords, std::uint64_t{0});
    }

    // g^j -> j for j < m (m at most the order of g), in four strands whose
    // products do not wait on each other.
    void InsertPowers(const Modulus& mod, std::uint32_t g, std::uint32_t m)
    {
        constexpr std::uint32_t strands = 4;
        std::uint32_t power[strands] = {1};
        for (std::uint32_t q = 1; q < strands; ++q)
            power[q] = mod.Mul(power[q - 1], g);
        const std::uint32_t leap = mod.Mul(power[strands - 1], g);
        const auto insert = [&](auto&& put) {
            std::uint32_t j = 0;
            for (; j + strands <= m; j += strands) {
                for (std::uint32_t q = 0; q < strands; ++q) {
                    put(power[q], j + q);
                    power[q] = mod.Mul(power[q], leap);
                }
            }
            for (std::uint32_t q = 0; j + q < m; ++q)
                put(power[q], j + q);
        };
        if (Indexed) {
            std::uint32_t* const cells = Stamped.data();
            const std::uint32_t stamp = Stamp << ValueBits;
            insert([=](std::uint32_t key, std::uint32_t value) { cells[key] = stamp | value; });
        } else {
            insert([this](std::uint32_t key, std::uint32_t value) { Insert(key, value); });
        }
    }

    // The value of key, or -1.
    std::int64_t Find(std::uint32_t key) const
    {
        if (Indexed) {
            const std::uint32_t entry = Stamped[key];
            return entry >> ValueBits == Stamp ? std::int64_t{entry & (IndexedKeys - 1)} : -1;
        }
        const std::uint32_t bit = FilterBit(key);
        if ((Filter[bit / 64] >> (bit % 64) & 1) == 0)
            return -1;
        for (std::uint32_t slot = Slot(key);; slot = (slot + 1) & Mask) {
            if (Keys[slot] == key)
                return Values[slot];
            if (Keys[slot] == 0)
                return -1;
        }
    }

    std::size_t Bytes() const { return Keys.capacity() * 8 + Filter.capacity() * 8 + Stamped.capacity() * 4; }
    static constexpr std::size_t IndexedBytes = std::size_t{IndexedKeys} * 4;

private:
    // One entry by open addressing.
    void Insert(std::uint32_t key, std::uint32_t value)
    {
        const std::uint32_t bit = FilterBit(key);
        Filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
        std::uint32_t slot = Slot(key);
        while (Keys[slot] != 0)
            slot = (slot + 1) & Mask;
        Keys[slot] = key;
        Values[slot] = value;
    }

    std::uint32_t Slot(std::uint32_t key) const { return (key * 0x9E3779B1u) >> Shift; }
    std::uint32_t FilterBit(std::uint32_t key) const { return (key * 0x85EBCA77u) >> FilterShift; }

    // Values below IndexedKeys, the stamp above them.
    static constexpr int ValueBits = 17;
    static constexpr std::uint32_t StampLimit = std::uint32_t{1} << (32 - ValueBits);

    bool Indexed = false;
    std::vector<std::uint32_t> Stamped;
    std::uint32_t Stamp = 0;
    std::vector<std::uint32_t> Keys;
    std::vector<std::uint32_t> Values;
    std::vector<std::uint64_t> Filter;
    int Shift = 28;
    int FilterShift = 26;
    std::uint32_t Mask = 15;
};

}  // namespace velmar
