/*
 * Fills two Excel templates from database queries and saves the books. The first report reads the
 * rows of mun_order and writes one sheet row per hospital, seven columns to a month; the months
 * after a hospital's last one come from the plan tables once its row ends. The second groups the
 * services of one hospital's reports by patient, price and standard code, sorts the groups into
 * three lists in memory and then lays the lists side by side. Both refuse a type of stay outside 1
 * to 4, and both end with a message and no saved book when there is no data.
 */
#include "MunOrderGemoReports.h"

#include "CommonU.h"
#include "GuzoReports.h"
#include "ReportQueries.h"
#include "ReportSheet.h"
#include "ServiceSummaryReports.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

namespace zared::vorlask {

// A month's block starts at column 7 * Month - 3, so the percentages are its fifth and sixth
// columns: January gives 8 for money and 9 for bed-days, month 13 gives 92 and 93. The offsets
// must agree with the column arithmetic of MunOrderJob::run, whose percentage formulas refer to
// cells on their left.
void PercentColumnOfMonth(int Month, int Which, QString& Column)
{
    if (Month < 1 || Month > 13)
        return;
    Column = ColumnLetters(0, 7 * Month + (Which == 1 ? 1 : 2));
}

// There is no point after the second initial. A blank father's name leaves the point of the first
// initial at the end, as in "Ivanov P.".
QString GemoFio(const QString& family, const QString& name, const QString& father)
{
    return family.trimmed() + u' ' + name.trimmed().left(1) + u'.' + father.trimmed().left(1);
}

namespace {

// Both months are named even when the period is a single month. The year is the work year of the
// context, not one of the inputs.
QString periodTitle(const ReportRun& run)
{
    return MonthName(run.inputs().monthFrom) + QStringLiteral(" - ") + MonthName(run.inputs().monthTo)
        + QStringLiteral(" ") + QString::number(run.context().workYear) + QStringLiteral("г.");
}

// Each run covers one type of stay, so a value outside 1 to 4, such as 0, is refused by an
// exception.
void checkTipStac(const ReportInputs& inputs)
{
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
}

} // namespace

// ---- Report 26 -----------------------------------------------------------------------------------

void MunOrderJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    checkTipStac(inputs);
}

