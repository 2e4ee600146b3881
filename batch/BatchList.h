#pragma once

#include "batch/BatchOptions.h"
#include "reports/TextRun.h"

#include <atomic>

namespace velmar {

// The window's own printed-list run (RunFrame::ConguListClick) on a headless
// host whose fields hold the option texts, printing into options.PdfPath on
// the chosen paper. When stop becomes true the run ends after the block in
// progress: the pages so far are finished and the file closed, and the result
// is Interrupted. Errors throw RunError, the job being closed first.
RunOutcome RunPdfList(const BatchOptions& options, const std::atomic<bool>& stop,
                      const ProgressCallback& progress = {});

}  // namespace velmar
