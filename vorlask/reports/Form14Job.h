#pragma once

// Form 14-МЕД (report type 25): the work of the hospitals under ОМС from the procedure
// build_f14, as a per-hospital workbook ("t41_14": one row per hospital on two sheets, group
// subtotals and the grand total) and a summary form ("t41_1506": the figures of all chosen
// hospitals added up per kind of care).

#include "ReportJob.h"

#include <QList>
#include <QString>

#include <array>
#include <map>

namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

// The figures of build_f14 in the order of the summary accumulators.
constexpr int Form14FigureCount = 31;
const std::array<const char*, Form14FigureCount>& Form14Figures();
// True for a figure that is money (SUM_..., ECO_SUM...): kept in kopecks.
bool Form14IsMoney(int figure);

// The column offset of a field on the per-hospital sheet (1 or 2) by the mapping rSootv; the
// figure of a row of kind p_tp goes to column offset + p_tp + 1. 0: the field has no column on
// that sheet. Names are compared in upper case.
int Form14Offset(int sheet, const QString& field);

// The total columns of sheet 2: (column, span).
const QList<std::pair<int, int>>& Form14TotalColumns();

// The trimmed text as a number; 0 for an empty text or a text that is not a number.
double TextToFloat(const QString& s);

// "январь" -> "января": the month name's final "ь" as "я".
QString Form14Genitive(const QString& month);

// The sums of one kind of care over all rows of that kind: counts as integers, money in kopecks.
struct Form14Accumulator {
    int kind = 0;
    std::array<qint64, Form14FigureCount> values{};
    qint64 value(const char* field) const;
};

// Writes the accumulators into the summary form (both sheets), each cell only when its value
// is above 0; kind 1 to sheet 1, kind 5 as formulas adding the two kind columns right of it,
// other kinds to column kind + 4 of sheet 2 and the IVF figures to rows 31..34 of column 7.
void FillForm14Summary(xlsx::Workbook& book, const QList<Form14Accumulator>& accumulators);

class Form14Job : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-25"); }
    QString title() const override { return QStringLiteral("Форма № 14-МЕД (ОМС)"); }
    QStringList inputKeys() const override
    {
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpus")};
    }
    void run(ReportRun& run) override;

private:
    void BuildForm14Current(ReportRun& run);
};

} // namespace zared::vorlask
