#include "platform/PagedDeviceCanvas.h"

#include "platform/RunError.h"

#include <QPagedPaintDevice>
#include <QPainter>

namespace velmar {

PagedDeviceCanvas::~PagedDeviceCanvas() = default;

QSizeF PagedDeviceCanvas::BeginJob(const QString& title, int copies) {
    Device = &Prepare(title, copies);
    const QSizeF paper = Device->pageLayout().fullRect(QPageLayout::Inch).size();
    Pages = CanvasRecording();
    Buffer = std::make_unique<RecordingCanvas>(Pages, paper, Device);
    return Buffer->BeginJob(title, copies);
}

void PagedDeviceCanvas::BeginPage() {
    Buffer->BeginPage();
}

void PagedDeviceCanvas::EndPage() {
    Buffer->EndPage();
}

void PagedDeviceCanvas::DrawText(double x, double baseline, const QString& text, const ReportFont& font) {
    Buffer->DrawText(x, baseline, text, font);
}

double PagedDeviceCanvas::TextWidth(const QString& text, const ReportFont& font) {
    return Buffer->TextWidth(text, font);
}

double PagedDeviceCanvas::Descent(const ReportFont& font) {
    return Buffer->Descent(font);
}

void PagedDeviceCanvas::EndJob() {
    Buffer->EndJob();
    if (Pages.PagesBegun == 0) {
        // Every page lay outside FirstPage..LastPage: there is nothing to hand on.
        Discard();
        return;
    }
    Paint();
    Commit();
}

void PagedDeviceCanvas::AbortJob() noexcept {
    if (Buffer) Buffer->AbortJob();
    Discard();
}

void PagedDeviceCanvas::Paint() {
    QPainter painter;
    if (!painter.begin(Device)) throw RunError(PaintFailure().toStdString());
    painter.setPen(Qt::black);
    const double dpiX = Device->logicalDpiX();
    const double dpiY = Device->logicalDpiY();
    int page = 1;
    const auto nextPage = [&] {
        if (!Device->newPage()) {
            painter.end();
            throw RunError(PaintFailure().toStdString());
        }
        ++page;
    };
    for (const RecordedText& text : Pages.Texts) {
        while (page < text.Page) nextPage();
        painter.setFont(MakeQFont(text.Font));
        painter.drawText(QPointF(text.X * dpiX, text.Baseline * dpiY), text.Text);
    }
    // Trailing pages without text still count.
    while (page < Pages.PagesBegun) nextPage();
    painter.end();
}

}  // namespace velmar
