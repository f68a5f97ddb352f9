/*
 * Finds stays of one person that overlap in time and lists them person by person, in a grid and on
 * request in a workbook. The run reads the period's cases with names and dates alone and sorts
 * them in memory, so that the overlap test need compare neighbours only. Pairs that pass on their
 * dates get the person text, then the dialysis mark, and the cases finally listed are read again
 * with the details to show. Stays and ids run in parallel through these steps, so neither may be
 * reordered alone. The text comparisons reproduce the database's order for that sort.
 */
#include "OverlapJob.h"

#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "ReportQueries.h"
#include "ReportShared.h"
#include "common/ExcelBordersU.h"

#include "platform/db/Query.h"

#include <QSet>

#include <algorithm>
#include <map>

namespace zared::vorlask {

namespace {

// An invalid date, as a NULL column gives, becomes an empty cell.
QString DateText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// One listed case with what the grid and the workbook show.
struct Listed {
    // Stays empty while the database row is read; the run copies it in afterwards from the sorted
    // stays.
    OverlapStay stay;
    QString nomib, seria, number, diag, lpuName, stacName, polObl, polis;
    int lpu = 0;
    qint64 kd = 0, kdInt = 0, cost = 0; // cost in kopecks
};

} // namespace

// The first differing unit decides; if one text is the start of the other, the rest of the longer
// one is compared with blanks.
int CompareStoredText(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        // UTF-16 units order as code points do except a surrogate against U+E000..U+FFFF.
        if (x >= 0xD800 && y >= 0xD800) {
            // Above U+D7FF the two ranges change places: U+E000..U+FFFF moves down to D800..F7FF
            // and the surrogates up to F800..FFFF. So U+FF01 becomes F701 and sorts before
            // U+1F600, whose first unit D83D becomes F83D. Both units must be shifted, or they
            // would not be comparable.
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    const bool aLonger = a.size() > common;
    // The first unit of the rest that is not a blank decides. With "ab" against "ab\t" the tab is
    // below the blank and b is the longer, so the result is 1; a rest of blanks alone falls
    // through to 0.
    for (const QChar c : (aLonger ? a : b).mid(common))
        if (c != QLatin1Char(' '))
            return (c.unicode() > u' ') == aLonger ? 1 : -1;
    return 0;
}

// Packs four units into each word with the first unit in the highest bits, so that comparing the
// words as numbers compares the texts from left to right. "ab" gives 0x0061006200200020 and a
// second word of four blanks.
StoredTextKey::StoredTextKey(const QString& t, bool n) : text(t), null(n)
{
    for (qsizetype i = 0; i < 8; ++i) {
        char16_t u = i < t.size() ? t[i].unicode() : u' ';
        // The code point order of UTF-16 units, as CompareStoredText makes it.
        if (u >= 0xD800)
            u = u >= 0xE000 ? char16_t(u - 0x800) : char16_t(u + 0x2000);
        head[i / 4] = (head[i / 4] << 16) | u;
    }
}

// Gives the same sign as CompareStoredText for two texts that are not NULL, but usually settles it
// with two number comparisons. The sort of the whole period calls it for up to three names per
// pair of cases.
int CompareStoredKeys(const StoredTextKey& a, const StoredTextKey& b)
{
    if (a.null != b.null)
        return a.null ? -1 : 1;
    // The words must be compared in this order, since the second holds units 5 to 8.
    for (int w = 0; w < 2; ++w)
        if (a.head[w] != b.head[w])
            return a.head[w] < b.head[w] ? -1 : 1;
    // The first eight units are alike, padded: only longer texts may differ.
    if (a.text.size() <= 8 && b.text.size() <= 8)
        return 0;
    // Reached when the heads are equal and at least one text has more than eight units; the full
    // comparison also handles a longer text that ends in blanks.
    return CompareStoredText(a.text, b.text);
}

// The patronymic counts only if there is a name: a surname with a patronymic alone gives just the
// surname. Full names with the same initials give the same text and so, with the same birth date,
// the same person.
QString PersonText(const QString& family, const QString& name, const QString& father)
{
    QString text = family.trimmed();
    const QString n = name.trimmed(), f = father.trimmed();
    if (!n.isEmpty()) {
        text += QLatin1Char(' ') + n.left(1) + QLatin1Char('.');
        if (!f.isEmpty())
            text += f.left(1) + QLatin1Char('.');
    }
    return text;
}

// Compares each stay with the one before it and marks both on an overlap, so a stay in the middle
// may be marked twice but is returned once. Stays of 1-10, 8-15 and 15-20 May give positions 0 and
// 1: 10 is after 8, but 15 is not after 15. The result is ascending and keeps the order of
// persons.
std::vector<int> OverlappingStays(const std::vector<OverlapStay>& stays)
{
    std::vector<bool> listed(stays.size(), false);
    for (size_t i = 1; i < stays.size(); ++i) {
        const OverlapStay& held = stays[i - 1];
        const OverlapStay& cur = stays[i];
        // The admission test is not implied by the order: two full names with the same initials
        // and birth date are one person here, and the admissions start again with the second name.
        // A stay without a discharge date cannot overlap the next, as an invalid date is not later
        // than another date.
        const bool overlap = held.person == cur.person && held.dr == cur.dr && held.out > cur.in && held.in <= cur.in
            && !held.dialysis && !cur.dialysis;
        if (overlap)
            listed[i - 1] = listed[i] = true;
    }
    std::vector<int> out;
    for (size_t i = 0; i < stays.size(); ++i)
        if (listed[i])
            out.push_back(int(i));
    return out;
}

QString OverlapJob::title() const { return QString::fromUtf8(AnalysisPageOf(16).caption); }

QStringList OverlapJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("residence"), QStringLiteral("lpus"),
            QStringLiteral("excel")};
}

