#pragma once

// A realistic monthly in-patient report of a hospital, written as the hospital-side program
// writes it: the dBase tables (stays, stages, operations, parents, services) with valid
// checksums, and the invoice, register and bed-profile workbooks of both populations. Used by
// the intake tests, the intake benchmark and the sample data of the run script.

#include "tolvek/core/Currency.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zared::db {
class Connection;
}

namespace zared::reportgen {

// What a hospital claims for its cases when it prices them as the fund does: per case-history
// number, the amount of each stage in order and the case's paid bed days.
struct ClaimedAmounts {
    QHash<QString, QList<tolvek::Currency>> stages;
    QHash<QString, int> bedDays;
    bool isEmpty() const { return stages.isEmpty(); }
};

struct GeneratorOptions {
    int cases = 30;                 // stays in the report, both populations together
    int inogEvery = 5;              // every n-th case is an out-of-territory patient (0: none)
    int twoStageEvery = 4;          // every n-th case has a second stage (0: none)
    int tipStac = 1;                // type of stay 1..4
    // The days off of the hospital's calendar in the month (DaysOff): a day hospital's stays
    // begin, change stage and end, and its services are given, on the other days, never on a
    // Saturday or Sunday either. GenerateCleanReport fills a day hospital's when it is empty.
    QSet<QDate> daysOff;
    int oplat = 1;                  // payment kind of the stages
    bool kindOfCareSent = true;     // high-tech and rehabilitation stages carry VID_POM
    int lpuId = 1;                  // a hospital of the seed database
    // The hospital's code every case carries (MCOD) and its checksum is built on; empty: the
    // code the book of hospitals holds for it (GenerateCleanReport and PriceAsTheFund take it
    // from LPU_MCOD of their database), else its own (HospitalCode).
    QString mcod;
    QDate month = QDate(2018, 3, 1);
    QString homeRegionCode = QStringLiteral("3400");
    QString otherRegionCode = QStringLiteral("5000");
    QString registerVersion = QStringLiteral("Версия TOLVEK 5.1");
    quint32 seed = 1;
    // Standard code of the first stage (the second stage takes the next one); the grouper prices
    // a stage only when it carries one. 0: the standard of the report's type of stay
    // (StandardCode).
    qint64 kodMes = 0;
    // Faults to sprinkle (names of FaultNames()), each on `faultCount` cases spread over the report.
    QStringList faults;
    int faultCount = 1;
    // When given, every fault goes to exactly these cases (0-based positions in the report).
    QList<int> faultCases;
    // What the hospital claims per stage, in kopecks, for a case `claimed` does not price.
    qint64 stageKopecks = 1520050;
    // The hospital's amounts and bed days as its own pricing gave them (see PriceAsTheFund).
    ClaimedAmounts claimed;
    // Budget reports (oplat 2): every n-th case has a treatment leave in otpusk.dbf (0: none).
    int leaveEvery = 3;
    // Every case is a person of its own (up to kDistinctPeople cases), unless asked for these:
    // every n-th case is the stay of the case before it sent again, the same person on the same
    // dates (a repeat; 0: none), and every n-th case is the person of the case before it with a
    // stay that begins inside that case's stay and ends after it (an overlap; 0: none). A case
    // that is both takes the repeat. The later case keeps the earlier one's population.
    int repeatEvery = 0;
    int overlapEvery = 0;
    // The registers as hospitals' own programs leave them: column captions on row 7, a
    // patient's later stages with the case number and name blank (merged cells), the sums
    // typed as texts ("15 200,50").
    bool hospitalLayout = false;
    // The registers give each patient's birth date in column 4 ("Дата рождения"), on the
    // patient's rows and on the total row of a patient of several stages, as hospitals' programs
    // write them and the budget reconciliation matches them; false: the column left empty.
    bool registerBirthDates = true;
};

// The number of cases a report can have before its people begin to come again.
constexpr int kDistinctPeople = 98000;

// One case as written.
struct GeneratedCase {
    int id = 0;
    bool inog = false;
    // The id of the earlier case whose person this one is again (0: a person of its own), and
    // whether its stay repeats that case's or overlaps it.
    int sameAs = 0;
    bool repeat = false;
    bool overlap = false;
    int stages = 1;
    int bedDays = 0;
    QString family;
    QString nomib;
    QStringList faults;            // faults planted on this case
    tolvek::Currency claimed;      // the hospital's amount of the case
};

struct GeneratedReport {
    QList<GeneratedCase> cases;
    // Invoice totals as the workbooks state them; a budget report's one invoice (all its
    // patients) is the local one.
    tolvek::Currency invoiceLocal;
    tolvek::Currency invoiceInog;
    int bedDaysLocal = 0;
    int bedDaysInog = 0;
    int stagesLocal = 0;
    int stagesInog = 0;
    int localCount() const;
    int inogCount() const;
    // Ids of the cases carrying `fault`.
    QList<int> casesWith(const QString& fault) const;
    // The cases sent again (repeats) and those overlapping the case before them.
    int repeatCount() const;
    int overlapCount() const;
};

// The standard code the generator writes on a report's first stages: a seven-digit code whose
// first digit names the type of stay as the checks and the package detection read it (3 a
// round-the-clock stay at the regional level, 7 a day hospital at a polyclinic, 6 a hospital at
// home, 8 a day hospital at a hospital) and whose fourth digit is the age group 1; `kodMes` when
// the options name one.
qint64 StandardCode(const GeneratorOptions& options);
// The high-tech method of a stage (1 or 2) of a report of payment kind 6: its row in the
// method book holds the stage's standard, the type of care and the tariff.
int HighTechMethod(int stage);

// The faults the generator can plant, each aimed at one check of the intake:
//   "checksum"  a HASH that does not match the record (identification)
//   "diagnosis" a stage without its diagnosis
//   "profile"   a stage without its bed profile
//   "sex"       an impossible sex code
//   "birthdate" no birth date
//   "name"      a surname with a digit in it
QStringList FaultNames();

// What is wrong with `options`, one line per wrong value: the option as zared-reportgen takes it,
// the value given and the values allowed ("--tip-stac 5: тип стационара 1, 2, 3 или 4").
// Empty when every value is allowed.
QStringList OptionProblems(const GeneratorOptions& options);

// The code the report's cases carry: `options.mcod`, else "34" and the hospital's number in four
// digits ("340003"), as the seed's book of hospitals gives them.
QString HospitalCode(const GeneratorOptions& options);

// Writes the report into `folder` (created when missing; existing report files are replaced).
// Throws std::runtime_error naming the first of OptionProblems, on a write failure or a day
// hospital's month with fewer than 14 working days.
GeneratedReport GenerateReport(const QString& folder, const GeneratorOptions& options);

// The amounts the fund's pricing gives the report `options` describes: the report is written
// into a scratch folder and taken in on a scratch report database holding the seed and the
// sample references (FillSampleReferences), both removed afterwards; planted faults are left
// out of the pricing, as they are for the checks to find, and a day hospital's stays keep off the
// days off of the seed's calendar unless `options` names them. A report written with
// these amounts (GeneratorOptions::claimed) and the running program's version line is a clean
// report: its act finds no difference. With `book`, the report database the report is meant
// for, the hospital is priced as that database's book of hospitals holds it (its row and its
// codes in place of the seed's), whether the seed knows it or not. Throws std::runtime_error
// when the intake fails, or when neither the seed nor `book` holds the hospital.
ClaimedAmounts PriceAsTheFund(const GeneratorOptions& options, db::Connection* book = nullptr);

// A report that goes in clean, as the run script's samples and zared-reportgen write it: the
// registers carry this program's version line, and the hospital claims what the fund's pricing
// gives its cases (PriceAsTheFund); `options` is left with those values, the days off the stays
// keep off and the hospital's code of the book (when it named none), for FillSampleReferences of
// the database the report goes into; `book` as for
// PriceAsTheFund. Throws std::runtime_error as GenerateReport and PriceAsTheFund do.
GeneratedReport GenerateCleanReport(const QString& folder, GeneratorOptions& options, db::Connection* book = nullptr);

} // namespace zared::reportgen

