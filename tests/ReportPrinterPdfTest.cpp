// The PDF canvas: the same page model, read back with pdfinfo and pdftotext.
#include "platform/RecordingCanvas.h"
#include "platform/ReportPrinter.h"
#include "platform/RunError.h"
#include "tests/cups/KnownPage.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmar;

namespace {

void SkipUnlessPoppler() {
    if (!test::PopplerAvailable()) {
        if (qgetenv("CI") == "true") FAIL() << "pdfinfo and pdftotext are needed (poppler-utils)";
        GTEST_SKIP() << "pdfinfo and pdftotext are not installed (poppler-utils)";
    }
}

struct PaperCase {
    const char* Name;
    QPageSize::PageSizeId Id;
    QSizeF Points;
};

void PrintTo(const PaperCase& c, std::ostream* os) {
    *os << c.Name;
}

class PdfPaper : public testing::TestWithParam<PaperCase> {};

TEST_P(PdfPaper, KnownPageLandsWhereThePageModelPutsIt) {
    SkipUnlessPoppler();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("known.pdf"));

    ReportPrinter printer(ReportPrinter::PdfCanvasFactory(path, QPageSize(GetParam().Id)));
    test::SetUpKnownPage(printer);
    printer.RunJob();

    const QStringList failures = test::CheckKnownPage(path, GetParam().Points);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Papers, PdfPaper,
                         testing::Values(PaperCase{"Letter", QPageSize::Letter, {612, 792}},
                                         PaperCase{"A4", QPageSize::A4, {595, 842}}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(PdfCanvas, AbortedJobLeavesTheEarlierFileAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kept.pdf"));
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    ReportPrinter printer(ReportPrinter::PdfCanvasFactory(path, QPageSize(QPageSize::Letter)));
    printer.OnPrint = [](ReportPrinter& sender) {
        sender.WriteTextLine(QStringLiteral("never handed on"));
        sender.Abort();
        EXPECT_FALSE(sender.Printing());
        sender.WriteTextLine(QStringLiteral("laid out after the abort"));
    };
    printer.RunJob();

    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("earlier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.pdf")})
        << "no temporary file is left behind";
}

// A three-page job whose events are counted while it is laid out and while
// the finished document is painted onto the device.
struct ThreePageJob {
    explicit ThreePageJob(const QString& path)
        : Printer(ReportPrinter::PdfCanvasFactory(path, QPageSize(QPageSize::Letter))) {
        Printer.OnPrintHeader = [](ReportPrinter& sender) { sender.WriteTextLine(QStringLiteral("header")); };
        Printer.OnPrint = [this](ReportPrinter& sender) {
            sender.BreakPage();
            sender.BreakPage();
            LaidOut = true;
        };
        Printer.ProcessEvents = [this] { ++(LaidOut ? WhileHandingOn : WhileLayingOut); };
    }
    ReportPrinter Printer;
    bool LaidOut = false;
    int WhileLayingOut = 0;
    int WhileHandingOn = 0;
};

TEST(PdfCanvas, EventsRunPageByPageWhileTheDocumentIsHandedOn) {
    SkipUnlessPoppler();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("three.pdf"));
    ThreePageJob job(path);
    job.Printer.RunJob();

    EXPECT_EQ(job.WhileLayingOut, 2);  // the page ends inside OnPrint
    // The last page's end, then one call after each page painted but the last.
    EXPECT_EQ(job.WhileHandingOn, 1 + 2);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    ASSERT_TRUE(info.waitForFinished(10000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))));
}

TEST(PdfCanvas, AbortWhileHandingOnWritesNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kept.pdf"));
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    ThreePageJob job(path);
    job.Printer.ProcessEvents = [&job] {
        if (!job.LaidOut) return;
        ++job.WhileHandingOn;
        if (job.WhileHandingOn == 2) job.Printer.Abort();  // after page 1 was painted
    };
    job.Printer.RunJob();

    EXPECT_EQ(job.WhileHandingOn, 2) << "painting stops at the abort";
    EXPECT_FALSE(job.Printer.Printing());
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("earlier"));
}

TEST(PdfCanvas, HandlerErrorStillWritesThePagesDone) {
    SkipUnlessPoppler();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("partial.pdf"));
    ReportPrinter printer(ReportPrinter::PdfCanvasFactory(path, QPageSize(QPageSize::Letter)));
    test::SetUpKnownPage(printer);
    printer.OnPrint = [](ReportPrinter&) { throw RunError("Invalid floating point operation"); };

    EXPECT_THROW(printer.RunJob(), RunError);
    const QStringList failures = test::CheckKnownPage(path, {612, 792});
    // Only the header page exists: the known body is missing, the header is not.
    EXPECT_TRUE(failures.contains(QStringLiteral("text missing: \"Sid 2\"")));
    EXPECT_FALSE(failures.contains(QStringLiteral("text missing: \"Sid 1\"")));
}

TEST(PdfCanvas, UnwritablePathFailsBeforeAnyHandlerRuns) {
    ReportPrinter printer(ReportPrinter::PdfCanvasFactory(QStringLiteral("/nonexistent-folder/x.pdf"),
                                                          QPageSize(QPageSize::Letter)));
    int handlers = 0;
    printer.OnPrintHeader = [&](ReportPrinter&) { ++handlers; };
    printer.OnPrint = [&](ReportPrinter&) { ++handlers; };
    try {
        printer.RunJob();
        FAIL() << "RunJob succeeded";
    } catch (const RunError& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).startsWith(QStringLiteral("Cannot write /nonexistent-folder/x.pdf")))
            << e.what();
        EXPECT_FALSE(e.AlreadyShown());
    }
    EXPECT_EQ(handlers, 0);
    EXPECT_FALSE(printer.Printing());
}

}  // namespace
