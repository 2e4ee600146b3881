#include "platform/PdfCanvas.h"

#include "platform/RunError.h"

#include <QPageLayout>

namespace velmar {

namespace {
constexpr int PdfDpi = 1200;

std::string CannotWrite(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot write %1: %2").arg(path, reason).toStdString();
}
}  // namespace

PdfCanvas::PdfCanvas(const QString& path, const QPageSize& size) : Path(path), Size(size), File(path) {}

PdfCanvas::~PdfCanvas() {
    // Painting ends before the writer goes, and the writer, which refers to
    // the file, before the file. An uncommitted QSaveFile removes its
    // temporary file.
    StopPainting();
    Writer.reset();
}

QPagedPaintDevice& PdfCanvas::Prepare(const QString& title, int /*copies*/) {
    if (!File.open(QIODevice::WriteOnly)) throw RunError(CannotWrite(Path, File.errorString()));
    Writer = std::make_unique<QPdfWriter>(&File);
    Writer->setResolution(PdfDpi);
    Writer->setTitle(title);
    Writer->setCreator(QStringLiteral("Velmar"));
    QPageLayout layout(Size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Inch);
    layout.setMode(QPageLayout::FullPageMode);
    Writer->setPageLayout(layout);
    return *Writer;
}

void PdfCanvas::Commit() {
    if (!File.commit()) throw RunError(CannotWrite(Path, File.errorString()));
}

void PdfCanvas::Discard() noexcept {
    if (File.isOpen()) File.cancelWriting();
}

QString PdfCanvas::PaintFailure() const {
    return QStringLiteral("Cannot write %1").arg(Path);
}

}  // namespace velmar
