#pragma once

// What a hospital's patient register claims for a case, as the check lists show it in their
// "Сумма" column. A case takes one row per stay (the later ones with the case-history number
// again, or with it left blank), and a case of several stays is closed by a row of its own
// holding "ИТОГО" in the number column and the case's whole sum.

#include <QHash>
#include <QList>
#include <QString>

namespace zared::xlsx {
class Worksheet;
}

namespace zared::intake {

struct RegisterRow {
    QString number; // column 2, trimmed: the case-history number, or "ИТОГО" on a case's total
    QString name;   // column 3: the patient, or the short name on the total
    QString sum;    // column 14, trimmed
};

class RegisterCaseSums {
public:
    // Rows with a number, in the register's order; the heading's rows are no patient's.
    void append(const RegisterRow& row);

    // The first row of the case (its number, the surname in its name) whose sum is filled.
    QString firstRowSum(const QString& nomib, const QString& family) const;
    // The sum of the "ИТОГО" row that closes the case's own rows: the first such row below the
    // case's first row before another case's row; empty when there is none. A namesake's total
    // elsewhere in the register is never taken.
    QString totalSum(const QString& nomib, const QString& family) const;
    // A case of one stay by its row, a case of several stays by its total (by its row when the
    // register closes its rows with no total).
    QString caseSum(const QString& nomib, const QString& family, bool severalStays) const;
    // Every case of the register once, in its order: the number and the patient of its first
    // row, and its claim (the total that closes its rows, else its first filled sum).
    QList<RegisterRow> cases() const;
    // The claim of the case whose first row has this number and the surname in its name, as
    // cases() gives it, however many stays the case was stored with: what the check lists
    // count for a case is what the comparison of the registers takes them to have counted.
    QString caseClaim(const QString& nomib, const QString& family) const;

private:
    // The case whose rows begin at `first`: its first row with its claim; `next` the row after
    // its rows and its total.
    RegisterRow caseAt(qsizetype first, qsizetype* next) const;

    QList<RegisterRow> rows_;
    QHash<QString, QList<qsizetype>> byNumber_;
};

// Whether a register cell holds the mark of a total row ("ИТОГО", any letter case).
bool IsRegisterTotal(const QString& cell);

// Whether a register row is the register's own total, where its table of patients ends: the
// patient column says "ИТОГО" as a word of its own ("Итого:", "ИТОГО по ЛПУ"; a surname such as
// "Итогов" is a patient's), and the case-history column holds no case's number nor the mark of
// a patient's total (a patient's row gives its number, a patient's total "ИТОГО").
bool IsRegisterEnd(const QString& number, const QString& name);

// Whether a register row with something in its case-history column is a row of the heading,
// wherever it stands (a register of several insurers repeats it under each), not a patient's:
// the row of column numbers (the template's "1 ... 19": 2 in the case-history column, 3 in the
// patient's; its "14" is no claim), a row of captions (no figure in the case-history column,
// "№ ист.бол.") or a row naming no patient (an insurer's heading, "По всем страховым
// организациям"). A patient's row names the patient under a case-history number or, closing
// the patient's rows, under "ИТОГО"; whatever its sum column holds.
bool IsRegisterHeadingRow(const QString& number, const QString& name);

// Whether a register's patient cell names the surname, in any letter case: whole, or cut to
// the fifteen letters the registers this program forms keep of it.
bool RegisterNameHolds(const QString& cell, const QString& family);

// The register's columns the intake reads, in this order: the case-history number (where the
// version line stands too), the patient and the sum; and the row its table may begin on: the
// heading's captions and its row of column numbers, when a register has them there, claim no
// patient (the first patient row is found by what the rows hold).
inline const QList<int> kRegisterColumns = {2, 3, 14};
constexpr int kRegisterFirstRow = 7;

// The register's rows from those columns (each from kRegisterFirstRow on), up to the register's
// own total row (IsRegisterEnd).
RegisterCaseSums RegisterFromColumns(const QList<QStringList>& columns);

// The out-of-territory register of the sheet, from kRegisterFirstRow to its version line (row
// 20,000 at most): its patients under every insurer's heading, the insurers' totals between
// them.
RegisterCaseSums OutOfTerritoryRegister(const xlsx::Worksheet& sheet);

} // namespace zared::intake
