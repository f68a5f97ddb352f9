#pragma once

// "Свод по ВМП" (report type 80): accepted round-the-clock high-tech care of the chosen months
// by group of high-tech methods (SPR_VMP.GRP, the method valid at discharge): cases, bed days
// and cost, on the sheet "Все ЛПУ" and one sheet per hospital named "(id) name" (31
// characters at most). Every sheet lists every group; a hospital's own figures stand only on
// its sheet. Workbook "tVMP_pf".

#include "ReportJob.h"

namespace zared::vorlask {

class VmpSummaryJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-80"); }
    QString title() const override { return QStringLiteral("Свод по ВМП"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    bool takesNoResidence() const override { return true; }
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
