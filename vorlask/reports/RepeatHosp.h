#pragma once

// Report 28 "Повторные госпитализации по одному и тому же заболеванию в течение 30 дней": pairs
// of consecutive cases of one person and main diagnosis whose second admission began no more
// than 30 days after the first one ended, round-the-clock care on the first sheet and the day
// hospitals together on the second of t47_15; the later case of each pair gets the sampling
// mark 21 (28 days or less) or 20 (29 or 30 days), which only rises.

#include "ReportJob.h"

namespace zared::vorlask {

class RepeatHospJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-28"); }
    QString title() const override
    {
        return QStringLiteral("Повторные госпитализации по одному и тому же заболеванию в течение 30 дней (ЭКСП7)");
    }
    QStringList inputKeys() const override;
    void run(ReportRun& run) override;
};

// The mark of a readmission `gap` days after the previous discharge: 0 (no pair) above 30
// days, 20 for 29 and 30 days, 21 for 28 days or less (also 0 and negative gaps).
int RepeatMark(qint64 gap);

// "Фамилия И.О." of a person row.
QString RepGospFio(const QString& family, const QString& name, const QString& father);

} // namespace zared::vorlask
