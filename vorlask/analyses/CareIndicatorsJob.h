#pragma once

// ЭКОН 8, 9 "Показатели медицинской помощи" (page-14): per hospital taken and per chosen
// group, the presented cost (less the modernisation sums), the bed-days paid, the cost of one
// bed-day, the hospitalisations and the average length of stay; one line per hospital
// (variant 0) or per bed profile with a total line (variant 1, "разворачивать по профилям").
// The payment kinds and НСЗ choices come from the window's boxes; a stage counts as a
// hospitalisation under the stage-1 rule (by hospital: distinct cases). Grid "page" (SGEcon8)
// and, with "excel", the workbook t16.

#include "ReportJob.h"

namespace zared::vorlask {

class CareIndicatorsJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-14"); }
    QString title() const override { return QStringLiteral("Показатели медицинской помощи (ЭКОН 8, 9)"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override { CalcTS14(run); }
    void CalcTS14(ReportRun& run);
};

} // namespace zared::vorlask
