#include "batch/BatchList.h"

#include "batch/OffscreenApplication.h"

#include "engine/plan/KWalk.h"
#include "platform/ReportPrinter.h"
#include "reports/RunFrame.h"
#include "reports/RunHost.h"

#include <QPageSize>

#include <exception>
#include <limits>
#include <memory>
#include <utility>

namespace velmar {

namespace {

// Thrown out of the run at a moment the window would let events run, to end
// the job early on Ctrl-C. The printer closes the job on the way out.
class ListInterrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

// The window as the printed list sees it, without a window: the fields hold
// the option texts, the box is --congruences, and nothing is shown.
class HeadlessHost : public RunHost {
public:
    HeadlessHost(const BatchOptions& options, ReportPrinter& printer, const std::atomic<bool>& stop,
                 const ProgressCallback& progress)
        : Options(options), ListPrinter(printer), Stop(stop), Progress(progress),
          Total(static_cast<std::int64_t>(KWalk::OddOf(options.StartK, options.EndK).Count))
    {
    }

    QString FieldText(Field field) const override
    {
        switch (field) {
        case Field::LowK:
            return Options.FromText;
        case Field::HiK:
            return Options.ToText;
        case Field::MaxN:
            return Options.NMaxText;
        case Field::Lowrem:
            return QString();
        }
        return QString();
    }

    bool ListCongruences() const override { return Options.ListCongruences; }

    void SetPanelText(int, const QString&) override {}

    // Stopping inside the engine's scan of a k or after a k loses nothing
    // drawn; after a page was handed on there is no stop, as the job may be
    // closing.
    void ProcessPendingEvents(RunMoment moment) override
    {
        if (moment == RunMoment::PageHandedOn)
            return;
        if (moment == RunMoment::AfterK) {
            ++Done;
            if (Progress)
                Progress(Done, Total);
        }
        if (Stop.load())
            throw ListInterrupted();
    }

    void ShowInformation(const QString&) override {}
    std::optional<QString> AskSaveFileName() override { return std::nullopt; }
    ReportPrinter& Printer() override { return ListPrinter; }

private:
    const BatchOptions& Options;
    ReportPrinter& ListPrinter;
    const std::atomic<bool>& Stop;
    const ProgressCallback& Progress;
    const std::int64_t Total;
    std::int64_t Done = 0;
};

}  // namespace

RunOutcome RunPdfList(const BatchOptions& options, const std::atomic<bool>& stop, const ProgressCallback& progress)
{
    // Fonts and the PDF writer need a GUI application; no display is used.
    const std::unique_ptr<QApplication> application = MakeOffscreenApplication();

    const QPageSize paper(options.Paper == PaperSize::A4 ? QPageSize::A4 : QPageSize::Letter);
    ReportPrinter printer(ReportPrinter::PdfCanvasFactory(options.PdfPath, paper));
    // A PDF has no page limit of its own: every k of the range reaches it.
    printer.LastPage = std::numeric_limits<int>::max();
    HeadlessHost host(options, printer, stop, progress);
    RunFrame frame(host);
    frame.FormShow();
    try {
        frame.ConguListClick();
    } catch (const ListInterrupted&) {
        return RunOutcome::Interrupted;
    }
    return RunOutcome::Completed;
}

}  // namespace velmar
