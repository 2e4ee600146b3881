// Tables go ascending by prime while they fit the budget, in one block on huge
// pages, and each is filled by one walk over its order's powers of g: cell
// -c·g^n·s^-1 gets n, the rest None, d products for the residues of all p
// cells. Run cells repeat past the end, so a run read never wraps. Threads take
// tables one at a time from a shared counter; the entries are then sorted by
// order, the way the engines mark them.
#include "engine/tables/LogTables.h"

#include "engine/arith/Modulus.h"
#include "engine/config/Tuning.h"
#include "engine/count/CountKernels.h"
#include "engine/dlog/PowerWalk.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

namespace velmar {

namespace {

// Orders below these fit a cell beside None, without and with the bitmap.
constexpr std::uint32_t LongestNarrowOrder = LogTables::None;
constexpr std::uint32_t LongestTabledOrder = LogTables::WideNone;

std::size_t CellsOf(const ScanPrime& sp)
{
    return std::size_t{sp.Prime} + LogTables::Run;
}

// The bitmap of a wide table, with room for a four-byte read at its last run.
std::size_t BitmapOf(const ScanPrime& sp)
{
    return sp.Order < LongestNarrowOrder ? 0 : (CellsOf(sp) + 7) / 8 + 4;
}

}  // namespace

std::size_t LogTables::TableBytes(const ScanPrime& sp)
{
    return CellsOf(sp) * sizeof(std::uint16_t) + BitmapOf(sp) + sizeof(Entry);
}

std::size_t LogTables::EngineBytesPerPrime()
{
    // A cell in each row of a group of k, a list entry, and a cursor, an
    // order, a shift, a cover shift and a count of full marks.
    return tuning::TabledGroupK * sizeof(std::uint32_t) + sizeof(Mark) + 5 * sizeof(std::uint32_t);
}

bool LogTables::Tabulates(const ScanPrime& sp, std::uint64_t step, const Worth& worth)
{
    return sp.Prime <= LongestTabledOrder && sp.Order < LongestTabledOrder && (!worth || worth(sp)) &&
           step % sp.Prime != 0;
}

LogTables::LogTables(std::shared_ptr<const FormPrimes> primes, std::uint64_t step, std::size_t budgetBytes,
                     unsigned threads, std::size_t perPrimeBytes, const Worth& worth)
    : Source(std::move(primes)), KStep(step)
{
    const std::vector<ScanPrime>& cached = Source->Cached();
    const Form& form = Source->TheForm();
    std::size_t bytes = 0;
    for (; CoveredCount < cached.size(); ++CoveredCount) {
        const ScanPrime& sp = cached[CoveredCount];
        if (sp.Prime > LongestTabledOrder)
            break;
        const bool tabled = Tabulates(sp, step, worth);
        const std::size_t more = tabled ? TableBytes(sp) + perPrimeBytes : 0;
        if (bytes + more > budgetBytes)
            break;
        Tabled.push_back(tabled);
        if (!tabled)
            continue;
        bytes += more;
        CellCount += CellsOf(sp);
        BitmapBytes += BitmapOf(sp);
    }
    if (CellCount == 0)
        return;

    // On huge pages: the engines read one short run of cells from thousands
    // of tables per group of k.
    Cells.reset(
        static_cast<std::uint16_t*>(AllocatePages(CellCount * sizeof(std::uint16_t) + BitmapBytes, Pages::Huge)));

    std::size_t offset = 0;
    std::vector<std::uint32_t> inverses;  // g = b^-1 of each entry, for its fill
    auto* bitmaps = reinterpret_cast<std::uint8_t*>(Cells.get() + CellCount);
    for (std::size_t i = 0; i < CoveredCount; ++i) {
        if (!Tabled[i])
            continue;
        const ScanPrime& sp = cached[i];
        const std::uint16_t* cells = Cells.get() + offset;
        offset += CellsOf(sp);
        const std::uint8_t* high = BitmapOf(sp) != 0 ? bitmaps : nullptr;
        bitmaps += BitmapOf(sp);
        const Modulus mod(sp.Prime);
        const auto s = static_cast<std::uint32_t>(step % sp.Prime);
        ByOrder.push_back({cells, high, sp.Prime, sp.Order, mod.Pow(s, sp.Prime - 2), form.NFrom % sp.Order});
        inverses.push_back(sp.Inverse);
    }

    // Each table by one walk of the subgroup: k == s·u is hit at n when
    // s·u == -c·g^n, so cell u = -c·g^n·s^-1 gets n.
    const auto fill = [&](const Entry& e, std::uint32_t inverse) {
        // The tables are written here only, before any engine reads them.
        auto* cells = const_cast<std::uint16_t*>(e.Cells);
        auto* high = const_cast<std::uint8_t*>(e.High);
        std::fill_n(cells, e.Prime, static_cast<std::uint16_t>(None));
        if (high != nullptr)
            std::fill_n(high, BitmapOf({e.Prime, e.Order, 0}), std::uint8_t{0xFF});
        const Modulus mod(e.Prime);
        const std::uint32_t u0 = mod.Mul(form.Side < 0 ? 1 : e.Prime - 1, e.StepInverse);
        WalkPowers(mod, u0, inverse, e.Order, [=](std::uint64_t n, std::uint32_t u) {
            cells[u] = static_cast<std::uint16_t>(n);
            if (high != nullptr && n <= None)
                high[u / 8] &= static_cast<std::uint8_t>(~(1u << (u % 8)));
        });
        for (std::uint32_t c = e.Prime; c < e.Prime + Run; ++c) {
            cells[c] = cells[c % e.Prime];
            if (high != nullptr && (high[c % e.Prime / 8] >> (c % e.Prime % 8) & 1) == 0)
                high[c / 8] &= static_cast<std::uint8_t>(~(1u << (c % 8)));
        }
    };
    // The threads take the tables one at a time, ascending, so the shares
    // come out near equal; should a thread not start, the others do its part.
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < ByOrder.size();)
            fill(ByOrder[i], inverses[i]);
    };
    std::vector<std::thread> workers;
    try {
        for (unsigned t = 1; t < std::clamp<unsigned>(threads, 1, 64); ++t)
            workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads: the tables are filled all the same.
    }
    work();
    for (std::thread& worker : workers)
        worker.join();
    std::stable_sort(ByOrder.begin(), ByOrder.end(), [](const Entry& a, const Entry& b) { return a.Order < b.Order; });
}

LogTables::~LogTables() = default;

}  // namespace velmar
