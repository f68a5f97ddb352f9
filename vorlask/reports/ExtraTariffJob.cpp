/*
 * Writes one line per hospital with the cases and the additional cost, split between payer 2778
 * and the rest. run reads rows grouped by hospital and payer, gathers them into HospitalRow
 * records, and then writes the sheet, leaving the sums across payers and the total row to
 * formulas. Money is added up in whole kopecks and becomes roubles when a cell is written.
 */
#include "ExtraTariffJob.h"

#include "EconomistReports.h"

#include "ReportShared.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <vector>

namespace zared::vorlask {

QStringList ExtraTariffJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("oplat")};
}

void ExtraTariffJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    CheckPayKinds(in, {1, 6, 7}, QStringLiteral("Виды оплаты отчета: ОМС (1), ВМП (6), реабилитация (7)"));
}

namespace {

// Gathered from the query rows of one hospital. The has flags mark a payer group that had rows;
// without them its cells stay blank instead of showing 0.
struct HospitalRow {
    int lpu = 0;
    QString name;
    qint64 cnt2778 = 0, cost2778 = 0; // money in kopecks
    qint64 cntOther = 0, costOther = 0;
    bool has2778 = false, hasOther = false;
};

} // namespace

void ExtraTariffJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("tDC15.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    book->activate(1);

    QString label;
    if (in.payKinds.contains(1))
        label += QStringLiteral("СМП+");
    if (in.payKinds.contains(6))
        label += QStringLiteral("ВМП+");
    if (in.payKinds.contains(7))
        label += QStringLiteral("Реабил.+");
    // Each part ends in a plus, so the last one is cut: kinds 1 and 7 give "СМП+Реабил.".
    label.chop(1);
    s.setText(1, 1, QStringLiteral("Стоимость медицинской помощи по \"Дополнительному тарифу\", специализированная "
                                   "медицинская помощь (")
                        + label + QStringLiteral(")"));

    // The НСЗ boxes are off in this report: the plain ОМС and ВМП cases only.
    db::Query q(run.report(), QStringLiteral(
        "select r.LPU, l.NAME, iif(s.POL_OBL <> :home, '10000', s.POLIS) PAYER,"
        " cast(count(distinct s.ID_ILL) as integer) CNT,"
        " cast(cast(sum(m.DOPCOST) as numeric(18,2)) as varchar(32)) COST"
        " from STACION s join MTL m on m.ID_ILL = s.ID_ILL join REPORTS r on r.REPN = s.REPN join LPU l on l.ID = r.LPU"
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT in (:oplat1, :oplat2, :oplat3) and m.OPLAT = r.OPLAT"
        " and coalesce(m.OCNCOST, 0) > 0"
        " and ((coalesce(s.DOPFOND, 0) = :df_OMS) or (2 = :df_OMS) or (r.OPLAT <> 1))"
        " and ((coalesce(s.DOPFOND, 0) = :df_VMP) or (2 = :df_VMP) or (r.OPLAT <> 6))"
        " and s.SUM_MEK is null and coalesce(m.DOPCOST, 0) > 0"
        " group by r.LPU, l.NAME, 3 order by r.LPU, l.NAME, 3"));
    // A case whose POL_OBL differs from this code gets the payer '10000' in the query and so falls
    // into the second group, whatever its policy number.
    q.setParam(QStringLiteral("home"), HomeRegionCode(run.context().settings));
    // A kind not chosen binds 0 and the list keeps its three places: kinds 1 and 7 give 1, 0, 7.
    q.setParam(QStringLiteral("oplat1"), in.payKinds.contains(1) ? 1 : 0);
    q.setParam(QStringLiteral("oplat2"), in.payKinds.contains(6) ? 6 : 0);
    q.setParam(QStringLiteral("oplat3"), in.payKinds.contains(7) ? 7 : 0);
    // 0 admits cases whose DOPFOND is 0 or null. The two tests concern kinds 1 and 6, so kind 7
    // passes both.
    q.setParam(QStringLiteral("df_OMS"), 0);
    q.setParam(QStringLiteral("df_VMP"), 0);
    std::vector<HospitalRow> rows;
    for (q.open(); !q.eof(); q.next()) {
        run.checkCancel();
        const int lpu = q.fieldByName(QStringLiteral("LPU")).asInt();
        // Relies on the query being ordered by LPU: the rows of a hospital come together, and a
        // new number opens a new record.
        if (rows.empty() || rows.back().lpu != lpu)
            rows.push_back({lpu, q.fieldByName(QStringLiteral("NAME")).asString()});
        HospitalRow& h = rows.back();
        const qint64 cnt = q.fieldByName(QStringLiteral("CNT")).asInt64();
        const qint64 cost = q.fieldByName(QStringLiteral("COST")).asKopecks();
        // Every payer other than 2778 adds into the same two columns.
        if (q.fieldByName(QStringLiteral("PAYER")).asString().trimmed() == QLatin1String("2778")) {
            h.cnt2778 += cnt;
            h.cost2778 += cost;
            h.has2778 = true;
        } else {
            h.cntOther += cnt;
            h.costOther += cost;
            h.hasOther = true;
        }
    }

    constexpr int kFirst = 5;
    int row = kFirst;
    for (const HospitalRow& h : rows) {
        s.setText(row, 1, h.name);
        // Column 2 adds the cases of columns 4 and 6, column 3 the money of columns 5 and 7.
        s.setFormulaR1C1(row, 2, QStringLiteral("=RC[2]+RC[4]"));
        s.setFormulaR1C1(row, 3, QStringLiteral("=RC[2]+RC[4]"));
        if (h.has2778) {
            s.setNumber(row, 4, double(h.cnt2778));
            // 12345 kopecks are written as 123.45.
            s.setNumber(row, 5, double(h.cost2778) / 100.0);
        }
        if (h.hasOther) {
            s.setNumber(row, 6, double(h.cntOther));
            s.setNumber(row, 7, double(h.costOther) / 100.0);
        }
        ++row;
    }
    const int n = row - kFirst;
    s.setText(row, 1, QStringLiteral("ИТОГО:"));
    // With three hospitals the total stands in row 8 and sums R[-3] to R[-1], rows 5 to 7. With
    // none, the range would take in the total's own cell, so the row keeps its caption alone.
    if (n > 0)
        for (int c = 2; c <= 7; ++c)
            s.setFormulaR1C1(row, c, QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(n));
    else
        run.message(QStringLiteral("Нет принятых случаев с дополнительным тарифом по выбранным видам оплаты"));
    s.modifyStyle(xlsx::RangeRect(row, 1, row, 7), [](xlsx::Style& st) { st.font.bold = true; });
    SetCellBorders(*book, kFirst, 1, row, 7);
    run.save(*book, QStringLiteral("tDC15.xlt"));
}

} // namespace zared::vorlask
