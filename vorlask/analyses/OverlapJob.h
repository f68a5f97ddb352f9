#pragma once

// ЭКСП6 "Случаи госпитализации с перекрытием сроков" (page 16, "page-16"): the cases of the
// accepted reports of the period, of all hospitals and types of stay, one person's stays in the
// order of admission; every stay that overlaps the stay before it or after it of the same person
// is listed, person by person. A person is the surname with the initials and the birth date.
// With marked hospitals only the persons with a listed stay in a marked hospital. Grid "page"
// (SGEXP6) and, with "excel", the workbook t19_15 (data from row 6).

#include "ReportJob.h"

#include <QDate>
#include <QString>

#include <vector>

namespace zared::vorlask {

// One case as the search reads it.
struct OverlapStay {
    QString person; // surname and initials
    QDate dr, in, out;
    bool dialysis = false; // an operation of the case has a service of USL_COST
};

// The positions (into `stays`, which are in the order of person and admission) of the stays that
// overlap a neighbour of the same person: the earlier stay is discharged after the later one is
// admitted (a discharge on the admission day is no overlap). A pair in which either stay has a
// dialysis service is no overlap: dialysis patients are treated in a second hospital during a
// stay on purpose.
std::vector<int> OverlappingStays(const std::vector<OverlapStay>& stays);

// The order of the report database's text columns (UTF8, its default collation): by code point,
// the shorter text compared as if padded with blanks ("ab" after "ab\t", equal to "ab  ").
// Negative, zero or positive as `a` sorts before, with or after `b`.
int CompareStoredText(QStringView a, QStringView b);

// A stored text (or NULL) as the job orders the year's names: its first eight UTF-16 units as the
// database orders them, padded with blanks and packed so that they compare as numbers, which
// decide most comparisons without looking at the text; the text for the rest.
struct StoredTextKey {
    quint64 head[2] = {0, 0};
    QString text;
    bool null = true;

    StoredTextKey() = default;
    StoredTextKey(const QString& text, bool null);
};

// CompareStoredText on keys; NULL before any text, as the database orders ascending.
int CompareStoredKeys(const StoredTextKey& a, const StoredTextKey& b);

// "Иванов И.П.": the surname, a blank, the initials of the name and the patronymic.
QString PersonText(const QString& family, const QString& name, const QString& father);

class OverlapJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-16"); }
    QString title() const override;
    QStringList inputKeys() const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
