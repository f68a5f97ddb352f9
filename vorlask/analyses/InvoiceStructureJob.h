#pragma once

// ЭКОН7 "Анализ структуры предъявленных счетов" (page-13): per hospital taken and per chosen
// group, the presented cost of the accepted reports month by month and in total, split into
// the main disease within, above and without the standard, the accompanying diseases, the
// unfinished cases and the cases with intensive therapy, each in roubles and as a share of
// the register total. Grid "page" (SGEcon7) and, with "excel", the workbook t15.

#include "ReportJob.h"

namespace zared::vorlask {

class InvoiceStructureJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-13"); }
    QString title() const override { return QStringLiteral("Анализ структуры предъявленных счетов (ЭКОН7)"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override { CalcTS13(run); }
    void CalcTS13(ReportRun& run);
};

} // namespace zared::vorlask
