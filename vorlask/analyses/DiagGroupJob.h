#pragma once

// "Анализ заболеваемости жителей" (the window TfmAnDiag, job "an-diag"): for every hospital taken
// and every diagnosis group of DIAGNOZ, the treatment-stage rows of the accepted reports whose
// period starts in the chosen months and whose main diagnosis falls in the group, with their
// share of all the hospital's stage rows; the workbook t30 (always made).
//
// The hospitals: every hospital with stages when group 6 "Вся область" is chosen, else those of
// the chosen groups 1..4 and the marked ones. A group's codes (DIAGNOZ.MKB) are items separated
// by commas, each a code prefix ("J45") or a range of two codes ("A00-B99", from A00 up to
// B999); every item reaches the query as a bound value.

#include "ReportJob.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zared::vorlask {

// One item of a group's code list: a prefix (to empty) or a range from..to (to without the
// trailing "9" the query adds).
struct MkbItem {
    QString from;
    QString to;
    bool isRange() const { return !to.isEmpty(); }
    bool operator==(const MkbItem&) const = default;
};

// Splits a code list at its commas. Blanks around an item are dropped and an empty item is
// skipped; an item holding any character a diagnosis code does not have (a quote, "%", "_", a
// blank inside, a second "-", ...) or a range with an empty bound is refused: it goes into
// `refused` as written and into no query.
QList<MkbItem> ParseMkbItems(const QString& mkb, QStringList* refused);

// count x 100 / total in the general number format with three significant digits, rounded half
// up: "12.3", "0.5", "100", "33.3", "0.0123"; "" when total is 0.
QString ShareOf3Digits(qint64 count, qint64 total);

// The message of a calculation without diagnosis groups.
inline const QString DiagBookEmptyText = QStringLiteral("Справочник групп диагнозов пуст!");

class DiagGroupJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("an-diag"); }
    QString title() const override { return QStringLiteral("Анализ заболеваемости жителей"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
