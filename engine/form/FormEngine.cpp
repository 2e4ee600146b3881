// The general forms' engine: its layout of memory, the walk of its blocks
// of k, and the block kernels, which find each prime's residues for a whole
// block (baby steps or a walk of the powers of b^-1, engine/dlog/BlockLogs.h)
// and mark every k's bitset of the window, a chunk of primes at a time.
#include "engine/form/FormEngine.h"

#include "engine/arith/Modulus.h"
#include "engine/config/Tuning.h"
#include "engine/count/CountKernels.h"
#include "engine/count/RowClasses.h"
#include "engine/dlog/BabyTable.h"
#include "engine/dlog/BlockLogs.h"
#include "engine/dlog/HitBands.h"
#include "engine/form/FormScratch.h"
#include "engine/plan/MemoryBudget.h"
#include "engine/tables/LogTables.h"
#include "engine/tables/TiledResidues.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmar {

using form::RowLineCount;
using form::NarrowCellsOf;
using form::RowStrideOf;
using form::RowWordsOf;
using form::WordsOf;



FormEngine::FormEngine(std::shared_ptr<const FormPrimes> primes, std::size_t memoryBytes)
    : FormEngine(primes, LayoutFor(*primes, memoryBytes))
{
}

// Rows of the smallest block of its own: the block's rows are elsewhere.
FormEngine::FormEngine(std::shared_ptr<const FormPrimes> primes, OutsideRows)
    : FormEngine(primes, Layout{LogTables::Run, 64, 0, primes->CachedBound() >= primes->TheForm().PrimeBound})
{
}

FormEngine::FormEngine(std::shared_ptr<const FormPrimes> primes, const Layout& layout)
    : Primes(std::move(primes)), Work(new Scratch)
{
    Scratch& work = *Work;
    work.Words = WordsOf(Primes->TheForm());
    Block = layout.BlockK;
    Chunk = layout.Chunk;
    KeepCovers();
    if (layout.Rows) {
        // Every prime's residues in rows, by ascending order, the order the
        // marking kernels go fastest in.
        work.Untabled = Primes->Cached();
        std::stable_sort(work.Untabled.begin(), work.Untabled.end(),
                         [](const ScanPrime& a, const ScanPrime& b) { return a.Order < b.Order; });
        LayRows(0);
        work.Own.resize(work.Words);
    } else {
        KeepBlockKernelRoom();
    }
}

FormEngine::Layout FormEngine::LayoutFor(const FormPrimes& primes, std::size_t memoryBytes)
{
    // The block's bitsets and a chunk's residues share the memory as
    // MemoryBudget.h lays out.
    Layout layout;
    const std::size_t words = WordsOf(primes.TheForm());
    layout.BlockK = EngineBlockK(memoryBytes, words * 8, 1);
    layout.Chunk = ChunkPrimes(memoryBytes, layout.BlockK);
    // What KeepBlockKernelRoom makes room for.
    layout.Bytes = layout.BlockK * words * 8 + TiledSize(layout.BlockK, layout.Chunk) * 4 + layout.BlockK * 4 +
                   layout.Chunk * (8 + 4 + 4 + sizeof(const ScanPrime*) + LogTables::Run * sizeof(Mark));
    const std::vector<ScanPrime>& cached = primes.Cached();
    const auto bases = static_cast<std::size_t>(std::count_if(
        cached.begin(), cached.end(), [](const ScanPrime& sp) { return PowerOfTwoCover::IsBase(sp.Order); }));
    const std::size_t covers = bases * sizeof(ScanPrime);
    const std::size_t coverPerK = bases > 0 ? sizeof(PowerOfTwoCover) : 0;
    layout.Bytes += covers + layout.BlockK * coverPerK;
    // Without segments, every prime's residues may go to rows of the block
    // instead, each k's classes then marked at once on one bitset in the
    // first-level cache rather than chunk after chunk on a bitset of the
    // block that has left it.
    const std::size_t width = cached.size();
    if (primes.CachedBound() >= primes.TheForm().PrimeBound && width > 0) {
        // A block holds no more k than bitsets of the memory would: a
        // chunk of a run is a block, and its lines wait until written.
        const std::size_t rowPerK = RowWordsOf(width, NarrowCellsOf(cached)) * 4 + 4 + RowLineCount * 4 + coverPerK;
        const std::size_t perK = std::max(rowPerK, words * 8 + coverPerK);
        const std::size_t fixed = width * (sizeof(ScanPrime) + 8 + 4 + 4 + LogTables::Run * sizeof(Mark)) + words * 8 +
                                  RowClassesScratch(RowStrideOf(width)) * 4;
        const std::size_t rowsK = RowsBlockK(memoryBytes, fixed, perK);
        if (rowsK >= tuning::SmallestRowsBlockK) {
            layout.Rows = true;
            layout.BlockK = rowsK / LogTables::Run * LogTables::Run;
            layout.Chunk = ChunkPrimes(memoryBytes, layout.BlockK);
            layout.Bytes = fixed + covers + layout.BlockK * rowPerK;
        }
    }
    return layout;
}

