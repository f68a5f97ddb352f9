/*
 * Counts treatment stages by hospital and by diagnosis group and writes the counts with their
 * percentages into the workbook t30.xlt. The run reads the groups from DIAGNOZ, parses their code
 * lists and builds one statement with a count column per usable group. The results are held in
 * maps by hospital and group until the sheet is filled, two columns per group. A group's index
 * ties together its codes, its macro, its result field and its sheet columns, so the lists must
 * stay parallel.
 */
#include "DiagGroupJob.h"

#include "CommonU.h"
#include "common/ExcelBordersU.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <map>

namespace zared::vorlask {

namespace {

// What a diagnosis code may hold: Latin letters, digits and the dot.
bool IsCodeText(const QString& s)
{
    // An empty text is refused so that a range with one end missing, such as "A00-", fails as a
    // whole.
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        // Explicit Latin ranges are compared because a general letter test would also accept
        // Cyrillic letters that look the same but match no Latin code. They also keep out % and _,
        // which would act as wildcards in LIKE.
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.'))
            return false;
    }
    return true;
}

// The hospitals taken: nothing for "Вся область", else the chosen groups or the marked ids.
db::SqlFragment HospitalCondition(const ReportInputs& in)
{
    // The whole region wins over any groups and marked hospitals chosen with it.
    if (in.groups.contains(6))
        return db::SqlFragment::neutral();
    QStringList parts;
    QList<int> groups;
    for (int g = 1; g <= 4; ++g)
        if (in.groups.contains(g))
            groups << g;
    std::vector<std::pair<QString, QVariant>> values;
    if (!groups.isEmpty()) {
        QStringList ph;
        for (int i = 0; i < groups.size(); ++i) {
            ph << QStringLiteral(":dg_grp%1").arg(i);
            values.emplace_back(QStringLiteral("dg_grp%1").arg(i), groups[i]);
        }
        parts << QStringLiteral("l.LPU_GRPS in (%1)").arg(ph.join(QLatin1Char(',')));
    }
    if (!in.selLpu.isEmpty()) {
        QStringList ph;
        for (int i = 0; i < in.selLpu.size(); ++i) {
            ph << QStringLiteral(":dg_lpu%1").arg(i);
            values.emplace_back(QStringLiteral("dg_lpu%1").arg(i), in.selLpu[i]);
        }
        parts << QStringLiteral("l.ID in (%1)").arg(ph.join(QLatin1Char(',')));
    }
    // Groups 1 and 3 with one marked hospital give "(l.LPU_GRPS in (:dg_grp0,:dg_grp1) or l.ID in
    // (:dg_lpu0))". A hospital that meets both parts is still taken once. With no choice at all
    // the result would be "()", invalid SQL, so checkChoices has to run first.
    db::SqlFragment out(QStringLiteral("(") + parts.join(QStringLiteral(" or ")) + QStringLiteral(")"));
    for (const auto& [name, value] : values)
        out.bind(name, value);
    return out;
}

// "(m.STAC_DIAG like :<p>dx0 or m.STAC_DIAG between :<p>dx1a and :<p>dx1b ...)", every code
// bound; the prefix keeps the codes of several groups of one statement apart.
db::SqlFragment DiagCondition(const QList<MkbItem>& items, const QString& prefix)
{
    // The list must not be empty, or the condition becomes "()"; run skips groups without codes
    // for that reason.
    QStringList parts;
    std::vector<std::pair<QString, QVariant>> values;
    for (int i = 0; i < items.size(); ++i) {
        const MkbItem& it = items[i];
        if (it.isRange()) {
            parts << QStringLiteral("m.STAC_DIAG between :%2dx%1a and :%2dx%1b").arg(i).arg(prefix);
            values.emplace_back(QStringLiteral("%2dx%1a").arg(i).arg(prefix), it.from);
            // The added 9 extends the range over the subcodes of its last code: for I20-I25 the
            // upper bound is I259, and I25.8 sorts below it because the dot precedes the digits in
            // character order.
            values.emplace_back(QStringLiteral("%2dx%1b").arg(i).arg(prefix), it.to + QLatin1Char('9'));
        } else {
            parts << QStringLiteral("m.STAC_DIAG like :%2dx%1").arg(i).arg(prefix);
            values.emplace_back(QStringLiteral("%2dx%1").arg(i).arg(prefix), it.from + QLatin1Char('%'));
        }
    }
    db::SqlFragment out(QStringLiteral("(") + parts.join(QStringLiteral(" or ")) + QStringLiteral(")"));
    for (const auto& [name, value] : values)
        out.bind(name, value);
    return out;
}

struct DiagGroup {
    QString name;
    // The raw comma-separated list of codes and ranges, as stored; ParseMkbItems splits it.
    QString mkb;
};

struct DiagHospital {
    int id = 0;
    QString name;
    // All stages of the hospital with any diagnosis: the divisor of its percentages.
    qint64 all = 0;
};

} // namespace

