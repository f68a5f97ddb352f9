#pragma once

// Report 51 "Свод по дополнительному финансированию за соответствие МЭС": hospital by hospital,
// the treatment stages that earn an additional payment under the rules of DOPCOST_MES (standard
// code, with optional conditions on hospital, diagnosis, operation and outcome), priced by
// DCMES_LIST; sheet "Пациенты" lists the patients, sheet "Итоги" sums count x price per
// additional-payment code, per hospital and over all hospitals. Template "T61".
//
// Inputs: the period, the marked hospitals ("lpus"; none: every hospital with an accepted
// report), the residence and the payment choice "variant" (0 ОМС, 1 Бюджет, 2 ОМС+Бюджет).

#include "ReportJob.h"

#include <QList>
#include <QString>

namespace zared::vorlask {

// One additional-payment code line.
struct UDate {
    int Code = 0;
    int Count = 0;
    qint64 Cost = 0; // kopecks
    QString Name;
};
// Adds Count to the line of Code, appending a copy of `line` with Count 0 first when missing;
// lines keep the order in which their codes first appear.
void MergeUDate(QList<UDate>& lines, const UDate& line);

inline const QString NoExtraPayCaseText = QStringLiteral("За выбранный период не найдено ни одного случая");

class MesExtraPayJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-51"); }
    QString title() const override { return QStringLiteral("Свод по дополнительному финансированию за соответствие МЭС"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
