#pragma once

// Two small counts over all hospitals of the report window:
//
//   report-59  BuildEcoStages   IVF cases of local residents in day hospitals by cost, highest
//                               stage reached and tariff level, into a new workbook
//   report-128 BuildAbortions   ОМС cases and cost of five abortion diagnosis categories into the
//                               fixed rows of "t128_abort"

#include "ReportJob.h"

namespace zared::vorlask {

// The abortion categories and their template rows (columns D and E).
struct AbortionCategory {
    const char* prefix;
    int row;
};
inline constexpr AbortionCategory AbortionCategories[] = {{"O02", 9}, {"O04", 10}, {"O06", 11}, {"O05", 12}, {"O07", 14}};

class EcoStagesJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-59"); }
    QString title() const override { return QStringLiteral("Случаи ЭКО по этапам"); }
    QStringList inputKeys() const override { return {QStringLiteral("from"), QStringLiteral("to")}; }
    void run(ReportRun& run) override;
};

class AbortionsJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-128"); }
    QString title() const override { return QStringLiteral("Кол-во и стоимость абортов"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("residence")};
    }
    bool takesNoResidence() const override { return true; }
    void run(ReportRun& run) override;
};

void registerCaseCountReportJobs(JobRegistry& registry);

} // namespace zared::vorlask