// For "A00-A09, B15,,C_1" the result is a range and a single code, the empty piece is ignored, and
// "C_1" goes to refused. With a null refused, bad pieces are dropped silently.
QList<MkbItem> ParseMkbItems(const QString& mkb, QStringList* refused)
{
    QList<MkbItem> items;
    for (const QString& raw : mkb.split(QLatin1Char(','))) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        // The split is at the first dash, and the ends are not trimmed. "A00 - A09" and
        // "A00-A05-A09" are therefore refused, for the space and for the second dash.
        const int dash = item.indexOf(QLatin1Char('-'));
        MkbItem parsed;
        bool ok;
        if (dash < 0) {
            parsed.from = item;
            ok = IsCodeText(item);
        } else {
            parsed.from = item.left(dash);
            parsed.to = item.mid(dash + 1);
            ok = IsCodeText(parsed.from) && IsCodeText(parsed.to);
        }
        if (ok)
            items << parsed;
        else if (refused)
            *refused << item;
    }
    return items;
}

// Gives the percentage to three significant digits using integers alone, so no binary fraction
// affects the rounding. For 2 of 3000, num grows from 200 to 2000000 with k = 4, the quotient
// rounds to 667, and the text is "0.0667".
QString ShareOf3Digits(qint64 count, qint64 total)
{
    // An empty text means there is no share to give, and callers leave the cell blank; a zero
    // count of a real total gives "0".
    if (total == 0)
        return QString();
    if (count == 0)
        return QStringLiteral("0");
    const bool negative = (count < 0) != (total < 0);
    // The wide type leaves room for the factor 100 and the scaling below, which could overflow 64
    // bits.
    __int128 num = __int128(count < 0 ? -count : count) * 100;
    __int128 den = total < 0 ? -total : total;
    // Scale by 10^k so that the quotient lies in [100, 1000): three digits before rounding.
    int k = 0;
    while (num < den * 100) {
        num *= 10;
        ++k;
    }
    while (num >= den * 1000) {
        den *= 10;
        --k;
    }
    // Adding half the divisor rounds halves up: 1 of 32 is 3.125 percent, scaled to 312.5, and
    // becomes 313, that is "3.13".
    __int128 digits = (2 * num + den) / (2 * den);
    // Rounding can carry into a fourth digit: 9996 of 10000 scales to 999.6 and rounds to 1000. It
    // becomes 100 with k lowered to 0, so the text is "100".
    if (digits == 1000) {
        digits = 100;
        --k;
    }
    QString text;
    if (k <= 0) {
        qint64 whole = qint64(digits);
        for (int i = 0; i < -k; ++i)
            whole *= 10;
        text = QString::number(whole);
    } else {
        QString d = QString::number(qint64(digits));
        if (d.size() <= k)
            d = QString(k - d.size() + 1, QLatin1Char('0')) + d;
        text = d.left(d.size() - k) + QLatin1Char('.') + d.mid(d.size() - k);
        // Runs only when there is a decimal point, which stops the trimming: "50.0" loses its last
        // zero and then the point, but keeps the zero of 50.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return negative ? QLatin1Char('-') + text : text;
}

QStringList DiagGroupJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpus"), QStringLiteral("groups")};
}

// Only the group numbers are checked at this stage; the period and an empty choice are left to
// checkChoices during the run.
void DiagGroupJob::validate(const ReportInputs& in) const
{
    for (int g : in.groups)
        if (g != 1 && g != 2 && g != 3 && g != 4 && g != 6)
            throw ReportInputError(QStringLiteral("Принадлежность ЛПУ: 1 ЦРБ, 2 г.Велигор, 3 г.Тальмерск, 4 Областные, 6 Вся область"));
}

