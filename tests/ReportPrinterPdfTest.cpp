// The PDF canvas: the same page model, read back with pdfinfo and pdftotext.
#include "platform/PdfCanvas.h"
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

// A file that an aborted job must leave as it was.
bool WriteEarlierFile(const QString& path) {
    QFile earlier(path);
    return earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7;
}

TEST(PdfCanvas, AbortedJobLeavesTheEarlierFileAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kept.pdf"));
    ASSERT_TRUE(WriteEarlierFile(path));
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

// The PDF canvas painting its pages only when the job ends, as the printer
// canvas does, so that this path can be read back without a printer.
class PaintAtEndPdfCanvas : public PdfCanvas {
public:
    using PdfCanvas::PdfCanvas;

protected:
    bool PaintsAsItGoes() const override { return false; }
};

ReportPrinter::CanvasFactory PdfFactory(const QString& path, bool paintAtEnd) {
    const QPageSize letter(QPageSize::Letter);
    if (!paintAtEnd) return ReportPrinter::PdfCanvasFactory(path, letter);
    return [path, letter]() -> std::unique_ptr<ReportCanvas> {
        return std::make_unique<PaintAtEndPdfCanvas>(path, letter);
    };
}

// A three-page job whose events are counted while it is laid out and while
// the finished document is handed on.
struct ThreePageJob {
    ThreePageJob(const QString& path, bool paintAtEnd) : Printer(PdfFactory(path, paintAtEnd)) {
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

int PdfPages(const QString& path) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    if (!info.waitForFinished(10000)) return -1;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n")).match(QString::fromUtf8(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST(PdfCanvas, EventsRunPageByPageWhileTheDocumentIsHandedOn) {
    SkipUnlessPoppler();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        bool PaintAtEnd;
        int WhileHandingOn;  // the last page's end, plus one after each page painted at the end but the last
    };
    for (const Case c : {Case{false, 1}, Case{true, 1 + 2}}) {
        SCOPED_TRACE(c.PaintAtEnd ? "painted at the end" : "painted as it goes");
        const QString path = dir.filePath(c.PaintAtEnd ? QStringLiteral("end.pdf") : QStringLiteral("going.pdf"));
        ThreePageJob job(path, c.PaintAtEnd);
        job.Printer.RunJob();
        EXPECT_EQ(job.WhileLayingOut, 2);  // the page ends inside OnPrint
        EXPECT_EQ(job.WhileHandingOn, c.WhileHandingOn);
        EXPECT_EQ(PdfPages(path), 3);
    }
}

TEST(PdfCanvas, AbortWhilePaintingAtTheEndWritesNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kept.pdf"));
    ASSERT_TRUE(WriteEarlierFile(path));
    ThreePageJob job(path, true);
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
