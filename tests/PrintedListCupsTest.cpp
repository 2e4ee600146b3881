// The printed list of the main window's initial fields, box ticked, through
// the system printer: run inside tests/cups/with-private-cups.sh, it prints
// on the private queue, waits for the queue to empty and reads the PDF that
// came out with pdfinfo and pdftotext.
#include "RunFrameTestHost.h"

#include "platform/ReportPrinter.h"
#include "platform/RunError.h"
#include "reports/RunFrame.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

using namespace velmar;

namespace {

constexpr double PointsPerInch = 72.0;
constexpr double MarginPoints = 36.0;
constexpr double PitchPoints = 12.0;
constexpr double Tolerance = 0.5;  // points

int Failures = 0;

void Fail(const QString& message)
{
    ++Failures;
    std::fprintf(stderr, "PrintedListCupsTest: %s\n", qPrintable(message));
}

void ExpectNear(const QString& what, double actual, double expected)
{
    if (std::abs(actual - expected) > Tolerance)
        Fail(QStringLiteral("%1 at %2 pt, expected %3 pt").arg(what).arg(actual).arg(expected));
}

// The window with the system's printer in place of the recording one.
class SystemPrinterHost : public test::FakeRunHost {
public:
    ReportPrinter System;
    ReportPrinter& Printer() override { return System; }
};

std::optional<QString> Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        Fail(QStringLiteral("%1 %2 failed: %3")
                 .arg(program, arguments.join(' '), QString::fromLocal8Bit(process.readAllStandardError())));
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct Word {
    double XMin, XMax, YMax;
    QString Text;
};

// The words of page 1 by the lower edge of their line (whole points), left to right.
std::map<long, std::vector<Word>> RowsOfFirstPage(const QString& bbox)
{
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re"));
    std::map<long, std::vector<Word>> rows;
    for (QRegularExpressionMatchIterator it = word.globalMatch(bbox); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const Word w{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                     m.captured(4).replace(QStringLiteral("&amp;"), QStringLiteral("&"))};
        std::vector<Word>& row = rows[std::lround(w.YMax)];
        auto at = row.begin();
        while (at != row.end() && at->XMin < w.XMin)
            ++at;
        row.insert(at, w);
    }
    return rows;
}

QString Joined(const std::vector<Word>& row)
{
    QStringList texts;
    for (const Word& w : row)
        texts << w.Text;
    return texts.join(' ');
}

// The words standing on line n of page 1.
const std::vector<Word>* Line(const std::map<long, std::vector<Word>>& rows, int n)
{
    const auto it = rows.find(std::lround(MarginPoints + n * PitchPoints));
    if (it == rows.end()) {
        Fail(QStringLiteral("nothing on line %1 of page 1").arg(n));
        return nullptr;
    }
    return &it->second;
}

void ExpectLine(const std::map<long, std::vector<Word>>& rows, int n, const QString& expected)
{
    if (const std::vector<Word>* row = Line(rows, n); row && Joined(*row) != expected)
        Fail(QStringLiteral("line %1 reads \"%2\", expected \"%3\"").arg(n).arg(Joined(*row), expected));
}

int CheckPdf(const QString& pdf, int expectedPages)
{
    if (const std::optional<QString> info = Output(QStringLiteral("pdfinfo"), {pdf})) {
        static const QRegularExpression pages(QStringLiteral(R"(^Pages:\s+(\d+)\s*$)"),
                                              QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = pages.match(*info);
        if (!m.hasMatch() || m.captured(1).toInt() != expectedPages)
            Fail(QStringLiteral("expected %1 pages:\n%2").arg(expectedPages).arg(*info));
    }
    const std::optional<QString> bbox =
        Output(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                             QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!bbox)
        return 1;
    const std::map<long, std::vector<Word>> rows = RowsOfFirstPage(*bbox);

    ExpectLine(rows, 1, QStringLiteral("Tarvo-congurenses from 301 to 999 nMax = 399 Sid 1"));
    if (const std::vector<Word>* header = Line(rows, 1); header && !header->empty()) {
        ExpectNear(QStringLiteral("the header's left end"), header->front().XMin, MarginPoints);
        ExpectNear(QStringLiteral("the page label's right end"), header->back().XMax, 7.0 * PointsPerInch);
    }
    if (rows.count(std::lround(MarginPoints + 2 * PitchPoints)) != 0)
        Fail(QStringLiteral("line 2 is not empty"));
    ExpectLine(rows, 3, QStringLiteral("K = 301 Remain 94 of 399 = 23 %"));
    ExpectLine(rows, 4, QStringLiteral("Congurences"));
    ExpectLine(rows, 5, QStringLiteral("n == 0 (mod 2) k*2^n == 1 (mod 3) 5"));
    if (const std::vector<Word>* first = Line(rows, 5); first && first->size() >= 2) {
        const Word& merged = first->back();
        const Word& before = (*first)[first->size() - 2];
        ExpectNear(QStringLiteral("the merged list"), merged.XMin, 5.0 * PointsPerInch);
        if (!(merged.XMin > before.XMax))
            Fail(QStringLiteral("the merged list does not stand right of its congruence"));
    }
    ExpectLine(rows, 46, QStringLiteral("n == 19 (mod 388) k*2^n == 1 (mod 389)"));
    if (rows.rbegin()->first > std::lround(MarginPoints + 46 * PitchPoints))
        Fail(QStringLiteral("text below line 46 of page 1"));
    return Failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString output = qEnvironmentVariable("VELMAR_CUPS_OUTPUT");
    const QString wait = qEnvironmentVariable("VELMAR_CUPS_WAIT");
    if (output.isEmpty() || wait.isEmpty()) {
        std::fprintf(stderr, "PrintedListCupsTest: run me inside tests/cups/with-private-cups.sh\n");
        return qEnvironmentVariable("CI") == QStringLiteral("true") ? 1 : 77;
    }
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull() || printer.printerName() != qEnvironmentVariable("VELMAR_CUPS_QUEUE")) {
        Fail(QStringLiteral("the private queue is not the default printer"));
        return 1;
    }

    // The same job on the recording canvas (Letter, as the queue's paper)
    // gives the number of pages to expect.
    // Both hosts keep the window's initial field texts 301, 999 and 399.
    test::FakeRunHost dry;
    dry.Box = true;
    RunFrame dryFrame(dry);
    dryFrame.ConguListClick();
    const int expectedPages = dry.Recording.PagesBegun;

    SystemPrinterHost host;
    host.Box = true;
    host.System.ShowErrorBox = [](const QString& message) { Fail(QStringLiteral("error box: ") + message); };
    RunFrame frame(host);
    frame.FormShow();
    try {
        frame.ConguListClick();
    } catch (const RunError& error) {
        Fail(QStringLiteral("the run failed: %1").arg(QString::fromUtf8(error.what())));
        return 1;
    }
    if (host.Messages != std::vector<QString>{QStringLiteral("Klart!")})
        Fail(QStringLiteral("the run did not end with \"Klart!\""));

    if (QProcess::execute(wait, {QStringLiteral("120")}) != 0) {
        Fail(QStringLiteral("the queue did not empty"));
        return 1;
    }
    if (!QFileInfo(output).isFile() || QFileInfo(output).size() == 0) {
        Fail(QStringLiteral("nothing came out of the queue"));
        return 1;
    }
    const int result = CheckPdf(output, expectedPages);
    if (result == 0)
        std::printf("PrintedListCupsTest: %d pages came out of CUPS as expected\n", expectedPages);
    return result;
}
