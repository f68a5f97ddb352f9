#pragma once

// The monthly indicators by bed profile: per hospital taken a block of its profiles with one
// value per report month, quarter-to-date monthly averages and a total row (the plain mean of
// the profile rows), then per chosen group the same as the mean over the group's hospitals
// that have the profile.
//
//   page-9   ОМС3 "Анализ длительности госпитализации": bed-days per treatment stage, beside
//            the profile's planned norm of the length of stay (t11).
//   page-10  ОМС4 "Анализ оборота койки в динамике по месяцам": treatment stages per average
//            yearly bed (t12).
//   page-11  ОМС5 "Анализ среднегодовой занятости койки": bed-days per average yearly bed,
//            each period also in per cent of the planned working days of a bed (t13).
//
// The rows come from one query per hospital (the accepted reports of the period whose months
// lie within it, their stages of the run's payment kind, the plan row of the profile).

#include "ReportJob.h"

namespace zared::vorlask {

void registerProfileMonthJobs(JobRegistry& registry);

enum class ProfileMonthKind { LengthOfStay, BedTurnover, BedOccupancy };

class ProfileMonthJob : public IReportJob {
public:
    explicit ProfileMonthJob(ProfileMonthKind kind) : kind_(kind) {}
    QString name() const override;
    QString title() const override;
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;

private:
    ProfileMonthKind kind_;
};

} // namespace zared::vorlask
