#pragma once

// Report 129 "Прошедшие диспансеризацию взрослого населения": the adults of the dispensarisation
// database with a diagnosis category from a date on, and their hospital cases of the same
// category discharged on or after the check-up, into a new workbook. The category is the first
// three characters of the typed code on both sides.

#include "ReportJob.h"

namespace zared::vorlask {

class DispCheckJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-129"); }
    QString title() const override { return QStringLiteral("Прошедшие диспансеризацию взрослого населения"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

// "Ошибка при подключении к базе диспансеризации по пути:" with the path of the settings.
QString DispConnectionError(const QString& path);

} // namespace zared::vorlask
