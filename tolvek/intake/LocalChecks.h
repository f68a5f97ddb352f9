#pragma once

#include "ActWriter.h"
#include "CheckTable.h"
#include "CrossChecks.h"
#include "IntakeSanctions.h"
#include "IntakeSources.h"

#include "tolvek/core/RunState.h"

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
QStringList TotalLines(double total);
// Shortest decimal form, up to 15 significant digits.
QString ShortNumber(double value);
} // namespace checkact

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

    std::array<double, 3> CheckListTotals{};
    QList<int> DeletedCases;

private:
    void pass1(const QList<SqlRow>& rows);
    void pass2(const QList<SqlRow>& rows);
    void pass3(const QList<SqlRow>& rows);
    bool caseHasStays(int idIll, bool& hasVidmtl1);
    void fillRowContext(const SqlRow& row, CheckContext& ctx, bool withReport, bool hasVidmtl1);
    void apply(const QList<CheckHit>& hits, int idIll);
    QString registerSum(const SqlRow& row) const;
    void writeSanctions(const SqlRow& row, tolvek::Currency cost);
    void endSection(int index, const QString& none);
    void openSection(const QString& heading);

    ActWriter& act_;
    SqlSource& db_;
    IntakeSanctions& sanctions_;
    StoredStayChecks& stored_;
    tolvek::TolvekRunState& state_;
    std::unique_ptr<xlsx::Workbook> register_;

    // The state of the row and of the pass.
    QString rowErrText_;
    bool rowBlocking_ = false;
    bool rowPermissible_ = false;
    bool rowHospProg_ = false;
    bool sectionOpen_ = false;
    double sectionTotal_ = 0;
    tolvek::Currency sanctionCost_;
};

} // namespace zared::intake
