#include "RegisterCaseSums.h"

#include "platform/xlsx/Workbook.h"
#include "tolvek/core/IntakeRoutines.h"

#include <algorithm>

namespace zared::intake {

bool IsRegisterTotal(const QString& cell)
{
    return tolvek::UpperCaseRus(cell.trimmed()).contains(QStringLiteral("ИТОГО"));
}

bool IsRegisterEnd(const QString& number, const QString& name)
{
    const QString mark = QStringLiteral("ИТОГО");
    const QString n = tolvek::UpperCaseRus(name.trimmed());
    if (!n.startsWith(mark) || (n.size() > mark.size() && n.at(mark.size()).isLetter()))
        return false;
    for (const QChar c : number)
        if (c.isDigit())
            return false;
    return !IsRegisterTotal(number);
}

bool IsRegisterHeadingRow(const QString& number, const QString& name)
{
    // The column numbers may be written as numbers or texts ("2", "2.0", "2,00"); a patient's
    // name is never a number.
    const auto is = [](const QString& cell, int column) {
        bool ok = false;
        const double v = QString(cell.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok && v == column;
    };
    if (is(number, 2) && is(name, 3))
        return true;
    if (name.trimmed().isEmpty())
        return true;
    // A case-history number holds a figure; a caption ("№ ист.бол.") does not. A patient's
    // total row is marked in that column instead.
    for (const QChar c : number)
        if (c.isDigit())
            return false;
    return !IsRegisterTotal(number);
}

bool RegisterNameHolds(const QString& cell, const QString& family)
{
    // What the registers formed here keep of a surname (the patient's column: "Фамилия И.О.").
    constexpr qsizetype kFormedSurname = 15;
    const QString f = family.trimmed();
    return cell.contains(f, Qt::CaseInsensitive)
        || (f.size() > kFormedSurname && cell.contains(f.left(kFormedSurname), Qt::CaseInsensitive));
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
        if (IsRegisterEnd(numbers.at(r), names.at(r)))
            break;
        sums.append({numbers.at(r).trimmed(), names.at(r), amounts.at(r).trimmed()});
    }
    return sums;
}

RegisterCaseSums OutOfTerritoryRegister(const xlsx::Worksheet& sheet)
{
    RegisterCaseSums sums;
    const int last = std::min(sheet.lastRow(), 20000);
    for (int r = kRegisterFirstRow; r <= last; ++r) {
        const QString c2 = sheet.text(r, 2);
        if (tolvek::UpperCaseRus(c2.trimmed()).contains(QStringLiteral("TOLVEK")))
            break;
        sums.append({c2.trimmed(), sheet.text(r, 3), sheet.text(r, 14).trimmed()});
    }
    return sums;
}

void RegisterCaseSums::append(const RegisterRow& row)
{
    if (row.number.isEmpty() || IsRegisterHeadingRow(row.number, row.name))
        return;
    byNumber_[row.number].append(rows_.size());
    rows_.append(row);
}

QString RegisterCaseSums::firstRowSum(const QString& nomib, const QString& family) const
{
    for (qsizetype i : byNumber_.value(nomib.trimmed())) {
        const RegisterRow& r = rows_.at(i);
        if (RegisterNameHolds(r.name, family) && !r.sum.isEmpty())
            return r.sum;
    }
    return QString();
}

QString RegisterCaseSums::totalSum(const QString& nomib, const QString& family) const
{
    const QString number = nomib.trimmed();
    for (qsizetype first : byNumber_.value(number)) {
        if (!RegisterNameHolds(rows_.at(first).name, family))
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
        if (!RegisterNameHolds(rows_.at(i).name, family))
            continue;
        qsizetype next = 0;
        return caseAt(i, &next).sum;
    }
    return QString();
}

} // namespace zared::intake
