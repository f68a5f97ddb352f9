#pragma once

// "Исполнение плана по КСГ" (report type 53): every clinical-statistical group valid over the
// whole period for the chosen types of stay, with the accepted bed days, treated stages (with
// a cost) and cost by cost level 1, 3, 4, 5 and by adults and children, on the sheet "Все ЛПУ"
// and one sheet per hospital with the group's bed profiles there; sums and execution ratios
// against the economists' plan columns as formulas. Workbook "tKSG16_pf".

#include "ReportJob.h"

namespace zared::vorlask {

// "Все типы стационаров", "Дневные стационары", or the checked types' names joined by ", ".
QString KsgKindOfCare(const QList<int>& tipStacs);

class KsgPlanJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-53"); }
    QString title() const override { return QStringLiteral("Исполнение плана по КСГ"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    bool takesNoResidence() const override { return true; }
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
