#pragma once

// The one order in which every unit of work of either program takes the rows it changes.
//
// A unit that writes both the report database and the acts database, or several rows of one,
// first takes, inside its unit of work on the report database:
//   0. the rows of LPU of the hospitals it stores reports for, removes, or writes rows of in the
//      reference books, in the order of ID: a report or a row of a hospital is never stored for
//      a hospital that another workplace is removing, and a hospital is never removed under a
//      report or a row that is being stored for it;
//   1. the rows of REPORTS it decides on: every report of a hospital's month (a month holds one
//      accepted report of a kind) and the reports it changes, all in the order of REPN;
//   2. the rows of STACION of the cases it changes, in the order of ID_ILL;
// then writes the report database, and only then the acts database. A unit may leave a step out
// (a sanction of one case takes only its case), never take a row of an earlier step after one of
// a later step or after the acts database. Two units of any workplaces then never wait for each
// other in a circle, which the engine would not see where the circle spans the two databases.
// A wait is bounded besides (db::lockTimeout): a row held longer ends the unit with a
// db::BusyError that names it, and the unit is rolled back in both databases.

#include "platform/db/DbError.h"
#include "platform/db/RowEdit.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>

namespace zared::db {
class Connection;
class Transaction;
}

namespace zared {

// A hospital's month of one kind of report: hospital, type of stay, payment kind, territory and
// period start.
struct ReportMonth {
    int lpu = 0;
    int tipStac = 0;
    int oplat = 0;
    QString inogor;
    QDateTime dateBeg;
};

// The names of the rows a busy refusal gives.
QString HospitalRowName(int lpu);
QString ReportRowName(int repn);
QString CaseRowName(int idIll, int repn = 0);
// The report whose row, or whose case's row, `row` names (as the two above name them); 0 for any
// other row, or a case named without its report.
int ReportOfRowName(const QString& row);
// The acts rows of a report, or of one of its cases.
QString SanctionRowsName(int repn, int idIll = 0);

// A report cannot be stored for a hospital that is not in the book (another workplace removed
// it): the refusal names it.
class HospitalGone : public std::runtime_error {
public:
    explicit HospitalGone(int lpu);
    const int lpu;
};

// How a refusal names a hospital: by its code and, while the book holds it, its name
// ("ЛПУ 1 «Областная больница»").
QString HospitalNamed(db::Connection& report, int lpu);

// A hospital's row that another workplace held longer than the unit could wait (its row() is
// HospitalRowName). The refusal names the hospital by its code and name and, when a run of
// Tolvek holds it (HospitalIntakes.h), says so: which report, on which workplace. It never asks
// to try again in a few seconds: a run holds the row until its report is stored.
class HospitalBusy : public db::BusyError {
public:
    HospitalBusy(const db::DbError& cause, int lpu, const QString& refusal);
    const int lpu;
};
// The refusal of a HospitalBusy, read on `report` (the name) and beside it (the run).
QString HospitalBusyText(db::Connection& report, int lpu);

// Where a unit's hospital codes come from, which decides what its refusal says of a code the
// book does not hold.
enum class HospitalCodes {
    Chosen, // the user chose the hospital among those of the book: it was deleted on another workplace
    OfFile, // a file names the code: it may never have been in the book, or have been deleted
};

// The refusal of a unit that would write rows of hospitals the book does not hold.
QString HospitalsNotInBookText(const QList<int>& lpus, HospitalCodes codes = HospitalCodes::Chosen);
// The refusal of a change to a row that a hospital the book no longer holds left behind (an
// earlier version's deletion kept it), as its window lists it apart: it can only be deleted.
QString LeftRowText(const QVariant& lpu);

// For a unit that writes rows a hospital owns in the reference books (its licences,
// departments, plans and bed periods, calendar exceptions, cost books) or the hospital's own
// row: takes the rows of the hospitals first in the caller's unit of work on `report`, in the
// one order of locks, so that a deletion of one of them waits for the unit or the unit for it.
// A hospital the book does not hold refuses the unit with db::RowChangedError (gone) naming it,
// before anything is written: a hospital added later under the code inherits nothing. A row
// another workplace holds longer than the unit may wait refuses it with HospitalBusy.
void TakeHospitalsToWrite(db::Connection& report, const QList<int>& lpus, HospitalCodes codes = HospitalCodes::Chosen);
// For a unit that only deletes rows hospitals own: takes the hospitals the book holds as
// TakeHospitalsToWrite does, and lets the unit delete the rows of one the book no longer holds
// (rows an earlier version's deletion of the hospital left): nothing is written for it.
void TakeHospitalsToDelete(db::Connection& report, const QList<int>& lpus);

// What a unit takes of the report database, named by what it is about.
class ReportRows {
public:
    ReportRows& hospital(int lpu);
    ReportRows& month(const ReportMonth& month);
    ReportRows& report(int repn);
    ReportRows& reportsOfHospital(int lpu);
    // Every case of the reports taken.
    ReportRows& withTheirCases();
    ReportRows& cases(const QList<int>& idIlls);

    // The rows found and held, in the order they were taken.
    struct Taken {
        QList<int> hospitals;
        QList<int> missingHospitals; // asked for and not there
        QList<int> reports;
        QList<int> cases;
        bool holdsHospital(int lpu) const { return hospitals.contains(lpu); }
        // For a unit that stores reports for the hospitals: throws HospitalGone naming the first
        // one that is not there.
        void requireHospitals() const;
        bool holdsReport(int repn) const { return reports.contains(repn); }
        bool holdsCase(int idIll) const { return cases.contains(idIll); }
    };
    // Takes the rows in the one order within the caller's unit of work on `report`, waiting for
    // each no longer than the layer allows; a row that is not there is not taken. Throws a
    // db::BusyError naming the row another workplace holds or changed meanwhile (a HospitalBusy
    // for a hospital's row).
    Taken take(db::Connection& report) const;
    // Begins a unit of work on `report` that takes the rows as take() does and holds them until
    // its owner ends it: for a unit too long to be started over whole (an intake that stores a
    // report). A row another workplace lets go while the unit waits for it, changed or not, is
    // taken by a new beginning, on what the database holds then, as long as the lock timeout
    // allows in all; a row held longer throws the db::BusyError naming it. Inside a unit already
    // open on `report` the rows are taken once, in that unit.
    std::unique_ptr<db::Transaction> beginHolding(db::Connection& report, Taken& taken) const;

private:
    QList<int> hospitalRows_;
    QList<ReportMonth> months_;
    QList<int> reports_;
    QList<int> hospitals_;
    QList<int> cases_;
    bool theirCases_ = false;
};

} // namespace zared
