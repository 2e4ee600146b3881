// Each kernel path, forced: it becomes the active one, and its marks, counts,
// block fills and row counts equal a brute-force bitset and the portable
// path's. A path this processor lacks is reported as skipped, not passed.
#include "engine/config/CpuFeatures.h"
#include "engine/count/CountKernels.h"
#include "engine/count/RowClasses.h"
#include "engine/tables/PageMemory.h"
#include "engine/form/FormEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace velmar {
namespace {

class KernelPathTest : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override
    {
        if (!KernelPathRuns(GetParam()))
            GTEST_SKIP() << "this processor lacks the " << KernelPathName(GetParam()) << " path";
    }
};

TEST_P(KernelPathTest, ForcedPathIsActiveUntilTheScopeEnds)
{
    const KernelPath path = GetParam();
    {
        const KernelPathScope scope(path);
        ASSERT_TRUE(scope.Runs);
        EXPECT_EQ(ActiveKernelPath(), path);
        EXPECT_EQ(VectorMarksActive(), path != KernelPath::Portable);
        EXPECT_EQ(WideLanesActive(), path == KernelPath::Avx512);
        EXPECT_EQ(IfmaLanesActive(), path == KernelPath::Avx512 && IfmaLanesRun());
    }
    EXPECT_EQ(ActiveKernelPath(), BestKernelPath());
}

// Random classes on windows around word and period boundaries: the marked
// bits and the count against one bit set per covered n.
TEST_P(KernelPathTest, MarksAndCountsEqualABruteForceBitset)
{
    const KernelPathScope scope(GetParam());
    std::mt19937 rng(20240517);
    for (const std::uint32_t window : {1u, 63u, 64u, 65u, 127u, 1000u, 4099u, 70001u}) {
        const std::size_t words = (window + 63) / 64;
        std::vector<Mark> marks;
        std::vector<bool> expected(window, false);
        for (std::uint32_t order = 1; order < 300; order += 1 + order / 7) {
            const std::uint32_t position = std::uniform_int_distribution<std::uint32_t>(0, order - 1)(rng);
            if (position >= window)
                continue;
            marks.push_back({position, order, (window - 1) / order});
            for (std::uint32_t n = position; n < window; n += order)
                expected[n] = true;
        }
        std::vector<std::uint64_t> bits(words, 0);
        MarkClasses(marks.data(), marks.size(), bits.data(), words, window);
        const std::uint32_t remaining = CountWindow(bits.data(), nullptr, words, window);
        std::uint32_t uncovered = 0;
        for (std::uint32_t n = 0; n < window; ++n) {
            uncovered += expected[n] ? 0 : 1;
            ASSERT_EQ((bits[n / 64] >> (n % 64) & 1) != 0, expected[n]) << "window " << window << ", n " << n;
        }
        EXPECT_EQ(remaining, uncovered) << "window " << window;
    }
}

// A block's shared rows, where the wide path walks in lanes and gathers
// sixteen cells at once: every row's count against the portable path's, for
// both sides of base 2 and for base 3.
TEST_P(KernelPathTest, SharedRowsGiveTheCountsOfThePortablePath)
{
    const Form forms[] = {{2, -1, 9999, 1, 9999}, {2, 1, 9999, 1, 9999}, {3, 1, 4999, 1, 4999}};
    for (const Form& form : forms) {
        const auto primes = std::make_shared<const FormPrimes>(form);
        for (const std::size_t count : {std::size_t{7}, std::size_t{700}}) {
            SCOPED_TRACE("base " + std::to_string(form.Base) + ", side " + std::to_string(form.Side) + ", " +
                         std::to_string(count) + " k");
            std::vector<std::uint32_t> counts[2];
            for (int t = 0; t < 2; ++t) {
                const KernelPathScope scope(t == 0 ? KernelPath::Portable : GetParam());
                FormEngine engine(primes, FormEngine::OutsideRows{});
                ASSERT_TRUE(engine.SharesRows());
                AlignedArray<std::uint32_t> rows = AllocateArray<std::uint32_t>(count * engine.RowWords(), Pages::Small);
                std::vector<PowerOfTwoCover> covers(engine.CoverCells(count));
                for (std::size_t line = 0; line < engine.RowLines(); ++line)
                    engine.FillLine(1000001, 2, count, line, rows.get());
                engine.FillCovers(1000001, 2, count, covers.data());
                counts[t].resize(count);
                ASSERT_TRUE(engine.CountRows(1000001, 2, count, rows.get(), covers.empty() ? nullptr : covers.data(),
                                             counts[t].data()));
            }
            EXPECT_EQ(counts[1], counts[0]);
        }
    }
}