FormEngine::FormEngine(std::shared_ptr<const LogTables> tables, std::size_t memoryBytes)
    : Primes(tables, &tables->Primes()), Tables(std::move(tables)), Work(new Scratch)
{
    Scratch& work = *Work;
    const Form& form = Primes->TheForm();
    const std::uint64_t window = form.Window();
    work.Words = WordsOf(form);
    const std::vector<ScanPrime>& cached = Primes->Cached();
    for (std::size_t i = 0; i < cached.size(); ++i) {
        if (i >= Tables->Covered() || !Tables->IsTabled(i))
            work.Untabled.push_back(cached[i]);
    }
    // The block's share of the memory (EngineBlockBytes). The untabled primes'
    // residues go to rows of the block's k, read with the tables' cells and
    // marked on the first-level bitset, where the rows take no more memory
    // than bitsets of the window do; otherwise (a short window, many primes
    // left, or a scan past the cached primes) they are marked on a bitset per
    // k of the block, which the tables' marks join.
    // Rows are also taken where they hold a long enough block of k.
    const bool segments = Primes->CachedBound() < form.PrimeBound;
    const std::size_t rowBytes =
        RowWordsOf(work.Untabled.size(), NarrowCellsOf(work.Untabled)) * 4 + RowLineCount * 4;
    work.RowsMode = !segments && (work.Untabled.size() * 4 <= work.Words * 8 ||
                                  EngineBlockBytes(memoryBytes) / rowBytes >= tuning::SmallestRowsBlockK);
    // A block holds no more k than bitsets of the memory would: a chunk of
    // a run is a block, and its lines wait in memory until written.
    const std::size_t perK = std::max(work.RowsMode ? rowBytes : 0, work.Words * 8);
    Block = EngineBlockK(memoryBytes, perK, LogTables::Run);
    Chunk = ChunkPrimes(memoryBytes, Block);
    const std::size_t entries = Tables->Entries().size();
    KeepCovers();
    if (work.RowsMode) {
        std::stable_sort(work.Untabled.begin(), work.Untabled.end(),
                         [](const ScanPrime& a, const ScanPrime& b) { return a.Order < b.Order; });
        LayRows(entries);
    } else {
        KeepBlockKernelRoom();
    }
    // The tabled primes' cells of a group of k, in a row per k beside the
    // k's own row.
    work.Cursors.resize(entries);
    for (const LogTables::Entry& e : Tables->Entries()) {
        work.Fulls.push_back(static_cast<std::uint32_t>((window - 1) / e.Order));
        work.TabledOrders.push_back(e.Order);
        work.TabledShifts.push_back(e.WindowShift);
        work.TabledCoverShifts.push_back(PowerOfTwoCover::ShiftOf(e.Order));
    }
    work.TabledStride = RowStrideOf(entries);
    work.TabledRows.resize(tuning::TabledGroupK * work.TabledStride);
    work.TabledLines.resize(tuning::TabledGroupK * RowLineCount);
    const std::size_t longest = std::max(RowStrideOf(work.Untabled.size()), work.TabledStride);
    work.RowScratch.resize(std::max(work.RowScratch.size(), RowClassesScratch(longest)));
    work.Marks.resize(std::max(work.Marks.size(), entries + work.Untabled.size()));
    work.Own.resize(work.Words);
}

