#pragma once

// The maintenance tools of the reference-book menu and the questionnaire tool: repairs and
// checks of the acts database, the address codes of cases, the questionnaire table and the
// deletion of surplus hospitals. Each runs on the main connection (the administrator's, by the
// maintenance gate) and on the acts connection; its report-database changes are one unit of work.

#include "VorlaskServices.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

class TWxDBase;

// ---- the acts database ------------------------------------------------------------------------

// Every tool below changes and reads only the acts rows that are this report database's work
// (OwnSanctions.h), and a second run changes nothing.

// "Исправоение кода источника": S_IST 0 of this database's rows becomes 2 (WhoDetail 2) or 1.
// Returns the rows changed.
int FixActsSourceCode(db::Connection& report, db::Connection& acts, int whoDetail);

// "Проверка и исправление статуса отчётов": rows without an act of reports no longer accepted
// are held back (-1); held-back rows of reports accepted again are freed (NULL). Rows that an
// act holds are never touched. Returns the statements run.
int FixActsReportStatus(db::Connection& report, db::Connection& acts);

// "Удалить все РеЭкспертизы!": the repeated-expertise sanctions of the accepted local reports
// that no act holds; each case's ЭКМП sum loses what was removed (empty when no ЭКМП sanction
// of the case is left), and its expert mark follows what the case has left. Both databases
// change together or not at all: a cut between them is finished by the next writer of the case
// or start, which removes exactly the acts rows this run owed (SanctionCleanup.h). Returns the
// reports treated: every accepted local report with cases, whether or not it had such a sanction.
int DeleteReExpertises(db::Connection& report, db::Connection& acts);

// Settings of the installation ([Params] of "vorlask.ini").
struct InsurerCodes {
    int OwnPolicyCode = 0;
    QString InsurerFedCode2778;
    QString InsurerFedCode2779;
};
// The codes, or the message naming the keys that are missing.
std::optional<InsurerCodes> ReadInsurerCodes(TWxDBase& data, QString* missing);

// "Исправления для соответствия базе _514": the sanctions of this database's accepted reports
// that carry the case number of the register (IDCASE of one of the report's cases) refer to
// their cases by ID_ILL, each rewritten once by its own key. The run records what it moves in
// the report database before the acts database follows, and every later run leaves what is
// recorded (and the sanctions written after the run looked at the report) alone, finishing only
// a move a cut run left undone; the next start finishes it too (FinishCaseNumbers). A report
// without sanctions is not taken as looked at. A sanction an act holds moves too, with the act's
// row of the case (Expertises), so that the act names the case as its sanction does. A sanction
// whose number cannot be told apart (the register's number of two cases, or the register's
// number of one case and the ID_ILL of another) keeps its case: it is listed. A sanction another
// workplace holds is not waited for: it is left and listed, its move stays recorded, and the run
// goes on with the others. Throws when the report database has no tables for the records.
struct CaseNumbersResult {
    int cases = 0;       // cases whose sanctions were rewritten
    int rows = 0;        // sanctions rewritten
    QStringList unclear; // sanctions left because their number names more than one case, a line each
    // Sanctions another workplace held when the run came to them, a line each: their moves are
    // recorded, and the next start (or a later run) makes them.
    QStringList held;
};
CaseNumbersResult FixActsCaseNumbers(db::Connection& report, db::Connection& acts, const InsurerCodes& codes);
// "Исправлено N записей", the sanctions held by another workplace and left unclear when there are
// any.
QString CaseNumbersMessage(const CaseNumbersResult& result);

// At a start: the moves of a run cut between the report database and the acts database are
// finished, a sanction an act took meanwhile with the act's row of the case; a move whose
// sanction is gone, or was given another number, meanwhile is taken back (its record goes). The log gets a line for a report only where a cut run is certain: a record of an
// earlier version, which kept no mark of its moves, is taken for a cut run only while its
// sanction still carries the old number. A sanction another workplace holds is left to the next
// start, as is a failure; both are logged. Returns the sanctions moved.
int FinishCaseNumbers(db::Connection& report, db::Connection& acts);

// "Проставить санкции по базе актов": the comparison of the acts rows with the cases' sums.
struct SanctionCheck {
    int total = 0;
    int toAdd = 0;
    int unlinked = 0;
    QString path; // of "Akt_Err.txt"
};
SanctionCheck CheckSanctionSums(db::Connection& report, db::Connection& acts, const QString& folder);
QString SanctionCheckMessage(const SanctionCheck& check);

// ---- the address codes ---------------------------------------------------------------------

struct AddressResult {
    int bySettlement = 0; // settlement codes found in KLADR
    int byRegister = 0;   // cases found in the register
    int byArchive = 0;    // cases found only in the archive
};
// Both passes in one unit of work; throws with the user's message when the register folder is
// not set, the register cannot be read or the database is older than script 469.
AddressResult FillAddressCodes(db::Connection& report, const QString& polisFolder, const QString& dbVersion);

// ---- the questionnaire ---------------------------------------------------------------------

// The acts connection text with its catalogue replaced by "Anketa" (the name runs to the next
// ";" or the end); empty when the text names no catalogue.
QString AnketaConnectionString(const QString& actsConnection);
// Fills Selections of the catalogue for the year; returns the rows inserted.
int FillSelections(db::Connection& report, db::Connection& catalogue, int year);
// The whole tool on the data module: the year asked through `askYear` (nullopt: cancelled),
// the acts connection switched to the catalogue and given back in every case.
void RunQuestionnaire(TWxDBase& data, const std::function<std::optional<int>(int)>& askYear);

// ---- hospitals -----------------------------------------------------------------------------

// The hospitals other than `keepId` that have reports, each as "NAME (код ID, отчетов: N)".
QStringList HospitalsWithReports(db::Connection& report, int keepId);
QString HospitalsWithReportsMessage(const QStringList& names);
// Deletes every hospital but `keepId` with every row that names it (codes, passports,
// departments, licences, plans: SP_DELETELPU), in one unit of work; refuses with
// HospitalsWithReportsMessage, deleting nothing, while any of them has reports. Returns the
// hospitals deleted.
int DeleteOtherHospitals(db::Connection& report, int keepId);

// The providers of the menu items.
void InstallMaintenanceTools();

} // namespace zared::vorlask
