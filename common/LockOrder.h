#pragma once

// The one order in which every unit of work of either program takes the rows it changes.
//
// A unit that writes both the report database and the acts database, or several rows of one,
// first takes, inside its unit of work on the report database:
//   0. the rows of LPU of the hospitals it stores reports for or removes, in the order of ID: a
//      report is never stored for a hospital that another workplace is removing, and a hospital
//      is never removed under a report that is being stored for it;
//   1. the rows of REPORTS it decides on: every report of a hospital's month (a month holds one
//      accepted report of a kind) and the reports it changes, all in the order of REPN;
//   2. the rows of STACION of the cases it changes, in the order of ID_ILL;
// then writes the report database, and only then the acts database. A unit may leave a step out
// (a sanction of one case takes only its case), never take a row of an earlier step after one of
// a later step or after the acts database. Two units of any workplaces then never wait for each
// other in a circle, which the engine would not see where the circle spans the two databases.
// A wait is bounded besides (db::lockTimeout): a row held longer ends the unit with a
// db::BusyError that names it, and the unit is rolled back in both databases.

#include <QDateTime>
#include <QList>
#include <QString>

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
// The acts rows of a report, or of one of its cases.
QString SanctionRowsName(int repn, int idIll = 0);

// A report cannot be stored for a hospital that is not in the book (another workplace removed
// it): the refusal names it.
class HospitalGone : public std::runtime_error {
public:
    explicit HospitalGone(int lpu);
    const int lpu;
};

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
    // db::BusyError naming the row another workplace holds or changed meanwhile.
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
