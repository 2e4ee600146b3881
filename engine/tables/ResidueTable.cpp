#include "engine/tables/ResidueTable.h"

#include "engine/arith/PrimeModuli.h"
#include "engine/arith/SmallPrimes.h"
#include "engine/config/Tuning.h"
#include "engine/count/CountKernels.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <array>
#include <new>

namespace velmar {

namespace {

#if defined(__x86_64__)
// Up to sixteen primes walked side by side, one per lane of a vector: lane i
// finds 2^-r (or -2^-r) for r below its order and, where that falls on the
// remainder of a row's k, writes r at lines[row * 16 + i].
struct Lanes {
    std::array<std::uint32_t, 16> Prime{};
    std::array<std::uint32_t, 16> Order{};
    std::array<std::uint32_t, 16> Start{};  // the remainder of the first row's k
    bool Plus = false;                      // walk -2^-r, for k * 2^n + 1
};

// GCC 12's AVX-512 shifts start from an undefined vector, which its
// uninitialised-value warnings take for a fault once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VELMAR_TARGET_AVX512 void WalkLanes(const Lanes& lanes, std::uint32_t rows, std::int32_t* lines)
{
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i p = _mm512_loadu_si512(lanes.Prime.data());
    const __m512i half = _mm512_srli_epi32(_mm512_add_epi32(p, one), 1);
    const __m512i b0 = _mm512_loadu_si512(lanes.Start.data());
    const __m512i order = _mm512_loadu_si512(lanes.Order.data());
    const __m512i index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i limit = _mm512_set1_epi32(static_cast<int>(rows));
    std::uint32_t longest = 0;
    for (const std::uint32_t o : lanes.Order)
        longest = std::max(longest, o);

    // The walk runs in Strands independent pieces of the exponents, so that
    // the steps of one do not wait on the last step of another. Piece s
    // starts at r = s * length, from 2^-r.
    constexpr std::uint32_t Strands = 4;
    const std::uint32_t length = (longest + Strands - 1) / Strands;
    __m512i x[Strands];
    __m512i r[Strands];
    for (std::uint32_t s = 0; s < Strands; ++s) {
        alignas(64) std::uint32_t start[16];
        for (std::size_t lane = 0; lane < 16; ++lane) {
            // 2^-r, the point the scalar halving walk reaches after r steps.
            const std::uint32_t q = lanes.Prime[lane];
            const std::uint32_t power = q == 0 ? 1 : Modulus(q).Pow((q + 1) / 2, s * length);
            start[lane] = lanes.Plus && q != 0 ? q - power : power;
        }
        x[s] = _mm512_load_si512(start);
        r[s] = _mm512_set1_epi32(static_cast<int>(s * length));
    }

    // The hits of several steps are gathered, packed, before they are
    // written: a scatter per step costs far more than the step.
    constexpr std::uint32_t gathered = 1024;
    alignas(64) std::int32_t cells[gathered + 16 * Strands];
    alignas(64) std::int32_t values[gathered + 16 * Strands];
    std::uint32_t held = 0;
    for (std::uint32_t step = 0; step < length; ++step) {
        for (std::uint32_t s = 0; s < Strands; ++s) {
            // Remainder x - b0 (mod p) stands for row d / 2 when d is even:
            // the rotation moves an odd d's low bit to the top, past every row.
            const __mmask16 active = _mm512_cmpgt_epu32_mask(order, r[s]);
            const __m512i d0 = _mm512_sub_epi32(x[s], b0);
            const __m512i d = _mm512_mask_add_epi32(d0, _mm512_cmplt_epu32_mask(x[s], b0), d0, p);
            const __m512i row = _mm512_ror_epi32(d, 1);
            const __mmask16 hit = _mm512_mask_cmplt_epu32_mask(active, row, limit);
            _mm512_storeu_si512(cells + held,
                                _mm512_maskz_compress_epi32(hit, _mm512_or_si512(_mm512_slli_epi32(row, 4), index)));
            _mm512_storeu_si512(values + held, r[s]);
            held += static_cast<std::uint32_t>(__builtin_popcount(hit));
            // Halved, in every lane.
            const __mmask16 odd = _mm512_test_epi32_mask(x[s], one);
            const __m512i halved = _mm512_srli_epi32(x[s], 1);
            x[s] = _mm512_mask_add_epi32(halved, odd, halved, half);
            r[s] = _mm512_add_epi32(r[s], one);
        }
        if (held >= gathered) {
            for (std::uint32_t h = 0; h < held; ++h)
                lines[cells[h]] = values[h];
            held = 0;
        }
    }
    for (std::uint32_t h = 0; h < held; ++h)
        lines[cells[h]] = values[h];
}

// Row j's sixteen cells of lines, as 16-bit cells (-1 becomes 0xffff), to
// narrow[j * 32 ..].
VELMAR_TARGET_AVX512 void PackCells(const std::int32_t* lines, std::size_t rows, std::uint16_t* narrow)
{
    for (std::size_t j = 0; j < rows; ++j) {
        const __m256i cells = _mm512_cvtepi32_epi16(_mm512_loadu_si512(lines + j * 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(narrow + j * 32), cells);
    }
}
#pragma GCC diagnostic pop

// One cache line from `from` to `to`, past the caches.
inline void StreamLine(const void* from, void* to)
{
    const auto* source = static_cast<const __m128i*>(from);
    auto* target = static_cast<__m128i*>(to);
    for (std::size_t q = 0; q < 4; ++q)
        _mm_stream_si128(target + q, _mm_loadu_si128(source + q));
}
#endif

}  // namespace

std::int32_t ScanEnd(std::int32_t nMax)
{
    const auto first = Primes.begin() + 2;
    return static_cast<std::int32_t>(std::lower_bound(first, Primes.end(), nMax) - Primes.begin());
}

std::vector<std::int32_t> ColumnPositions(std::int32_t scanEnd, Columns columns)
{
    std::vector<std::int32_t> positions(static_cast<std::size_t>(ResidueTable::Stride(scanEnd)), 0);
    for (std::int32_t i = 2; i < scanEnd; ++i)
        positions[static_cast<std::size_t>(i)] = i;
    if (columns == Columns::ByOrder && scanEnd > 2) {
        const PrimeModulus* moduli = PrimeModuli();
        std::stable_sort(positions.begin() + 2, positions.begin() + scanEnd,
                         [moduli](std::int32_t a, std::int32_t b) { return moduli[a].Order < moduli[b].Order; });
    }
    return positions;
}

void ResidueTable::Reserve(std::size_t capacity, Pages pages)
{
    Rows = 0;
    if (capacity <= Capacity)
        return;
    Cells.reset();  // the old room goes before the new comes
    Capacity = 0;
    Cells = AllocateArray<std::int32_t>(capacity, pages);
    Capacity = capacity;
}

std::int32_t ResidueTable::NarrowColumns(std::int32_t scanEnd, Columns columns)
{
    if (columns != Columns::ByOrder || scanEnd <= 2)
        return 0;
    // The columns come by ascending order: up to the first whose order could
    // give a residue of 0xffff, rounded down to whole lines of 32 cells.
    const PrimeModulus* moduli = PrimeModuli();
    std::int32_t narrow = 2;
    for (std::int32_t i = 2; i < scanEnd; ++i)
        narrow += moduli[i].Order < 0xffff ? 1 : 0;
    return narrow / (2 * PositionAlign) * (2 * PositionAlign);
}

bool ResidueTable::Reset(std::int64_t firstK, std::int32_t count, std::int32_t scanEnd, Columns columns,
                         std::int32_t side)
{
    const std::int32_t narrow = NarrowColumns(scanEnd, columns);
    const std::int64_t stride = narrow / 2 + Stride(scanEnd) - narrow;
    Rows = 0;
    if (count < 0 || static_cast<std::size_t>(count) * static_cast<std::size_t>(stride) > Capacity)
        return false;
    if (columns == Columns::ByOrder && (Laid != columns || End != scanEnd || Positions.empty()))
        Positions = ColumnPositions(scanEnd, columns);
    Laid = columns;
    FormSide = side > 0 ? 1 : -1;
    NarrowEnd = narrow;
    First = firstK;
    Rows = count;
    End = scanEnd;
    RowStride = stride;
    return true;
}

void ResidueTable::Fill(std::int32_t from, std::int32_t to, Filler& filler)
{
#if defined(__x86_64__)
    if (from % FillStep() == 0 && to - from == FillStep() && Rows > 0 && from < End && WideLanesActive()) {
        FillLines(from, filler);
        return;
    }
#endif
    from = std::max(from, 2);
    to = std::min(to, End);
    if (Rows == 0 || from >= to)
        return;
    // Each position's residues go to the scratch first, one after another,
    // and then row by row into the table: a cache line of a row is then
    // written once, instead of once per position of the range, far apart.
    const auto rows = static_cast<std::size_t>(Rows);
    const auto width = static_cast<std::size_t>(to - from);
    std::vector<std::int32_t>& scratch = filler.Scratch;
    if (scratch.size() < rows * width)
        scratch.resize(rows * width);
    for (std::int32_t c = from; c < to; ++c) {
        std::int32_t* column = scratch.data() + static_cast<std::size_t>(c - from) * rows;
        const std::int32_t i = PositionOf(c);
        if (2 * static_cast<std::int64_t>(Rows) <= Primes[i] && PrimeModuli()[i].Order <= tuning::WalkOrderPerK * Rows)
            filler.Logs.WalkResidues(i, First, Rows, column, 1, FormSide);
        else
            filler.Logs.Residues(i, First, Rows, column, 1, FormSide);
    }
#if defined(__x86_64__)
    // A whole aligned line per row: written past the caches, which the
    // engines' own data needs more than a table read once, much later.
    if (width == PositionAlign && from % PositionAlign == 0 && NarrowEnd == 0) {
        const std::int32_t* s = scratch.data();
        for (std::size_t j = 0; j < rows; ++j, ++s) {
            auto* line = reinterpret_cast<__m128i*>(Cells.get() + static_cast<std::ptrdiff_t>(j) * RowStride + from);
            for (std::size_t q = 0; q < 4; ++q) {
                const std::int32_t* c = s + 4 * q * rows;
                _mm_stream_si128(line + q, _mm_set_epi32(c[3 * rows], c[2 * rows], c[rows], c[0]));
            }
        }
        // Streamed stores are not ordered by the fences of a later barrier.
        _mm_sfence();
        return;
    }
#endif
    for (std::size_t j = 0; j < rows; ++j) {
        for (std::size_t c = 0; c < width; ++c)
            Store(static_cast<std::int64_t>(j), from + static_cast<std::int32_t>(c), scratch[c * rows + j]);
    }
}

#if defined(__x86_64__)
void ResidueTable::LaneColumns(std::int32_t from, Filler& filler)
{
    const auto rows = static_cast<std::size_t>(Rows);
    std::vector<std::int32_t>& lines = filler.Scratch;
    if (lines.size() < rows * PositionAlign)
        lines.resize(rows * PositionAlign);
    std::fill_n(lines.data(), rows * PositionAlign, -1);

    // k <= 0 never yields an entry: the walks start at the first k above 0.
    const std::int64_t skipped = First > 0 ? 0 : std::min<std::int64_t>(Rows, -First / 2 + 1);
    const auto rest = static_cast<std::uint32_t>(Rows - skipped);
    const std::int64_t firstPositive = First + 2 * skipped;
    Lanes lanes;
    lanes.Plus = FormSide > 0;
    bool walks = false;
    const PrimeModulus* moduli = PrimeModuli();
    for (std::int32_t lane = 0; lane < PositionAlign; ++lane) {
        const std::int32_t c = from + lane;
        if (c < 2 || c >= End)
            continue;
        const std::int32_t i = PositionOf(c);
        const PrimeModulus& modulus = moduli[i];
        const std::uint32_t p = modulus.Prime();
        if (rest > 0 && 2 * static_cast<std::uint64_t>(rest) <= p &&
            static_cast<std::uint64_t>(modulus.Order) <= tuning::LaneWalkOrderPerK * rest) {
            lanes.Prime[lane] = p;
            lanes.Order[lane] = static_cast<std::uint32_t>(modulus.Order);
            lanes.Start[lane] = static_cast<std::uint32_t>(firstPositive % p);
            walks = true;
        } else if (2 * static_cast<std::uint64_t>(rest) > p) {
            filler.Logs.PeriodResidues(i, First, Rows, lines.data() + lane, PositionAlign, FormSide);
        } else {
            filler.Logs.Residues(i, First, Rows, lines.data() + lane, PositionAlign, FormSide);
        }
    }
    if (walks)
        WalkLanes(lanes, rest, lines.data() + skipped * PositionAlign);
}

void ResidueTable::FillLines(std::int32_t from, Filler& filler)
{
    const auto rows = static_cast<std::size_t>(Rows);
    const bool narrow = from < NarrowEnd;
    if (narrow && filler.Narrow.size() < rows * 2 * PositionAlign)
        filler.Narrow.resize(rows * 2 * PositionAlign);
    // A row of 32-bit cells may end half-way through a range.
    const auto columns = static_cast<std::int32_t>(Stride(End));
    for (std::int32_t part = from; part < std::min(from + FillStep(), columns); part += PositionAlign) {
        LaneColumns(part, filler);
        if (narrow) {
            PackCells(filler.Scratch.data(), rows, filler.Narrow.data() + (part - from));
            continue;
        }
        // Whole lines, written past the caches: the engines' own data needs
        // them more than a table read once, much later.
        const std::int32_t* line = filler.Scratch.data();
        const std::ptrdiff_t at = NarrowEnd / 2 + part - NarrowEnd;
        for (std::size_t j = 0; j < rows; ++j, line += PositionAlign)
            StreamLine(line, Cells.get() + static_cast<std::ptrdiff_t>(j) * RowStride + at);
    }
    if (narrow) {
        const std::uint16_t* line = filler.Narrow.data();
        for (std::size_t j = 0; j < rows; ++j, line += 2 * PositionAlign)
            StreamLine(line,
                       reinterpret_cast<std::uint16_t*>(Cells.get() + static_cast<std::ptrdiff_t>(j) * RowStride) +
                           from);
    }
    // Streamed stores are not ordered by the fences of a later barrier.
    _mm_sfence();
}
#endif

}  // namespace velmar
