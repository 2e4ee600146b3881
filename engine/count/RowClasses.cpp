// A cell's first position is r - (A mod d), plus d when that is negative, and
// its cover test one bit, s·64 + (position mod 2^s), of a 512-bit table. On
// sixteen lanes the table sits in a register, read by a lane permute, and the
// kept cells are compressed to scratch before any mark is made; the portable
// loop writes each cell's mark and keeps it by its count, without a branch.
// Lines become rows by 32- and 64-bit interleaves and 128-bit shuffles.
#include "engine/count/RowClasses.h"

#include "engine/config/CpuFeatures.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmar {

namespace {

#if defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixteen cells from u on (the lanes of in), none in the other lanes; a
// 16-bit cell's none, 0xffff, widened to 32 bits.
VELMAR_TARGET_AVX512 inline __m512i LoadCells(const std::uint32_t* row, std::size_t u, __mmask16 in, __m512i none)
{
    return _mm512_mask_loadu_epi32(none, in, row + u);
}

VELMAR_TARGET_AVX512 inline __m512i LoadCells(const std::uint16_t* row, std::size_t u, __mmask16 in, __m512i none)
{
    const __m512i r = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(in, row + u));
    return _mm512_mask_mov_epi32(none, in & _mm512_cmpneq_epi32_mask(r, _mm512_set1_epi32(0xffff)), r);
}

// What every step of ClassLanes reads besides the cells.
struct LaneConstants {
    __m512i One;
    __m512i None;
    __m512i Limit;
    __m512i Table;  // the cover's tests, all clear without a cover
    __m512i Lanes;
};

// One step of sixteen cells from u (the lanes of in): the kept ones'
// cells and first positions packed to found and first; returns how many.
// A class's first position lies below its order, so a shift of 7 (orders
// below 64) reads only the cover table's two empty words.
template <class Cell>
[[gnu::always_inline]] VELMAR_TARGET_AVX512 inline std::size_t ClassStep(const Cell* row, std::size_t u, __mmask16 in,
                                                                         const RowPrimes& primes,
                                                                         const LaneConstants& c, std::uint32_t* found,
                                                                         std::uint32_t* first)
{
    const __m512i r = LoadCells(row, u, in, c.None);
    const __m512i order = _mm512_maskz_loadu_epi32(in, primes.Orders + u);
    const __m512i shift = _mm512_maskz_loadu_epi32(in, primes.Shifts + u);
    const __m512i d = _mm512_sub_epi32(r, shift);
    const __m512i position = _mm512_mask_add_epi32(d, _mm512_cmplt_epu32_mask(r, shift), d, order);
    // Bit s * 64 + (position mod 2^s) of the cover's table, s the cell's
    // shift: set when the class lies inside the cover.
    const __m512i s = _mm512_maskz_loadu_epi32(in, primes.CoverShifts + u);
    const __m512i low = _mm512_and_si512(position, _mm512_sub_epi32(_mm512_sllv_epi32(c.One, s), c.One));
    const __m512i index = _mm512_add_epi32(_mm512_slli_epi32(s, 6), low);
    const __m512i word = _mm512_permutexvar_epi32(_mm512_srli_epi32(index, 5), c.Table);
    const __mmask16 inside =
        _mm512_test_epi32_mask(_mm512_srlv_epi32(word, _mm512_and_si512(index, _mm512_set1_epi32(31))), c.One);
    const auto keep = static_cast<__mmask16>(in & _mm512_cmpneq_epi32_mask(r, c.None) &
                                             _mm512_cmplt_epu32_mask(position, c.Limit) &
                                             _mm512_test_epi32_mask(order, order) & static_cast<__mmask16>(~inside));
    const __m512i cell = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(u)), c.Lanes);
    // Packed in a register and stored whole: a masked packing store
    // costs several times as much.
    _mm512_storeu_si512(found, _mm512_maskz_compress_epi32(keep, cell));
    _mm512_storeu_si512(first, _mm512_maskz_compress_epi32(keep, position));
    return static_cast<std::size_t>(__builtin_popcount(keep));
}

