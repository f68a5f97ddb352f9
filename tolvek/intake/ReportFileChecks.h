#pragma once

#include "ActWriter.h"
#include "IntakeSources.h"

#include <QDate>
#include <QList>
#include <QString>

#include <stdexcept>

namespace zared::intake {

// A report table and the dates between which a report must carry it.
struct RequiredTable {
    QString name;
    QDate from;
    QDate until;
};

// The five report tables in the order they are checked.
const QList<RequiredTable>& RequiredReportTables();

// The version line of a hospital's register workbook: the first cell of column 2, from row 7 to
// the sheet's last row, that contains "Версия"; a null string when none does. (The old workbook
// format ended at row 9,999; a big hospital's register runs past it, its line at the end.)
QString FindRegisterVersionLine(ReportFolder& folder, const QString& workbookFileName);

// What is loaded is what was checked: the run reads each table of the folder once, and a table
// whose file changed after it was read (another program wrote it) stops the run before anything
// loaded stands. The stop's lines are written when any did; whether one did.
bool StopForTablesChangedSinceRead(ActWriter& act, ReportFolder& folder);
// The stop's line naming the tables changed since the run read them.
QString TablesChangedSinceReadText(const QStringList& changed);

// A phase after the act stops the run: its text is the act's line and the user's message.
class RunStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// What a forming copies and archives of the folder's tables after its act is what it read:
// throws RunStopped naming the tables another program changed since.
void RequireTablesAsRead(ReportFolder& folder);

// What the checks of a report folder need of the run.
struct FileCheckContext {
    int tipStac = 1;            // type of stay 1..4
    QDate periodBeg;
    QDate periodEnd;
    QString homeRegionCode;     // POL_OBL of local patients
    bool intakeMode = true;     // false: forming mode
    QString fundSite;           // address named in the structure stop
};

// The checks of a dBase report folder before anything is loaded. Each check writes its act
// lines; a check that returns true has written its stop lines and the run must stop (close
// the act and show it).
class ReportFileChecks {
public:
    ReportFileChecks(ActWriter& act, ReportFolder& folder, FileCheckContext context);

    // An insurer's intake that found no package addressed to it (`masks`, the names looked for;
    // `links`, the links under those names, refused): the act says so, naming a link as a link;
    // when the folder holds no report tables either, that is the stop.
    bool checkOwnPackage(const QStringList& masks, const QStringList& links = {});
    // Missing required tables: one line each, then the stop text.
    bool checkRequiredTables();
    // Intake mode: reads the version line of "sreestr<tip>.xls" (or its formed .xlsx); a missing
    // workbook is noted in the act with both names and sets filesMissing() (the stop comes in
    // checkRegisterPresent()).
    void readRegisterVersion();
    // mtl.dbf needs APPEND, APP_KD, VR_SPEC; stacion.dbf needs VPOLIS, MCOD, HASH; then every
    // table the load reads needs every field it reads (the stop names the table's missing ones).
    bool checkStructure();
    // Local patients of the period with a stage without payment kind.
    bool checkPaymentKinds();
    // Stop for the register workbook found missing by readRegisterVersion().
    bool checkRegisterPresent();
    // Duplicate record ids (whole table) and case-history numbers (the period's complete
    // records): warnings only.
    void listDuplicates();

    bool filesMissing() const { return filesMissing_; }
    bool dbfStructureBad() const { return dbfStructureBad_; }
    // Keeps its value when the workbook has no version line.
    QString registerVersionLine;
    // The register workbook was there to be read (with or without a version line).
    bool registerVersionRead = false;

private:
    bool structureStop(const QString& table, const QStringList& required);
    // The structure stop for `table`; `missing` the fields it names (none: it names none).
    void writeStructureStop(const QString& table, const QStringList& missing);

    ActWriter& act_;
    ReportFolder& folder_;
    FileCheckContext ctx_;
    bool filesMissing_ = false;
    bool dbfStructureBad_ = false;
};

// Licence look-up: whether the hospital's licences list one bed profile and age group more
// than once for the type of stay.
bool HasDuplicatedLicences(SqlSource& reportDb, int lpuId, int tipStac);

} // namespace zared::intake