// One pass over mun with three helper queries: blobs for the comments of the current month, blobs2
// and dopPlan for the months after the last one. The pass relies on the sorting by hospital and
// then month: a change of hospital ends a row, and the last month seen is the hospital's latest.
void MunOrderJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    db::Connection& c = run.report();
    db::Query mun(c, QStringLiteral("select * from mun_order(:ts, :mon1, :mon2) m order by m.lpu, m.mon"));
    mun.setParam(QStringLiteral("ts"), in.tipStac);
    mun.setParam(QStringLiteral("mon1"), in.monthFrom);
    mun.setParam(QStringLiteral("mon2"), in.monthTo);
    mun.open();
    if (mun.eof()) {
        run.message(NoMunOrderText);
        return;
    }
    auto book = run.openTemplate(QStringLiteral("t44.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    s.setText(2, 1, QStringLiteral("за ") + periodTitle(run));

    db::Query blobs(c, QStringLiteral(
        "select p2.comments from planindex pl join plan2month p2 on pl.id = p2.plan_idx"
        " where pl.lpu = :lpu and p2.n_month = :mon and p2.comments is not null and pl.oplat = 1 and pl.ts = :ts"
        " order by p2.id"));
    // The aggregate list() joins the comments of a month into one value, so each later month comes
    // back as one row and fills one cell.
    db::Query blobs2(c, QStringLiteral(
        "select p2.n_month, list(p2.comments) comments from planindex pl join plan2month p2 on pl.id = p2.plan_idx"
        " where pl.lpu = :lpu and p2.n_month > :max_mon and p2.comments is not null and pl.oplat = 1 and pl.ts = :ts"
        " group by p2.n_month order by p2.n_month"));
    // The thousands divided in floating point, as MUN_ORDER divides them: a numeric quotient
    // would be cut at the operands' scale (1234.56 / 1000.0 gives 1.234).
    db::Query dopPlan(c, QStringLiteral(
        "select p2.n_month, sum(coalesce(p2.ry_m, 0) + coalesce(p2.gy_m, 0) + coalesce(p2.ky_m, 0)) plankd,"
        " cast(sum(coalesce(p2.sum_r, 0) + coalesce(p2.sum_g, 0) + coalesce(p2.sum_k, 0)) as double precision) / 1000"
        " planfin"
        " from planindex pl join plan2month p2 on pl.id = p2.plan_idx"
        " where pl.lpu = :lpu and p2.n_month > :max_mon and pl.oplat = 1 and pl.ts = :ts"
        " group by p2.n_month order by p2.n_month"));

    // The offsets are seven columns apart, so one formula serves all four year columns: in column
    // 88 it adds columns 4, 11 and so on up to 81, the ordered bed-days of the twelve months, and
    // in column 89 the ordered money.
    const QString sumYear = QStringLiteral(
        "=SUM(RC[-84],RC[-77],RC[-70],RC[-63],RC[-56],RC[-49],RC[-42],RC[-35],RC[-28],RC[-21],RC[-14],RC[-7])");
    // Relative to the money percentage: for January in column 8 it divides the delivered money in
    // column 7 by the ordered money in column 5.
    const QString moneyPercent = QStringLiteral("=RC[-1]*100/RC[-3]");
    // Relative to the bed-day percentage one column further right: for January in column 9 it
    // divides column 6 by column 4. The two formulas cannot change places, because each counts
    // from its own column.
    const QString daysPercent = QStringLiteral("=RC[-3]*100/RC[-5]");
    // The year block follows December as if it were a thirteenth month: 7 * 13 - 3 = 88.
    const int yearCol = 88; // CJ
    const auto percents = [&](int row, int month) {
        QString col;
        PercentColumnOfMonth(month, 1, col);
        s.range(col + QString::number(row)).setFormulaR1C1(moneyPercent);
        PercentColumnOfMonth(month, 2, col);
        s.range(col + QString::number(row)).setFormulaR1C1(daysPercent);
    };
    // The order of the months after the hospital's last month, with their comments.
    const auto complete = [&](int row, int lpu, int lastMonth) {
        // The lambda runs again for each hospital that ends before December, so both queries are
        // closed before they take the next hospital's parameters.
        for (db::Query* q : {&blobs2, &dopPlan}) {
            q->close();
            q->setParam(QStringLiteral("lpu"), lpu);
            q->setParam(QStringLiteral("max_mon"), lastMonth);
            q->setParam(QStringLiteral("ts"), in.tipStac);
        }
        // The comments belong in the seventh column of the block, the cell the main loop reaches
        // as col + 6: for November, 7 * 11 + 3 = 80.
        for (blobs2.open(); !blobs2.eof(); blobs2.next())
            s.setText(row, 7 * blobs2.fieldByName(QStringLiteral("N_MONTH")).asInt() + 3,
                      blobs2.fieldByName(QStringLiteral("COMMENTS")).asString());
        // Only the ordered bed-days and money are written for these months, with no delivered
        // figures and no percentages. The year columns still pick the order up, since their sums
        // span all twelve months.
        for (dopPlan.open(); !dopPlan.eof(); dopPlan.next()) {
            const int col = 7 * dopPlan.fieldByName(QStringLiteral("N_MONTH")).asInt() - 3;
            const double kd = dopPlan.fieldByName(QStringLiteral("PLANKD")).asDouble();
            const double fin = dopPlan.fieldByName(QStringLiteral("PLANFIN")).asDouble();
            // An order below a thousand roubles is an order too: only a zero is left out.
            if (kd != 0)
                s.setNumber(row, col, kd);
            if (fin != 0)
                s.setNumber(row, col + 1, fin);
        }
    };

    const int total = mun.recordCount();
    run.progress(0, total);
    // Hospitals start in row 7, because row is raised before each one is written. The -1 in
    // previous means that no hospital has been started, which keeps complete from running before
    // the first.
    int row = 6, previous = -1, lastMonth = -1, done = 0;
    for (; !mun.eof(); mun.next()) {
        const int lpu = mun.fieldByName(QStringLiteral("LPU")).asInt();
        if (lpu != previous) {
            // The previous hospital must be completed before row moves on, because complete writes
            // into that hospital's row. After December there are no months left to add.
            if (previous != -1 && lastMonth < 12)
                complete(row, previous, lastMonth);
            ++row;
            s.setText(row, 1, mun.fieldByName(QStringLiteral("LPU_NAME")).asString().trimmed());
            s.setNumber(row, 2, mun.fieldByName(QStringLiteral("PIMEDHELP")).asDouble());
            s.setNumber(row, 3, mun.fieldByName(QStringLiteral("PIMONEYOUT")).asDouble());
            for (int k = 0; k < 4; ++k)
                s.setFormulaR1C1(row, yearCol + k, sumYear);
            s.setFormulaR1C1(row, yearCol + 4, moneyPercent);
            s.setFormulaR1C1(row, yearCol + 5, daysPercent);
            previous = lpu;
        }
        const int mon = mun.fieldByName(QStringLiteral("MON")).asInt();
        QStringList comments;
        blobs.close();
        blobs.setParam(QStringLiteral("lpu"), lpu);
        blobs.setParam(QStringLiteral("mon"), mon);
        blobs.setParam(QStringLiteral("ts"), in.tipStac);
        // Each comment carries its own separator, so the comments a and b read "a; b; ", with one
        // at the end as well.
        for (blobs.open(); !blobs.eof(); blobs.next())
            comments << blobs.fieldByName(QStringLiteral("COMMENTS")).asString() + QStringLiteral("; ");
        lastMonth = mon;
        // March starts at column 18: the order goes to 18 and 19, the delivery to 20 and 21, the
        // percentages to 22 and 23 and the comments to 24.
        const int col = 7 * mon - 3;
        s.setNumber(row, col, mun.fieldByName(QStringLiteral("PLANKD")).asDouble());
        s.setNumber(row, col + 1, mun.fieldByName(QStringLiteral("PLANFIN")).asDouble());
        s.setNumber(row, col + 2, mun.fieldByName(QStringLiteral("KD")).asDouble());
        s.setNumber(row, col + 3, mun.fieldByName(QStringLiteral("FIN")).asDouble());
        percents(row, mon);
        if (!comments.isEmpty())
            s.setText(row, col + 6, comments.join(QString()));
        run.progress(++done);
        run.checkCancel();
    }
    // The loop completes a hospital only when the next one begins, so the last hospital is
    // completed here.
    if (previous != -1 && lastMonth < 12)
        complete(row, previous, lastMonth);

    // The total row lies directly below the last hospital, so t - 7 is the number of hospital
    // rows: three hospitals in rows 7 to 9 give t = 10 and a sum over three rows.
    const int t = row + 1;
    s.setText(t, 1, QStringLiteral("ИТОГО:"));
    SetSumOfRowsAbove(s, t, 2, t - 7);
    SetSumOfRowsAbove(s, t, 3, t - 7);
    // Monthly totals are written for the chosen months only. The year totals further down add up
    // the hospitals' year columns, which also contain the later months' order written by complete.
    for (int m = in.monthFrom; m <= in.monthTo; ++m) {
        const int col = 7 * m - 3;
        for (int k = 0; k < 4; ++k)
            SetSumOfRowsAbove(s, t, col + k, t - 7);
        percents(t, m);
    }
    for (int k = 0; k < 4; ++k)
        SetSumOfRowsAbove(s, t, yearCol + k, t - 7);
    s.setFormulaR1C1(t, yearCol + 4, moneyPercent);
    s.setFormulaR1C1(t, yearCol + 5, daysPercent);
    // CO is column 93, the year's bed-day percentage, so the borders and the bold total row span
    // the full width of the table.
    SetSheetRangeBorders(s, QStringLiteral("A7"), QStringLiteral("CO%1").arg(t));
    s.range(QStringLiteral("A%1").arg(t), QStringLiteral("CO%1").arg(t)).setBold(true);
    run.progress(0);
    run.save(*book, QStringLiteral("t44.xlt"));
}

// ---- Report 27 -----------------------------------------------------------------------------------

void GemoJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    checkTipStac(inputs);
    if (inputs.lpu <= 0)
        throw ReportInputError(QStringLiteral("Не выбрано ЛПУ"));
}

