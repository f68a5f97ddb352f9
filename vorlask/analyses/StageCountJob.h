#pragma once

// ЭКСП5 "Анализ количества МТЛ" (the window TFormColMTL): per hospital with accepted reports in
// the period, the number of cases with one, two, three and four or more treatment stages, each
// with its share of the hospital's cases, and a row "Итого:". Grid "sg1" and, with "excel",
// the workbook t28.
//
// A case counts by its own stages of the chosen payment kinds: a case with a budget stage and
// an ОМС stage is a case of one stage for "ОМС" and of two for "ОМС+Бюджет".

#include "ReportJob.h"

namespace zared::vorlask {

class StageCountJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("exp5"); }
    QString title() const override { return QStringLiteral("Анализ количества МТЛ (ЭКСП5)"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

class TextGrid;

// The header row of the grid: "Наименование", "1 МТЛ, абс.", "1 МТЛ, %", ...
const QStringList& StageCountHeads();

// The workbook t28 from the grid "sg1" of a calculation and the run's choices; returns its path.
QString WriteStageCountBook(ReportRun& run, const TextGrid& grid);

// A share in hundredths of a percent, rounded half up, as the grid shows it: 33.33, 50, 100.
QString StageShareText(qint64 count, qint64 total);

} // namespace zared::vorlask
