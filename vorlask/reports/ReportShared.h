#pragma once

// What the analyses and reports share beyond the job frame: which hospitals a calculation
// takes and under which group they are totalled, the group accumulators, the titles, and the
// settings of the home territory and of the insurers' short names.

#include "ReportJob.h"

#include "common/HomeRegion.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <tuple>

namespace zared::ini {
class IniFile;
}
namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// The group boxes of the windows: 1..5 the groups (CB1, CB2, CB3, CB4, CB6), 6 all hospitals
// (CB5 "Вся область"), 7 the rural district hospitals (CB7 "ЦРБ Село").
constexpr int GroupAll = 6;
constexpr int GroupRural = 7;

// The list the program starts with: before 2016 every hospital (the older list has no IS_STAC),
// from 2016 on the hospitals with in-patient beds.
HospitalList HospitalListAtStart(int workYear);
// The hospitals of the book in the order of their ids, as a list of `list` reads them now: those
// with in-patient beds, or with HospitalList::All every hospital, for a calculation that takes
// the book's.
QList<Hospital> LoadHospitals(db::Connection& connection, HospitalList list);
// The hospitals a calculation that walks the windows' hospital list takes: the rows the list
// showed the run (ReportContext::listedHospitals), as it showed them; a hospital another workplace
// added since the list was read is not among them. Without such rows, the book's as a list of
// the context's kind reads them now.
QList<Hospital> ListedHospitals(const ReportRun& run);
// The name of a hospital of the list (LPU.NAME as stored); ReportInputError when there is none.
QString HospitalName(db::Connection& connection, int lpu);
// A hospital takes part when it is marked, or its group's box is checked, or it is rural and
// the rural box is checked, or "Вся область" is checked.
bool TakesPart(const Hospital& h, const QSet<int>& marked, const QSet<int>& groups);
QList<Hospital> SelectHospitals(const QList<Hospital>& all, const QSet<int>& marked, const QSet<int>& groups);
// The group a hospital's figures are totalled under: its LPU_GRPS, except that from 2009 on
// hospital 48 of group 5 counts in its former group OLD_GRPS; a hospital without a group
// counts in group 6, which no box shows.
int TotalsGroup(const Hospital& h, int workYear);

// Totals per group, indicator row and column: integers, or money in kopecks.
class GroupTotals {
public:
    void add(int group, int row, int col, qint64 value) { values_[{group, row, col}] += value; }
    qint64 value(int group, int row, int col) const;
    void clear() { values_.clear(); }

private:
    std::map<std::tuple<int, int, int>, qint64> values_;
};

// ", по состоянию базы на dd.MM.yyyy, hh:mm:ss" of the run's clock (without the leading ", ").
QString StateOfBaseTitle(const QDateTime& now);

// Settings of the reports (section [Reports] of the program's settings; the home region is
// common/HomeRegion.h).
// The short name of an insurer by its code (2778, 2779; others: the code itself).
QString InsurerShortName(const ini::IniFile* settings, int code);
// What is wrong with the report settings (empty when nothing): checked at program start.
QStringList CheckReportSettings(const ini::IniFile* settings);

} // namespace zared::vorlask
