#pragma once

// What an engine of the general forms (engine/form/FormEngine.h) holds
// between its blocks of k, shared by the files that make it up: bitsets of
// the window for the block kernels, rows of residues (one cell per prime and
// k) for the counts that mark each k at once, the tables' cursors, and the
// covers of the classes of orders 2, 4, 8, 16 and 32.

#include "engine/count/CountKernels.h"
#include "engine/dlog/BabyTable.h"
#include "engine/dlog/HitBands.h"
#include "engine/form/FormEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmar::form {


// Words of a bitset of the window.
inline std::size_t WordsOf(const Form& form)
{
    return static_cast<std::size_t>((form.Window() + 63) / 64);
}

// Primes whose residues of a block are found before they go to the rows:
// a line of cells in each k's row.
inline constexpr std::size_t RowLineCount = 16;

inline std::size_t RowStrideOf(std::size_t primes)
{
    return (primes + RowLineCount - 1) / RowLineCount * RowLineCount;
}

// Cells of a row held in 16 bits: its first primes, by ascending order,
// while their orders are below 0xffff (none being 0xffff), in whole cache
// lines of 32 cells. The others take 32 bits.
inline std::size_t NarrowCellsOf(const std::vector<ScanPrime>& primes)
{
    const auto narrow = static_cast<std::size_t>(
        std::count_if(primes.begin(), primes.end(), [](const ScanPrime& sp) { return sp.Order < 0xffff; }));
    return narrow / 32 * 32;
}

// 32-bit words of a row of width cells, narrow of them in 16 bits.
inline std::size_t RowWordsOf(std::size_t width, std::size_t narrow)
{
    return narrow / 2 + RowStrideOf(width - narrow);
}



}  // namespace velmar::form

namespace velmar {

struct FormEngine::Scratch {
    std::size_t Words = 0;                // per bitset
    std::vector<std::uint64_t> Bitsets;   // Block bitsets of Words words
    std::vector<std::uint32_t> Residues;  // a chunk's primes, tiled; NoClass for none
    std::vector<std::uint32_t> Row;       // one prime's residues of the block, before tiling
    std::vector<const ScanPrime*> Chunk;  // the primes whose residues are held at once
    HitBands Hits;                        // of the walks that mark directly
    std::vector<ScanPrime> Segment;       // primes beyond the cache
    BabyTable Baby;
    // With tables: the cached primes without one, each tabled prime's
    // cursor and advance per group, and each k of a group's classes.
    std::vector<ScanPrime> Untabled;
    std::vector<std::uint32_t> Cursors;  // each table's cell of the group's first k
    std::vector<std::uint32_t> Fulls;    // (window - 1) / order of each tabled prime
    std::vector<std::uint32_t> TabledOrders;
    std::vector<std::uint32_t> TabledShifts;       // A mod order
    std::vector<std::uint32_t> TabledCoverShifts;  // PowerOfTwoCover::ShiftOf their orders
    std::size_t TabledStride = 0;                  // cells of a k's row of tabled primes, in whole lines
    std::vector<std::uint32_t> TabledRows;         // a group's rows of tabled cells; NoClass for none
    std::vector<std::uint32_t> TabledLines;        // RowLineCount tables' cells of a group, on their way to the rows
    std::vector<std::uint64_t> Own;    // the bitset of one k of a group
    // The residues of the untabled cached primes, tiled, and their A mod
    // order and (window - 1) / order.
    bool RowsMode = false;
    std::vector<std::uint32_t> Rows;
    std::vector<std::uint32_t> RowShifts;
    std::vector<std::uint32_t> RowOrders;
    std::size_t RowStride = 0;            // 32-bit words of a k's row: the untabled primes, in whole lines
    std::size_t NarrowCells = 0;          // the row's first cells, in 16 bits (NarrowCellsOf)
    std::vector<std::uint32_t> RowLines;  // RowLineCount primes' residues of the block, on their way to the rows
    std::vector<std::uint32_t> RowScratch;  // RowClasses' room
    std::vector<std::uint32_t> RowFulls;
    std::vector<std::uint32_t> RowCoverShifts;  // PowerOfTwoCover::ShiftOf their orders
    std::size_t SmallRows = 0;                  // the rows of orders below 64, the first ones
    std::vector<Mark> Marks;                // LogTables::Run lists as long as a chunk, or one k's classes
    std::vector<std::uint64_t> Shifts;      // A mod order of each prime of a chunk
    std::vector<std::uint32_t> ChunkFulls;  // (window - 1) / order of each prime of a chunk
    std::vector<std::uint64_t> AllCovered;  // every n of the window covered, for odd k of an odd b
    // Without tables: the cached primes whose order is 2, 4, 8, 16 or 32,
    // and what their classes cover for each k of the block, against which
    // the other classes are tested before they are marked.
    std::vector<ScanPrime> BasePrimes;
    std::vector<PowerOfTwoCover> Covers;
    std::vector<std::uint32_t> ChunkShifts;  // PowerOfTwoCover::ShiftOf each prime of a chunk
};

}  // namespace velmar
