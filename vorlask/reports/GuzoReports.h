#pragma once

// The hospital and department reports of the menus "ГУЗО" and "Госпиталь ВВ": one hospital,
// one type of stay and a period of months, each filling the fixed columns of its template.
//
//   report-1  BuildBedDayPlan        GUZO/G1   bed-day plan against the bed days by level, ОМС,
//                                              budget and both
//   report-2  BuildAvgStay           GUZO/G2   average length of a stage per profile
//   report-11 BuildDeptBedDays       GVV/GVV1  bed days and intensive care per department
//   report-12 BuildOperationCounts   GVV/GVV4  doctors' cases and operations per department
//   report-13 BuildQuantIndicators   GVV/GVV3  doctors' cases and bed days; bed load of hospital 27
//   report-14 BuildMesLevelCounts    GVV/GVV5  stages by MES level
//   report-15 BuildProfileMesCounts  GVV/GVV6  stages and bed days per profile and MES code
//
// The payment kind of the reports taken is the run's (the program's current payment kind).

#include "ReportJob.h"
#include "ReportShared.h"

#include <QList>
#include <QString>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// The message of a hospital without an accepted report in the period.
inline const QString NoAcceptedReportText
    = QStringLiteral("Не найден не один принятый отчет за указанный период. Измените параметры запроса!");

// An accepted report of the hospital (SQLFindReps): its number and the hospital's level letter.
struct FoundReport {
    int repn = 0;
    QString urov;
};
// The hospital's accepted reports of a type of stay and payment kind whose period starts within
// the dates, of the residence given, in the order of the database.
QList<FoundReport> SQLFindReps(db::Connection& c, int lpu, int tipStac, int oplat, const QDate& db, const QDate& de,
                               Residence residence = Residence::LocalAndOther);

// num / den rounded to the nearest integer, halves to the even neighbour (den not 0).
qint64 DivHalfEven(qint64 num, qint64 den);
// The planned bed days of a period of `months` of a yearly plan: yearly × months / 12,
// rounded to the nearest integer with halves to the even neighbour.
qint64 PlanShare(qint64 yearly, int months);

// The column of a MES level: levels 3, 4, 5 give base, base + 1, base + 2; any other level
// takes the hospital's letter "Р", "Г", "К" the same way; 0 when the letter is none of these.
int LevelColumn(int urmes, const QString& hospitalLevel, int base);

// Hospital 27's bed norms by department (report 13): the norm, the beds of a doctor row and the
// beds of the department's total row. False for a department the table does not hold.
struct BedNorm {
    double norm = 0;
    int doctorBeds = 0;
    int totalBeds = 0;
};
bool Hospital27BedNorm(int department, BedNorm& out);

// The jobs "report-1", "report-2", "report-11" to "report-15".
class GuzoReportJob : public IReportJob {
public:
    explicit GuzoReportJob(int type) : type_(type) {}
    QString name() const override { return QStringLiteral("report-%1").arg(type_); }
    QString title() const override;
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    // All but 2 and 14, which fix their payment kinds, take the program's.
    bool takesPayKind() const override { return type_ != 2 && type_ != 14; }
    void run(ReportRun& run) override;

private:
    int type_;
};

void registerGuzoReportJobs(JobRegistry& registry);

} // namespace zared::vorlask
