#pragma once

// "Свод по доп.тарифу" (report type 55): per hospital, over the accepted reports of the whole
// working year, the cases and the additional cost (MTL.DOPCOST) of stages that have both a
// base and an additional cost and no МЭК sanction, split between insurer 2778 and every other
// payer (other insurers of the home territory and all out-of-territory patients together).
// Workbook "tDC15": rows from 5, total row "ИТОГО:".

#include "ReportJob.h"

namespace zared::vorlask {

class ExtraTariffJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-55"); }
    QString title() const override { return QStringLiteral("Свод по доп.тарифу"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
