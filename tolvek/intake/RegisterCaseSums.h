#pragma once

// What a hospital's patient register claims for a case, as the check lists show it in their
// "Сумма" column. A case takes one row per stay (the later ones with the case-history number
// again, or with it left blank), and a case of several stays is closed by a row of its own
// holding "ИТОГО" in the number column and the case's whole sum.

#include <QHash>
#include <QList>
#include <QString>

namespace zared::intake {

struct RegisterRow {
    QString number; // column 2, trimmed: the case-history number, or "ИТОГО" on a case's total
    QString name;   // column 3: the patient, or the short name on the total
    QString sum;    // column 14, trimmed
};

class RegisterCaseSums {
public:
    // Rows with a number, in the register's order.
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

// The register's columns the intake reads, in this order: the case-history number (where the
// version line stands too), the patient and the sum; and the row its table begins on.
inline const QList<int> kRegisterColumns = {2, 3, 14};
constexpr int kRegisterFirstRow = 7;

// The register's rows from those columns (each from kRegisterFirstRow on), up to the row whose
// patient column holds "ИТОГО" (the register's own total).
RegisterCaseSums RegisterFromColumns(const QList<QStringList>& columns);

} // namespace zared::intake
