#include "engine/count/RowCounter.h"

#include "engine/arith/PrimeModuli.h"

#include <algorithm>
#include <bit>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmar {

namespace {

// The class n == r (mod order) first meets the window 1..NMax at r, or at the
// order when r is 0; bit n - 1 stands for n.
inline std::uint32_t FirstBit(std::int32_t r, std::uint32_t order)
{
    return r > 0 ? static_cast<std::uint32_t>(r) - 1 : order - 1;
}

#if defined(__x86_64__)
// The classes of sixteen columns at a time (first bits as FirstBit's): the
// columns and first bits of those in the window and outside the cover of the
// bases go, packed, to columns and first. The residue blocks' cells are
// always 32 bits wide and aligned, so this gather does without the general
// rows' width and alignment cases: with the general gather in its place the
// one-thread summary of 20,001 k at N = 99999 took 5% longer (median of 15
// whole-process runs, pair by pair).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VELMAR_TARGET_AVX512 std::size_t GatherLanes(TableRow row, const std::uint32_t* orders, const std::uint32_t* shifts,
                                             const std::uint32_t* covered, std::size_t length, std::uint32_t window,
                                             std::uint32_t* columns, std::uint32_t* first)
{
    const auto narrow = static_cast<std::size_t>(row.NarrowEnd);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i limit = _mm512_set1_epi32(static_cast<int>(window));
    const __m512i sixteen = _mm512_set1_epi32(16);
    const __m512i table = _mm512_loadu_si512(covered);
    __m512i column = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    std::size_t count = 0;
    for (std::size_t c = 0; c < length; c += 16) {
        __m512i r;
        if (c < narrow) {
            // 16-bit cells widened; their none, 0xffff, becomes -1.
            r = _mm512_cvtepu16_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(row.Narrow + c)));
            r = _mm512_mask_mov_epi32(r, _mm512_cmpeq_epi32_mask(r, _mm512_set1_epi32(0xffff)), _mm512_set1_epi32(-1));
        } else {
            r = _mm512_load_si512(row.Wide + (c - narrow));
        }
        const __m512i order = _mm512_loadu_si512(orders + c);
        const __mmask16 positive = _mm512_cmpgt_epi32_mask(r, _mm512_setzero_si512());
        const __m512i position = _mm512_mask_sub_epi32(_mm512_sub_epi32(order, one), positive, r, one);
        // Bit s * 64 + (position mod 2^s) of the covered table, s the
        // column's shift: set when the class lies inside the power-of-two
        // classes' cover.
        const __m512i shift = _mm512_loadu_si512(shifts + c);
        const __m512i low = _mm512_and_si512(position, _mm512_sub_epi32(_mm512_sllv_epi32(one, shift), one));
        const __m512i index = _mm512_add_epi32(_mm512_slli_epi32(shift, 6), low);
        const __m512i word = _mm512_permutexvar_epi32(_mm512_srli_epi32(index, 5), table);
        const __mmask16 inside =
            _mm512_test_epi32_mask(_mm512_srlv_epi32(word, _mm512_and_si512(index, _mm512_set1_epi32(31))), one);
        const __mmask16 found = _mm512_cmpge_epi32_mask(r, _mm512_setzero_si512()) &
                                _mm512_test_epi32_mask(order, order) & _mm512_cmplt_epu32_mask(position, limit) &
                                static_cast<__mmask16>(~inside);
        _mm512_storeu_si512(columns + count, _mm512_maskz_compress_epi32(found, column));
        _mm512_storeu_si512(first + count, _mm512_maskz_compress_epi32(found, position));
        count += static_cast<std::size_t>(__builtin_popcount(found));
        column = _mm512_add_epi32(column, sixteen);
    }
    return count;
}
#pragma GCC diagnostic pop
#endif

}  // namespace

