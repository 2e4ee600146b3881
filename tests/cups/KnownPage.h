#pragma once

#include "platform/ReportPrinter.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

namespace velmar::test {

// A small two-page report with text at known places: on every page a bold
// header from the left margin and "Sid <page>" ending at 7.0 in; in the body
// plain lines at the left margin and one piece written at 5.0 in.
void SetUpKnownPage(ReportPrinter& printer);

// Reads a PDF with pdfinfo and pdftotext and returns every way in which it
// differs from the known page on paper of `paperPoints`. Empty means it
// matches.
QStringList CheckKnownPage(const QString& pdfPath, QSizeF paperPoints);

// True when pdfinfo and pdftotext can be run.
bool PopplerAvailable();

}  // namespace velmar::test