template <class Cell>
VELMAR_TARGET_AVX512 std::size_t ClassLanes(const Cell* row, std::size_t from, std::size_t to, const RowPrimes& primes,
                                            const PowerOfTwoCover* cover, std::uint32_t window, Mark* marks,
                                            std::uint32_t* scratch)
{
    static const PowerOfTwoCover uncovered;
    LaneConstants c;
    c.One = _mm512_set1_epi32(1);
    c.None = _mm512_set1_epi32(-1);
    c.Limit = _mm512_set1_epi32(static_cast<int>(window));
    c.Table = _mm512_loadu_si512((cover != nullptr ? cover : &uncovered)->Words());
    c.Lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // The kept cells and their first positions, packed, before any mark is
    // made of them: read back at once, a packed store would stall the loads.
    // Each store writes sixteen words, past the packed ones as need be.
    std::uint32_t* found = scratch;
    std::uint32_t* first = scratch + (to - from) + 16;
    // The reads start on a multiple of sixteen cells, so that none of them
    // straddles two cache lines: the lanes before from, and past to, are
    // left out of the first and last.
    const auto upTo = [](std::size_t left) {
        return left >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << left) - 1);
    };
    std::size_t count = 0;
    std::size_t u = from / 16 * 16;
    if (u < to && (from % 16 != 0 || to - u < 16)) {
        const auto in = static_cast<__mmask16>((0xffffu << (from % 16)) & upTo(to - u));
        count += ClassStep(row, u, in, primes, c, found + count, first + count);
        u += 16;
    }
    for (; u + 16 <= to; u += 16)
        count += ClassStep(row, u, static_cast<__mmask16>(0xffff), primes, c, found + count, first + count);
    if (u < to)
        count += ClassStep(row, u, upTo(to - u), primes, c, found + count, first + count);
    for (std::size_t i = 0; i < count; ++i)
        marks[i] = {first[i], primes.Orders[found[i]], primes.Fulls[found[i]]};
    return count;
}

VELMAR_TARGET_AVX512 inline void StoreCells(std::uint32_t* row, __m512i cells)
{
    _mm512_storeu_si512(row, cells);
}

// 16-bit cells keep the low half: none becomes 0xffff.
VELMAR_TARGET_AVX512 inline void StoreCells(std::uint16_t* row, __m512i cells)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm512_cvtepi32_epi16(cells));
}

// Sixteen lines' cells of k j0..j0+15, k j0 + c's in rows[c]: pairs of
// lines interleaved by 32 and by 64 bits within each 128-bit lane, which
// leaves vector 4i + c holding, in lane L, lines 4i..4i+3 of k 4L + c; the
// four 128-bit lanes of vectors c, 4 + c, 8 + c, 12 + c then transposed.
VELMAR_TARGET_AVX512 inline void TransposeSixteen(const std::uint32_t* lines, std::size_t lineStride, std::size_t j0,
                                                  __m512i* rows)
{
    __m512i a[16];
    __m512i b[16];
    for (std::size_t i = 0; i < 16; i += 2) {
        const __m512i even = _mm512_loadu_si512(lines + i * lineStride + j0);
        const __m512i odd = _mm512_loadu_si512(lines + (i + 1) * lineStride + j0);
        a[i] = _mm512_unpacklo_epi32(even, odd);
        a[i + 1] = _mm512_unpackhi_epi32(even, odd);
    }
    for (std::size_t i = 0; i < 16; i += 4) {
        b[i] = _mm512_unpacklo_epi64(a[i], a[i + 2]);
        b[i + 1] = _mm512_unpackhi_epi64(a[i], a[i + 2]);
        b[i + 2] = _mm512_unpacklo_epi64(a[i + 1], a[i + 3]);
        b[i + 3] = _mm512_unpackhi_epi64(a[i + 1], a[i + 3]);
    }
    for (std::size_t c = 0; c < 4; ++c) {
        const __m512i low0 = _mm512_shuffle_i32x4(b[c], b[4 + c], 0x44);
        const __m512i high0 = _mm512_shuffle_i32x4(b[c], b[4 + c], 0xEE);
        const __m512i low1 = _mm512_shuffle_i32x4(b[8 + c], b[12 + c], 0x44);
        const __m512i high1 = _mm512_shuffle_i32x4(b[8 + c], b[12 + c], 0xEE);
        rows[c] = _mm512_shuffle_i32x4(low0, low1, 0x88);
        rows[c + 4] = _mm512_shuffle_i32x4(low0, low1, 0xDD);
        rows[c + 8] = _mm512_shuffle_i32x4(high0, high1, 0x88);
        rows[c + 12] = _mm512_shuffle_i32x4(high0, high1, 0xDD);
    }
}

template <class Cell>
VELMAR_TARGET_AVX512 void SixteenToRows(const std::uint32_t* lines, std::size_t lineStride, std::size_t j0,
                                        Cell* rows, std::size_t rowStride)
{
    __m512i cells[16];
    TransposeSixteen(lines, lineStride, j0, cells);
    for (std::size_t c = 0; c < 16; ++c)
        StoreCells(rows + (j0 + c) * rowStride, cells[c]);
}

// Sixteen full lines to 32-bit rows, or thirty-two to 16-bit ones: each
// k's cells fill one aligned cache line, stored past the caches.
VELMAR_TARGET_AVX512 void LineToRowsPastCaches(const std::uint32_t* lines, std::size_t lineStride, std::size_t j0,
                                               std::uint32_t* rows, std::size_t rowStride)
{
    __m512i cells[16];
    TransposeSixteen(lines, lineStride, j0, cells);
    for (std::size_t c = 0; c < 16; ++c)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(rows + (j0 + c) * rowStride), cells[c]);
}

