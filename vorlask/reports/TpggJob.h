#pragma once

// "Реализация ТПГГ" (report type 79): per hospital of SORT_LPU_TPGG, in its order, the planned
// hospitalisations of the chosen months against the treated cases, round-the-clock care and
// day hospitals apart; a day-hospital treatment of several stages counts once, at its first
// stage. Runs on the report's own connection under the user's login. Workbook "TPGG_".

#include "ReportJob.h"

namespace zared::vorlask {

// "Спец.+ВМП+Реабил.+НСЗ(Спец.)+НСЗ(ВМП)" of the checked boxes, the last "+" removed.
QString TpggPayLabel(const ReportInputs& inputs);

class TpggJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-79"); }
    QString title() const override { return QStringLiteral("Реализация ТПГГ"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    bool takesNoResidence() const override { return true; }
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
