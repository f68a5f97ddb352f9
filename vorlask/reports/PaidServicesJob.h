#pragma once

// "Оплачиваемые услуги" (report type 57): per hospital, the separately paid services
// (operations whose service has a tariff in USL_COST valid at discharge) of accepted
// compulsory-insurance cases without a МЭК sanction, with their number and cost; with "Показать
// пациентов" one sheet per hospital lists the patients behind each service. Workbook "tUsl".

#include "ReportJob.h"

namespace zared::vorlask {

// A patient sheet's name: the hospital name trimmed, without * / ? \ [ ] (and the other
// characters a sheet name cannot hold), "(id)" when nothing is left, cut to 31 characters.
QString PatientSheetName(const QString& hospitalName, int id);

class PaidServicesJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-57"); }
    QString title() const override { return QStringLiteral("Оплачиваемые услуги"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    bool takesNoResidence() const override { return true; }
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
