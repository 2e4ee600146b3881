// The counts of the general forms that mark each k at once: every
// untabled prime's residue of a k in the k's row, the shared tables' cells
// read sixteen k at a time beside them, and each k's classes gathered (orders
// below 64 first, as word patterns) onto one bitset of the window that stays
// in the first-level cache. A class inside the k's cover of the classes of
// orders 2, 4, 8, 16 and 32 changes no bit and is left out.
#include "engine/config/Tuning.h"
#include "engine/count/RowClasses.h"
#include "engine/dlog/BlockLogs.h"
#include "engine/form/FormScratch.h"
#include "engine/tables/LogTables.h"
#include "engine/tables/TiledResidues.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmar {

using form::RowLineCount;
using form::RowStrideOf;

void FormEngine::KeepCovers()
{
    Scratch& work = *Work;
    for (const ScanPrime& sp : Primes->Cached()) {
        if (PowerOfTwoCover::IsBase(sp.Order))
            work.BasePrimes.push_back(sp);
    }
    work.BasePrimes.shrink_to_fit();
    // Whole groups: the tables' cells are read a group at a time.
    if (!work.BasePrimes.empty())
        work.Covers.resize((Block + LogTables::Run - 1) / LogTables::Run * LogTables::Run);
}

void FormEngine::LayRows(std::size_t entries)
{
    Scratch& work = *Work;
    const Form& form = Primes->TheForm();
    work.RowsMode = true;
    work.NarrowCells = form::NarrowCellsOf(work.Untabled);
    work.RowStride = form::RowWordsOf(work.Untabled.size(), work.NarrowCells);
    work.Rows.resize(Block * work.RowStride);
    work.Row.resize(Block);
    work.RowLines.resize(RowLineCount * Block);
    work.RowScratch.resize(RowClassesScratch(RowStrideOf(work.Untabled.size())));
    for (const ScanPrime& sp : work.Untabled) {
        work.RowShifts.push_back(form.NFrom % sp.Order);
        work.RowOrders.push_back(sp.Order);
        work.RowFulls.push_back(static_cast<std::uint32_t>((form.Window() - 1) / sp.Order));
        work.RowCoverShifts.push_back(PowerOfTwoCover::ShiftOf(sp.Order));
        work.SmallRows += sp.Order < 64 ? 1 : 0;
    }
    work.Marks.resize(entries + work.Untabled.size());
}

void FormEngine::CoverOfBases(std::uint64_t first, std::uint64_t step, std::size_t count, PowerOfTwoCover* covers)
{
    Scratch& work = *Work;
    if (work.BasePrimes.empty())
        return;
    work.Row.resize(std::max(work.Row.size(), count));
    BlockCovers(work.BasePrimes, Primes->TheForm(), first, step, count, covers, work.Row.data(), work.Baby);
}

void FormEngine::FillLines(std::uint64_t first, std::uint64_t step, std::size_t count, std::size_t lineFrom,
                           std::size_t lineTo, std::uint32_t* rows, bool pastCaches)
{
    Scratch& work = *Work;
    const Form& form = Primes->TheForm();
    const std::size_t width = work.Untabled.size();
    const std::size_t span = pastCaches ? lineTo - lineFrom : 1;
    work.RowLines.resize(std::max(work.RowLines.size(), span * RowLineCount * count));
    for (std::size_t line = lineFrom; line < lineTo; line += span) {
        const std::size_t u0 = line * RowLineCount;
        const std::size_t lines = std::min(span * RowLineCount, width - u0);
        for (std::size_t i = 0; i < lines; ++i)
            BlockResidues(work.Untabled[u0 + i], form, first, step, count, work.RowLines.data() + i * count,
                          work.Baby);
        // Lines never straddle the narrow cells' end, a multiple of 32.
        const std::size_t narrow = work.NarrowCells;
        auto* const narrowRows = reinterpret_cast<std::uint16_t*>(rows) + u0;
        std::uint32_t* const wideRows = rows + narrow / 2 + (u0 - std::min(u0, narrow));
        if (pastCaches && u0 < narrow)
            LinesToRowsPastCaches(work.RowLines.data(), count, lines, count, narrowRows, 2 * work.RowStride);
        else if (pastCaches)
            LinesToRowsPastCaches(work.RowLines.data(), count, lines, count, wideRows, work.RowStride);
        else if (u0 < narrow)
            LinesToRows(work.RowLines.data(), count, lines, count, narrowRows, 2 * work.RowStride);
        else
            LinesToRows(work.RowLines.data(), count, lines, count, wideRows, work.RowStride);
    }
}

