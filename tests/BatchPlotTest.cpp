// velmar-batch plot, the real binary: pictures of each input format, the
// limit line, many points, and the errors that write nothing.

#include "BatchTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmar::test {
namespace {

using Args = std::vector<std::string>;

// The limit line's colour.
const QRgb LimitColour = qRgb(0xc0, 0x30, 0x30);

int CountPixels(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour ? 1 : 0;
    }
    return count;
}

// The pixels in columns from..to drawn in one of the points' blues (the
// lighter ones mark grid cells with fewer k); grey lines and text are not.
int CountBluePixels(const QImage& image, int from, int to)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = from; x < to; ++x) {
            const QRgb pixel = image.pixel(x, y);
            count += qBlue(pixel) > qRed(pixel) + 40 ? 1 : 0;
        }
    }
    return count;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class BatchPlot : public testing::Test {
protected:
    std::string Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)).toStdString(); }

    // Runs a batch command that must succeed and returns the file it wrote.
    std::string Make(const char* name, Args args)
    {
        const std::string path = Path(name);
        args.insert(args.end(), {"--quiet", "-o", path});
        const ProcessResult result = RunBatchProcess(args);
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        return path;
    }

    QTemporaryDir Dir;
};

TEST_F(BatchPlot, EveryInputFormatGivesAPictureOfItsPoints)
{
    struct Case {
        const char* Name;
        Args Run;
    };
    const Case cases[] = {
        {"summary.txt", {"summary"}},
        {"low.txt", {"low-remain", "--limit", "20"}},
        {"weight.tsv", {"weight"}},
        {"weight.csv", {"weight", "--format", "csv"}},
        {"weight.json", {"weight", "--format", "json"}},
        // More points than the scatter draws one by one: they are binned.
        {"many.tsv", {"weight", "--from", "1", "--to", "140001", "--n-to", "99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string input = Make(c.Name, c.Run);
        const std::string picture = Path("plot.png");
        const ProcessResult result = RunBatchProcess({"plot", input, "-o", picture});
        ASSERT_EQ(result.ExitCode, 0) << result.Err;
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err, "");
        const QImage image(QString::fromStdString(picture));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(1200, 600));
        // The scatter fills the left 800 columns, the histogram the rest.
        EXPECT_GT(CountBluePixels(image, 0, 800), 1000);
        EXPECT_GT(CountBluePixels(image, 800, 1200), 5000);
        EXPECT_EQ(CountPixels(image, LimitColour), 0);
    }
}

TEST_F(BatchPlot, TheLimitIsDrawnAsALine)
{
    const std::string input = Make("summary.txt", {"summary"});
    const std::string picture = Path("plot.png");
    const ProcessResult result = RunBatchProcess({"plot", input, "--limit", "10", "-o", picture});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const QImage image(QString::fromStdString(picture));
    // A line across the scatter's plot area, more than 500 pixels wide.
    EXPECT_GT(CountPixels(image, LimitColour), 500);
}

TEST_F(BatchPlot, TheSvgNamesTheAxesAndTheForm)
{
    const std::string summary = Make("summary.txt", {"summary"});
    const std::string weight = Make("weight.tsv", {"weight", "--n-to", "999"});
    const std::string picture = Path("plot.SVG");
    const ProcessResult result = RunBatchProcess({"plot", summary, weight, "-o", picture});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const std::string svg = ReadBytes(picture);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("viewBox=\"0 0 1200 600\""), std::string::npos);
    for (const char* text : {">k<", ">remaining percent<", ">number of k<", "N = 399", "window of 999 n", "(700 k)"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
}

TEST_F(BatchPlot, BadInputGivesOneLineWithTheFileAndLineAndWritesNothing)
{
    const std::string good = Make("summary.txt", {"summary", "--to", "309"});
    const std::string goodText = ReadBytes(good);
    enum class Input { File, Nothing, Folder };
    struct Case {
        const char* Name;
        Input What;
        std::string Bytes;
        std::string Message;  // what follows "velmar-batch: "
    };
    const std::string notOurs = ": not a line of a summary, low-remain or weight file";
    const Case cases[] = {
        {"garbage.txt", Input::File, goodText + "hello\r\n", Path("garbage.txt") + ":6" + notOurs},
        {"blank.txt", Input::File, "\r\n" + goodText, Path("blank.txt") + ":1" + notOurs},
        {"cut.txt", Input::File, goodText.substr(0, 30), Path("cut.txt") + ":1" + notOurs},
        {"column.tsv", Input::File, "k\tremaining\twindow\tpercent\tgallot\n301\t94\t399\t23.6\n",
         Path("column.tsv") + ":2" + notOurs},
        {"letters.csv", Input::File, "k,remaining,window,percent,gallot\n301,94,399,x,2.5130\n",
         Path("letters.csv") + ":2" + notOurs},
        {"json.json", Input::File, "{\"k\":301,\"remaining\":94}\n", Path("json.json") + ":1" + notOurs},
        {"missing.txt", Input::Nothing, "", Path("missing.txt") + ": No such file or directory"},
        {"folder", Input::Folder, "", Path("folder") + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string input = Path(c.Name);
        if (c.What == Input::File)
            WriteFile(input, c.Bytes);
        if (c.What == Input::Folder)
            std::filesystem::create_directory(input);
        const std::string picture = Path("plot.png");
        // The good file first: nothing is drawn before every file is read.
        const ProcessResult result = RunBatchProcess({"plot", good, input, "-o", picture});
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(result.Err, "velmar-batch: " + c.Message + "\n");
        EXPECT_FALSE(std::filesystem::exists(picture));
    }
}

TEST_F(BatchPlot, FilesWithoutAnyKGiveNoPicture)
{
    const std::string header = Path("header.tsv");
    WriteFile(header, "k\tremaining\twindow\tpercent\tgallot\n");
    const std::string empty = Path("empty.txt");
    WriteFile(empty, "");
    const std::string picture = Path("plot.png");
    const ProcessResult result = RunBatchProcess({"plot", header, empty, "-o", picture});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, "velmar-batch: no k in " + header + " and the other files\n");
    EXPECT_FALSE(std::filesystem::exists(picture));
}

TEST_F(BatchPlot, BadArgumentsExitWithTwo)
{
    const std::string input = Make("summary.txt", {"summary", "--to", "309"});
    const std::pair<Args, std::string> cases[] = {
        {{"plot", input}, "velmar-batch: plot needs -o OUT.png or -o OUT.svg\n"},
        {{"plot", "-o", Path("p.png")}, "velmar-batch: plot needs one input file or more\n"},
        {{"plot", input, "-o", Path("p.jpg")},
         "velmar-batch: -o: '" + Path("p.jpg") + "' ends in neither .png nor .svg\n"},
        {{"plot", input, "--nmax", "5", "-o", Path("p.png")}, "velmar-batch: --nmax is not an option of plot\n"},
    };
    for (const auto& [args, message] : cases) {
        const ProcessResult result = RunBatchProcess(args);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_EQ(result.Err, message);
    }
}

}  // namespace
}  // namespace velmar::test
