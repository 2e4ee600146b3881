#pragma once

#include "reports/TextRun.h"
#include "batch/RunResume.h"
#include "batch/SurvivorRun.h"
#include "batch/WeightRun.h"

namespace velmar {

// What --resume reads back of each run's file: the shape of every line as
// the run's own line makers write it, and the run of one position.

// The summary's and low-remain's lines of the settings' range.
ResumeLayout TextResumeLayout(const TextRunSettings& settings);
// A weight run's header and rows.
ResumeLayout WeightResumeLayout(const WeightRunSettings& settings);
// A survivors run's header and the blocks of lines of its k.
ResumeLayout SurvivorResumeLayout(const SurvivorRunSettings& settings);

}  // namespace velmar
