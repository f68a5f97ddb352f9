#include "RegisterCaseSums.h"

#include "tolvek/core/IntakeRoutines.h"

#include <algorithm>

namespace zared::intake {

bool IsRegisterTotal(const QString& cell)
{
    return tolvek::UpperCaseRus(cell.trimmed()).contains(QStringLiteral("ИТОГО"));
}

RegisterCaseSums RegisterFromColumns(const QList<QStringList>& columns)
{
    RegisterCaseSums sums;
    if (columns.size() < 3)
        return sums;
    const QStringList& numbers = columns.at(0);
    const QStringList& names = columns.at(1);
    const QStringList& amounts = columns.at(2);
    const qsizetype rows = std::min({numbers.size(), names.size(), amounts.size()});
    for (qsizetype r = 0; r < rows; ++r) {
        if (IsRegisterTotal(names.at(r)))
            break;
        sums.append({numbers.at(r).trimmed(), names.at(r), amounts.at(r).trimmed()});
    }
    return sums;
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

RegisterRow RegisterCaseSums::caseAt(qsizetype first, qsizetype* next) const
{
    const RegisterRow& row = rows_.at(first);
    RegisterRow c{row.number, row.name, row.sum};
    qsizetype j = first + 1;
    for (; j < rows_.size() && rows_.at(j).number == row.number; ++j)
        if (c.sum.isEmpty())
            c.sum = rows_.at(j).sum;
    // The case's own total names its patient; a total of the whole register does not.
    const QString family = row.name.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (j < rows_.size() && IsRegisterTotal(rows_.at(j).number) && !family.isEmpty()
        && rows_.at(j).name.contains(family, Qt::CaseInsensitive)) {
        c.sum = rows_.at(j).sum;
        ++j;
    }
    *next = j;
    return c;
}

QList<RegisterRow> RegisterCaseSums::cases() const
{
    QList<RegisterRow> out;
    for (qsizetype i = 0; i < rows_.size();) {
        if (IsRegisterTotal(rows_.at(i).number)) {
            ++i;
            continue; // a total of no case of its own
        }
        out.append(caseAt(i, &i));
    }
    return out;
}

QString RegisterCaseSums::caseClaim(const QString& nomib, const QString& family) const
{
    const QString number = nomib.trimmed();
    for (qsizetype i : byNumber_.value(number)) {
        // A case begins where the row before it is of another case.
        if (i > 0 && rows_.at(i - 1).number == number)
            continue;
        if (!rows_.at(i).name.contains(family.trimmed(), Qt::CaseInsensitive))
            continue;
        qsizetype next = 0;
        return caseAt(i, &next).sum;
    }
    return QString();
}

} // namespace zared::intake