FormEngine::~FormEngine() = default;

std::size_t FormEngine::Bytes() const
{
    const Scratch& work = *Work;
    return work.Bitsets.capacity() * 8 + work.Residues.capacity() * 4 + work.Segment.capacity() * sizeof(ScanPrime) +
           work.Baby.Bytes() + work.Untabled.capacity() * sizeof(ScanPrime) +
           (work.Cursors.capacity() + work.Fulls.capacity()) * 4 + work.Own.capacity() * 8 +
           work.Marks.capacity() * sizeof(Mark) + work.Shifts.capacity() * 8 + work.ChunkFulls.capacity() * 4 +
           work.Chunk.capacity() * sizeof(const ScanPrime*) + work.Rows.capacity() * 4 + work.Row.capacity() * 4 +
           (work.RowShifts.capacity() + work.RowOrders.capacity()) * 4 + work.RowFulls.capacity() * 4 + work.Hits.Bytes() +
           work.AllCovered.capacity() * 8 + work.BasePrimes.capacity() * sizeof(ScanPrime) +
           work.Covers.capacity() * sizeof(PowerOfTwoCover) + work.ChunkShifts.capacity() * 4 +
           (work.RowCoverShifts.capacity() + work.RowLines.capacity() + work.RowScratch.capacity()) * 4 +
           (work.TabledOrders.capacity() + work.TabledShifts.capacity() + work.TabledCoverShifts.capacity() +
            work.TabledRows.capacity() + work.TabledLines.capacity()) *
               4;
}

std::size_t FormEngine::GrowthBytes(const FormPrimes& primes)
{
    // A prime's baby steps number at most its order, below the prime; the
    // hits of direct walks take their room when a scan first needs it.
    const std::uint64_t entries = std::min<std::uint64_t>(primes.TheForm().PrimeBound, tuning::LargestBabyTable);
    const std::size_t baby = BabyTable::BytesFor(static_cast<std::uint32_t>(entries)) + BabyTable::IndexedBytes;
    return baby + HitBands::MostBytes +
           (primes.TheForm().PrimeBound > primes.CachedBound() ? tuning::PrimeSegmentBytes : 0);
}

bool FormEngine::Remaining(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining)
{
    return Run(first, step, count, remaining, nullptr);
}

bool FormEngine::Coverage(std::uint64_t first, std::uint64_t step, std::size_t count, const CoverageVisitor& visit)
{
    std::vector<std::uint32_t> remaining(std::min(Block, count));
    return Run(first, step, count, remaining.data(), &visit);
}