RowCounter::RowCounter(std::int32_t nmax, Columns columns)
    : Window(static_cast<std::uint32_t>(std::max(nmax, 0))), Layout(columns)
{
    const PrimeModulus* moduli = PrimeModuli();
    const std::int32_t end = ScanEnd(nmax);
    const std::vector<std::int32_t> positions = ColumnPositions(end, columns);
    ColumnOrder.assign(positions.size(), 0);
    ColumnFull.assign(positions.size(), 0);
    // Classes of orders from 64 are tested against the cover of the bases;
    // shift 7 (past the cover's table) never tests true.
    ColumnShift.assign(positions.size(), 7);
    for (std::int32_t c = 2; c < end; ++c) {
        const auto column = static_cast<std::size_t>(c);
        const auto order = static_cast<std::uint32_t>(moduli[positions[column]].Order);
        const std::uint32_t full = Window > 0 ? (Window - 1) / order : 0;
        const std::uint32_t shift = PowerOfTwoCover::ShiftOf(order);
        Slots.push_back({c, order, full, shift});
        if (PowerOfTwoCover::IsBase(order))
            Bases.push_back({c, order, 0});
        ColumnOrder[column] = order;
        ColumnFull[column] = full;
        ColumnShift[column] = shift;
    }
    std::stable_sort(Slots.begin(), Slots.end(), [](const Slot& a, const Slot& b) { return a.Order < b.Order; });
    RowLength = static_cast<std::size_t>(std::max(end, 0));
    Marks.resize(Slots.size());
    Found.resize(2 * (positions.size() + 16));
    Bits.resize((Window + 63) / 64);
}

bool RowCounter::GatherByOrder(TableRow row, std::size_t& count)
{
#if defined(__x86_64__)
    if (Layout == Columns::ByOrder && WideLanesActive()) {
        const std::size_t half = Found.size() / 2;
        std::uint32_t* columns = Found.data();
        std::uint32_t* first = Found.data() + half;
        count = GatherLanes(row, ColumnOrder.data(), ColumnShift.data(), Cover.Words(), ColumnOrder.size(), Window,
                            columns, first);
        for (std::size_t i = 0; i < count; ++i)
            Marks[i] = {first[i], ColumnOrder[columns[i]], ColumnFull[columns[i]]};
        return true;
    }
#endif
    (void)row;
    count = 0;
    return false;
}

std::int32_t RowCounter::Count(TableRow row)
{
    if (Window == 0)
        return 0;
    CoverOfBases(row);
    std::size_t count = 0;
    if (!GatherByOrder(row, count)) {
        // Read out of order, a row laid out by position is asked for whole
        // first, so that its lines come in at once rather than one miss at a
        // time.
        if (Layout == Columns::ByPosition) {
            for (std::size_t i = 0; i < RowLength; i += 16)
                __builtin_prefetch(row.Wide + i);
        }
        for (const Slot& slot : Slots) {
            const std::int32_t r = row.Cell(slot.Column);
            const std::uint32_t position = FirstBit(r, slot.Order);
            Marks[count] = {position, slot.Order, slot.Full};
            count += r >= 0 && position < Window && !Cover.Inside(slot.Shift, position) ? 1 : 0;
        }
    }
    std::fill(Bits.begin(), Bits.end(), std::uint64_t{0});
    MarkClasses(Marks.data(), count, Bits.data(), Bits.size(), Window);
    return static_cast<std::int32_t>(CountWindow(Bits.data(), nullptr, Bits.size(), Window));
}

void RowCounter::CoverOfBases(TableRow row)
{
    Cover.Clear();
    for (const Slot& base : Bases) {
        const std::int32_t r = row.Cell(base.Column);
        const std::uint32_t position = FirstBit(r, base.Order);
        if (r >= 0 && position < Window && position < base.Order)
            Cover.Add(base.Order, position);
    }
    Cover.Seal();
}

std::size_t RowCounter::Bytes() const
{
    return (Slots.capacity() + Bases.capacity()) * sizeof(Slot) + Marks.capacity() * sizeof(Mark) +
           Bits.capacity() * 8 +
           (ColumnOrder.capacity() + ColumnFull.capacity() + ColumnShift.capacity() + Found.capacity()) *
               sizeof(std::uint32_t);
}

}  // namespace velmar
