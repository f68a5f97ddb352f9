#pragma once

// What a year's report database is read with besides itself: the acts database with the
// sanctions of its cases, the dispensarisation database with the check-up cards of its people,
// and the insured-persons register (polis.dbf, archive.dbf) that tells who of them died. The
// jobs of the fund's economists that cross-check the year against these stop at once without
// them; the year benchmark gives them these, filled from the year's own cases.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace zared::db {
class Connection;
}

namespace zared::bench {

// One record of the register's archive: a person struck off the register.
struct ArchivedRecord {
    QString personal;   // the register's key of the person
    QString family, name, father;
    QDate birth;
    QString policy;     // a policy of one number (PERSONAL1, type "П")
    QDate struckOff;
    QString cause;      // "Смерть" and "Умерший" are the deaths
};

// Writes polis.dbf (the keys of the insured) and archive.dbf (`archive`) into `folder`, which
// it makes.
void WritePolicyRegister(const QString& folder, const QStringList& insured, const QList<ArchivedRecord>& archive);

// The files of those sources for a year's report database.
struct YearLinks {
    QString acts;  // the acts database
    QString disp;  // the dispensarisation database
    QString polis; // the folder of polis.dbf and archive.dbf
};

// The sources of the report database `report` of `year`, kept beside it under `stem` ("stem-acts.fdb",
// "stem-disp.fdb", "stem-polis"). What is missing is made from the year's cases, each under a
// working name renamed when whole, so that a kept year gets them once:
// - the acts database: МЭК and МЭЭ sanctions of the cases with those sums and ЭКМП sanctions of
//   every 45th case (which gets its ЭКМП sum in the report database, as the program writes both),
//   under the year's report numbers, the reports' last days and the case ids, each held by an act
//   of its report and kind; the same rows a year earlier stand for the database's other owners
//   (report numbers and case ids restart each year). The hospitals' codes go into LPU_MCOD;
// - the dispensarisation database: a card for every fifth person of the year with one to three
//   diagnoses, half of them the category of the person's stay, dated before it;
// - the register: every person of the year insured but every 50th, who died (one in five of them
//   before the stay billed), and another 50th, who moved away.
// Tells on stdout what it made.
YearLinks MakeYearLinks(db::Connection& report, const QString& stem, int year);

} // namespace zared::bench