bool FormEngine::Run(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                     const CoverageVisitor* visit)
{
    // For an odd b every term of an odd k is even (odd times odd, plus or
    // minus 1), so 2 covers the whole window of such a k. The odd primes
    // count every k alike; an odd k's result is then replaced. A walk of odd
    // k by an even step needs no scan at all.
    const bool twoScanned = Primes->TheForm().Base % 2 != 0;
    const auto odd = [first, step](std::size_t j) { return ((first + j * step) & 1) != 0; };
    CoverageVisitor withTwo;
    if (twoScanned) {
        const std::uint64_t window = Primes->TheForm().Window();
        if (Work->AllCovered.empty()) {
            Work->AllCovered.assign(Work->Words, ~std::uint64_t{0});
            if (window % 64 != 0)
                Work->AllCovered[window / 64] = (std::uint64_t{1} << (window % 64)) - 1;
        }
        if (count > 0 && odd(0) && step % 2 == 0) {
            for (std::size_t j = 0; j < count; ++j) {
                if (visit != nullptr)
                    (*visit)(j, Work->AllCovered.data(), Work->Words);
                else
                    remaining[j] = 0;
            }
            return true;
        }
        if (visit != nullptr) {
            withTwo = [this, odd, visit](std::size_t j, const std::uint64_t* covered, std::size_t words) {
                (*visit)(j, odd(j) ? Work->AllCovered.data() : covered, words);
            };
            visit = &withTwo;
        }
    }
    for (std::size_t done = 0; done < count; done += Block) {
        const std::size_t part = std::min(Block, count - done);
        // With a visitor the counts of each block go to the same room.
        std::uint32_t* counts = visit != nullptr ? remaining : remaining + done;
        if (!RunBlock(first + done * step, step, part, counts, visit, done))
            return false;
        if (twoScanned && visit == nullptr) {
            for (std::size_t j = 0; j < part; ++j)
                counts[j] = odd(done + j) ? 0 : counts[j];
        }
    }
    return true;
}

bool FormEngine::Stopped() const
{
    return Stop != nullptr && Stop->load(std::memory_order_relaxed);
}

bool FormEngine::RunBlock(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                          const CoverageVisitor* visit, std::size_t done)
{
    Scratch& work = *Work;
    if ((Tables != nullptr && Tables->Step() == step) || (Tables == nullptr && work.RowsMode))
        return RunTabledBlock(first, step, count, remaining, visit, done);
    // Without tables for this walk every prime takes the block-shared
    // kernels and marks every k's bitset of the block.
    KeepBlockKernelRoom();
    std::fill_n(work.Bitsets.begin(), count * work.Words, std::uint64_t{0});
    CoverOfBases(first, step, count, work.Covers.data());
    if (!Primes->Scan(work.Segment,
                      [&](const std::vector<ScanPrime>& primes) { return ScanPrimes(primes, first, step, count); }))
        return false;
    for (std::size_t j = 0; j < count; ++j) {
        std::uint64_t* bits = work.Bitsets.data() + j * work.Words;
        remaining[j] = CountWindow(bits, nullptr, work.Words, Primes->TheForm().Window());
        if (visit != nullptr)
            (*visit)(done + j, bits, work.Words);
    }
    return true;
}

void FormEngine::KeepBlockKernelRoom()
{
    Scratch& work = *Work;
    work.Bitsets.resize(std::max(work.Bitsets.size(), Block * work.Words));
    work.Residues.resize(std::max(work.Residues.size(), TiledSize(Block, Chunk)));
    work.Chunk.reserve(Chunk);
    work.Row.resize(std::max(work.Row.size(), Block));
    work.Shifts.resize(std::max(work.Shifts.size(), Chunk));
    work.ChunkFulls.resize(std::max(work.ChunkFulls.size(), Chunk));
    work.ChunkShifts.resize(std::max(work.ChunkShifts.size(), Chunk));
    work.Marks.resize(std::max(work.Marks.size(), LogTables::Run * Chunk));
}

