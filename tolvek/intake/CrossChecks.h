#pragma once

#include "ActWriter.h"
#include "IntakeSanctions.h"
#include "IntakeSources.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace zared::intake {

// One stay listed by the overlap section.
struct TRec {
    QString Nomib;
    QString Family;
    QString Name;
    QString Father;
    QDate Dr;
    int TipStac = 0;
    QDate InStac;
    QDate OutStac;
    bool Print = false;
};

// "(:r0,:r1,...)" with the report numbers bound into params, so that a list of reports never
// enters the SQL text.
QString BoundRepnList(const QList<int>& repns, QVariantMap& params);

// Stays that overlap their predecessor or successor of the same person, from stays sorted
// by person and dates; a stay ending on the day the next begins does not overlap.
QList<TRec> CollectOverlaps(const QList<TRec>& sortedStays);
// Marks every listed stay of a person of whom at least one listed stay has the chosen type
// of stay; returns whether any stay was marked.
bool MarkOverlapsForPrint(QList<TRec>& listed, int tipStac);

// Duplicate records of the report tables (the act section).
void ListDuplicatePatients(ActWriter& act, SqlSource& folder, const QDate& periodBeg, const QDate& periodEnd);
// Overlapping stays of the report tables for the chosen type of stay (the act section).
void ListOverlappingStays(ActWriter& act, SqlSource& folder, const QDate& periodBeg, const QDate& periodEnd,
                          int tipStac);

// "ОМС", "Бюджет", "ВМП", "Реабил." by payment kind; empty for others.
QString OplatShortText(int oplat);
// "КС", "Ст.при Пол.", "Ст.на Дому", "Ст.при Стац." by type of stay; empty for others.
QString TipStacShortText(int tipStac);

// The case being checked by the control passes: its error text and blocking mark.
struct CheckedCase {
    QString RowErrText;
    bool Blocking = false;
};

// A case's own values passed to the per-case checks.
struct CaseStay {
    int IdIll = 0;
    int NomMtl = 0;
    QString Family;
    QString Name;
    QString Father;
    QDate Dr;
    QDate InStac;
    QDate OutStac;
};

// The report being taken in: its hospital, type of stay and period start.
struct StoredStayContext {
    int LpuId = 0;
    int TipStac = 1;
    QDate PeriodBeg;
};

// Per-case cross-checks of the control passes against the stays stored in the report
// database. repns: this run's report numbers of the case's population.
//
// Within this run's reports the same stay twice is a repeat, not an overlap; two stays that
// overlap otherwise each find the other, also when the passes have removed the first by the
// time the second is checked.
//
// The stays either check could find for the persons of the run's reports are read once, at
// the first check, and looked up per case. The overlap is told from them, following the cases
// the passes remove and the sums the run's sanctions write (a case that meets a stay whose sum
// was written since asks the database). The repeated stay is told from them where no stay
// repeats the case's dates; a case with such a stay asks the database, whose statement also
// weighs the tariffs of both cases' operations. A case whose person or dates the statements
// would compare otherwise than memory (a value missing, a time of day) asks the database too.
class StoredStayChecks {
public:
    StoredStayChecks(SqlSource& reportDb, IntakeSanctions& sanctions, StoredStayContext context);
    ~StoredStayChecks();

    // false: every case asks the database on its own, as a check of the stays read at once.
    bool ReadOnce = true;
    // A case the passes removed: its stays are found no more.
    void CaseRemoved(int idIll);

    // Overlap with another stored stay of the same person, in a reviewed report of the same
    // period of another hospital or type of stay, or in this run's reports (other than a stay
    // with the very same dates there): blocking error.
    void CheckStoredOverlap(const QList<int>& repns, const CaseStay& stay, CheckedCase& checked);
    // The same stay repeated within this run's reports: МЭК sanction code 71 unless a valid
    // service tariff explains it, once per case and repeated cases, whichever of the case's
    // stages finds it first. Returns whether it found a repeat the case was not yet sanctioned
    // for (the caller's pass then writes its 74-dash line).
    bool CheckRepeatedStay(const QList<int>& repns, const CaseStay& stay, CheckedCase& checked);
    // The cases each repeat sanction of the case stands on, in the order the sanctions were
    // recorded.
    QList<QSet<int>> RepeatPartners(int idIll) const { return repeats_.value(idIll); }
    // The cases that carry a repeat sanction.
    QList<int> RepeatedCases() const { return repeats_.keys(); }

private:
    struct Candidate;
    struct Person;
    struct Candidates;
    // A stay an overlap was found with, a row per stage of its case, as the act names it.
    struct OverlapRow {
        int idIll = 0;
        QString nomib;
        int oplat = 0;
        int tipStac = 0;
        bool runReport = false; // in one of this run's reports
    };

    // The stays read for the case's person, by case number; null when the case must ask the
    // database.
    const QList<Candidate>* personStays(const QList<int>& repns, const CaseStay& stay);
    void readCandidates(const QList<int>& repns);
    // The case's own rows as another stay's overlap names it.
    QList<OverlapRow> ownRows(const CaseStay& stay, const QList<Candidate>* stays);

    SqlSource& db_;
    IntakeSanctions& sanctions_;
    StoredStayContext ctx_;
    std::unique_ptr<Candidates> read_;
    QSet<int> removed_;
    // The rows of the run's stays refused for overlapping a case, by that case.
    QHash<int, QList<OverlapRow>> toldBy_;
    QHash<int, QList<QSet<int>>> repeats_;
};

} // namespace zared::intake
