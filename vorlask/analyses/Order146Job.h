#pragma once

// The order-146 reports: report type 37 fills the reporting form of one hospital or of all
// hospitals ("t57": the local and out-of-territory sections and one sheet per insurer), report
// type 38 the summary of all hospitals side by side ("t58"), both for one reporting month,
// from the data module's queries ORDER146, ORDER146_ALL and ORDER146_SVOD.

#include "ReportJob.h"

namespace zared::vorlask {

class Order146FormJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-37"); }
    QString title() const override { return QStringLiteral("по приказу №146"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("lpu"), QStringLiteral("all-lpu")};
    }
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

class Order146SummaryJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-38"); }
    QString title() const override { return QStringLiteral("Общий свод №146"); }
    QStringList inputKeys() const override { return {QStringLiteral("from")}; }
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

// Report type 29: the ОМС cases per month and insurer group of every hospital with accepted
// reports of the type of stay in the period ("t49"), from the queries list_lpu and q230.
class Order230Job : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-29"); }
    QString title() const override { return QStringLiteral("Выборка по 230 приказу"); }
    QStringList inputKeys() const override { return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts")}; }
    void validate(const ReportInputs& inputs) const override;
    bool takesPayKind() const override { return true; }
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