bool FormEngine::ScanPrimes(const std::vector<ScanPrime>& primes, std::uint64_t first, std::uint64_t step,
                            std::size_t count)
{
    Scratch& work = *Work;
    const Form& form = Primes->TheForm();
    std::vector<const ScanPrime*>& chunk = work.Chunk;
    chunk.clear();
    bool hits = false;  // the hits' room is taken when a walk first needs it
    for (std::size_t i = 0; i < primes.size(); ++i) {
        if (i % 256 == 0 && Stopped())
            return false;
        const ScanPrime& sp = primes[i];
        if (sp.Order > form.Window() && Walks(sp, form, step, count)) {
            // At most one n of the window in each class: marked as the walk
            // finds it, with no residues kept.
            if (!std::exchange(hits, true))
                work.Hits.Start(work.Bitsets.data(), count, work.Words);
            WalkMarks(sp, form, first, step, count, work.Hits);
            continue;
        }
        chunk.push_back(&sp);
        if (chunk.size() == Chunk) {
            MarkChunk(first, step, count);
            chunk.clear();
        }
    }
    if (!chunk.empty())
        MarkChunk(first, step, count);
    if (hits)
        work.Hits.Flush();
    return true;
}

void FormEngine::MarkChunk(std::uint64_t first, std::uint64_t step, std::size_t count)
{
    Scratch& work = *Work;
    const Form& form = Primes->TheForm();
    const std::uint64_t window = form.Window();
    const std::vector<const ScanPrime*>& chunk = work.Chunk;
    const std::size_t width = chunk.size();
    // The residues of every k of the block, prime by prime, by whichever
    // kernel costs less for this prime.
    for (std::size_t i = 0; i < width; ++i) {
        BlockResidues(*chunk[i], form, first, step, count, work.Row.data(), work.Baby);
        StoreTiled(work.Row.data(), count, work.Residues.data(), i, Chunk);
        work.Shifts[i] = form.NFrom % chunk[i]->Order;
        work.ChunkFulls[i] = static_cast<std::uint32_t>((window - 1) / chunk[i]->Order);
        work.ChunkShifts[i] = PowerOfTwoCover::ShiftOf(chunk[i]->Order);
    }
    if (work.Words * 8 <= tuning::DirectMarkBytes) {
        // A short window: each k marks the chunk's classes on its bitset
        // at once, which stays in the first-level cache meanwhile.
        for (std::size_t j = 0; j < count; ++j) {
            std::uint64_t* bits = work.Bitsets.data() + j * work.Words;
            for (std::size_t i = 0; i < width; ++i) {
                const std::uint64_t r = work.Residues[TiledAt(j, i, Chunk) + j % Tile];
                if (r == NoClass)
                    continue;
                const std::uint64_t order = chunk[i]->Order;
                std::uint64_t pos = FirstPosition(r, order, work.Shifts[i]);
                if (pos >= window)
                    continue;
                if (order < 64) {
                    const Mark mark{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(order),
                                    work.ChunkFulls[i]};
                    MarkClasses(&mark, 1, bits, work.Words, static_cast<std::uint32_t>(window));
                    continue;
                }
                for (; pos < window; pos += order)
                    bits[pos / 64] |= std::uint64_t{1} << (pos % 64);
            }
        }
        return;
    }
    // The classes of each group of k go to the group's lists, reading each
    // prime's residues of the group together, and each k marks its list on
    // its bitset.
    Mark* const lists = work.Marks.data();
    constexpr std::size_t run = LogTables::Run;
    for (std::size_t j0 = 0; j0 < count; j0 += run) {
        const std::size_t lanes = std::min(run, count - j0);
        std::uint32_t lengths[run] = {};
        // A class inside its k's cover of the bases changes no bit: left out.
        const PowerOfTwoCover* covers = work.Covers.empty() ? nullptr : work.Covers.data() + j0;
        for (std::size_t i = 0; i < width; ++i)
            AppendResidues(work.Residues.data() + TiledAt(j0, i, Chunk), lanes, chunk[i]->Order, work.Shifts[i],
                           work.ChunkFulls[i], window, lists, width, lengths, covers, work.ChunkShifts[i]);
        for (std::size_t lane = 0; lane < lanes; ++lane)
            MarkClasses(lists + lane * width, lengths[lane], work.Bitsets.data() + (j0 + lane) * work.Words, work.Words,
                        static_cast<std::uint32_t>(window));
    }
}

}  // namespace velmar
