#pragma once

#include "platform/PagedDeviceCanvas.h"

#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <memory>

namespace velmar {

// Writes the job as a PDF file, full-page coordinates at 1200 dpi, page by
// page as the job goes. The file is created at the start of the job (so a
// path that cannot be written fails before anything is laid out) but only
// replaces `path` when the job ends; an aborted job leaves `path` as it was.
class PdfCanvas : public PagedDeviceCanvas {
public:
    PdfCanvas(const QString& path, const QPageSize& size);
    ~PdfCanvas() override;

protected:
    bool PaintsAsItGoes() const override { return true; }
    QPagedPaintDevice& Prepare(const QString& title, int copies) override;
    void Commit() override;
    void Discard() noexcept override;
    QString PaintFailure() const override;

private:
    QString Path;
    QPageSize Size;
    QSaveFile File;
    std::unique_ptr<QPdfWriter> Writer;
};

}  // namespace velmar
