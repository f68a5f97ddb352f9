#include "RegisterCaseSums.h"

#include "tolvek/core/IntakeRoutines.h"

namespace zared::intake {

bool IsRegisterTotal(const QString& cell)
{
    return tolvek::UpperCaseRus(cell.trimmed()).contains(QStringLiteral("ИТОГО"));
}

void RegisterCaseSums::append(const RegisterRow& row)
{
    if (row.number.isEmpty())
        return;
    byNumber_[row.number].append(rows_.size());
    rows_.append(row);
}

QString RegisterCaseSums::firstRowSum(const QString& nomib, const QString& family) const
{
    for (qsizetype i : byNumber_.value(nomib.trimmed())) {
        const RegisterRow& r = rows_.at(i);
        if (r.name.contains(family.trimmed(), Qt::CaseInsensitive) && !r.sum.isEmpty())
            return r.sum;
    }
    return QString();
}

QString RegisterCaseSums::totalSum(const QString& nomib, const QString& family) const
{
    const QString number = nomib.trimmed();
    for (qsizetype first : byNumber_.value(number)) {
        if (!rows_.at(first).name.contains(family.trimmed(), Qt::CaseInsensitive))
            continue;
        for (qsizetype i = first + 1; i < rows_.size(); ++i) {
            const RegisterRow& r = rows_.at(i);
            if (IsRegisterTotal(r.number))
                return r.sum;
            if (r.number != number)
                break; // the next case begins: this one has no total of its own
        }
        return QString();
    }
    return QString();
}

QString RegisterCaseSums::caseSum(const QString& nomib, const QString& family, bool severalStays) const
{
    if (!severalStays)
        return firstRowSum(nomib, family);
    // A register that gives the case no total of its own lists it on its row.
    const QString total = totalSum(nomib, family);
    return total.isEmpty() ? firstRowSum(nomib, family) : total;
}

} // namespace zared::intake