// All groups are sorted into the lists before the sheet is written, because the lists differ in
// length and each gets its own total row below its last line. A patient with two prices or two
// standard codes forms two groups and so takes two lines.
void GemoJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    db::Connection& c = run.report();
    const QString hospital = HospitalName(c, in.lpu).trimmed();

    const QList<FoundReport> reps = SQLFindReps(c, in.lpu, in.tipStac, 1, run.dateBeg(), run.dateEnd(), in.residence);
    if (reps.isEmpty()) {
        run.warning(NoReportInPeriodText);
        return;
    }
    QVariantList ids;
    for (const FoundReport& r : reps)
        ids << r.repn;
    // The return above guarantees at least one report number here, which the "in" conditions of
    // gemoq and gemoFind need.
    const db::SqlFragment repList = db::SqlFragment::inList(ids);

    // The services of each patient by price and standard code; a service is priced by the list's
    // row valid on the first day of its report.
    db::Query gemoq(c, QStringLiteral(
        "select s.family, s.name, s.father, s.dr, lu.cost, m.kod_mes, cast(count(*) as integer) cnt,"
        " count(*) * lu.cost summ"
        " from stacion s join mtl m on m.id_ill = s.id_ill"
        " join mtlusl mu on mu.id_ill = m.id_ill and mu.nom_mtl = m.nom_mtl"
        " join reports r on r.repn = s.repn"
        " join lst_usl lu on lu.kod = mu.uslug and (lu.date_beg is null or lu.date_beg <= r.date_beg)"
        "  and (lu.date_end is null or lu.date_end >= r.date_beg)"
        " where s.repn in %REPN and m.oplat = 1 and m.vidmtl = 1"
        " group by s.family, s.name, s.father, s.dr, lu.cost, m.kod_mes"
        " order by s.family, s.name, s.father, s.dr"));
    gemoq.setMacro(QStringLiteral("REPN"), repList);
    gemoq.open();
    if (gemoq.eof()) {
        run.warning(NoGemoCaseText);
        return;
    }
    // Finds the stays behind a group that has no standard code. With "is not distinct from" a
    // missing birth date matches a missing one, which "=" would not do.
    db::Query gemoFind(c, QStringLiteral(
        "select s.id_ill, s.in_stac, s.out_stac from stacion s where s.repn in %REPN"
        " and trim(s.family) is not distinct from :f and trim(s.name) is not distinct from :n"
        " and trim(s.father) is not distinct from :o and s.dr is not distinct from :dr"
        " and exists (select 1 from mtl m where m.id_ill = s.id_ill and m.oplat = 1 and m.vidmtl = 1"
        "  and coalesce(trim(m.kod_mes), '') in ('', '0'))"
        " order by s.id_ill"));
    gemoFind.setMacro(QStringLiteral("REPN"), repList);
    // Looks in the same hospital for a round-the-clock stay of the same person with exactly the
    // same admission and discharge dates. The dates are compared with "=", so a stay without a
    // discharge date finds no match.
    db::Query gemoSt(c, QStringLiteral(
        "select s.id_ill from stacion s join reports r on r.repn = s.repn"
        " where r.lpu = :lpu and r.tip_stac = 1 and r.oplat = 1 and r.see1 = 1 and r.see2 = 1"
        " and r.date_beg between :p_DB and :p_DE"
        " and trim(s.family) is not distinct from :f and trim(s.name) is not distinct from :n"
        " and trim(s.father) is not distinct from :o and s.dr is not distinct from :dr"
        " and s.in_stac = :in_stac and s.out_stac = :out_stac"));

    // Index 0 holds the groups with a standard code, 1 those without one that match a
    // round-the-clock stay, 2 the remaining ones. The index also decides the list's place on the
    // sheet.
    QList<TGemoRec> lists[3];
    const int total = gemoq.recordCount();
    run.progress(0, total);
    int done = 0;
    for (; !gemoq.eof(); gemoq.next()) {
        const QString f = gemoq.fieldByName(QStringLiteral("FAMILY")).asString().trimmed();
        const QString n = gemoq.fieldByName(QStringLiteral("NAME")).asString().trimmed();
        const QString o = gemoq.fieldByName(QStringLiteral("FATHER")).asString().trimmed();
        // A missing birth date stays a typed null, so the two search queries compare it as a null.
        // In rec it becomes an invalid date, and the date cell is then left unwritten.
        const QVariant dr = gemoq.fieldByName(QStringLiteral("DR")).isNull()
            ? QVariant(QMetaType(QMetaType::QDate))
            : QVariant(gemoq.fieldByName(QStringLiteral("DR")).asDate());
        TGemoRec rec{GemoFio(f, n, o), dr.toDate(), gemoq.fieldByName(QStringLiteral("CNT")).asInt(),
                     gemoq.fieldByName(QStringLiteral("SUMM")).asKopecks()};
        const QString mes = gemoq.fieldByName(QStringLiteral("KOD_MES")).asString().trimmed();
        int list = 0;
        // This test has to agree with the kod_mes condition of gemoFind, where blank and "0" both
        // mean no code. Such a group starts in list 2 and moves to list 1 at the first matching
        // stay, which also ends the search.
        if (mes.isEmpty() || mes == u"0") {
            list = 2;
            const auto identity = [&](db::Query& q) {
                q.setParam(QStringLiteral("f"), f);
                q.setParam(QStringLiteral("n"), n);
                q.setParam(QStringLiteral("o"), o);
                q.setParam(QStringLiteral("dr"), dr);
            };
            gemoFind.close();
            identity(gemoFind);
            identity(gemoSt);
            gemoSt.setParam(QStringLiteral("lpu"), in.lpu);
            gemoSt.setParam(QStringLiteral("p_DB"), run.dateBeg());
            gemoSt.setParam(QStringLiteral("p_DE"), run.dateEnd());
            for (gemoFind.open(); !gemoFind.eof() && list == 2; gemoFind.next()) {
                gemoSt.close();
                gemoSt.setParam(QStringLiteral("in_stac"), gemoFind.fieldByName(QStringLiteral("IN_STAC")).value());
                gemoSt.setParam(QStringLiteral("out_stac"), gemoFind.fieldByName(QStringLiteral("OUT_STAC")).value());
                gemoSt.open();
                if (!gemoSt.eof())
                    list = 1;
            }
        }
        lists[list] << rec;
        run.progress(++done);
        run.checkCancel();
    }
    run.progress(0);

    auto book = run.openTemplate(QStringLiteral("T46.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    static const char* const population[] = {"местное+иногороднее население", "местное население",
                                             "иногорднее население"};
    s.setText(2, 1, hospital + u' '
                        + QString::fromUtf8(population[int(in.residence)]));
    s.setText(3, 1, QStringLiteral("За период: ") + periodTitle(run));
    for (int l = 0; l < 3; ++l) {
        const QList<TGemoRec>& recs = lists[l];
        if (recs.isEmpty())
            continue;
        // Each list takes five columns and leaves one blank, so the lists start in columns 1, 7
        // and 13. An empty list leaves its place unfilled, and the others do not move.
        const int col = 1 + 6 * l;
        run.progress(0, int(recs.size()));
        for (int k = 1; k <= recs.size(); ++k) {
            const TGemoRec& r = recs[k - 1];
            s.setNumber(6 + k, col, k);
            s.setText(6 + k, col + 1, r.Fio);
            if (r.BirthDate.isValid())
                s.setDate(6 + k, col + 2, r.BirthDate);
            s.setNumber(6 + k, col + 3, r.Count);
            // The sum is held in whole kopecks and divided only for the cell: 123456 becomes
            // 1234.56.
            s.setNumber(6 + k, col + 4, double(r.Sum) / 100);
            run.progress(k);
        }
        // The lines fill rows 7 to size + 6, so four lines take rows 7 to 10 and the total goes to
        // row 11.
        const int t = int(recs.size()) + 7;
        SetCellBorders(*book, 7, col, t, col + 4);
        s.merge(xlsx::RangeRect{t, col, t, col + 2});
        s.setText(t, col, QStringLiteral("ИТОГО"));
        s.range(t, col, t, col + 4).setBold(true);
        SetSumOfRowsAbove(s, t, col + 3, int(recs.size()));
        SetSumOfRowsAbove(s, t, col + 4, int(recs.size()));
    }
    run.progress(0);
    run.save(*book, QStringLiteral("T46.xlt"));
}

void registerMunOrderGemoJobs(JobRegistry& registry)
{
    registry.add(QStringLiteral("report-26"), [] { return std::make_unique<MunOrderJob>(); });
    registry.add(QStringLiteral("report-27"), [] { return std::make_unique<GemoJob>(); });
}

} // namespace zared::vorlask
