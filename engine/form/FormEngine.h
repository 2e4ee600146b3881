#pragma once

// Remaining counts of the general form k·b^n + c (engine/form/Form.h): a
// block of k at a time, so that each prime's residues of the block come from
// one baby-step table or one walk (engine/dlog/BlockLogs.h).
//
// The residues of a block go to a row per k, laid out by ascending order,
// 16-bit cells while the orders allow and 32-bit ones after; each k's row is
// read sixteen cells at a time (engine/count/RowClasses.h) and its classes
// marked on one bitset that stays in the first-level cache. With shared
// tables (engine/tables/LogTables.h) the logarithm is a look-up: a small
// prime's table holds r for every k mod p, filled once per process by
// walking the powers of g; a group of 128 k reads a run of consecutive
// cells from each table into rows of its own beside the block's.
//
// The count marks each class on a bitset of the window A..Z (small periods
// as repeating word patterns) and counts what is left unmarked. The classes
// of orders 2, 4, 8, 16 and 32 cover whole residues mod 2^s of the window:
// a class of an order divisible by 2^s whose residue mod 2^s they cover
// adds no bit, and the block kernels leave it out. The kernels
// (engine/count/CountKernels.h) have a portable build and a vector one,
// chosen at run time (engine/config/CpuFeatures.h).

#include "engine/arith/FormPrimes.h"
#include "engine/config/Tuning.h"
#include "engine/form/Form.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmar {

class LogTables;
class PowerOfTwoCover;

// Remaining counts of one form; one engine per thread, sharing its primes.
class FormEngine {
public:
    // memoryBytes bounds the engine's bitsets and residues (Bytes() tells
    // what it holds); more memory means longer blocks and faster counts.
    explicit FormEngine(std::shared_ptr<const FormPrimes> primes, std::size_t memoryBytes = tuning::DefaultEngineBytes);
    // The same, taking the residues of its tabled primes from shared tables
    // of the same primes, for walks of k by the tables' step (others walk
    // without them, with the same counts).
    FormEngine(std::shared_ptr<const LogTables> tables, std::size_t memoryBytes = tuning::DefaultEngineBytes);
    // An engine that works on rows held outside it (see SharesRows): every
    // cached prime's residues in rows, whatever the memory, and the least
    // room of its own.
    struct OutsideRows {};
    FormEngine(std::shared_ptr<const FormPrimes> primes, OutsideRows);
    ~FormEngine();
    FormEngine(const FormEngine&) = delete;
    FormEngine& operator=(const FormEngine&) = delete;

    // remaining[j] = the exponents of the window no scan prime covers, for
    // k = first + j * step, j < count. Every such k is at least 1 and at most
    // 2^64 - 1. False when the stop flag ended it early; the counts are then
    // incomplete.
    bool Remaining(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining);

    // For each k of the same walk, in order: its index j and the window's
    // coverage, bit i of word w set when n = A + 64 w + i is covered (bits
    // past the window are clear). False when the stop flag ended it early.
    using CoverageVisitor = std::function<void(std::size_t j, const std::uint64_t* covered, std::size_t words)>;
    bool Coverage(std::uint64_t first, std::uint64_t step, std::size_t count, const CoverageVisitor& visit);

    // A flag that, once true, ends Remaining at its next chunk of primes
    // (nullptr: none). It must outlive its use.
    void SetStop(const std::atomic<bool>* stop) { Stop = stop; }

    // Consecutive k handled together: as many as the memory allows.
    std::size_t BlockK() const { return Block; }
    // What an engine of these primes and this memory, without tables, takes
    // for its block and holds when made (its first Bytes()), found without
    // making one.
    struct Layout {
        std::size_t BlockK = 1;
        std::size_t Chunk = 64;
        std::size_t Bytes = 0;
        bool Rows = false;  // every prime's residues in rows of the block
    };
    static Layout LayoutFor(const FormPrimes& primes, std::size_t memoryBytes);
    std::size_t Bytes() const;

