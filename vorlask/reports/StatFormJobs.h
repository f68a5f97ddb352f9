#pragma once

// The statistical forms of the report window: ОМС 10 (type 20), ЭКОН 10 (21), ЭКОН 12 (22),
// ЭКОН 13 (23) and the state assignment analysis (77), each a job of the report window that
// fills its template from the procedures of the report database.

#include "ReportJob.h"

#include <functional>

namespace zared::vorlask {

// Type 20 "Анализ застрахованных по ОМС граждан": sp_OMS10 per hospital, template t31.
class InsuredAnalysisJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-20"); }
    QString title() const override { return QStringLiteral("Анализ застрахованных по ОМС граждан"); }
    QStringList inputKeys() const override { return {QStringLiteral("from"), QStringLiteral("to")}; }
    void run(ReportRun& run) override;
};

// Type 21 "Количество пролеченных больных": GET_KOL_BOL per hospital, template t32.
class BillCountsJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-21"); }
    QString title() const override { return QStringLiteral("Количество пролеченных больных"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts"), QStringLiteral("oplat")};
    }
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

// Type 22 "Объемы медицинской помощи, оказанной в рамках ТП ОМС": sp_econ12, template t34.
class TpVolumesJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-22"); }
    QString title() const override { return QStringLiteral("Объемы медицинской помощи, оказанной в рамках ТП ОМС"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpu"), QStringLiteral("all-lpu")};
    }
    void run(ReportRun& run) override;
};

// Type 23 "Стоимость нозологий за законченный случай лечения": template t35, whose rows 9-30
// carry the diagnosis ranges.
class NosologyCostJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-23"); }
    QString title() const override { return QStringLiteral("Стоимость нозологий за законченный случай лечения"); }
    QStringList inputKeys() const override { return {QStringLiteral("from"), QStringLiteral("to")}; }
    void run(ReportRun& run) override;
};

// Type 77 "Анализ выполнения государственного задания": the invoice register of the period.
class StateAssignmentJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-77"); }
    QString title() const override { return QStringLiteral("Анализ выполнения государственного задания"); }
    QStringList inputKeys() const override { return {QStringLiteral("from"), QStringLiteral("to")}; }
    void run(ReportRun& run) override;

    // The register routine the job hands the months to (MonthFrom, MonthTo, WithoutSP,
    // ForPeriod); empty: the program's invoice register, built and saved in the run's output
    // folder. Tests put a recorder here.
    static inline std::function<void(ReportRun&, int, int, bool, bool)> PrintInvoiceRegister;
};

// The diagnosis bounds of a range text "A00-B99" of the nosology form: the text before the
// first "-" and the text after it with "9" appended ("A00", "B999"); without "-" the first is
// empty and the second is the whole text with "9".
std::pair<QString, QString> NosologyBounds(const QString& range);

// Whether a diagnosis lies between two bounds as the database's "between" has it for these
// columns: UTF-8 bytes, the shorter string padded with blanks.
bool DiagBetween(const QString& diag, const QString& low, const QString& high);

void registerStatFormJobs(JobRegistry& registry);

} // namespace zared::vorlask
