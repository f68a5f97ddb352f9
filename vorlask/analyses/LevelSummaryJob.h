#pragma once

// ЭКОН6 "Свод по стационару в разрезе уровней оказания мед. помощи" (page-4): per hospital
// taken and per chosen group, bed-days and costs by level of care (Р, Г, К) month by month and
// for the cumulative periods, each as a total ("ВСЕГО"), the main disease ("ОСН") and the
// accompanying diseases ("СОПУТ"). The figures of a report by level come from the procedure
// SP_GETCOPBYLEVEL. Grid "page" (SGLevel) and, with "excel", the workbook t6.

#include "ReportJob.h"

namespace zared::vorlask {

class LevelSummaryJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-4"); }
    QString title() const override
    {
        return QStringLiteral("Свод по стационару в разрезе уровней оказания мед. помощи (ЭКОН6)");
    }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override { CalcTS4(run); }
    void CalcTS4(ReportRun& run);
};

} // namespace zared::vorlask
