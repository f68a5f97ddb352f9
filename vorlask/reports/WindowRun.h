#pragma once

#include "ReportJob.h"

namespace zared::vorlask {

// Runs a job from its window: an input the job refuses is shown as information, a failure as an
// error, and the run's messages after it; nothing ends silently. Returns whether the job ran.
bool RunJobFromWindow(IReportJob& job, const ReportInputs& inputs, const ReportContext& context, ReportOutput& output);

} // namespace zared::vorlask
