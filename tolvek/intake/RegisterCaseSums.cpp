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

QList<RegisterRow> RegisterCaseSums::cases() const
{
    QList<RegisterRow> out;
    for (qsizetype i = 0; i < rows_.size();) {
        const RegisterRow& first = rows_.at(i);
        if (IsRegisterTotal(first.number)) {
            ++i;
            continue; // a total of no case of its own
        }
        RegisterRow c{first.number, first.name, first.sum};
        qsizetype j = i + 1;
        for (; j < rows_.size() && rows_.at(j).number == first.number; ++j)
            if (c.sum.isEmpty())
                c.sum = rows_.at(j).sum;
        // The case's own total names its patient; a total of the whole register does not.
        const QString family = first.name.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (j < rows_.size() && IsRegisterTotal(rows_.at(j).number) && !family.isEmpty()
            && rows_.at(j).name.contains(family, Qt::CaseInsensitive)) {
            c.sum = rows_.at(j).sum;
            ++j;
        }
        out.append(c);
        i = j;
    }
    return out;
}

} // namespace zared::intake
