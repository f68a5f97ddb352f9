#pragma once

// "Форма Ф-62" (report type 56): the two annexes of form Ф-62 over every accepted report of the
// working year (ОМС, ВМП, rehabilitation; cases without a МЭК sanction): annex 1 by territory
// of insurance (TERR_F62, heading rows totalling the rows below them), annex 2 by settlement
// kind of the patient's residence (the case's G_S, else its address in KLADR, else a town).
// Round-the-clock care with its high-tech and rehabilitation parts, and day hospitals, whose
// treatment of several stages counts once. Workbook "tF62_16".

#include "ReportJob.h"

namespace zared::vorlask {

class FormF62Job : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-56"); }
    QString title() const override { return QStringLiteral("Форма Ф-62"); }
    QStringList inputKeys() const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
