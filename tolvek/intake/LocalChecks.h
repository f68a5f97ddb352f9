#pragma once

#include "ActWriter.h"
#include "CheckTable.h"
#include "CrossChecks.h"
#include "RegisterCaseSums.h"
#include "IntakeSanctions.h"
#include "IntakeSources.h"

#include "tolvek/core/Currency.h"
#include "tolvek/core/RunState.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <memory>

namespace zared::xlsx {
class Workbook;
}

namespace zared::intake {

// Layout of the act table of the check sections: 115 characters a line, the error text in
// pieces of 65 characters.
namespace checkact {
QString Rule();                     // 115 "-"
QString Head();
// The first line and the continuation lines of a listed row.
QStringList RowLines(const QString& nomib, const QString& family, const QString& sumText, const QString& text);
// A "Следующий МТЛ:" line and the whole text on continuation lines.
QStringList NextStayLines(const QString& text);
QStringList TotalLines(tolvek::Currency total);
// Shortest decimal form: no trailing zeros, "." as separator.
QString ShortNumber(tolvek::Currency value);
} // namespace checkact

// One section of the act's check table, shared by the passes of both populations: opened with
// its heading and the table head at the first listed row, closed with its total or with the
// line that says nothing was found. A row shows what the hospital claims for its case; the total
// counts a case's claim once, and only for the cases the first pass refuses or sanctions
// (count()): a case kept and paid as claimed is no money in question.
class CheckSection {
public:
    explicit CheckSection(ActWriter& act) : act_(act) {}

    bool isOpen() const { return open_; }
    // The heading, a rule, the table head and a rule; nothing when the section is open.
    void open(const QString& heading);
    // A row with its columns (written unless hidden); its case's claim is kept for count().
    void listRow(int idIll, const QString& nomib, const QString& family, const QString& sum, const QString& text,
                 bool shown = true);
    // The first pass's listing of a row with an error text. Before the row's checks decide:
    // a row of a case whose listed stay was blocking is blocking as well.
    bool inheritsBlocking(int idIll, bool rowBlocking) const
    {
        return rowBlocking || (idIll == lastListedId_ && caseBlocking_);
    }
    // A row of a case not yet blocked shows its columns; a later row of a blocked case follows
    // it as a "Следующий МТЛ:" block. Only a blocking row blocks its case. Returns the row's
    // blocking.
    bool listCaseRow(int idIll, bool rowBlocking, const QString& nomib, const QString& family, const QString& sum,
                     const QString& text, bool shown = true);
    // The claim of a listed case goes into the total, once (a case listed without a claim yet
    // is counted by a later call that finds one).
    void count(int idIll);
    // The total lines, or the line that nothing was found; the section's total.
    tolvek::Currency close(const QString& noneFound);

private:
    ActWriter& act_;
    bool open_ = false;
    tolvek::Currency total_;
    QHash<int, QString> claims_; // the claim shown for each listed case
    QSet<int> counted_;
    int lastListedId_ = 0;
    bool caseBlocking_ = false;
};

// What the first pass knows of the case whose rows it reads: whether one of its stays blocks it,
// whether it carries a first-level sanction, whether its repeat was sanctioned.
struct CaseVerdict {
    int idIll = 0;
    bool refused = false;
    bool sanctioned = false;
    bool repeated = false;
};

// Whether the list holds a first-level (МЭК) sanction.
bool HasMek(const QList<tolvek::rMEK>& mekList);

// What the packages of the run claim for a case: the SUMV of its stays, in the shortest decimal
// form; empty for a case no package brought.
QString PackageClaim(const tolvek::TolvekRunState& state, int idIll);

// Writes the sanctions of the row's MekList. A later row of a case must not undo the sums an
// earlier row recorded: the sums found before are put back where the writer emptied them.
void WriteRowSanctions(SqlSource& reportDb, IntakeSanctions& sanctions, const tolvek::TolvekRunState& state,
                       const SqlRow& row, tolvek::Currency cost);

// The rows of SP_PROVERKI for up to four report numbers (unused slots 0). More than four
// numbers cannot be checked at once and throw.
QList<SqlRow> QueryProverki(SqlSource& reportDb, const QList<int>& repns);

// The act's warnings about checks the procedure cannot make in this database: a reference
// book that is empty, or data the database does not keep.
QStringList CheckWarnings(SqlSource& reportDb);

// Removes a case with its stages, diagnoses, operations, parents and services.
void DeleteCase(SqlSource& reportDb, int idIll);

// The three check passes over the local cases of a run: blocking errors and sanctions (the
// blocked cases are removed), permissible errors, errors of the hospital-side program; each
// writes its section of the act.
class LocalCheckPasses {
public:
    LocalCheckPasses(ActWriter& act, SqlSource& reportDb, IntakeSanctions& sanctions, StoredStayChecks& stored,
                     tolvek::TolvekRunState& state);
    ~LocalCheckPasses();

    CheckContext Context;          // the run's part; the row's part is filled per row
    QList<int> Repns;              // the local report numbers
    QSet<int> FaultyDocCases;      // from the load
    bool OshPending = false;       // errors of the XML register loading wait to be listed
    std::function<void(const QString& text, int position, int maximum)> progress;

    // The hospital's patient register (intake of a dBase report); its sums fill the "Сумма"
    // column. A missing file leaves the column empty.
    void OpenRegister(const QString& path);

    // Runs the three passes over the rows of SP_PROVERKI.
    void Run(const QList<SqlRow>& rows);

    std::array<tolvek::Currency, 3> CheckListTotals{};
    QList<int> DeletedCases;

private:
    void pass1(const QList<SqlRow>& rows);
    void pass2(const QList<SqlRow>& rows);
    void pass3(const QList<SqlRow>& rows);
    bool caseHasStays(int idIll, bool& hasVidmtl1);
    // What the passes ask of every case's stages, read for the run's reports at once.
    void readCaseStages();
    void fillRowContext(const SqlRow& row, CheckContext& ctx, bool withReport, bool hasVidmtl1);
    void apply(const QList<CheckHit>& hits, int idIll);
    QString claimOf(const SqlRow& row) const;

    ActWriter& act_;
    SqlSource& db_;
    IntakeSanctions& sanctions_;
    StoredStayChecks& stored_;
    tolvek::TolvekRunState& state_;
    // Per case: whether it has stages of the run's payment kind, and a stage of kind 1.
    struct CaseStages {
        bool ofPayment = false;
        bool vidmtl1 = false;
    };
    QHash<int, CaseStages> caseStages_;
    // The register's lines, in sheet order.
    RegisterCaseSums register_;

    // The state of the row and of the pass.
    QString rowErrText_;
    bool rowBlocking_ = false;
    bool rowPermissible_ = false;
    bool rowHospProg_ = false;
    tolvek::Currency sanctionCost_;
};

} // namespace zared::intake
