#pragma once

// The first check section of an intake act as a test reads it.

#include "tolvek/core/Currency.h"

#include <QMap>
#include <QStringList>

namespace zared::intake::testing {

// The rows of a population's first check section: each listed case-history number with its
// sum column and its text (continuation lines joined, a "Следующий МТЛ:" block as " / "), and
// the section's total.
struct FirstSection {
    QMap<QString, QStringList> texts; // by case-history number, a text per listed row
    QMap<QString, QStringList> sums;  // by case-history number, the sum column per listed row
    QString total;
    tolvek::Currency rowsTotal;       // what the rows' sum column adds up to
    bool found = false;
    QStringList after; // the lines after the section's closing rule, up to the next section
};

inline FirstSection firstSection(const QStringList& act, bool inog)
{
    const QString who = inog ? QStringLiteral("иногороднему") : QStringLiteral("местному");
    const QStringList headings = {
        QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по ") + who
            + QStringLiteral(" населению не возможен:"),
        QStringLiteral("Обнаружены ошибки по ") + who + QStringLiteral(" населению, на которые были наложены санкции МЭК:")};
    FirstSection s;
    qsizetype i = -1;
    for (const QString& h : headings)
        if (i < 0)
            i = act.indexOf(h);
    if (i < 0)
        return s;
    s.found = true;
    QString current;
    for (i += 4; i < act.size() && !act.at(i).startsWith(QStringLiteral("|                        ИТОГО СУММА |")); ++i) {
        const QString& line = act.at(i);
        if (!line.startsWith(QLatin1Char('|')))
            continue; // the rule before the total, a repeated stay's line of dashes
        const QString nomib = line.mid(1, 15).trimmed();
        const QString text = line.mid(49, 65).trimmed();
        if (!nomib.isEmpty()) {
            current = nomib;
            const QString sum = line.mid(38, 10).trimmed();
            s.sums[nomib] << sum;
            if (!sum.isEmpty())
                s.rowsTotal += tolvek::Currency::fromText(sum);
            s.texts[current] << text;
        } else if (text == QStringLiteral("Следующий МТЛ:")) {
            s.texts[current].last() += QStringLiteral(" / ");
        } else if (!current.isEmpty()) {
            s.texts[current].last() += text;
        }
    }
    if (i < act.size())
        s.total = act.at(i).section(QLatin1Char('|'), 2, 2).trimmed();
    for (i += 2; i < act.size() && !act.at(i).startsWith(QStringLiteral("Обнаружены ошибки"))
         && !act.at(i).startsWith(QStringLiteral("Ошибки, которые"));
         ++i)
        s.after << act.at(i);
    return s;
}

} // namespace zared::intake::testing