bool FormEngine::RunTabledBlock(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                                const CoverageVisitor* visit, std::size_t done)
{
    Scratch& work = *Work;
    PowerOfTwoCover* const covers = work.Covers.empty() ? nullptr : work.Covers.data();
    if (work.RowsMode) {
        // The cached primes without a table: their residues, found for the
        // whole block by the block-shared kernels.
        // A line of primes at a time, then written to each k's row, so that
        // each line of a row is written once.
        const std::size_t lines = (work.Untabled.size() + RowLineCount - 1) / RowLineCount;
        for (std::size_t line = 0; line < lines; ++line) {
            if (line % 4 == 0 && Stopped())
                return false;
            FillLines(first, step, count, line, line + 1, work.Rows.data());
        }
        CoverOfBases(first, step, count, covers);
    } else {
        // They and the primes past the cached ones mark every k's bitset of
        // the block.
        std::fill_n(work.Bitsets.begin(), count * work.Words, std::uint64_t{0});
        CoverOfBases(first, step, count, covers);
        bool cached = true;
        const auto scan = [&](const std::vector<ScanPrime>& primes) {
            return ScanPrimes(std::exchange(cached, false) ? work.Untabled : primes, first, step, count);
        };
        if (!Primes->Scan(work.Segment, scan))
            return false;
    }
    if (Stopped())
        return false;
    MarkTabled(first, count, !work.RowsMode, work.Rows.data(), covers, remaining, visit, done);
    return true;
}

bool FormEngine::SharesRows() const
{
    return Work->RowsMode;
}

std::size_t FormEngine::RowWords() const
{
    return Work->RowStride;
}

std::size_t FormEngine::RowLines() const
{
    // The narrow cells' lines in pairs, a whole cache line of each row.
    const std::size_t lines = (Work->Untabled.size() + RowLineCount - 1) / RowLineCount;
    const std::size_t narrowLines = Work->NarrowCells / RowLineCount;
    return narrowLines / 2 + (lines - narrowLines);
}

std::size_t FormEngine::CoverCells(std::size_t count) const
{
    return Work->BasePrimes.empty() ? 0 : (count + LogTables::Run - 1) / LogTables::Run * LogTables::Run;
}

std::size_t FormEngine::FillBytes(std::size_t count)
{
    // A line of residues per prime of two lines, and one prime's for the
    // covers.
    return (2 * RowLineCount + 1) * count * sizeof(std::uint32_t);
}

void FormEngine::FillLine(std::uint64_t first, std::uint64_t step, std::size_t count, std::size_t line,
                          std::uint32_t* rows)
{
    const std::size_t narrowPairs = Work->NarrowCells / RowLineCount / 2;
    // The block's rows are far larger than the caches and read only after
    // the whole block is filled.
    if (line < narrowPairs)
        FillLines(first, step, count, 2 * line, 2 * line + 2, rows, true);
    else
        FillLines(first, step, count, line + narrowPairs, line + narrowPairs + 1, rows, true);
}

void FormEngine::FillCovers(std::uint64_t first, std::uint64_t step, std::size_t count, PowerOfTwoCover* covers)
{
    CoverOfBases(first, step, count, covers);
}

bool FormEngine::CountRows(std::uint64_t first, std::uint64_t step, std::size_t count, const std::uint32_t* rows,
                           const PowerOfTwoCover* covers, std::uint32_t* remaining)
{
    if (Stopped())
        return false;
    MarkTabled(first, count, false, rows, Work->BasePrimes.empty() ? nullptr : covers, remaining, nullptr, 0);
    // For an odd b every term of an odd k is even: 2 covers its window.
    if (Primes->TheForm().Base % 2 != 0) {
        for (std::size_t j = 0; j < count; ++j)
            remaining[j] = ((first + j * step) & 1) != 0 ? 0 : remaining[j];
    }
    return true;
}

