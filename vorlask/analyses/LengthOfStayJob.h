#pragma once

// Average length of stay (ЭКОН2): per hospital taken and per group of hospitals, per bed
// profile the bed-days, the number of treatment stages and their quotient over the accepted
// reports of the period. Fills the page grid and, with "excel", the workbook from t2.

#include "ReportJob.h"

namespace zared::vorlask {

class LengthOfStayJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-2"); }
    QString title() const override { return QStringLiteral("Средняя длительность пребывания больного в стационаре (ЭКОН2)"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
