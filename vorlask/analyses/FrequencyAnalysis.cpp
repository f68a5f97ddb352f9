/*
 * Counts hospital stays per person in one SQL query, where a person is whatever the ticked
 * identity boxes group together, and writes the results to workbooks. Search fills persons_ in
 * ascending count and derives the statistics from them; PersonsOf, Stays and Stages then narrow
 * down from a count to persons, stays and treatment stages. The two main queries share their
 * conditions and bindings, so that a person's stays are those that were counted. The writers read
 * a finished analysis, hence Search has to run first. FrequencyJob drives the same steps from
 * report inputs instead of a window.
 */
#include "FrequencyAnalysis.h"

#include "CommonU.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <QDateTime>

namespace zared::vorlask {

namespace {

// One identity box: its grouping columns (select text, group text, field name) and the
// condition of the hospitalisation list with its parameter.
struct IdentColumn {
    // The select text may carry an alias, which the group text must not repeat; field is the name
    // under which the value comes back and is kept in FrequencyPerson::keys.
    const char* select;
    const char* group;
    const char* field;
};
struct IdentBox {
    // Columns and conditions are separate because they need not match one to one: the sex box
    // groups by two columns but searches by one.
    std::vector<IdentColumn> columns;
    std::vector<std::pair<const char*, const char*>> conditions; // condition text, parameter field
};

// A person's row may hold no value (no policy series): "is not distinct from" finds the cases
// that grouped into it, where "=" would find none.
const std::array<IdentBox, IdentCount>& identBoxes()
{
    // The order is that of FrequencyChoice::ident and of the letters in ParseIdentBoxes: F, N, FN,
    // FT, YR, P, PS. The sex box selects FMALE for display and the raw POL for the later search,
    // since codes other than 1 and 2 share the same empty text. A parameter field has to be among
    // the box's columns, or Stays finds no value for it.
    static const std::array<IdentBox, IdentCount> boxes = {{
        {{{"s.FAMILY", "s.FAMILY", "FAMILY"}}, {{"s.FAMILY is not distinct from :p_FAMILY", "FAMILY"}}},
        {{{"s.NAME", "s.NAME", "NAME"}}, {{"s.NAME is not distinct from :p_NAME", "NAME"}}},
        {{{"substring(s.NAME from 1 for 1) NAMEF", "substring(s.NAME from 1 for 1)", "NAMEF"}},
         {{"substring(s.NAME from 1 for 1) is not distinct from :p_NAMEF", "NAMEF"}}},
        {{{"s.FATHER", "s.FATHER", "FATHER"}}, {{"s.FATHER is not distinct from :p_FATHER", "FATHER"}}},
        {{{"extract(year from s.DR) DRYEAR", "extract(year from s.DR)", "DRYEAR"}},
         {{"extract(year from s.DR) is not distinct from :p_DRYEAR", "DRYEAR"}}},
        {{{"iif(s.POL = 1, 'М', iif(s.POL = 2, 'Ж', '')) FMALE", "iif(s.POL = 1, 'М', iif(s.POL = 2, 'Ж', ''))",
           "FMALE"},
          {"s.POL", "s.POL", "POL"}},
         {{"s.POL is not distinct from :p_POL", "POL"}}},
        {{{"s.SERIA", "s.SERIA", "SERIA"}, {"s.NUMBER", "s.NUMBER", "NUMBER"}},
         {{"s.SERIA is not distinct from :p_SERIA", "SERIA"}, {"s.NUMBER is not distinct from :p_NUMBER", "NUMBER"}}},
    }};
    return boxes;
}

// Both text arrays run parallel to FrequencyChoice::types, index 0 standing for TIP_STAC 1.
const char* const kTypeTexts[] = {"круглосуточного; ", "дневного при поликлинике; ", "на дому; ",
                                  "дневного при стационаре"};
const char* const kTypeListTexts[] = {"круглосуточный,", "дневной при поликлинике,", "на дому,", "при стационаре,"};

// Month numbers count from 1, so 2 gives "Февраль"; outside 1 to 12 the text is empty.
QString monthText(int m)
{
    static const char* const names[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                        "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    return m >= 1 && m <= 12 ? QString::fromUtf8(names[m - 1]) : QString();
}

// The conditions both lists share: payment kind, period, acceptance, hospital, types of stay.
QString commonConditions(const FrequencyChoice& c)
{
    QString w;
    if (c.payKind == 1 && c.useOplatFilter())
        w += QStringLiteral(" exists (select * from MTL where REPN = r.REPN and OPLAT = :opl_m and ID_ILL = s.ID_ILL) and");
    else if (c.payKind == 2)
        // Any stage: the case counts once in both lists (a join on the stages would list a
        // budget case once per stage).
        w += QStringLiteral(" exists (select * from MTL where REPN = r.REPN and ID_ILL = s.ID_ILL) and");
    // A report counts when it lies wholly inside the period: one that begins before p_db or ends
    // after p_de is left out.
    w += QStringLiteral(" r.OPLAT = :opl and r.DATE_BEG >= :p_db and r.DATE_END <= :p_de and r.SEE1 = 1 and r.SEE2 = 1");
    if (!c.allLpu)
        w += QStringLiteral(" and r.LPU = :lpu");
    // No type ticked means the same as all four: the condition is left out. With one to three
    // ticked, the %types macro takes the list made in bindCommon.
    int checked = 0;
    for (bool t : c.types)
        checked += t ? 1 : 0;
    if (checked > 0 && checked < 4)
        w += QStringLiteral(" and r.TIP_STAC in (%types)");
    return w;
}

// Mirrors commonConditions test for test. A parameter set without its condition, or a condition
// without its parameter, would break both queries that use the pair.
void bindCommon(db::Query& q, const FrequencyChoice& c, const QDate& beg, const QDate& end)
{
    if (c.payKind == 1 && c.useOplatFilter())
        q.setParam(QStringLiteral("opl_m"), c.payKind);
    q.setParam(QStringLiteral("opl"), c.payKind);
    // An invalid QTime with a valid date gives midnight, so both bounds are the start of their
    // day.
    q.setParam(QStringLiteral("p_db"), QDateTime(beg, QTime()));
    q.setParam(QStringLiteral("p_de"), QDateTime(end, QTime()));
    if (!c.allLpu)
        q.setParam(QStringLiteral("lpu"), c.lpu);
    QVariantList types;
    for (int i = 0; i < 4; ++i)
        if (c.types[size_t(i)])
            types << i + 1;
    // With types 1 and 3 ticked the macro becomes ":ts0,:ts1", bound to 1 and 3. The names are
    // numbered by position in the list, not by type.
    if (types.size() > 0 && types.size() < 4) {
        QStringList names;
        for (int i = 0; i < types.size(); ++i)
            names << QStringLiteral(":ts%1").arg(i);
        db::SqlFragment f(names.join(QLatin1Char(',')));
        for (int i = 0; i < types.size(); ++i)
            f.bind(QStringLiteral("ts%1").arg(i), types[i]);
        q.setMacro(QStringLiteral("types"), f);
    }
}

} // namespace

// Starts with all boxes off, so the text replaces the defaults instead of adding to them. Case and
// blanks around a part do not matter: "F, yr" sets boxes 0 and 4. Empty parts are skipped, so ","
// sets nothing and is refused later by Search; an unknown part throws.
std::array<bool, IdentCount> ParseIdentBoxes(const QString& text)
{
    static const char* const letters[] = {"F", "N", "FN", "FT", "YR", "P", "PS"};
    std::array<bool, IdentCount> boxes{};
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool known = false;
        for (int i = 0; i < IdentCount; ++i)
            if (part.trimmed().compare(QLatin1String(letters[i]), Qt::CaseInsensitive) == 0) {
                boxes[size_t(i)] = true;
                known = true;
            }
        if (!known)
            throw ReportInputError(
                QStringLiteral("--ident: ожидаются F, N, FN, FT, YR, P, PS через запятую, задано \"%1\"").arg(part));
    }
    return boxes;
}

// Runs no query; persons and statistics stay empty until Search.
FrequencyAnalysis::FrequencyAnalysis(db::Connection& report, FrequencyChoice choice)
    : report_(report)
    , choice_(std::move(choice))
{
}

QDate FrequencyAnalysis::dateBeg() const
{
    return QDate(choice_.workYear, choice_.monthFrom, 1);
}

// Goes to the last day by the length of the month: for month 2 of 2024 it is 1 February plus 28
// days, 29 February. The month has to be valid, which Search checks before it asks for the dates.
QDate FrequencyAnalysis::dateEnd() const
{
    const QDate first(choice_.workYear, choice_.monthTo, 1);
    return first.addDays(first.daysInMonth() - 1);
}

// Builds and runs the grouping query, then keeps the persons and their statistics. Input errors
// are thrown before any stored result is touched.
void FrequencyAnalysis::Search()
{
    const FrequencyChoice& c = choice_;
    if (c.monthFrom < 1 || c.monthFrom > 12 || c.monthTo < 1 || c.monthTo > 12)
        throw ReportInputError(QStringLiteral("Для начала поиска необходимо задать период поиска"));
    QStringList selects, groups;
    // The box order sets the column order of the query and, through the sort below, the order of
    // persons within one count.
    for (int i = 0; i < IdentCount; ++i)
        if (c.ident[size_t(i)])
            for (const IdentColumn& col : identBoxes()[size_t(i)].columns) {
                selects << QString::fromUtf8(col.select);
                groups << QString::fromUtf8(col.group);
            }
    if (selects.isEmpty())
        throw ReportInputError(QStringLiteral(
            "Для начала поиска необходимо задать хотя бы один параметр идентификации госпитализируемого"));

    // People in ascending number of hospitalisations; within one number by their columns, so
    // that a list reads the same on every run.
    QStringList order{QString::number(groups.size() + 1)};
    for (int i = 1; i <= groups.size(); ++i)
        order << QString::number(i);
    QString sql = QStringLiteral("select ") + selects.join(QStringLiteral(", "))
        + QStringLiteral(", CAST(count(*) AS INTEGER) CNT from REPORTS r join STACION s on s.REPN = r.REPN where")
        + commonConditions(c) + QStringLiteral(" group by ") + groups.join(QStringLiteral(", "));
    // A limit of 0 drops both the condition and its parameter. A limit of 1 gives the same list,
    // because a group holds at least one stay.
    if (c.minCount != 0)
        sql += QStringLiteral(" having CAST(count(*) AS INTEGER) >= :mincnt");
    sql += QStringLiteral(" order by ") + order.join(QStringLiteral(", "));
    personSql_ = sql;

    db::Query q(report_, sql);
    bindCommon(q, c, dateBeg(), dateEnd());
    if (c.minCount != 0)
        q.setParam(QStringLiteral("mincnt"), c.minCount);
    persons_.clear();
    for (q.open(); !q.eof(); q.next()) {
        FrequencyPerson p;
        // Stores each selected column under its field name, the raw POL included. Stays takes its
        // parameters from these keys, so they have to keep the unconverted values, nulls among
        // them.
        for (int i = 0; i < IdentCount; ++i)
            if (c.ident[size_t(i)])
                for (const IdentColumn& col : identBoxes()[size_t(i)].columns) {
                    const QString f = QString::fromUtf8(col.field);
                    p.keys.insert(f, q.fieldByName(f).value());
                }
        p.cnt = q.fieldByName(QStringLiteral("CNT")).asInt();
        persons_ << p;
    }
    // Relies on the query's ascending counts.
    stats_ = FrequencyStatistics(persons_);
}

// Collapses neighbouring persons with equal counts into one row, so the input has to be sorted by
// count; unsorted input would give several rows for one count. The rows come out in descending
// order after the total. Counts 1, 1, 3 give the total 5, then "3" with 1 person and "1" with 2.
// The total adds up hospitalisations, not people, and is present, as 0, for an empty list.
QList<FrequencyStat> FrequencyStatistics(const QList<FrequencyPerson>& persons)
{
    QList<FrequencyStat> runs; // ascending
    qint64 total = 0;
    for (const FrequencyPerson& p : persons) {
        if (runs.isEmpty() || runs.last().cnt != QString::number(p.cnt))
            runs << FrequencyStat{QString::number(p.cnt), 0};
        ++runs.last().people;
        total += p.cnt;
    }
    QList<FrequencyStat> out{FrequencyStat{FrequencyTotal, int(total)}};
    for (auto it = runs.crbegin(); it != runs.crend(); ++it)
        out << *it;
    return out;
}

// Compares the count as text, the form FrequencyStatistics gave it. The order of persons_ is kept,
// which WriteFrequencyLists needs.
QList<FrequencyPerson> FrequencyAnalysis::PersonsOf(const FrequencyStat& row) const
{
    if (row.cnt == FrequencyTotal || row.cnt.isEmpty())
        return persons_;
    QList<FrequencyPerson> out;
    for (const FrequencyPerson& p : persons_)
        if (QString::number(p.cnt) == row.cnt)
            out << p;
    return out;
}

// Repeats the conditions of Search and adds those of the ticked boxes, so it finds the stays
// grouped into this person. The person has to come from an analysis with the same boxes, as its
// keys supply the parameters.
QList<FrequencyStay> FrequencyAnalysis::Stays(const FrequencyPerson& person) const
{
    const FrequencyChoice& c = choice_;
    // The left joins keep a stay whose hospital, type or INOGOR has no entry in the reference
    // tables. The diagnosis name is read by a subselect limited to one row, so a code entered
    // twice in NOZOLOG does not double the stay.
    QString sql = QStringLiteral(
        "select r.REPN, r.LPU, r.DATE_BEG, s.ID_ILL, s.FAMILY, s.NAME, s.FATHER, s.SERIA, s.NUMBER, s.DR,"
        " iif(s.POL = 1, 'М', iif(s.POL = 2, 'Ж', '')) FMALE, s.IN_STAC, s.OUT_STAC,"
        " (select first 1 n.NAIM from NOZOLOG n where n.CODE = s.STAC_DIAGS) NAIM, s.STAC_DIAGS, s.KDMTL,"
        " s.MTLCOSTMTL, l.NAME NAME_1, ts.NAME NAME_2, s.NOMIB, yn.YESORNO"
        " from REPORTS r join STACION s on s.REPN = r.REPN left join LPU l on l.ID = r.LPU"
        " left join STACIONAR ts on ts.ID = r.TIP_STAC left join YESNO yn on cast(yn.MYKEY as char(1)) = r.INOGOR"
        " where");
    sql += commonConditions(c);
    // Collected while the text grows and set later, because the query object is made from the
    // finished text.
    QList<std::pair<QString, QString>> params; // parameter, field
    for (int i = 0; i < IdentCount; ++i)
        if (c.ident[size_t(i)])
            for (const auto& [cond, field] : identBoxes()[size_t(i)].conditions) {
                sql += QStringLiteral(" and ") + QString::fromUtf8(cond);
                params.append({QStringLiteral("p_") + QString::fromUtf8(field), QString::fromUtf8(field)});
            }
    // The earliest report comes first; WriteFrequencyPrint takes that stay for the person's line.
    // ID_ILL settles equal dates.
    sql += QStringLiteral(" order by r.DATE_BEG, s.ID_ILL");
    db::Query q(report_, sql);
    bindCommon(q, c, dateBeg(), dateEnd());
    // The sex box, for example, adds a condition on :p_POL, which is filled from keys["POL"].
    for (const auto& [param, field] : params)
        q.setParam(param, person.keys.value(field));
    QList<FrequencyStay> out;
    for (q.open(); !q.eof(); q.next()) {
        const auto f = [&](const char* name) { return q.fieldByName(QString::fromUtf8(name)); };
        FrequencyStay s;
        s.repn = f("REPN").asInt();
        s.lpu = f("LPU").asInt();
        s.dateBeg = f("DATE_BEG").asDate();
        s.idIll = f("ID_ILL").asInt();
        s.family = f("FAMILY").asString().trimmed();
        s.name = f("NAME").asString().trimmed();
        s.father = f("FATHER").asString().trimmed();
        s.seria = f("SERIA").asString().trimmed();
        s.number = f("NUMBER").asString().trimmed();
        s.dr = f("DR").asDate();
        s.fmale = f("FMALE").asString();
        s.inStac = f("IN_STAC").asDateTime();
        s.outStac = f("OUT_STAC").asDateTime();
        s.naim = f("NAIM").asString().trimmed();
        s.stacDiags = f("STAC_DIAGS").asString().trimmed();
        s.kdmtl = f("KDMTL").asInt();
        // Kept as whole kopecks; the divisions by 100 happen where the cost is shown or written.
        s.cost = f("MTLCOSTMTL").asKopecks();
        s.lpuName = f("NAME_1").asString().trimmed();
        s.tsName = f("NAME_2").asString().trimmed();
        s.nomib = f("NOMIB").asString().trimmed();
        s.yesOrNo = f("YESORNO").asString().trimmed();
        out << s;
    }
    return out;
}

// Hands over an opened query standing on its first row, which the caller reads to the end and
// owns. The stay's report date goes in as p_ONDATE, and the payment filter follows the same
// useOplatFilter choice as the main queries.
std::unique_ptr<db::Query> FrequencyAnalysis::Stages(const FrequencyStay& stay) const
{
    auto q = std::make_unique<db::Query>(report_, choice_.useOplatFilter()
            ? QStringLiteral("select * from sp_rMTLDetail(:p_ID_ILL, :p_ONDATE)\nwhere roplat = :opl")
            : QStringLiteral("select * from sp_rMTLDetail(:p_ID_ILL, :p_ONDATE)"));
    q->setParam(QStringLiteral("p_ID_ILL"), stay.idIll);
    q->setParam(QStringLiteral("p_ONDATE"), stay.dateBeg);
    if (choice_.useOplatFilter())
        q->setParam(QStringLiteral("opl"), choice_.payKind);
    q->open();
    return q;
}

// ---- The workbooks -------------------------------------------------------------------------------

QString FrequencyTypesText(const FrequencyChoice& c)
{
    QString t;
    for (int i = 0; i < 4; ++i)
        if (c.types[size_t(i)])
            t += QString::fromUtf8(kTypeTexts[i]);
    return t;
}

// Here the last comma is cut off: types 1 and 3 give "круглосуточный,на дому". With nothing ticked
// the text stays empty.
QString FrequencyTypesListText(const FrequencyChoice& c)
{
    QString t;
    for (int i = 0; i < 4; ++i)
        if (c.types[size_t(i)])
            t += QString::fromUtf8(kTypeListTexts[i]);
    if (t.endsWith(u','))
        t.chop(1);
    return t;
}

namespace {

const QString kFont = QStringLiteral("Arial Cyr");

QString dateText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

} // namespace

// Fills a summary sheet and one further sheet for each statistics row. The book may come from a
// template or be new. perPerson may be empty; it is called before the stays query of each written
// line, so a person is met twice, on the total sheet and on the sheet of their count.
void WriteFrequencyPrint(const FrequencyAnalysis& a, xlsx::Workbook& book, const std::function<void()>& perPerson)
{
    const FrequencyChoice& c = a.choice();
    const QList<FrequencyStat> stats = a.statistics();
    // Sheets count from 1 and the summary takes the first, so three statistics rows need four
    // sheets. Sheets the book already has are reused.
    while (book.sheetCount() <= stats.size())
        book.addSheet();
    book.activate(1);
    xlsx::Worksheet& first = book.sheet(1);
    first.setText(7, 1, QStringLiteral("Кол-во случаев"));
    first.setText(7, 2, QStringLiteral("Кол-во больных"));
    first.setText(1, 1, QStringLiteral("Анализ количества случаев госпитализации для стационара ") + FrequencyTypesText(c));
    first.setText(2, 1, QStringLiteral("за период с ") + monthText(c.monthFrom) + QStringLiteral(" по ") + monthText(c.monthTo));
    SetSheetRangeFont(first, QStringLiteral("A1"), QStringLiteral("B1"), kFont, 12, false, true);
    SetSheetRangeFont(first, QStringLiteral("A7"), QStringLiteral("B7"), kFont, 10, false, true);
    int row = 8;
    for (const FrequencyStat& s : stats) {
        bool isNumber = false;
        // Counts go in as numbers so that the workbook can sort and sum them; a cnt that is not a
        // number, as in the total row, is written as text.
        const int n = s.cnt.toInt(&isNumber);
        if (isNumber)
            first.setNumber(row, 1, n);
        else
            first.setText(row, 1, s.cnt);
        first.setNumber(row, 2, s.people);
        ++row;
    }
    // row is one past the last line written. The lower bound of 7 keeps the frame around the
    // titles if there were no rows.
    SetSheetRangeBorders(first, QStringLiteral("A6"), QStringLiteral("B%1").arg(std::max(row - 1, 7)));
    book.renameSheet(1, QStringLiteral("Кол-во больных"));

    const QString period = QStringLiteral("за период: ") + monthText(c.monthFrom) + QStringLiteral(" - ")
        + monthText(c.monthTo) + QStringLiteral(", ") + QString::number(c.workYear) + QStringLiteral("г.");
    for (int k = 0; k < stats.size(); ++k) {
        const FrequencyStat& s = stats[k];
        // Statistics row 0 belongs to sheet 2, after the summary.
        const int index = k + 2;
        book.renameSheet(index, s.cnt);
        xlsx::Worksheet& ws = book.sheet(index);
        ws.setText(1, 1, QStringLiteral("Анализ количества случаев госпитализации"));
        SetSheetRangeFont(ws, QStringLiteral("A1"), QStringLiteral("B1"), kFont, 12, false, true);
        if (!c.allLpu)
            ws.setText(2, 1, c.lpuName.trimmed());
        ws.setText(3, 1, period);
        ws.setText(4, 1, QStringLiteral("для стационаров: ") + FrequencyTypesText(c));
        if (s.cnt != FrequencyTotal)
            ws.setText(5, 1, QStringLiteral("Количество случаев госпитализации: ") + s.cnt);
        const QStringList heads = {QStringLiteral("№"),       QStringLiteral("Фамилия"), QStringLiteral("Имя"),
                                   QStringLiteral("Отчество"), QStringLiteral("Год рождения"), QStringLiteral("Пол"),
                                   QStringLiteral("Серия"),    QStringLiteral("Номер")};
        for (int col = 0; col < heads.size(); ++col)
            ws.setText(7, col + 1, heads[col]);
        SetSheetRangeFont(ws, QStringLiteral("A7"), QStringLiteral("H7"), kFont, 10, false, true);
        int r = 8;
        int number = 0;
        // For the total row PersonsOf returns everyone; for the others, those with exactly that
        // count.
        for (const FrequencyPerson& p : a.PersonsOf(s)) {
            if (perPerson)
                perPerson();
            const QList<FrequencyStay> stays = a.Stays(p);
            ws.setNumber(r, 1, ++number);
            // The line is taken from the earliest stay, not from the keys, so name, birth date and
            // policy appear even for boxes left unticked. Other stays of the same group may differ
            // in those fields. Without a stay the line keeps just its number.
            if (!stays.isEmpty()) {
                const FrequencyStay& f = stays.first();
                ws.setText(r, 2, f.family);
                ws.setText(r, 3, f.name);
                ws.setText(r, 4, f.father);
                ws.setText(r, 5, dateText(f.dr));
                ws.setText(r, 6, f.fmale);
                ws.setText(r, 7, f.seria);
                ws.setText(r, 8, f.number);
            }
            ++r;
        }
        // Two persons fill rows 8 and 9 and the frame ends at H9; with none it ends at the titles
        // in row 7.
        SetSheetRangeBorders(ws, QStringLiteral("A7"), QStringLiteral("H%1").arg(std::max(r - 1, 7)));
    }
}

// Writes the statistics in memory to the first sheet, without a query. The book has to have that
// sheet already.
void WriteFrequencyStatistics(const FrequencyAnalysis& a, xlsx::Workbook& book)
{
    const FrequencyChoice& c = a.choice();
    xlsx::Worksheet& ws = book.sheet(1);
    ws.setText(4, 1, QStringLiteral("Кол-во случаев"));
    ws.setText(4, 2, QStringLiteral("Кол-во больных"));
    ws.setText(1, 1, QStringLiteral("Анализ количества случаев госпитализации для стационара ") + FrequencyTypesText(c));
    ws.setText(2, 1, QStringLiteral("за период с ") + monthText(c.monthFrom) + QStringLiteral(" по ") + monthText(c.monthTo));
    SetSheetRangeFont(ws, QStringLiteral("A1"), QStringLiteral("B1"), kFont, 10, false, true);
    SetSheetRangeFont(ws, QStringLiteral("A4"), QStringLiteral("B4"), kFont, 10, false, true);
    ws.range(QStringLiteral("A1:L1")).merge();
    ws.range(QStringLiteral("A2:C2")).merge();
    int row = 5;
    for (const FrequencyStat& s : a.statistics()) {
        bool isNumber = false;
        const int n = s.cnt.toInt(&isNumber);
        if (isNumber)
            ws.setNumber(row, 1, n);
        else
            ws.setText(row, 1, s.cnt);
        ws.setNumber(row, 2, s.people);
        ++row;
    }
    // Titles stand in row 4 and data begin in row 5: two rows of statistics leave row at 7 and the
    // frame ends at B6.
    SetSheetRangeBorders(ws, QStringLiteral("A4"), QStringLiteral("B%1").arg(std::max(row - 1, 4)));
    // Fitted after the texts are in, as the width depends on them.
    ws.autoFitColumns(1, 2);
}

// Makes one sheet per count from 1 to the highest, in a single pass over listed, which therefore
// has to be sorted by ascending count. Sheets are made for counts nobody has, too: if listed holds
// just persons with 5 stays, sheets 1 to 4 carry headings alone and sheet 5 the persons.
void WriteFrequencyLists(const FrequencyAnalysis& a, const QList<FrequencyPerson>& listed, xlsx::Workbook& book,
                         const std::function<void()>& perPerson)
{
    const FrequencyChoice& c = a.choice();
    // The list's fields but the count, in field order, with their titles; the sex code is left
    // out as the printout deletes its column.
    struct Col {
        const char* field;
        const char* title;
    };
    static const Col all[] = {{"FAMILY", "Фамилия"}, {"NAME", "Имя"},     {"NAMEF", ""},   {"FATHER", "Отчество"},
                              {"DRYEAR", "Дата рождения"}, {"FMALE", "Пол"}, {"SERIA", "Серия"}, {"NUMBER", "Номер"}};
    QList<Col> cols;
    // The keys of the first person stand for the whole list, because one Search gives every person
    // the same set of keys.
    if (!listed.isEmpty())
        for (const Col& col : all)
            if (listed.first().keys.contains(QString::fromUtf8(col.field)))
                cols << col;
    const int last = std::max<int>(1, int(cols.size()));
    int highest = 0;
    for (const FrequencyPerson& p : listed)
        highest = std::max(highest, p.cnt);
    // Remembered before any list sheet is added, so that the clean-up at the end looks at the
    // original sheets alone.
    const int firstSheets = book.sheetCount();
    // Runs on across the sheets: each sheet continues where the previous one stopped.
    int i = 0;
    for (int n = 1; n <= highest; ++n) {
        xlsx::Worksheet& ws = book.addSheet(QString::number(n));
        ws.setText(1, 1, QStringLiteral("Список пролеченных (") + FrequencyTypesListText(c) + QStringLiteral(")"));
        ws.setText(2, 1, QStringLiteral("Кол-во случаев госпитализации: ") + QString::number(n));
        SetSheetRangeFont(ws, QStringLiteral("A1"), QStringLiteral("A2"), kFont, 12, false, true);
        for (int k = 0; k < cols.size(); ++k)
            ws.setText(3, k + 1, QString::fromUtf8(cols[k].title));
        int row = 4;
        while (i < listed.size() && listed[i].cnt == n) {
            if (perPerson)
                perPerson();
            // Values come from the keys, not from a stays query, so a column shows what the
            // persons were grouped by.
            for (int k = 0; k < cols.size(); ++k)
                ws.setText(row, k + 1, db::Field(QString(), listed[i].keys.value(QString::fromUtf8(cols[k].field))).asString().trimmed());
            ++row;
            ++i;
        }
        // A person list ordered by ascending counts: anyone below n was written on an earlier sheet.
        while (i < listed.size() && listed[i].cnt < n)
            ++i;
        // Turns the column number into one letter: 7 columns give 'G'. There are at most 8 columns
        // here, so a single letter is enough.
        const QString lastCol(QChar(u'A' + last - 1));
        // A sheet without persons has row still at 4, and the frame covers the titles in row 3.
        SetSheetRangeBorders(ws, QStringLiteral("A3"), lastCol + QString::number(std::max(row - 1, 3)));
        ws.range(1, 1, 1, last).merge().setHorizontalAlignment(xlsx::HAlign::Center);
        ws.range(2, 1, 2, last).merge().setHorizontalAlignment(xlsx::HAlign::Center);
        ws.range(3, 1, 3, last).setHorizontalAlignment(xlsx::HAlign::Center);
        ws.autoFitColumns(1, last);
        ws.select(xlsx::RangeRect{1, 1, 1, 1});
    }
    // The empty first sheet of a new workbook goes once the lists stand.
    if (highest > 0)
        for (int k = firstSheets; k >= 1; --k)
            if (book.sheet(k).lastRow() == 0)
                book.deleteSheet(k);
}

// Writes one person's heading and stays to the first sheet and returns the ID_ILL of the stays
// written, in their order, for the caller to journal.
QList<qint64> WriteFrequencyPerson(const FrequencyAnalysis& a, const FrequencyPerson& person, xlsx::Workbook& book)
{
    const FrequencyChoice& c = a.choice();
    xlsx::Worksheet& ws = book.sheet(1);
    const QString family = person.keys.value(QStringLiteral("FAMILY")).toString().trimmed();
    // The person is told by the first name or, under "П.б. имени", by its first letter alone.
    const QString name = person.keys.contains(QStringLiteral("NAME"))
                             ? person.keys.value(QStringLiteral("NAME")).toString().trimmed()
                             : person.keys.value(QStringLiteral("NAMEF")).toString().trimmed();
    const QString sex = person.keys.value(QStringLiteral("FMALE")).toString() == QStringLiteral("М") ? QStringLiteral("Муж")
                                                                                                   : QStringLiteral("Жен");
    // The name is cut to its first letter in either case, so the heading looks the same under both
    // name boxes.
    ws.setText(2, 1, family + QLatin1Char(' ') + name.left(1) + QStringLiteral(", ") + sex + QStringLiteral("., ")
                         + db::Field(QString(), person.keys.value(QStringLiteral("DRYEAR"))).asString() + QStringLiteral("г.р."));
    ws.setText(3, 1, QStringLiteral("За период: ") + monthText(c.monthFrom) + QStringLiteral("-") + monthText(c.monthTo)
                         + QStringLiteral(", ") + QString::number(c.workYear) + QStringLiteral(" год"));
    ws.setText(4, 1, c.allLpu ? QStringLiteral("По всем ЛПУ") : QStringLiteral("По ") + c.lpuName.trimmed());
    const QStringList heads = {QStringLiteral("ЛПУ"),        QStringLiteral("Тип стац."), QStringLiteral("Фамилия"),
                               QStringLiteral("Имя"),        QStringLiteral("Отчество"),  QStringLiteral("Серия"),
                               QStringLiteral("Номер"),      QStringLiteral("№ ист. б."), QStringLiteral("Дата рожд."),
                               QStringLiteral("Пол"),        QStringLiteral("С"),         QStringLiteral("По"),
                               QStringLiteral("МКБ-10"),     QStringLiteral("Расш. МКБ-10"), QStringLiteral("К/д"),
                               QStringLiteral("Стоимость, руб."), QStringLiteral("Иногор.")};
    for (int k = 0; k < heads.size(); ++k)
        ws.setText(6, k + 1, heads[k]);
    SetCellRangeBold(ws, 6, 1, 6, int(heads.size()), true);
    // Queried before the frame is drawn, as its size depends on the number of stays.
    const QList<FrequencyStay> stays = a.Stays(person);
    QList<qint64> ids;
    int r = 7;
    for (const FrequencyStay& s : stays) {
        // Fills columns 1 to 14 in the order of the titles; the days and the cost follow as
        // numbers in 15 and 16, so the workbook can add them up. A new text column here would
        // shift those fixed positions.
        const QStringList texts = {s.lpuName, s.tsName, s.family, s.name, s.father, s.seria, s.number, s.nomib,
                                   dateText(s.dr), s.fmale, dateText(s.inStac.date()), dateText(s.outStac.date()),
                                   s.stacDiags, s.naim};
        for (int k = 0; k < texts.size(); ++k)
            ws.setText(r, k + 1, texts[k]);
        ws.setNumber(r, 15, s.kdmtl);
        ws.setNumber(r, 16, double(s.cost) / 100.0);
        ws.setText(r, 17, s.yesOrNo);
        ids << s.idIll;
        ++r;
    }
    // Q is the seventeenth column. Titles are in row 6, so three stays fill rows 7 to 9 and the
    // frame ends at Q9; with none it ends at Q6.
    SetSheetRangeBorders(ws, QStringLiteral("A6"), QStringLiteral("Q%1").arg(stays.size() + 6));
    return ids;
}

// ---- The job -------------------------------------------------------------------------------------

QStringList FrequencyJob::inputKeys() const
{
    return {QStringLiteral("from"),      QStringLiteral("to"),  QStringLiteral("ts-set"), QStringLiteral("ident"),
            QStringLiteral("min-count"), QStringLiteral("lpu"), QStringLiteral("oplat"),  QStringLiteral("variant")};
}

// Refuses bad input before any database work. The upper limit of the months is left to Search,
// which checks both ends.
void FrequencyJob::validate(const ReportInputs& inputs) const
{
    if (inputs.monthFrom < 1 || inputs.monthTo < 1)
        throw ReportInputError(QStringLiteral("Для начала поиска необходимо задать период поиска"));
    if (inputs.payKinds.size() > 1)
        throw ReportInputError(QStringLiteral("--oplat: один вид оплаты"));
    // Called for its exception; the parsed boxes are discarded here and parsed again in run.
    if (!inputs.ident.isEmpty())
        ParseIdentBoxes(inputs.ident);
    if (inputs.variant > 2)
        throw ReportInputError(QStringLiteral("--variant: 0 печать, 1 статистика, 2 списки пролеченных"));
}

// Turns the inputs into a FrequencyChoice, searches once and writes the one workbook the variant
// asks for: 1 statistics, 2 lists, otherwise the printout.
void FrequencyJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    FrequencyChoice c;
    c.monthFrom = in.monthFrom;
    c.monthTo = in.monthTo;
    if (!in.tipStacs.isEmpty()) { // else the window's default: round-the-clock
        c.types = {false, false, false, false};
        // Types are numbered from 1, so type 3 sets types[2]. The values have to be 1 to 4, as the
        // array has four elements.
        for (int t : in.tipStacs)
            c.types[size_t(t - 1)] = true;
    }
    if (!in.ident.isEmpty())
        c.ident = ParseIdentBoxes(in.ident);
    c.minCount = in.minCount;
    c.allLpu = in.lpu == 0; // a hospital given: that hospital only
    c.lpu = in.lpu;
    // The name serves the headings; the queries select the hospital by its id.
    if (!c.allLpu)
        c.lpuName = run.report()
                        .scalar(QStringLiteral("select NAME from LPU where ID = :id"), {{QStringLiteral("id"), c.lpu}})
                        .toString();
    // A payment kind given in the inputs outranks that of the context. validate lets at most one
    // through, so first() is the whole choice.
    c.payKind = in.payKinds.isEmpty() ? run.context().payKind : in.payKinds.first();
    c.workYear = run.context().workYear;
    FrequencyAnalysis a(run.report(), c);
    a.Search();
    run.memo(QStringLiteral("Найдено госпитализированных: %1").arg(a.persons().size()));
    int done = 0;
    run.progress(0, int(a.persons().size()));
    // Handed to the writers that go person by person, so a cancel is checked between two persons
    // and not just at the end.
    const auto perPerson = [&] {
        run.checkCancel();
        run.progress(++done);
    };
    if (in.variant == 1) {
        auto book = std::make_unique<xlsx::Workbook>();
        WriteFrequencyStatistics(a, *book);
        run.save(*book, QStringLiteral("Статистика.xls"));
    } else if (in.variant == 2) {
        // Without persons there would be no list sheet, so a message takes the place of the file.
        // The printout and the statistics are still written for an empty result, with a total of
        // 0.
        if (a.persons().isEmpty()) {
            run.message(QStringLiteral("Список ещё не сформирован!"));
            return;
        }
        auto book = std::make_unique<xlsx::Workbook>();
        WriteFrequencyLists(a, a.persons(), *book, perPerson);
        run.save(*book, QStringLiteral("Список пролеченных.xls"));
    } else {
        // A template missing in the folder gives an empty workbook, as the old printout did.
        std::unique_ptr<xlsx::Workbook> book;
        // Just the opening is guarded: errors while the book is written or saved still reach the
        // caller.
        try {
            book = run.openTemplate(QStringLiteral("t18.xls"));
        } catch (const std::exception&) {
            run.memo(QStringLiteral("Шаблон t18 не найден: книга создана без его оформления"));
            book = std::make_unique<xlsx::Workbook>();
        }
        WriteFrequencyPrint(a, *book, perPerson);
        run.save(*book, QStringLiteral("t18.xls"));
    }
}

} // namespace zared::vorlask
