#pragma once

// Structure and volumes of in-patient care by hospital (ОМС6): for each marked hospital, then
// for every hospital of each checked group, its bed profiles with beds, treated stages,
// bed-days, the norm and the actual occupancy of a bed, the norm and the actual length of stay
// and the bed turnover, with a total line per hospital. Grid and workbook t20.

#include "ReportJob.h"

namespace zared::vorlask {

class HospitalStructureJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-15"); }
    QString title() const override
    {
        return QStringLiteral("Структура и объемы деятельности стационарной помощи (в разрезе ЛПУ) (ОМС6)");
    }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

// The occupancy norm of a period of `months` months from the yearly norm of working days of a
// bed: yearly × months / 12 in cents, halves to even.
qint64 OccupancyNormCents(qint64 yearlyNorm, int months);

} // namespace zared::vorlask
