#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace velmar {

class ReportCanvas;  // the narrow drawing seam, see ReportCanvas.h

// A paginated report job in inch units: the component calls OnPrintHeader at
// the top of every page and OnPrint once per job. Positions are inches from
// the paper's top-left corner.
class ReportPrinter {
public:
    using CanvasFactory = std::function<std::unique_ptr<ReportCanvas>()>;
    using Handler = std::function<void(ReportPrinter& sender)>;

    // Prints on the system's default printer.
    ReportPrinter();
    // Prints through the canvases the factory makes (PDF, recording, ...).
    explicit ReportPrinter(CanvasFactory factory);
    ~ReportPrinter();  // aborts a job in progress
    ReportPrinter(const ReportPrinter&) = delete;
    ReportPrinter& operator=(const ReportPrinter&) = delete;

    void SetCanvasFactory(CanvasFactory factory);

    // Settings.
    double MarginLeft = 0.5;
    double MarginTop = 0.5;
    double MarginRight = 0.5;
    double MarginBottom = 0.5;
    int LinesPerInch = 6;
    int Copies = 1;
    int FirstPage = 1;
    int LastPage = 9999;
    QString Title = QStringLiteral("ReportPrinter Report");

    // Events.
    Handler OnPrintHeader;
    Handler OnPrint;

    // Runs pending window events while finished pages are handed on.
    std::function<void()> ProcessEvents;
    // Shows the component's own error box ("No printers are defined, ...").
    std::function<void(const QString& message)> ShowErrorBox;

    // Operations used by the handlers.
    void RunJob();
    void BreakPage();
    void EndLine();
    int RemainingLines() const;
    void WriteText(const QString& text);
    void WriteTextLine(const QString& text);
    void WriteLeftAt(const QString& text, double position);
    void WriteRightAt(const QString& text, double position);
    void ChooseFont(const QString& face, double size);
    void SwitchBold(bool on);
    void SwitchUnderline(bool on);
    int PageNumber() const;

    bool Printing() const noexcept;
    // Cancels a job in progress: the document is aborted, not finished.
    void Abort() noexcept;

private:
    struct Job;
    CanvasFactory Factory;
    std::unique_ptr<Job> Current;
};

}  // namespace velmar