    // Several engines of the same primes counting one block of k
    // together, its rows held once: the rows' cells of one of RowLines()
    // groups of untabled primes at a time, a whole cache line of each row
    // (FillLine, by any engine, never writing a line another group writes),
    // the covers of the bases (FillCovers), then the counts of any stretch
    // of its k (CountRows). The rows hold RowWords() words per k, on cache
    // lines, the covers CoverCells(count) cells.
    bool SharesRows() const;
    std::size_t RowWords() const;
    std::size_t RowLines() const;
    std::size_t CoverCells(std::size_t count) const;
    // What FillLine and FillCovers may add to Bytes() for a block of count k.
    static std::size_t FillBytes(std::size_t count);
    void FillLine(std::uint64_t first, std::uint64_t step, std::size_t count, std::size_t line, std::uint32_t* rows);
    void FillCovers(std::uint64_t first, std::uint64_t step, std::size_t count, PowerOfTwoCover* covers);
    // The counts of the count k from first, the block's rows and covers from
    // its k at that place; false when the stop flag ended it early.
    bool CountRows(std::uint64_t first, std::uint64_t step, std::size_t count, const std::uint32_t* rows,
                   const PowerOfTwoCover* covers, std::uint32_t* remaining);
    // What an engine of these primes may add to its first Bytes() while it
    // scans: its baby-step table at its largest, and a segment of primes
    // when they reach past the cached ones.
    static std::size_t GrowthBytes(const FormPrimes& primes);

private:
    struct Scratch;
    FormEngine(std::shared_ptr<const FormPrimes> primes, const Layout& layout);
    bool Stopped() const;
    bool Run(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
             const CoverageVisitor* visit);
    bool RunBlock(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                  const CoverageVisitor* visit, std::size_t done);
    // Sizes the block-shared kernels' room: an engine with tables makes it
    // only when a walk or a scan needs it.
    void KeepBlockKernelRoom();
    // Room for the residues of the untabled primes in rows of the block, and
    // for the lists of the tables' entries beside them.
    void LayRows(std::size_t entries);
    // The primes of orders 2, 4, 8, 16 and 32, and room for their cover of
    // each k of a block.
    void KeepCovers();
    // The cover of the classes of orders 2, 4, 8, 16 and 32 for each k of
    // the block, which the block kernels test the longer classes against.
    void CoverOfBases(std::uint64_t first, std::uint64_t step, std::size_t count, PowerOfTwoCover* covers);
    // The residues of the untabled primes of lines lineFrom..lineTo - 1
    // (RowLineCount primes each) for the block, to its rows: a line at a
    // time, or, pastCaches, all of them at once, written past the caches.
    void FillLines(std::uint64_t first, std::uint64_t step, std::size_t count, std::size_t lineFrom,
                   std::size_t lineTo, std::uint32_t* rows, bool pastCaches = false);
    bool RunTabledBlock(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                        const CoverageVisitor* visit, std::size_t done);
    // Marks the classes of the tabled primes and of the untabled rows, a
    // group of k at a time, each k on one bitset (ORed with its block bitset
    // when withBlock), and counts; visit sees each k's coverage.
    bool ScanPrimes(const std::vector<ScanPrime>& primes, std::uint64_t first, std::uint64_t step, std::size_t count);
    // The residues of the chunk's primes for the block, then their classes
    // marked on the block's bitsets.
    void MarkChunk(std::uint64_t first, std::uint64_t step, std::size_t count);
    void MarkTabled(std::uint64_t first, std::size_t count, bool withBlock, const std::uint32_t* rows,
                    const PowerOfTwoCover* covers, std::uint32_t* remaining, const CoverageVisitor* visit,
                    std::size_t done);
    // The tabled primes' cells of the next group of width k (advance k past
    // the last group's first) to the group's rows.
    void TabledCells(std::size_t advance, std::size_t width);

    std::shared_ptr<const FormPrimes> Primes;
    std::shared_ptr<const LogTables> Tables;
    std::size_t Block = 1;
    std::size_t Chunk = 64;  // primes whose residues are held at once
    std::unique_ptr<Scratch> Work;
    const std::atomic<bool>* Stop = nullptr;
};

}  // namespace velmar
