#pragma once

// The jobs of the analysis window's pages and of the frame's sample report.

#include "ReportJob.h"

namespace zared::vorlask {

// Adds the analysis jobs to a registry (the program and the driver call it at start).
void registerAnalysisJobs(JobRegistry& registry);

// "sample-lpu", "Свод по ЛПУ (образец)": the frame's sample and the pattern for the page
// calculations. Over the accepted reports of the period, type of stay, payment choices and
// residence, per hospital taken (marked ids and group boxes): treated (treatment stages),
// bed-days paid (KDOMS) and the presented sum (OCNCOST + DOPCOST), then a total row per
// checked group. Fills the grid "sample"; with "excel" it writes the workbook from the template
// "sample_lpu.xlt" (prototypes: A1 title, A2:E2 header, A3:E3 hospital row, A4:E4 total row;
// output from row 6).
class SampleLpuJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("sample-lpu"); }
    QString title() const override { return QStringLiteral("Свод по ЛПУ (образец)"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