void FormEngine::MarkTabled(std::uint64_t first, std::size_t count, bool withBlock, const std::uint32_t* rows,
                            const PowerOfTwoCover* covers, std::uint32_t* remaining, const CoverageVisitor* visit,
                            std::size_t done)
{
    Scratch& work = *Work;
    static const std::vector<LogTables::Entry> noEntries;
    const std::vector<LogTables::Entry>& entries = Tables != nullptr ? Tables->Entries() : noEntries;
    const std::size_t tabled = entries.size();
    const std::size_t rowCells = work.RowsMode ? work.Untabled.size() : 0;
    const auto window = static_cast<std::uint32_t>(Primes->TheForm().Window());
    constexpr std::size_t group = tuning::TabledGroupK;
    for (std::size_t t = 0; t < tabled; ++t) {
        const LogTables::Entry& e = entries[t];
        const Modulus mod(e.Prime);
        work.Cursors[t] = mod.Mul(static_cast<std::uint32_t>(first % e.Prime), e.StepInverse);
    }
    // A row's 16-bit cells, then its 32-bit ones, with their primes' constants.
    const std::size_t narrow = work.NarrowCells;
    const RowPrimes narrowPrimes{work.RowOrders.data(), work.RowShifts.data(), work.RowFulls.data(),
                                 work.RowCoverShifts.data()};
    const RowPrimes widePrimes{narrowPrimes.Orders + narrow, narrowPrimes.Shifts + narrow,
                               narrowPrimes.Fulls + narrow, narrowPrimes.CoverShifts + narrow};
    const std::size_t smallNarrow = std::min(work.SmallRows, narrow);
    const std::size_t smallWide = work.SmallRows - smallNarrow;
    const std::size_t wide = rowCells - std::min(rowCells, narrow);
    const RowPrimes tabledPrimes{work.TabledOrders.data(), work.TabledShifts.data(), work.Fulls.data(),
                                 work.TabledCoverShifts.data()};
    Mark* const list = work.Marks.data();
    for (std::size_t j0 = 0; j0 < count; j0 += group) {
        const std::size_t width = std::min(group, count - j0);
        if (tabled > 0)
            TabledCells(j0 == 0 ? 0 : group, width);
        for (std::size_t lane = 0; lane < width; ++lane) {
            // The k's classes by ascending order: its rows of orders below
            // 64 first (the marking kernels take those as word patterns only
            // while no longer order has come before them), then the tabled
            // primes' cells, then the rest of its row.
            const std::size_t j = j0 + lane;
            const PowerOfTwoCover* cover = covers == nullptr ? nullptr : covers + j;
            const std::uint32_t* row = rows + j * work.RowStride;
            // The next k's row, far in memory since the block's fill, asked
            // for whole while this one is counted.
            if (j + 1 < count) {
                for (std::size_t c = 0; c < work.RowStride; c += 16)
                    __builtin_prefetch(row + work.RowStride + c);
            }
            const auto* narrowCells = reinterpret_cast<const std::uint16_t*>(row);
            const std::uint32_t* wideCells = row + narrow / 2;
            std::uint32_t* scratch = work.RowScratch.data();
            std::size_t length = RowClasses(narrowCells, 0, smallNarrow, narrowPrimes, cover, window, list, scratch);
            length += RowClasses(wideCells, 0, smallWide, widePrimes, cover, window, list + length, scratch);
            length += RowClasses(work.TabledRows.data() + lane * work.TabledStride, 0, tabled, tabledPrimes, cover,
                                 window, list + length, scratch);
            length +=
                RowClasses(narrowCells, smallNarrow, narrow, narrowPrimes, cover, window, list + length, scratch);
            length += RowClasses(wideCells, smallWide, wide, widePrimes, cover, window, list + length, scratch);
            std::uint64_t* own = work.Own.data();
            std::fill_n(own, work.Words, std::uint64_t{0});
            MarkClasses(list, length, own, work.Words, window);
            remaining[j] =
                CountWindow(own, withBlock ? work.Bitsets.data() + j * work.Words : nullptr, work.Words, window);
            if (visit != nullptr)
                (*visit)(done + j, own, work.Words);
        }
    }
}

void FormEngine::TabledCells(std::size_t advance, std::size_t width)
{
    Scratch& work = *Work;
    const std::vector<LogTables::Entry>& entries = Tables->Entries();
    const std::size_t tabled = entries.size();
    constexpr std::size_t group = tuning::TabledGroupK;
    constexpr std::size_t ahead = tuning::TablePrefetchAhead;
    // Each table's run of cells is far from the last: asked for well ahead
    // of its use, so that many reads are under way at once.
    const auto prefetch = [&](std::size_t t) {
        if (t >= tabled)
            return;
        const LogTables::Entry& e = entries[t];
        const std::uint32_t at = work.Cursors[t] + static_cast<std::uint32_t>(advance % e.Prime);
        const std::uint32_t from = at >= e.Prime ? at - e.Prime : at;
        for (std::size_t c = 0; c < width; c += 32)
            __builtin_prefetch(e.Cells + std::min<std::size_t>(from + c, e.Prime + LogTables::Run - 1));
        if (e.High != nullptr)
            __builtin_prefetch(e.High + from / 8);
    };
    for (std::size_t t = 0; t < ahead; ++t)
        prefetch(t);
    std::uint32_t* lines = work.TabledLines.data();
    for (std::size_t t0 = 0; t0 < tabled; t0 += RowLineCount) {
        const std::size_t count = std::min(RowLineCount, tabled - t0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t t = t0 + i;
            prefetch(t + ahead);
            const LogTables::Entry& e = entries[t];
            // Consecutive k of the walk read consecutive cells, wrapping at p.
            std::uint32_t at = work.Cursors[t] + static_cast<std::uint32_t>(advance % e.Prime);
            at = at >= e.Prime ? at - e.Prime : at;
            work.Cursors[t] = at;
            const std::uint32_t none = e.High != nullptr ? LogTables::WideNone : LogTables::None;
            std::uint32_t* line = lines + i * group;
            for (std::size_t j = 0; j < width; ++j) {
                std::uint32_t r = e.Cells[at];
                if (e.High != nullptr)
                    r |= (std::uint32_t{e.High[at / 8]} >> (at % 8) & 1) << 16;
                line[j] = r == none ? NoClass : r;
                at = at + 1 == e.Prime ? 0 : at + 1;
            }
        }
        // A line of sixteen primes to each k's row of the group: each cache
        // line of a row written once.
        LinesToRows(lines, group, count, width, work.TabledRows.data() + t0, work.TabledStride);
    }
}

}  // namespace velmar
