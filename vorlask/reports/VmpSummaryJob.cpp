/*
 * Builds a workbook with one sheet for all hospitals and a copy of it for each hospital, all
 * listing the same method groups in the same rows. Three queries share one set of conditions: the
 * first decides the sheets, the second the group rows and the overall figures, the third each
 * hospital's figures for one group at a time. The group's position in the list gives its row on
 * every sheet, and a map from hospital id to sheet number leads the third query's figures to their
 * sheet. The sheets must therefore exist before the groups are laid out, and the groups before the
 * hospital figures are written.
 */
#include "VmpSummaryJob.h"

#include "EconomistReports.h"
#include "ReportQueries.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <map>
#include <vector>

namespace zared::vorlask {

QStringList VmpSummaryJob::inputKeys() const
{
    return {QStringLiteral("from"),      QStringLiteral("to"),     QStringLiteral("oplat"), QStringLiteral("nsz-vmp"),
            QStringLiteral("residence"), QStringLiteral("sample"), QStringLiteral("lpus")};
}

void VmpSummaryJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    // The queries test for kind 6 alone, so no other kind is accepted.
    CheckPayKinds(in, {6}, QStringLiteral("Вид оплаты отчета: ВМП (6)"));
}

namespace {

// The cost is kept in whole kopecks, so it is held exactly until it is written to a cell.
struct Figures {
    qint64 cnt = 0, kdoms = 0, cost = 0; // cost in kopecks
};

// The conditions every query of the report shares, on REPORTS r, STACION s.
struct VmpConditions {
    explicit VmpConditions(ReportRun& run)
    {
        const ReportInputs& in = run.inputs();
        const bool vmp = in.payKinds.contains(6);
        // Either box, ВМП or its НСЗ, selects kind 6; nsz then decides which marks pass, and a
        // value of 2 lets all of them through.
        oplat2 = vmp || in.nszVmp ? 6 : 0;
        nsz = NszValue(vmp, in.nszVmp);
        dbeg = run.dateBeg();
        dend = run.dateEnd();
        inog = ResidenceFragment(in.residence, QStringLiteral("r.INOGOR"));
        sel = SampleTypeFragment(in.sampleType, QStringLiteral("s"));
        lpus = MarkedHospitalsFragment(QStringLiteral("r.LPU"), in.selLpu);
    }
    // Each query given to this method has to contain all four parameters and all three macros set
    // here.
    void apply(db::Query& q) const
    {
        q.setParam(QStringLiteral("oplat2"), oplat2);
        q.setParam(QStringLiteral("NSZ"), nsz);
        // A QDateTime made from a date and an empty QTime stands at midnight.
        q.setParam(QStringLiteral("dbeg"), QDateTime(dbeg, QTime()));
        q.setParam(QStringLiteral("dend"), QDateTime(dend, QTime()));
        q.setMacro(QStringLiteral("inog"), inog);
        q.setMacro(QStringLiteral("sel"), sel);
        q.setMacro(QStringLiteral("lpus"), lpus);
    }
    int oplat2 = 0, nsz = 0;
    QDate dbeg, dend;
    db::SqlFragment inog, sel, lpus;
};

// The cases of the groups: the method of a stage valid at the case's discharge.
const char* const kGroupFrom =
    " from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL"
    " join SPR_VMP v on v.MET_KOD = m.VMP_MET and s.OUT_STAC >= v.DATE_BEG"
    "   and (s.OUT_STAC <= v.DATE_END or v.DATE_END is null)"
    " where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = :oplat2 and m.OPLAT = r.OPLAT and %inog and %sel"
    " and r.TIP_STAC = 1 and r.DATE_BEG >= :dbeg and r.DATE_END <= :dend"
    " and (coalesce(s.DOPFOND, 0) = :NSZ or 2 = :NSZ) and %lpus";

// A case may have several MTL rows, so cases are counted distinct while bed days and cost are
// summed over the rows. The cost travels as text with two decimals, which lets it be read as
// kopecks without passing through a floating-point number.
const char* const kFigures =
    " cast(count(distinct s.ID_ILL) as integer) CNT, cast(coalesce(sum(m.KDOMS), 0) as bigint) KDOMS,"
    " cast(cast(coalesce(sum(m.OCNCOST), 0) as numeric(18,2)) as varchar(32)) COST";

// The field names are the aliases of kFigures and have to change together with them.
Figures readFigures(const db::Query& q)
{
    return {q.fieldByName(QStringLiteral("CNT")).asInt64(), q.fieldByName(QStringLiteral("KDOMS")).asInt64(),
            q.fieldByName(QStringLiteral("COST")).asKopecks()};
}

void writeFigures(xlsx::Worksheet& s, int row, const Figures& f)
{
    s.setNumber(row, 3, double(f.kdoms));
    s.setNumber(row, 6, double(f.cnt));
    // Kopecks become roubles only here: 1234567 is written as 12345.67.
    s.setNumber(row, 9, double(f.cost) / 100.0);
}

} // namespace

void VmpSummaryJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const VmpConditions cond(run);
    const QString period = QStringLiteral("ПЕРИОД: ") + ReportPeriodText(in.monthFrom, in.monthTo, run.context().workYear);

    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("tVMP_pf.xlt"));
    book->renameSheet(1, QStringLiteral("Все ЛПУ"));
    // The period is written before the sheet is copied, so the copies carry it too.
    book->sheet(1).setText(3, 1, period);

    // The hospitals: one sheet each after "Все ЛПУ".
    db::Query hospitals(run.report(), QStringLiteral(
        "select distinct l.ID, l.NAME from REPORTS r join LPU l on l.ID = r.LPU join STACION s on s.REPN = r.REPN"
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = :oplat2 and r.DATE_BEG >= :dbeg and r.DATE_END <= :dend"
        " and r.TIP_STAC = 1 and %inog and (coalesce(s.DOPFOND, 0) = :NSZ or 2 = :NSZ) and %sel and %lpus"
        " order by l.ID"));
    // This query does not join SPR_VMP, so a hospital whose cases have no method there still gets
    // a sheet, with the group rows but no figures.
    cond.apply(hospitals);
    std::map<int, int> sheetOf; // hospital id -> sheet number
    int k = 0;
    for (hospitals.open(); !hospitals.eof(); hospitals.next()) {
        ++k;
        const int id = hospitals.fieldByName(QStringLiteral("ID")).asInt();
        const QString name = hospitals.fieldByName(QStringLiteral("NAME")).asString().trimmed();
        // The copy is placed after sheet k and becomes sheet k + 1: the first hospital gets sheet
        // 2, the second sheet 3. Sheet 1 is still without group rows at this point, so no overall
        // figures are copied.
        book->copySheet(1, k, true);
        // The name is filled in last, so a "%" in it is not taken for a placeholder.
        book->renameSheet(k + 1, QStringLiteral("(%1) %2").arg(id).arg(name));
        sheetOf[id] = k + 1;
    }

    // The groups, the same rows on every sheet; the all-hospitals figures on the first.
    db::Query groups(run.report(), QStringLiteral("select v.GRP,") + QString::fromUtf8(kFigures)
                                        + QString::fromUtf8(kGroupFrom) + QStringLiteral(" group by v.GRP order by v.GRP"));
    cond.apply(groups);
    std::vector<std::pair<QVariant, Figures>> rows;
    for (groups.open(); !groups.eof(); groups.next()) {
        const db::Field grp = groups.fieldByName(QStringLiteral("GRP"));
        // A null group is kept as an empty QVariant, which stays distinct from a group numbered 0.
        rows.emplace_back(grp.isNull() ? QVariant() : QVariant(grp.asInt()), readFigures(groups));
    }
    const int n = int(rows.size());
    constexpr int kFirst = 6;
    // The rows are laid out on all sheets, but figures go only to sheet 1; the hospital sheets get
    // theirs in the last loop, at the same row numbers.
    for (int w = 1; w <= book->sheetCount(); ++w) {
        book->activate(w);
        xlsx::Worksheet& s = book->sheet(w);
        for (int j = 0; j < n; ++j) {
            s.setVariant(kFirst + j, 1, rows[size_t(j)].first);
            if (w == 1)
                writeFigures(s, kFirst + j, rows[size_t(j)].second);
        }
        // With four groups the rows are 6 to 9 and the total stands in row 10, summing R[-4] to
        // R[-1]. Without groups no formula is set, since R[-0] would be the total cell itself.
        const int total = kFirst + n;
        s.setText(total, 1, QStringLiteral("Итого:"));
        if (n > 0)
            for (int c : {3, 6, 9})
                s.setFormulaR1C1(total, c, QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(n));
        SetCellBorders(*book, kFirst, 1, total, 10);
    }
    if (n == 0)
        run.message(QStringLiteral("За выбранный период нет принятых случаев ВМП с методом из справочника групп ВМП"));

    // Each hospital's figures on its own sheet, group by group.
    db::Query perHospital(run.report(), QStringLiteral("select r.LPU,") + QString::fromUtf8(kFigures)
                                             + QString::fromUtf8(kGroupFrom)
                                             + QStringLiteral(" and coalesce(v.GRP, -1) = :grp group by r.LPU order by r.LPU"));
    // The shared conditions are set once; only grp changes from one round to the next.
    cond.apply(perHospital);
    run.progress(0, n);
    for (int j = 0; j < n; ++j) {
        run.checkCancel();
        perHospital.close();
        // A method without a group makes the group row without a number.
        perHospital.setParam(QStringLiteral("grp"), rows[size_t(j)].first.isNull() ? -1 : rows[size_t(j)].first.toInt());
        for (perHospital.open(); !perHospital.eof(); perHospital.next()) {
            const auto it = sheetOf.find(perHospital.fieldByName(QStringLiteral("LPU")).asInt());
            // Only hospitals found in LPU have a sheet. Figures of another hospital are passed
            // over here, though the first sheet includes them.
            if (it != sheetOf.end())
                writeFigures(book->sheet(it->second), kFirst + j, readFigures(perHospital));
        }
        run.progress(j + 1);
    }
    // The layout loop left the last sheet active, so the first is chosen again before saving.
    book->activate(1);
    run.save(*book, QStringLiteral("tVMP_pf.xlt"));
}

} // namespace zared::vorlask