// Lines of cells to rows written past the caches, on rows aligned to cache
// lines and not, whole and partial: each row holds its k's cell of every
// line (a 32-bit cell's low half in a 16-bit row) and nothing past them.
template <class Cell>
void ExpectRowsOfLines(std::size_t lineCount, std::size_t count, std::size_t rowStride, std::size_t offset)
{
    SCOPED_TRACE(std::to_string(sizeof(Cell) * 8) + "-bit cells, " + std::to_string(lineCount) + " lines, " +
                 std::to_string(count) + " k, stride " + std::to_string(rowStride) + ", offset " +
                 std::to_string(offset));
    std::mt19937 rng(static_cast<std::uint32_t>(lineCount * 1000 + count));
    const std::size_t lineStride = count + 3;
    std::vector<std::uint32_t> lines(lineCount * lineStride);
    for (std::uint32_t& cell : lines)
        cell = rng() % 4 == 0 ? ~std::uint32_t{0} : static_cast<std::uint32_t>(rng());  // none, now and then
    constexpr auto Untouched = static_cast<Cell>(0x5a5a5a5a);
    const std::size_t cells = offset + count * rowStride + 1;
    AlignedArray<Cell> room = AllocateArray<Cell>(cells, Pages::Small);
    std::fill_n(room.get(), cells, Untouched);
    Cell* rows = room.get() + offset;
    LinesToRowsPastCaches(lines.data(), lineStride, lineCount, count, rows, rowStride);
    for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t i = 0; i < rowStride; ++i) {
            const Cell expected = i < lineCount ? static_cast<Cell>(lines[i * lineStride + j]) : Untouched;
            ASSERT_EQ(rows[j * rowStride + i], expected) << "k " << j << ", cell " << i;
        }
    }
    EXPECT_EQ(room[offset + count * rowStride], Untouched);
    for (std::size_t c = 0; c < offset; ++c)
        EXPECT_EQ(room[c], Untouched);
}

TEST_P(KernelPathTest, LinesGoToRowsPastTheCaches)
{
    const KernelPathScope scope(GetParam());
    struct Case {
        std::size_t LineCount;
        std::size_t Count;
        std::size_t Stride;  // in cache lines of cells, plus Extra cells
        std::size_t Extra;
        std::size_t Offset;  // cells from an aligned line
    };
    const Case cases[] = {
        {16, 0, 1, 0, 0},  {16, 1, 1, 0, 0},  {16, 16, 1, 0, 0},  {16, 37, 3, 0, 0}, {16, 48, 2, 0, 1},
        {16, 40, 2, 5, 0}, {5, 37, 1, 0, 0},  {16, 33, 1, 0, 16}, {32, 37, 3, 0, 0}, {32, 16, 1, 0, 0},
        {32, 21, 2, 0, 8}, {17, 35, 1, 0, 0}, {32, 18, 1, 3, 0},  {1, 20, 1, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.LineCount <= 16)
            ExpectRowsOfLines<std::uint32_t>(c.LineCount, c.Count, c.Stride * 16 + c.Extra, c.Offset);
        ExpectRowsOfLines<std::uint16_t>(c.LineCount, c.Count, c.Stride * 32 + c.Extra, c.Offset);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, KernelPathTest,
                         ::testing::Values(KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512),
                         [](const ::testing::TestParamInfo<KernelPath>& param) {
                             return std::string(param.param == KernelPath::Portable ? "Portable"
                                                : param.param == KernelPath::Avx2   ? "Avx2"
                                                                                    : "Avx512");
                         });

// A path the processor lacks is refused, and the active one stays.
TEST(KernelPaths, APathThisProcessorLacksIsRefused)
{
    bool tried = false;
    for (const KernelPath path : {KernelPath::Avx2, KernelPath::Avx512}) {
        if (KernelPathRuns(path))
            continue;
        tried = true;
        const KernelPath before = ActiveKernelPath();
        EXPECT_FALSE(UseKernelPath(path));
        EXPECT_EQ(ActiveKernelPath(), before);
    }
    EXPECT_TRUE(KernelPathRuns(KernelPath::Portable));
    EXPECT_TRUE(KernelPathRuns(BestKernelPath()));
    if (!tried)
        GTEST_SKIP() << "this processor runs every path";
}

}  // namespace
}  // namespace velmar
