#pragma once

// ОМС1 "Анализ исполнения плана к-д в разрезе профилей и по уровням мед. помощи" (page-7): per
// hospital taken and per chosen group, for each bed profile and level of care (РУ, ГУ, КУ and
// ВСЕГО) the annual bed-day plan and, month by month up to the end of the period, the bed-days
// accumulated from January with their share of the annual plan; an ИТОГО block of all profiles
// (plans of profiles without bed-days included). The bed-days of a hospital by month, profile
// and level come from the procedure SP_GETKDBYLEVELLPU. Grid "page" (SGOMS1) and, with "excel",
// the workbook t9.

#include "ReportJob.h"

namespace zared::vorlask {

class PlanByLevelJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-7"); }
    QString title() const override
    {
        return QStringLiteral("Анализ исполнения плана к-д в разрезе профилей и по уровням мед. помощи (ОМС1)");
    }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override { CalcTS7(run); }
    void CalcTS7(ReportRun& run);
};

} // namespace zared::vorlask
