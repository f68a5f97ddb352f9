#pragma once

// ЭКСП4 "Анализ частоты госпитализации": the people hospitalised in a period, told apart by a
// chosen set of identity fields of the statistical card, how often each was hospitalised, the
// statistics of those numbers, one person's hospitalisations and their treatment stages, and
// the four workbooks of the window (the full printout t18, the one-person printout with its
// print audit, the statistics and the person lists).
//
// The statements are built from fixed program fragments; every value (dates, hospital, kinds,
// a person's identity) is bound.

#include "ReportJob.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>

namespace zared::db {
class Connection;
class Query;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

// The identity boxes in the order of the window: CBF, CBN, CBFN, CBFT, CBYR, CBP, CBPS.
enum class Ident { Family, Name, NameFirst, Father, BirthYear, Sex, Policy };
constexpr int IdentCount = 7;

struct FrequencyChoice {
    int monthFrom = 0;
    int monthTo = 0;
    std::array<bool, 4> types{true, false, false, false}; // CB1..CB4
    std::array<bool, IdentCount> ident{true, true, false, true, true, true, true};
    int minCount = 0;      // RSECNT "Кол-во случ. от"; 0: no bound
    bool allLpu = true;    // CBLpu "по всем ЛПУ"
    int lpu = 0;           // the current hospital when allLpu is cleared
    QString lpuName;
    int payKind = 1;       // CurOplat
    int workYear = 0;      // UseOplatFilter = year after 2005

    bool has(Ident i) const { return ident[size_t(i)]; }
    bool useOplatFilter() const { return workYear > 2005; }
};

// The identity box letters the driver takes ("F,N,FN,FT,YR,P,PS") into the choice's boxes.
// Throws ReportInputError for an unknown letter.
std::array<bool, IdentCount> ParseIdentBoxes(const QString& text);

// One person of the person list: the grouping columns by name (FAMILY, NAME, NAMEF, FATHER,
// DRYEAR, FMALE, POL, SERIA, NUMBER, those of the checked boxes) and the number of cases.
struct FrequencyPerson {
    QVariantMap keys;
    int cnt = 0;
};

// A row of the statistics table MDMove2Grp2: "ВСЕГО" first, then the numbers of
// hospitalisations from the highest down.
struct FrequencyStat {
    QString cnt;  // the number, or "ВСЕГО"
    int people = 0; // CNT2: people of that number; for "ВСЕГО" the total of hospitalisations
};
inline const QString FrequencyTotal = QStringLiteral("ВСЕГО");

// A row of the hospitalisation list SQLMove2Grp0.
struct FrequencyStay {
    int repn = 0, lpu = 0, idIll = 0;
    QDate dateBeg;
    QString family, name, father, seria, number, fmale, naim, stacDiags, lpuName, tsName, nomib, yesOrNo;
    QDate dr;
    QDateTime inStac, outStac;
    int kdmtl = 0;
    qint64 cost = 0; // MTLCOSTMTL, kopecks
};

class FrequencyAnalysis {
public:
    FrequencyAnalysis(db::Connection& report, FrequencyChoice choice);

    // "Поиск": fills the person list and the statistics. Throws ReportInputError with the
    // window's texts for a missing period or no identity box.
    void Search();
    const QList<FrequencyPerson>& persons() const { return persons_; }
    const QList<FrequencyStat>& statistics() const { return stats_; }
    // The person list under a statistics row's filter: all for "ВСЕГО", else those of that
    // number of hospitalisations.
    QList<FrequencyPerson> PersonsOf(const FrequencyStat& row) const;

    // "Показать": one person's hospitalisations, by report start.
    QList<FrequencyStay> Stays(const FrequencyPerson& person) const;
    // The treatment stages of a hospitalisation (sp_rMTLDetail on the report's start), of the
    // payment kind when the stage filter applies; the "ИТОГО:" row last.
    std::unique_ptr<db::Query> Stages(const FrequencyStay& stay) const;

    const FrequencyChoice& choice() const { return choice_; }
    QDate dateBeg() const;
    QDate dateEnd() const;

    // The statement texts as prepared (tests read which conditions they carry).
    QString personSql() const { return personSql_; }

private:
    db::Connection& report_;
    FrequencyChoice choice_;
    QList<FrequencyPerson> persons_;
    QList<FrequencyStat> stats_;
    QString personSql_;
};

// The statistics of a person list ordered by ascending number of cases.
QList<FrequencyStat> FrequencyStatistics(const QList<FrequencyPerson>& persons);

// ---- The workbooks -------------------------------------------------------------------------------

// "Печать": t18 with the statistics and one sheet per statistics row; saved as "t18" into the
// output folder. The callback reports each person written (progress and cancel).
void WriteFrequencyPrint(const FrequencyAnalysis& a, xlsx::Workbook& book, const std::function<void()>& perPerson);
// "Статистика в Excel".
void WriteFrequencyStatistics(const FrequencyAnalysis& a, xlsx::Workbook& book);
// "Список пролеченных в Excel": one sheet per number of hospitalisations up to the highest of
// the (filtered) list.
void WriteFrequencyLists(const FrequencyAnalysis& a, const QList<FrequencyPerson>& listed, xlsx::Workbook& book,
                         const std::function<void()>& perPerson);
// "Печать больного": the person's hospitalisations; returns the case ids to audit.
QList<qint64> WriteFrequencyPerson(const FrequencyAnalysis& a, const FrequencyPerson& person, xlsx::Workbook& book);

// The type-of-stay texts of the printouts.
QString FrequencyTypesText(const FrequencyChoice& c);      // "круглосуточного; на дому; "
QString FrequencyTypesListText(const FrequencyChoice& c);  // "круглосуточный,на дому"

// The job "exp4" of the driver: the search, then by "variant" 0 the printout t18, 1 the
// statistics, 2 the person lists.
class FrequencyJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("exp4"); }
    QString title() const override { return QStringLiteral("Анализ частоты госпитализации (ЭКСП4)"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
