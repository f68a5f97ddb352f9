#pragma once

// The municipal order and hemodialysis reports:
//
//   report-26  BuildMunOrder  every hospital's municipal order and its execution month by month
//                             (procedure MUN_ORDER), with the plan's comments, the order of the
//                             months after the hospital's last month and the year columns; "t44"
//   report-27  BuildGemo      the hemodialysis patients of one hospital in three lists: services
//                             with a standard code, without one inside a round-the-clock stay,
//                             without one and no such stay; "T46"

#include "ReportJob.h"

#include <QDate>
#include <QString>

namespace zared::vorlask {

// The letters of month Month's percentage column: Which 1 money, otherwise bed-days; Month 13
// the year columns. Any other month leaves Column unchanged.
void PercentColumnOfMonth(int Month, int Which, QString& Column);

// Said instead of an empty table when no hospital has an order or delivered care in the period.
inline const QString NoMunOrderText = QStringLiteral("За выбранный период нет ни заказа, ни выполнения ни по одному ЛПУ");
inline const QString NoGemoCaseText = QStringLiteral("Не найдено ни одного случая оказания услуги гемодиализа");

// A patient line of the hemodialysis lists.
struct TGemoRec {
    QString Fio;
    QDate BirthDate;
    int Count = 0;
    qint64 Sum = 0; // kopecks
};
// "Surname N.P" of the trimmed parts.
QString GemoFio(const QString& family, const QString& name, const QString& father);

class MunOrderJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-26"); }
    QString title() const override { return QStringLiteral("Анализ муниципальных заказов"); }
    QStringList inputKeys() const override { return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts")}; }
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

class GemoJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-27"); }
    QString title() const override { return QStringLiteral("Свод по гемодиализу"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts"), QStringLiteral("lpu"),
                QStringLiteral("residence")};
    }
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

void registerMunOrderGemoJobs(JobRegistry& registry);

} // namespace zared::vorlask