VELMAR_TARGET_AVX512 void LineToRowsPastCaches(const std::uint32_t* lines, std::size_t lineStride, std::size_t j0,
                                               std::uint16_t* rows, std::size_t rowStride)
{
    __m512i low[16];
    __m512i high[16];
    TransposeSixteen(lines, lineStride, j0, low);
    TransposeSixteen(lines + 16 * lineStride, lineStride, j0, high);
    for (std::size_t c = 0; c < 16; ++c) {
        const __m512i both = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(low[c])),
                                                _mm512_cvtepi32_epi16(high[c]), 1);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(rows + (j0 + c) * rowStride), both);
    }
}
#pragma GCC diagnostic pop
#endif

template <class Cell>
std::size_t CellClasses(const Cell* row, std::size_t from, std::size_t to, const RowPrimes& primes,
                        const PowerOfTwoCover* cover, std::uint32_t window, Mark* marks, std::uint32_t* scratch)
{
#if defined(__x86_64__)
    if (WideLanesActive())
        return ClassLanes(row, from, to, primes, cover, window, marks, scratch);
#endif
    (void)scratch;
    constexpr auto none = static_cast<Cell>(~Cell{0});
    std::size_t count = 0;
    for (std::size_t u = from; u < to; ++u) {
        const std::uint32_t r = row[u];
        const std::uint32_t order = primes.Orders[u];
        const std::uint32_t shift = primes.Shifts[u];
        const std::uint32_t position = r >= shift ? r - shift : r + order - shift;
        marks[count] = {position, order, primes.Fulls[u]};
        const bool inside = cover != nullptr && cover->Inside(primes.CoverShifts[u], position);
        count += r != none && order != 0 && position < window && !inside ? 1 : 0;
    }
    return count;
}

template <class Cell>
void CellLinesToRows(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount, std::size_t count,
                     Cell* rows, std::size_t rowStride)
{
    std::size_t j = 0;
#if defined(__x86_64__)
    if (lineCount == 16 && WideLanesActive()) {
        for (; j + 16 <= count; j += 16)
            SixteenToRows(lines, lineStride, j, rows, rowStride);
    }
#endif
    for (; j < count; ++j) {
        Cell* cells = rows + j * rowStride;
        for (std::size_t i = 0; i < lineCount; ++i)
            cells[i] = static_cast<Cell>(lines[i * lineStride + j]);
    }
}

// A cache line of cells per row: past the caches where the lanes run and
// every row's line is aligned; else as CellLinesToRows, sixteen lines at a
// time.
template <class Cell>
void CellLinesPastCaches(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount, std::size_t count,
                         Cell* rows, std::size_t rowStride)
{
    constexpr std::size_t lineCells = 64 / sizeof(Cell);
    std::size_t j = 0;
#if defined(__x86_64__)
    if (lineCount == lineCells && WideLanesActive() && reinterpret_cast<std::uintptr_t>(rows) % 64 == 0 &&
        rowStride % lineCells == 0) {
        for (; j + 16 <= count; j += 16)
            LineToRowsPastCaches(lines, lineStride, j, rows, rowStride);
        // Streamed stores are not ordered by the fences of a later barrier.
        _mm_sfence();
    }
#endif
    for (std::size_t i = 0; i < lineCount; i += 16)
        CellLinesToRows(lines + i * lineStride + j, lineStride, std::min<std::size_t>(16, lineCount - i), count - j,
                        rows + j * rowStride + i, rowStride);
}

}  // namespace

std::size_t RowClasses(const std::uint32_t* row, std::size_t from, std::size_t to, const RowPrimes& primes,
                       const PowerOfTwoCover* cover, std::uint32_t window, Mark* marks, std::uint32_t* scratch)
{
    return CellClasses(row, from, to, primes, cover, window, marks, scratch);
}

std::size_t RowClasses(const std::uint16_t* row, std::size_t from, std::size_t to, const RowPrimes& primes,
                       const PowerOfTwoCover* cover, std::uint32_t window, Mark* marks, std::uint32_t* scratch)
{
    return CellClasses(row, from, to, primes, cover, window, marks, scratch);
}

void LinesToRows(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount, std::size_t count,
                 std::uint32_t* rows, std::size_t rowStride)
{
    CellLinesToRows(lines, lineStride, lineCount, count, rows, rowStride);
}

void LinesToRows(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount, std::size_t count,
                 std::uint16_t* rows, std::size_t rowStride)
{
    CellLinesToRows(lines, lineStride, lineCount, count, rows, rowStride);
}

void LinesToRowsPastCaches(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount,
                           std::size_t count, std::uint32_t* rows, std::size_t rowStride)
{
    CellLinesPastCaches(lines, lineStride, lineCount, count, rows, rowStride);
}

void LinesToRowsPastCaches(const std::uint32_t* lines, std::size_t lineStride, std::size_t lineCount,
                           std::size_t count, std::uint16_t* rows, std::size_t rowStride)
{
    CellLinesPastCaches(lines, lineStride, lineCount, count, rows, rowStride);
}

}  // namespace velmar
