#pragma once

#include <QSizeF>
#include <QString>
#include <functional>

namespace velmar {

// The text attributes the report component uses. Colour is always black and
// italic and strike-out are always off, so they are not carried here.
struct ReportFont {
    QString Face = QStringLiteral("Arial");
    double Size = 10.0;  // points
    bool Bold = false;
    bool Underline = false;

    friend bool operator==(const ReportFont&, const ReportFont&) = default;
};

// The narrow seam between ReportPrinter's page model and a device. All
// lengths are inches; positions are measured from the paper's top-left
// corner. A job is BeginJob, then BeginPage/EndPage pairs with DrawText in
// between, then EndJob, or AbortJob at any point after BeginJob.
class ReportCanvas {
public:
    virtual ~ReportCanvas() = default;

    // Opens the job; returns the paper size (width, height) in inches.
    // Throws RunError when the device cannot be opened.
    virtual QSizeF BeginJob(const QString& title, int copies) = 0;
    virtual void BeginPage() = 0;
    virtual void EndPage() = 0;
    // Draws text with its left end at x and standing on the baseline.
    virtual void DrawText(double x, double baseline, const QString& text, const ReportFont& font) = 0;
    virtual double TextWidth(const QString& text, const ReportFont& font) = 0;
    // Distance from the baseline down to the font's lowest point.
    virtual double Descent(const ReportFont& font) = 0;
    // Hands the finished document on. Throws RunError when that fails.
    virtual void EndJob() = 0;
    // Cancels the document: nothing of it reaches the device. May be called
    // from inside the callback below, while EndJob is still running.
    virtual void AbortJob() noexcept = 0;
    // Called each time EndJob has handed one more page to the device, so that
    // a long hand-on can let window events run. Canvases that hand nothing on
    // at the end ignore it.
    virtual void SetPageHandedOn(std::function<void()> callback) { (void)callback; }
};

}  // namespace velmar
