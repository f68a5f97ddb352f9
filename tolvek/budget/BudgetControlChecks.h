#pragma once

// The control checks of a loaded budget report: the rules over the rows of SP_PROVERKI_B and
// the three lists of the act they feed. The blocking list takes its cases out of the report
// (with all their rows) before the cost phase; the permissible list and the list of the
// hospital-side program's errors only report. The budget intake records no sanctions.

#include "tolvek/core/Currency.h"
#include "tolvek/intake/CheckTable.h"
#include "tolvek/intake/IntakeSources.h"
#include "tolvek/intake/RegisterCaseSums.h"

#include <QList>
#include <QString>

namespace zared::os {
class FolderHandle;
}

namespace zared::budget {

class BudgetRun;

using intake::SqlRow;

// 1 the blocking pass, 2 the permissible pass, 3 the pass of the hospital program's errors.
enum BudgetPass { kBlockingPass = 1, kPermissiblePass = 2, kHospitalProgramPass = 3 };

// What a row's rules need beside its row of SP_PROVERKI_B.
struct BudgetRowContext {
    int tipStac = 1;                 // the run's type of stay
    bool dupLicenceProfiles = false; // a bed profile is licenced twice: the licence is not judged
    bool serviceKindCase = false;    // the case's first stage in the report is of the service kind
    bool caseHasServiceRow = false;  // the procedure's result holds a service-kind row of the case
};

// One rule: its name, what a finding does to the row, the passes that apply it (bit 1 << pass)
// and the finding's text (empty: the rule does not hold).
struct BudgetRule {
    const char* name;
    intake::CheckKind kind;
    unsigned passes;
    QString (*finding)(const SqlRow& row, const BudgetRowContext& ctx);
};

// The rules in the order they run.
const QList<BudgetRule>& BudgetRules();

// The findings of a row for one pass, in the rules' order.
QList<intake::CheckHit> EvaluateBudgetRow(const SqlRow& row, int pass, const BudgetRowContext& ctx);

// The rows of SP_PROVERKI_B for a report.
QList<SqlRow> QueryProverkiB(intake::SqlSource& reportDb, int repn, int tipStac, int lpuId);

// The hospital's register workbook as the lists read it: rows from 7 to the "ИТОГО" row, or to
// the sheet's last used row when the register has none; the rows with a number in column 2,
// but the heading's (intake::IsRegisterHeadingRow).
class BudgetRegister {
public:
    struct Line {
        int row = 0;
        QString number;   // column 2, trimmed
        QString name;     // column 3
        QString birth;    // column 4 as the cell shows it
        QString sum;      // column 14
    };

    // Reads the workbook; a workbook without its "ИТОГО" row keeps the lines it holds
    // (hasTotalRow() false, for the act to say so).
    static BudgetRegister read(const QString& path);
    // The workbook `name` (in any letter case) of a folder held by its handle, read at its
    // descriptor.
    static BudgetRegister read(const os::FolderHandle& folder, const QString& name);

    bool hasTotalRow() const { return hasTotalRow_; }
    const QList<Line>& lines() const { return lines_; }
    const QString& fileName() const { return fileName_; }
    // The register sum of a listed row (empty when none): in the blocking pass a patient of
    // several stages (kol > 1) by the total row that closes the patient's own rows, one stage
    // by its number and name, a service-kind stage (kol 0) never; in the other passes by
    // number and name.
    QString sumFor(int pass, int kol, const QString& nomib, const QString& family) const;
    // The line's sum as an amount: a number typed as text counts as that number, a sum that is
    // no number as 0.
    tolvek::Currency amount(const Line& line) const;

private:
    bool hasTotalRow_ = false;
    QString fileName_;
    QList<Line> lines_;
    intake::RegisterCaseSums sums_;
};

struct BudgetListTotals {
    tolvek::Currency blocking;
    tolvek::Currency permissible;
    tolvek::Currency hospitalProgram;
};

// The blocking, permissible and hospital-program passes over the report of the run; the
// blocked cases leave the report inside the run's unit of work. Any error ends the run.
BudgetListTotals RunBudgetControlChecks(BudgetRun& run);

} // namespace zared::budget
