#pragma once

// Report 81 "Заполнение данных о лекарствах": how the hospitals filled in the drug rows (LEKAR)
// of their cases. Sheet 1: per hospital and kind of care the number of cases with drug rows;
// sheet 2: every drug row with its case and patient. Template "tLekSvod_"; all hospitals; the
// accepted ОМС, ВМП and rehabilitation reports whose period starts between the first days of
// the two months, of the residences and types of stay chosen.

#include "ReportJob.h"

namespace zared::vorlask {

// The title's residence and types-of-stay texts: " (Мест.+Иног.); " and "Типы стац: КС, Дн.ПриСтац.".
QString DrugResidenceText(bool local, bool other);
QString DrugTypesText(const QList<int>& types);

class DrugDataJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-81"); }
    QString title() const override { return QStringLiteral("Заполнение данных о лекарствах"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts-set"), QStringLiteral("residence")};
    }
    bool takesNoResidence() const override { return true; }
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