// The steps depend on each other: sort, person texts, dialysis, overlap test, details, output.
// Cancelling is checked per case read and per person written.
void OverlapJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const QDate ps = run.dateBeg(), pp = run.dateEnd();
    const QString period = QStringLiteral("Отчетный период: с ") + DateText(ps) + QStringLiteral(" по ") + DateText(pp);
    run.memo(period);

    auto grid = std::make_shared<TextGrid>(12, 2);
    grid->FixedRows = 1;
    // Handed over before the search, so that a run that finds nothing still leaves the grid with
    // its headings.
    run.output().grids[QStringLiteral("page")] = grid;
    const QStringList heads = {"№ п/п", "№ ист.б.", "ФИО", "ДР", "Серия мед.п.", "№ мед.п.", "Дата пост.", "Дата вып.",
                               "Диагноз", "Наименование ЛПУ", "Тип стационара", "Иног."};
    for (int c = 0; c < heads.size(); ++c)
        grid->SetCell(c, 0, heads[c]);

    // Every case of the period with no more than the overlap test needs, put in the order of
    // person and admission here: sorted by the engine, the year's names spilled to its temporary
    // files and took most of the report's time. What the list shows (and the sums of the stages) is
    // read afterwards for the listed cases only, and the dialysis services for the cases that may
    // overlap. Admission and discharge come as the date and the time of day in tenths of a
    // millisecond: their order is the timestamps', and no timestamp is converted to local time.
    const QString filter = QStringLiteral(
        " from STACION s join REPORTS r on r.REPN = s.REPN join LPU l on l.ID = r.LPU"
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :PS and r.DATE_END <= :PP and %inog and r.OPLAT = :vid_op");
    db::Query q(run.report(),
                QStringLiteral("select s.ID_ILL, s.FAMILY, s.NAME, s.FATHER, s.DR, cast(s.IN_STAC as date) IN_DATE,"
                               " cast(datediff(millisecond from cast(s.IN_STAC as date) to s.IN_STAC) * 10 as integer) IN_TIME,"
                               " cast(s.OUT_STAC as date) OUT_DATE,"
                               " cast(datediff(millisecond from cast(s.OUT_STAC as date) to s.OUT_STAC) * 10 as integer) OUT_TIME")
                    + filter);
    // With an invalid QTime Qt takes midnight. The bounds apply to the dates of the report and not
    // to those of the stay, so a listed stay may have begun before the period.
    q.setParam(QStringLiteral("PS"), QDateTime(ps, QTime()));
    q.setParam(QStringLiteral("PP"), QDateTime(pp, QTime()));
    q.setParam(QStringLiteral("vid_op"), run.context().payKind);
    q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    // One case as it is ordered: surname, name, patronymic, birth date, admission, discharge, id;
    // NULL before any value, as the database orders.
    struct Read {
        int id = 0;
        StoredTextKey text[3];
        QDate dr, in, out;
        // Midnight is 0, so -1 sorts a NULL before it. The largest value, just under 864,000,000
        // for the end of a day, fits the integer of the query.
        qint64 inTime = -1, outTime = -1; // -1: NULL
    };
    // Holds the cases as read; the sort leaves it alone and orders positions instead.
    std::vector<Read> read;
    // The columns in the order of the select list.
    enum { ColId, ColFamily, ColName, ColFather, ColDr, ColIn, ColInTime, ColOut, ColOutTime };
    const int colText[3] = {ColFamily, ColName, ColFather};
    q.open();
    read.reserve(size_t(q.recordCount()));
    for (; !q.eof(); q.next()) {
        run.checkCancel();
        Read r;
        r.id = q.field(ColId).asInt();
        for (int k = 0; k < 3; ++k) {
            const db::Field f = q.field(colText[k]);
            r.text[k] = StoredTextKey(f.asString(), f.isNull());
        }
        r.dr = q.field(ColDr).asDate();
        r.in = q.field(ColIn).asDate();
        r.out = q.field(ColOut).asDate();
        if (const db::Field t = q.field(ColInTime); !t.isNull())
            r.inTime = t.asInt64();
        if (const db::Field t = q.field(ColOutTime); !t.isNull())
            r.outTime = t.asInt64();
        read.push_back(std::move(r));
    }
    q.close();
    const auto compareDate = [](const QDate& a, const QDate& b) {
        // An invalid date is a NULL one.
        return a.isValid() != b.isValid() ? (a.isValid() ? 1 : -1) : (a < b ? -1 : (b < a ? 1 : 0));
    };
    const auto compareNumber = [](qint64 a, qint64 b) { return a < b ? -1 : (b < a ? 1 : 0); };
    // Sorting positions avoids moving the names about, and order[i] later leads from a sorted stay
    // back to its row.
    std::vector<size_t> order(read.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const Read& a = read[x];
        const Read& b = read[y];
        for (int k = 0; k < 3; ++k)
            if (const int c = CompareStoredKeys(a.text[k], b.text[k]))
                return c < 0;
        int c = compareDate(a.dr, b.dr);
        if (c == 0)
            c = compareDate(a.in, b.in);
        if (c == 0)
            c = compareNumber(a.inTime, b.inTime);
        if (c == 0)
            c = compareDate(a.out, b.out);
        if (c == 0)
            c = compareNumber(a.outTime, b.outTime);
        // std::sort does not keep equal elements in place; the id makes the order of otherwise
        // equal cases the same in each run.
        return c != 0 ? c < 0 : a.id < b.id;
    });
    std::vector<int> ids;
    std::vector<OverlapStay> stays;
    ids.reserve(read.size());
    stays.reserve(read.size());
    for (const size_t i : order) {
        const Read& r = read[i];
        // A null person means that it has not been worked out yet; the dialysis mark is set
        // further down.
        stays.push_back({QString(), r.dr, r.in, r.out, false});
        ids.push_back(r.id);
    }
    // The person only for the stays that overlap a neighbour of their birth date: every other
    // pair fails the overlap test on its dates, whoever the persons are.
    for (size_t i = 1; i < stays.size(); ++i) {
        // The date conditions must stay the same as in OverlappingStays. Two stays whose person
        // was not filled in have equal, empty persons, and it is their failing dates alone that
        // keep them from being listed. Were the test there made wider than here, strangers with
        // the same birth date would pass as one person.
        const OverlapStay& held = stays[i - 1];
        const OverlapStay& cur = stays[i];
        if (held.dr == cur.dr && held.out > cur.in && held.in <= cur.in)
            for (const size_t k : {i - 1, i})
                if (stays[k].person.isNull()) {
                    const Read& r = read[order[k]];
                    stays[k].person = PersonText(r.text[0].text, r.text[1].text, r.text[2].text);
                }
    }
    // Frees the names of the period. From here on the positions in `order` lead nowhere and must
    // not be used.
    read.clear();
    // The rows of the cases of `wanted` (ids read from the database), a few hundred at a time.
    const auto forCases = [&](const std::vector<int>& wanted, const QString& sql, const auto& onRow) {
        // 1200 ids make three queries, of 500, 500 and 200. An empty list runs none, so the SQL is
        // not built with an empty "in ()".
        for (size_t from = 0; from < wanted.size(); from += 500) {
            QStringList list;
            for (size_t k = from; k < std::min(wanted.size(), from + 500); ++k)
                list << QString::number(wanted[k]);
            db::Query part(run.report(), sql);
            part.setMacro(QStringLiteral("ids"), db::SqlFragment(list.join(QLatin1Char(','))));
            for (part.open(); !part.eof(); part.next())
                onRow(part);
        }
    };
    {
        // Only a stay next to one of its person that it would overlap without dialysis can change
        // the outcome by its dialysis.
        std::vector<int> candidates;
        std::vector<bool> candidate(stays.size(), false);
        for (size_t i = 1; i < stays.size(); ++i) {
            const OverlapStay& held = stays[i - 1];
            const OverlapStay& cur = stays[i];
            // The test of OverlappingStays without the dialysis marks, which are not known yet.
            if (held.person == cur.person && held.dr == cur.dr && held.out > cur.in && held.in <= cur.in)
                candidate[i - 1] = candidate[i] = true;
        }
        // Leads from the id back to the position in `stays`. The query returns no id it was not
        // asked for, so the lookup succeeds for each of its rows.
        std::map<int, size_t> at;
        for (size_t i = 0; i < stays.size(); ++i)
            if (candidate[i]) {
                candidates.push_back(ids[i]);
                at[ids[i]] = i;
            }
        forCases(candidates,
                 QStringLiteral("select distinct o.ID_ILL from OPERAT o join USL_COST u on u.USLUG = o.USLUG"
                                " where o.ID_ILL in (%ids)"),
                 [&](db::Query& row) { stays[at.at(row.fieldByName(QStringLiteral("ID_ILL")).asInt())].dialysis = true; });
    }
    const std::vector<int> listedAt = OverlappingStays(stays);
    // Parallel to listedAt: the k-th id belongs to the k-th listed position.
    std::vector<int> listedIds;
    for (int i : listedAt)
        listedIds.push_back(ids[size_t(i)]);
    // The rows come back in no set order, so they are kept by id and put back into the order of
    // persons below. MTL is joined from the left, so a case without stages still gives a row, with
    // sums of 0.
    std::map<int, Listed> byId;
    forCases(listedIds,
             QStringLiteral("select s.ID_ILL, s.NOMIB, s.SERIA, s.NUMBER, s.STAC_DIAGS, s.POL_OBL, s.POLIS, l.ID LPU_ID,"
                            " l.NAME LPU_NAME, st.NAME STAC_NAME,"
                            " cast(coalesce(sum(m.KD), 0) as integer) KD, cast(coalesce(sum(m.INTENSIV), 0) as integer) KDINT,"
                            " cast(coalesce(sum(m.OCNCOST), 0) as varchar(32)) COST"
                            " from STACION s join REPORTS r on r.REPN = s.REPN join LPU l on l.ID = r.LPU"
                            " left join STACIONAR st on st.ID = r.TIP_STAC left join MTL m on m.ID_ILL = s.ID_ILL"
                            " where s.ID_ILL in (%ids)"
                            " group by s.ID_ILL, s.NOMIB, s.SERIA, s.NUMBER, s.STAC_DIAGS, s.POL_OBL, s.POLIS, l.ID, l.NAME,"
                            " st.NAME"),
             [&](db::Query& row) {
                 const auto f = [&](const char* n) { return row.fieldByName(QString::fromLatin1(n)); };
                 Listed l;
                 l.nomib = f("NOMIB").asString().trimmed();
                 l.seria = f("SERIA").asString().trimmed();
                 l.number = f("NUMBER").asString().trimmed();
                 l.diag = f("STAC_DIAGS").asString().trimmed();
                 l.lpu = f("LPU_ID").asInt();
                 l.lpuName = f("LPU_NAME").asString().trimmed();
                 l.stacName = f("STAC_NAME").asString().trimmed();
                 l.polObl = f("POL_OBL").asString().trimmed();
                 l.polis = f("POLIS").asString().trimmed();
                 l.kd = f("KD").asInt64();
                 l.kdInt = f("KDINT").asInt64();
                 l.cost = f("COST").asKopecks();
                 byId[f("ID_ILL").asInt()] = std::move(l);
             });
    // The listed cases in their order, numbered 0.. as `found` gives them.
    std::vector<Listed> all;
    std::vector<int> found;
    for (size_t k = 0; k < listedAt.size(); ++k) {
        // Throws if a listed case brought no row.
        Listed l = byId.at(listedIds[k]);
        l.stay = stays[size_t(listedAt[k])];
        all.push_back(std::move(l));
        found.push_back(int(k));
    }
    // Returns before the workbook is opened, so nothing is exported when no overlap was found.
    if (found.empty()) {
        run.memo(QStringLiteral("За выбранный период в базе не обнаружены случаи госпитализации с перекрытием сроков"));
        return;
    }

    const QSet<int> marked(in.selLpu.begin(), in.selLpu.end());
    const QString home = HomeRegionCode(run.context().settings);
    PageWorkbook wb;
    if (in.exportExcel) {
        wb = OpenPageWorkbook(run, 16);
        xlsx::Worksheet& s = wb.book->activeSheet();
        s.setText(2, 1, period);
        // The heading takes one name: the first marked hospital in the order of the hospital list.
        if (!marked.isEmpty())
            for (const Hospital& h : ListedHospitals(run))
                if (marked.contains(h.id)) {
                    s.setText(3, 1, h.name);
                    break;
                }
    }

    // Both rows point to the next free one, below the headings of the grid and of the workbook.
    int gridRow = 1, xlRow = 6, persons = 0;
    for (size_t i = 0; i < found.size();) {
        run.checkCancel();
        // One person: the following listed stays with the same person text and birth date.
        size_t j = i;
        bool inMarked = marked.isEmpty();
        const OverlapStay& first = all[size_t(found[i])].stay;
        // The first stay matches itself, so j always moves past i. Two separate overlaps of one
        // person, such as 1-10 with 8-15 May and 20-30 with 28-31 May, make one group of four rows
        // under one number.
        while (j < found.size() && all[size_t(found[j])].stay.person == first.person && all[size_t(found[j])].stay.dr == first.dr) {
            if (marked.contains(all[size_t(found[j])].lpu))
                inMarked = true;
            ++j;
        }
        // One stay in a marked hospital brings in the whole group, with the stays in other
        // hospitals it overlaps. Persons are counted here, after the choice, so the numbers have
        // no gaps.
        if (inMarked) {
            ++persons;
            for (size_t k = i; k < j; ++k) {
                const Listed& l = all[size_t(found[k])];
                const bool head = k == i;
                const QString residence = l.polObl != home ? QStringLiteral("и") : QStringLiteral("м");
                const QString cells[] = {head ? QString::number(persons) : QString(), l.nomib,
                                         head ? l.stay.person : QString(), head ? DateText(l.stay.dr) : QString(),
                                         l.seria, l.number, DateText(l.stay.in), DateText(l.stay.out), l.diag, l.lpuName,
                                         l.stacName, head ? residence : QString()};
                for (int c = 0; c < 12; ++c)
                    grid->SetCell(c, gridRow, cells[c]);
                ++gridRow;
                if (in.exportExcel) {
                    xlsx::Worksheet& s = wb.book->activeSheet();
                    for (int c = 0; c < 12; ++c)
                        if (!cells[c].isEmpty())
                            s.setText(xlRow, c + 1, cells[c]);
                    // Replaces the text written just above, so that the cell holds a number.
                    if (head)
                        s.setNumber(xlRow, 1, persons);
                    bool okCode = false;
                    const int code = l.polis.toInt(&okCode);
                    // Overwrites column 12, where the grid's letter was just put: an insurer's
                    // name for these two codes comes first, then the mark for another region. A
                    // local case with another policy keeps the letter "м", in the first row of its
                    // person only. A policy that is not a number fails the conversion and counts
                    // as no code.
                    if (okCode && (code == 2778 || code == 2779))
                        s.setText(xlRow, 12, InsurerShortName(run.context().settings, code));
                    else if (l.polObl != home)
                        s.setText(xlRow, 12, QStringLiteral("иног."));
                    s.setNumber(xlRow, 13, double(l.kd));
                    if (l.kdInt > 0)
                        s.setNumber(xlRow, 14, double(l.kdInt));
                    // Kopecks to roubles: 1234567 is written as 12345.67.
                    s.setNumber(xlRow, 15, double(l.cost) / 100.0);
                    ++xlRow;
                }
            }
        }
        i = j;
    }
    // gridRow is also the number of rows used. At least 2 leaves one empty row below the fixed
    // heading when no person was chosen.
    grid->SetRowCount(std::max(gridRow, 2));
    // Zero persons here means that overlaps exist, but none of their persons has a listed stay in
    // a marked hospital.
    if (!marked.isEmpty())
        run.memo(persons > 0
                     ? QStringLiteral("В базе обнаружены случаи госпитализации с перекрытием сроков по выбранному ЛПУ...")
                     : QStringLiteral("В базе не обнаружены случаи госпитализации с перекрытием сроков по выбранному ЛПУ..."));
    if (in.exportExcel) {
        // Three rows written leave xlRow at 9 and the borders cover rows 6 to 8. With none written
        // the range would end above its start.
        if (xlRow > 6)
            SetCellBorders(*wb.book, 6, 1, xlRow - 1, 15);
        FinishPageWorkbook(run, 16, wb);
    }
}

} // namespace zared::vorlask
