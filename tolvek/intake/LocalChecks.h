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
#include <optional>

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
// line that says nothing was found. A case's claim shows on its first row in the section, its
// later rows leave the column empty, and the total is the sum of what the rows show.
class CheckSection {
public:
    // A section whose rows show their claims but whose total counts none of them (its cases are
    // taken in as claimed) is made with `totalsClaims` false.
    explicit CheckSection(ActWriter& act, bool totalsClaims = true) : act_(act), totalsClaims_(totalsClaims) {}

    // A claim a row of the section showed: its amount and the case it belongs to.
    struct Claim {
        tolvek::Currency amount;
        QString nomib;
        QString family;
    };

    bool isOpen() const { return open_; }
    // The heading, a rule, the table head and a rule; nothing when the section is open.
    void open(const QString& heading);
    // A row with its columns (a hidden row is not written and shows nothing).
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
    // A line of the errors of the XML load. One that kept a case out shows the case's claim
    // (once a case) and counts it, as a listed case's claim counts.
    void listLoadError(const tolvek::rOsh& error);
    // The total lines, or the line that nothing was found; the section's total.
    tolvek::Currency close(const QString& noneFound);
    // The claims the rows showed (those that are amounts), by case.
    const QHash<int, Claim>& claims() const { return claims_; }

private:
    ActWriter& act_;
    bool totalsClaims_ = true;
    bool open_ = false;
    tolvek::Currency total_;
    QHash<int, Claim> claims_;
    QSet<int> shownCases_; // cases a row of the section was written for
    int lastListedId_ = 0;
    bool caseBlocking_ = false;
};

// Whether an error of the XML load kept a case out.
bool KeepsCaseOut(const QList<tolvek::rOsh>& errors);

// What "Всего по некорректным данным" counts: the claim of each case the first or the third
// section lists, once (by the first section's claim where it lists the case). The second
// section adds nothing: its cases are taken in as claimed, for errors that change nothing.
tolvek::Currency IncorrectDataTotal(const QHash<int, CheckSection::Claim>& first,
                                    const QHash<int, CheckSection::Claim>& third);

// What the first pass knows of the case whose rows it reads: whether one of its stays blocks it.
struct CaseVerdict {
    int idIll = 0;
    bool refused = false;
};

// Takes back the repeat sanctions (МЭК 71) whose every repeated stay the first pass refused, and
// says so in the act: a stay is sanctioned as a repeat only of a stay that is stored.
// `named`: the case-history number and surname of each case the pass read.
void WithdrawUnfoundedRepeats(ActWriter& act, IntakeSanctions& sanctions, const StoredStayChecks& stored,
                              const QList<int>& refused, const QHash<int, std::pair<QString, QString>>& named);

// What the packages of the run claim for a case: the SUMV of its stays, in the shortest decimal
// form; empty for a case no package brought.
QString PackageClaim(const tolvek::TolvekRunState& state, int idIll);

// Writes the sanctions of the row's MekList with the row's insurer, report, hospital, period and
// type of stay, and the case's invoiced cost until a МЭК of the case carries it (a sanction of a
// later row or pass carries 0, never another case's cost).
void WriteRowSanctions(IntakeSanctions& sanctions, const SqlRow& row);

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
    // The same through the report folder, which keeps the register's columns from the checks
    // before loading: the workbook is not read a second time.
    void OpenRegister(ReportFolder& folder, const QString& fileName);

    // Runs the three passes over the rows of SP_PROVERKI.
    void Run(const QList<SqlRow>& rows);
    // The register as OpenRegister read it; none when it was not read.
    std::optional<RegisterCaseSums> Register() const { return registerRead_ ? std::optional(register_) : std::nullopt; }

    std::array<tolvek::Currency, 3> CheckListTotals{};
    // The claims the first section counts, by case.
    QHash<int, CheckSection::Claim> CheckListClaims;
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
    bool registerRead_ = false;

    // The state of the row and of the pass.
    QString rowErrText_;
    bool rowBlocking_ = false;
    bool rowPermissible_ = false;
    bool rowHospProg_ = false;
};

} // namespace zared::intake