namespace zared::reportgen {

// The reference rows a generated report needs to go through the checks and be priced: the
// standards of its codes (a code shorter than seven characters in MES_IT as well, where the
// pricing looks it up), a tariff group per diagnosis under the grouper's type of stay (1
// round-the-clock, 5 every day hospital), the hospital's bed licences for the report's type of
// stay and, for a day hospital, whose stages are priced at the level of care of the hospital's
// plan, the plan (FillSamplePlan). Rows already there are not added again. For test and benchmark
// databases; nothing is committed here.
void FillSampleReferences(db::Connection& connection, const GeneratorOptions& options);

// Throws std::runtime_error naming the hospital, `where` its book was looked at ("в базе ...")
// and the hospitals the book holds, when the database has no hospital of that id: no report or
// reference rows are made for a hospital the database does not know.
void RequireHospital(db::Connection& connection, int lpuId, const QString& where);

// The days of the report's month on which the day-off check of the database finds the report's
// hospital not working: the calendar's days off but those the hospital declared working, and the
// days the hospital declared off.
QSet<QDate> DaysOff(db::Connection& connection, const GeneratorOptions& options);

// The year's plan of the report's hospital for its payment kind and type of stay, bed profiles
// 1..3 at the level of care Р, with its months, unless the hospital has a plan for them already,
// and the general figures of its type of stay ("плановые показатели (общие)") unless it has them:
// the plan analyses, the budget act and the reports that set the plan against the received
// reports then show figures. For the sample data of the run script; nothing is committed here.
void FillSamplePlan(db::Connection& connection, const GeneratorOptions& options);

} // namespace zared::reportgen