namespace {

// The choices of the window, checked after the book of groups: an empty book is the first
// thing the user is told of.
void checkChoices(const ReportInputs& in)
{
    // Either kind of choice is enough, and it guarantees HospitalCondition at least one part to
    // join.
    if (in.groups.isEmpty() && in.selLpu.isEmpty())
        throw ReportInputError(QStringLiteral("Не выбрано ни одно ЛПУ или тип вывода по принадлежности ЛПУ!"));
    if (in.monthFrom < 1 || in.monthFrom > 12 || in.monthTo < 1 || in.monthTo > 12 || in.monthTo < in.monthFrom)
        throw ReportInputError(QStringLiteral("Для расчета требуется задать корректный период, соответствующий "
                                              "хронологической последовательности времени"));
}

} // namespace

void DiagGroupJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;

    QList<DiagGroup> groups;
    {
        // The order by ID fixes the order of the groups on the sheet.
        db::Query q(run.report(), QStringLiteral("select NAME, MKB from DIAGNOZ order by ID"));
        for (q.open(); !q.eof(); q.next())
            groups << DiagGroup{q.fieldByName(QStringLiteral("NAME")).asString().trimmed(),
                                q.fieldByName(QStringLiteral("MKB")).asString()};
    }
    if (groups.isEmpty())
        throw ReportInputError(DiagBookEmptyText);
    checkChoices(in);

    // A report counts when its period starts between the first days of the two months.
    const QDate pDB(year, in.monthFrom, 1);
    // For months 3 to 5 the upper bound is 1 May: a report starting that day counts, one starting
    // on 2 May does not.
    const QDate pDE(year, in.monthTo, 1);
    const db::SqlFragment hospitals = HospitalCondition(in);

    // Every group's codes, and its count of stages per hospital beside the hospital's stages,
    // in one pass over the period (a statement per group read the period once per group).
    QList<QList<MkbItem>> items;
    QList<QStringList> refused;
    QString counts;
    std::vector<db::SqlFragment> conditions;
    for (int g = 0; g < groups.size(); ++g) {
        refused.append(QStringList());
        items.append(ParseMkbItems(groups[g].mkb, &refused.last()));
        // A group without usable codes gets no result field and no condition, yet keeps its index,
        // so the numbers of the others do not shift.
        if (items.last().isEmpty())
            continue;
        // A stage may match several groups and is counted in each, so the group counts need not
        // add up to the hospital's total.
        counts += QStringLiteral(", cast(sum(iif(m.ID is not null and %g%1, 1, 0)) as integer) G%1").arg(g);
        conditions.push_back(DiagCondition(items.last(), QStringLiteral("g%1").arg(g)));
    }
    QList<DiagHospital> list;
    std::map<int, int> numberOf; // hospital id -> its number in the list, from 1
    std::map<int, std::map<int, qint64>> inGroup; // hospital id -> group -> its stages
    qint64 grandTotal = 0;
    {
        // The left join keeps a hospital whose accepted reports have no stages. It yields a row
        // with a NULL m.ID, which count(m.ID) skips and the iif above turns into 0.
        db::Query q(run.report(), QStringLiteral(
            "select l.ID, coalesce(nullif(trim(l.FNAME), ''), l.NAME) FNAME, cast(count(m.ID) as integer) ALL_CNT")
            + counts
            + QStringLiteral(" from REPORTS r join LPU l on l.ID = r.LPU left join MTL m on m.REPN = r.REPN"
                             " where %lpu and r.DATE_BEG between :p_DB and :p_DE and r.SEE1 = 1 and r.SEE2 = 1"
                             " group by l.ID, l.FNAME, l.NAME order by l.ID"));
        q.setMacro(QStringLiteral("lpu"), hospitals);
        // The conditions are stored without gaps, so a separate counter walks them; the test for
        // empty items must match the one used when they were built.
        size_t next = 0;
        for (int g = 0; g < groups.size(); ++g)
            if (!items[g].isEmpty())
                q.setMacro(QStringLiteral("g%1").arg(g), conditions[next++]);
        q.setParam(QStringLiteral("p_DB"), QDateTime(pDB, QTime()));
        q.setParam(QStringLiteral("p_DE"), QDateTime(pDE, QTime()));
        for (q.open(); !q.eof(); q.next()) {
            DiagHospital h{q.fieldByName(QStringLiteral("ID")).asInt(), q.fieldByName(QStringLiteral("FNAME")).asString().trimmed(),
                           q.fieldByName(QStringLiteral("ALL_CNT")).asInt64()};
            list << h;
            numberOf[h.id] = int(list.size());
            grandTotal += h.all;
            for (int g = 0; g < groups.size(); ++g)
                if (!items[g].isEmpty())
                    inGroup[h.id][g] = q.fieldByName(QStringLiteral("G%1").arg(g)).asInt64();
        }
    }
    if (list.isEmpty()) {
        run.message(QStringLiteral("За выбранный период нет принятых отчетов выбранных ЛПУ: анализ не выполнен"));
        return;
    }

    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("t30.xlt"));
    xlsx::Worksheet& s = book->activeSheet();
    s.setText(1, 4, QStringLiteral("Заболеваемость жителей Велигорской области за ") + MonthName(in.monthFrom)
                        + QStringLiteral("-") + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(year)
                        + QStringLiteral("г."));
    for (int i = 0; i < list.size(); ++i) {
        s.setNumber(5 + i, 1, i + 1);
        s.setText(5 + i, 2, list[i].name);
    }
    // One row is left empty above the total: three hospitals fill rows 5 to 7 and the total stands
    // in row 9.
    const int totalRow = 5 + int(list.size()) + 1;
    s.setText(totalRow, 2, QStringLiteral("ИТОГО:"));
    const int lastCol = 2 + 2 * int(groups.size());
    SetCellBorders(*book, 3, 1, totalRow, lastCol);
    SetCellRangeBold(*book, totalRow, 1, totalRow, lastCol, true);

    run.progress(0, int(groups.size()));
    for (int g = 0; g < groups.size(); ++g) {
        run.checkCancel();
        // The first group takes columns 3 and 4, the second 5 and 6; lastCol follows from the same
        // step.
        const int c = 3 + 2 * g;
        s.setText(3, c, groups[g].name);
        s.setText(4, c, QStringLiteral("к-во человек"));
        s.setText(4, c + 1, QStringLiteral("% (от всего пролеченных)"));
        if (!refused[g].isEmpty())
            run.message(QStringLiteral("Группа \"%1\": пропущены коды, каких не бывает у диагнозов: %2")
                            .arg(groups[g].name, refused[g].join(QStringLiteral(", "))));
        // The headings are already written, so the group keeps its two empty columns. Leaving here
        // is also necessary because no count was stored for it and byGroup.at(g) would throw.
        if (items[g].isEmpty()) {
            run.message(QStringLiteral("Группа \"%1\" не содержит ни одного кода диагноза: она не подсчитана").arg(groups[g].name));
            continue;
        }
        qint64 groupTotal = 0;
        for (const auto& [id, byGroup] : inGroup) {
            const qint64 cnt = byGroup.at(g);
            if (cnt == 0)
                continue; // a hospital without such stages has no cell
            const int number = numberOf.at(id);
            const int row = 4 + number;
            s.setNumber(row, c, double(cnt));
            const QString share = ShareOf3Digits(cnt, list[number - 1].all);
            if (!share.isEmpty())
                s.setNumber(row, c + 1, share.toDouble());
            groupTotal += cnt;
        }
        s.setNumber(totalRow, c, double(groupTotal));
        // The share is taken from the sums, not averaged over hospitals: 10 of 100 and 30 of 50
        // give 40 of 150, so 26.7 and not 35. Hospitals without a cell in this column still count
        // in the divisor.
        const QString share = ShareOf3Digits(groupTotal, grandTotal);
        if (!share.isEmpty())
            s.setNumber(totalRow, c + 1, share.toDouble());
        run.memo(QStringLiteral("%1: %2").arg(groups[g].name).arg(groupTotal));
        run.progress(g + 1);
    }
    SelectCellRange(*book, 2, 2, 3, 3);
    // The last point at which a cancelled run can stop before the workbook is saved.
    run.checkCancel();
    run.save(*book, QStringLiteral("t30.xlt"));
}

} // namespace zared::vorlask
