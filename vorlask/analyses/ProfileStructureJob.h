#pragma once

// Structure and volumes of in-patient care by profile (ОМС2): per bed profile the hospitals
// with their planned beds, treated stages and bed-days, occupancy, length of stay and bed
// turnover, and a row ВСЕГО; first for the marked hospitals, then for each checked group. With
// the workbook (t10) from 2010 on, each hospital's planned bed-days of the period and the
// percentage of execution are added beside its bed-days.

#include "ReportJob.h"

namespace zared::vorlask {

class ProfileStructureJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-8"); }
    QString title() const override
    {
        return QStringLiteral("Структура и объемы деятельности стационарной помощи (по профилям) (ОМС2)");
    }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
