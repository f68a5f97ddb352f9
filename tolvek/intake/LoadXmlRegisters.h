#pragma once

// The intake of XML register packages: the unpacked packages of one population (local or
// out-of-territory patients) become report numbers, case rows with their stays, diagnoses,
// drugs, operations, parents and sanctions, the hospital's directories, and the rows of
// XML_FILES and REPORTS. Also the value and date readers every XML reading of the intake uses.

#include "IntakeSources.h"

#include "tolvek/core/Currency.h"
#include "tolvek/core/ProgressSink.h"
#include "tolvek/core/RunState.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

#include <libxml/tree.h>

namespace zared::db {
class Connection;
}

namespace zared::intake {

// How ReadNodeValue reads a value.
enum NodeKind {
    NodeInt = 1,       // integer, 0 when missing
    NodeText = 2,      // text, empty when missing
    NodeIntOrNull = 3, // integer, null when missing
    NodeReal = 4,      // real number ("," read as "."), 0 when missing
};

// The trimmed text of node `index` of the list read as `kind`. A missing node or an empty text
// gives the default table's text for defaultKey ("RSLT", "ISHOD", "SPEC_CODE", "NOVOR"), else
// the kind's empty value. A text that is no number for kinds 1, 3 and 4 throws
// tolvek::ConversionError.
QVariant ReadNodeValue(const std::vector<xmlNodePtr>& list, int index, int kind, const QString& defaultKey = {});

// "2018-05-04" and "2018-05-04 10:30:00" as "04.05.2018"; any other text unchanged.
QString XmlDateToText(const QString& s);

// Head := S up to its first blank, "-" or ":"; Rest := what follows, from its first digit on.
void SplitDatePart(const QString& s, QString& rest, QString& head);

// The installation's settings the intake of packages reads.
struct XmlIntakeSettings {
    int Rgps = 0;                   // 0 intake, 1 forming
    int WhoDetail = 1;              // workstation role
    int Year = 0;                   // the window's year
    int Month = 1;                  // the window's month, 1..12
    QDate ReportMonthStart;
    QDate ReportMonthEnd;
    QString HomeTerritoryOkato;     // OKATO of the fund's own territory
    QString OwnPolicyCode;          // the fund's own two-digit policy code
    QString HomeRegionCode;         // the parents' region
    QString InsurerFedCode2778;     // exchange codes of the region's insurers
    QString InsurerFedCode2779;
    QMap<int, QString> InsurerShortName; // by insurer 2778, 2779
    QString StacionarDir;           // the hospital-side program's folder; empty: none
    bool AdoEnabled = false;        // the acts database is configured
    QString ComputerName;           // written into REPORTS.WHO_PRIN
};

// One sanction of a case for the hospital-side program's "sank.dbf".
struct HospitalSank {
    int SCode = 0;
    tolvek::Currency SSum;
    int STip = 0;
    int SOsn = 0;
    QString SCom;
    int SIst = 0;
    int UslOk = 0;
};

// What the hospital-side program is told of one case: its REPEAT_UPL mark is cleared and its
// sanctions of the month replace the ones it had.
struct HospitalSideCase {
    int IdCase = 0;
    QDate DateRep;       // first day of the report month
    bool Sanctions = false;
    QList<HospitalSank> Sank;
};

// What LoadXmlRegisters needs around it. reportDb: the report database, whose current
// transaction (the run's half) the call joins. actsDb: the run's acts queue (null: no acts
// database), so that sanctions go only with their committed report.
struct XmlIntakeContext {
    tolvek::TolvekRunState& State;
    db::Connection& ReportDb;
    SqlSource* ActsDb = nullptr;
    tolvek::ProgressSink* Progress = nullptr;
    XmlIntakeSettings Settings;
    std::function<QDateTime()> Now;
    // Tests: called at named points ("case written") to inject a failure there.
    std::function<void(const char* point)> FaultPoint;
};

// What the call leaves for the run besides the run state (RepnList, PacientList, OshList,
// UnknownSmoFound, XmlCasesLoaded, XmlRepKind).
struct XmlIntakeResult {
    bool OshPending = false;      // register errors wait in OshList to be listed in the act
    QString CostRowFamily;        // the patient last read
    // For the hospital-side program; written by WriteHospitalSide after the report's commit.
    QList<HospitalSideCase> HospitalSide;
    // ZAP not taken because their type of stay is not among the run's reports: per package
    // file, the number of them per type of stay (1..4), and of the cards whose USL_OK is no
    // in-patient condition of care under OtherConditionOfCare(USL_OK).
    QMap<QString, QMap<int, int>> OtherStayTypes;
    // Intake mode: what the records kept out without a case card claim (SUMV, and SUMV_ONE of
    // it). No report of the run can be told for them, so no report row's SUM_SF holds it; the
    // half claims it all the same.
    tolvek::Currency ClaimWithoutReport;
    tolvek::Currency OneChannelWithoutReport;
};

// The key OtherStayTypes counts a card under whose USL_OK names no type of stay.
int OtherConditionOfCare(int uslOk);

// The act's lines on what OtherStayTypes counts: per package and type of stay, how many ZAP
// this run did not take and which type of stay takes them in.
QStringList OtherStayTypeLines(const QMap<QString, QMap<int, int>>& counts);

// Takes in the packages of one population. RepN receives the last report number drawn. Fails
// with XmlLoadError (naming the patient being read); the call's writes to the report database
// then go with the rolled-back transaction and its sanctions stay in the queue to be dropped.
XmlIntakeResult LoadXmlRegisters(const QString& Reserved, bool OutOfTerritory, int& RepN, XmlIntakeContext& ctx);

// The hospital-side program's "stacion.dbf" and "sank.dbf" in stacionarDir: per case the
// REPEAT_UPL mark cleared and its sanctions of the month replaced. A sanction that cannot be
// written is skipped; the texts of the failures are returned.
QStringList WriteHospitalSide(const QString& stacionarDir, const QList<HospitalSideCase>& cases);

} // namespace zared::intake
