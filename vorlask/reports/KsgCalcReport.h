#pragma once

// Report 40 "Свод по расчетам КСГ": the round-the-clock ОМС stages of a period over the
// clinical-statistical groups of the book KSG with a current price: each stage falls into the
// first group whose diagnosis list covers its main diagnosis (DiagInCodeList), or into the
// group's surgical twin (the group listed next) when the group has one and the case had an
// operation; per group the stages, bed-days, cost and average length. Template "T60".

#include "ReportJob.h"

namespace zared::vorlask {

class KsgCalcSummaryJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-40"); }
    QString title() const override { return QStringLiteral("Свод по расчетам КСГ"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpu"), QStringLiteral("all-lpu")};
    }
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

inline const QString KsgSummaryDoneText = QStringLiteral("Формирование завершено!");

} // namespace zared::vorlask
