#pragma once

// Plan execution by profiles and levels of care (ЭКОН1 from 2010, ЭКОН 11).
//
// For every hospital taken and every bed profile: the plan of the period (beds, bed-days,
// hospitalisations and money by level of care R, S, G, K) from PLANINDEX and its months
// PLAN2MONTH against what the accepted reports paid for, with row sums, execution percentages
// and the total per hospital, then the same blocks summed per group of hospitals. The report
// is written straight into a workbook (t42, t42_14 or t42_0315); the page grids stay empty.

#include "ReportJob.h"

#include <QList>
#include <QString>

#include <array>

namespace zared::vorlask {

// The levels of care of the plan and of the fact: R, S, G, K (F counts as K).
constexpr int PlanLevels = 4;

// One profile's plan and fact. Money in kopecks.
struct PlanProfile {
    int code = 0;
    QString name;
    bool hasPlan = false;
    qint64 ybed = 0;
    std::array<qint64, PlanLevels> pKD{}, pG{}, pSum{};
    bool hasFact = false;
    std::array<qint64, PlanLevels> kdOms{}, fG{}, cost{};
    qint64 sumMee = 0, sumEkmp = 0;

    void add(const PlanProfile& other);
};

// The level index (0 R, 1 S, 2 G, 3 K) of a hospital's level code UR_KSG for a type of stay:
// its first letter round the clock (TS 1), its second for the day hospitals; F counts as K;
// -1 when the letter is none of these.
int LevelOfCare(const QString& urKsg, int ts);

// The page's job: "page-1" (ЭКОН1, type of stay from the inputs; before the working year 2010 the
// bed-day plan of BedDayPlanJob.h) or
// "page-17" (ЭКОН 11, all day hospitals, template by the database version).
class PlanExecutionJob : public IReportJob {
public:
    explicit PlanExecutionJob(int page) : page_(page) {}
    QString name() const override { return QStringLiteral("page-%1").arg(page_); }
    QString title() const override;
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;

private:
    int page_;
};

} // namespace zared::vorlask
