#pragma once

#include "platform/PagedDeviceCanvas.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <memory>

namespace velmar {

// Prints on a system printer through QPrinter: no dialog, portrait, the
// printer's own default paper, full-page coordinates (origin at the paper's
// corner), the job named by the title.
class PrinterCanvas : public PagedDeviceCanvas {
public:
    explicit PrinterCanvas(const QPrinterInfo& printer);
    ~PrinterCanvas() override;

    // The canvas for the system's default printer, or null when there is none.
    static std::unique_ptr<PrinterCanvas> ForDefaultPrinter();

protected:
    QPagedPaintDevice& Prepare(const QString& title, int copies) override;
    QString PaintFailure() const override;

private:
    QPrinterInfo Info;
    std::unique_ptr<QPrinter> Printer;
};

}  // namespace velmar
