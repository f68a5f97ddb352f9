#pragma once

#include "ReportJob.h"

class QProgressBar;

namespace zared::vorlask {

// Progress of a window's run into its bar; the window stays responsive between rows.
class BarProgress : public ProgressSink {
public:
    explicit BarProgress(QProgressBar* bar) : bar_(bar) {}
    void setMaximum(int max) override;
    void setPosition(int pos) override;
    void memo(const QString& line) override;

private:
    QProgressBar* bar_;
};

// Runs a job from its window: an input the job refuses is shown as information, a failure as an
// error, and the run's messages after it; nothing ends silently. Returns whether the job ran.
bool RunJobFromWindow(IReportJob& job, const ReportInputs& inputs, const ReportContext& context, ReportOutput& output);

// Shows the messages of a finished run, each with the caption and icon its job gave it
// ("Информация" unless the job said otherwise).
void ShowRunMessages(const ReportOutput& output);

} // namespace zared::vorlask
