/*
 * Builds a workbook of bed days, stages and cost by clinical-statistical group, with a first sheet
 * for all chosen hospitals and one more for each hospital. run copies the titled first sheet per
 * hospital, lists the groups in the same rows of every sheet, then queries the facts group by
 * group and has writeFacts place them. A group's position in the list is therefore its row on
 * every sheet, and sheetOf leads from a hospital to its sheet. Column 3 of the first sheet is
 * deleted last, because the column numbers used before count it.
 */
#include "KsgPlanJob.h"

#include "EconomistReports.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <array>
#include <map>
#include <vector>

namespace zared::vorlask {

QString KsgKindOfCare(const QList<int>& ts)
{
    const auto has = [&](int t) { return ts.contains(t); };
    if (has(1) && has(2) && has(3) && has(4))
        return QStringLiteral("Все типы стационаров");
    if (!has(1) && has(2) && has(3) && has(4))
        return QStringLiteral("Дневные стационары");
    // Type t has its name at t - 1, and the loop keeps the order of types whatever the order of
    // the list: 3 and 1 give "Круглосуточный стационар, Стац.на дому". An empty list gives an
    // empty text.
    const char* const names[4] = {"Круглосуточный стационар", "Стац.при поликл.", "Стац.на дому", "Стац.при стационаре"};
    QStringList parts;
    for (int t = 1; t <= 4; ++t)
        if (has(t))
            parts << QString::fromUtf8(names[t - 1]);
    return parts.join(QStringLiteral(", "));
}

QStringList KsgPlanJob::inputKeys() const
{
    return {QStringLiteral("from"),    QStringLiteral("to"),        QStringLiteral("ts-set"), QStringLiteral("oplat"),
            QStringLiteral("nsz-oms"), QStringLiteral("residence"), QStringLiteral("sample"), QStringLiteral("lpus")};
}

void KsgPlanJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    // Kinds other than 1 and 7 must stop here, since run looks only for these two and would pass
    // over another.
    CheckPayKinds(in, {1, 7}, QStringLiteral("Виды оплаты отчета: ОМС (1), реабилитация (7)"));
}

namespace {

constexpr int kFirstRow = 8;
// The index in this array, not the level itself, sets the column: level 4 has index 2, so its
// adults stand at offset 4 and its children at offset 5.
constexpr int kLevels[4] = {1, 3, 4, 5};
// The first fact column of bed days, stages and cost; a level's adults at +2i, children +2i+1.
constexpr int kKdCol = 14, kCntCol = 36, kCostCol = 58;

// Per age group (0 adults, 1 children) and shown level: bed days, stages, cost in kopecks.
struct Facts {
    // Indexed by age group, then by level index. The zero start matters because run adds to the
    // cells without setting them first.
    std::array<std::array<qint64, 4>, 2> kd{}, cnt{}, cost{};
};

void writeFormulas(xlsx::Worksheet& s, int row)
{
    // Steps of two stay within one age group: from column 22 the cells are 20, 18, 16 and 14, the
    // adults of the four levels; from column 23 they are the children's 21, 19, 17 and 15.
    const QString sum = QStringLiteral("=RC[-2]+RC[-4]+RC[-6]+RC[-8]");
    // Divides the total just built by the cell ten columns before it: column 24 is 22 over 12,
    // column 25 is 23 over 13. A zero or empty divisor leaves the cell blank instead of an error.
    const QString ratio = QStringLiteral("=IF(RC[-12]=0,\"\",RC[-2]/RC[-12])");
    for (int base : {22, 44, 66}) {
        s.setFormulaR1C1(row, base, sum);
        s.setFormulaR1C1(row, base + 1, sum);
        s.setFormulaR1C1(row, base + 2, ratio);
        s.setFormulaR1C1(row, base + 3, ratio);
    }
}

void writeFacts(xlsx::Worksheet& s, int row, const Facts& f)
{
    for (int vd = 0; vd < 2; ++vd)
        for (int i = 0; i < 4; ++i) {
            // Children of level 4 (vd 1, i 2) go to columns 19, 41 and 63 for bed days, stages and
            // cost.
            s.setNumber(row, kKdCol + 2 * i + vd, double(f.kd[size_t(vd)][size_t(i)]));
            s.setNumber(row, kCntCol + 2 * i + vd, double(f.cnt[size_t(vd)][size_t(i)]));
            s.setNumber(row, kCostCol + 2 * i + vd, double(f.cost[size_t(vd)][size_t(i)]) / 100.0);
        }
    writeFormulas(s, row);
}

} // namespace

void KsgPlanJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const bool oms = in.payKinds.contains(1);
    // A kind not chosen is passed as 0, which keeps the IN lists of the queries at a fixed two
    // values. The additional ОМС box brings in kind 1 even when kind 1 itself is not chosen.
    const int oplat1 = oms || in.nszOms ? 1 : 0;
    const int oplat2 = in.payKinds.contains(7) ? 7 : 0;
    const int nsz = NszValue(oms, in.nszOms);
    // An unchosen type of stay becomes 0 in the same way. bindTs sets all four parameters, so a
    // query that uses it must name ts1 to ts4.
    const auto tsParam = [&](int t) { return in.tipStacs.contains(t) ? t : 0; };
    const QString kind = QStringLiteral("ВИД ПОМОЩИ: ") + KsgKindOfCare(in.tipStacs);
    const QString period = QStringLiteral("ПЕРИОД: ") + ReportPeriodText(in.monthFrom, in.monthTo, run.context().workYear);
    const db::SqlFragment lpus = MarkedHospitalsFragment(QStringLiteral("r.LPU"), in.selLpu);
    const auto bindTs = [&](db::Query& q) {
        for (int t = 1; t <= 4; ++t)
            q.setParam(QStringLiteral("ts%1").arg(t), tsParam(t));
    };

    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("tKSG16_pf.xlt"));
    book->renameSheet(1, QStringLiteral("Все ЛПУ"));
    xlsx::Worksheet& all = book->sheet(1);
    all.setText(2, 2, kind);
    all.setText(3, 2, period);
    all.setText(4, 4, QStringLiteral("Все ЛПУ"));

    // The hospitals with accepted reports of the period, one sheet each.
    db::Query hq(run.report(), QStringLiteral(
        "select l.ID, l.NAME, coalesce(l.FED_LPU, 0) FED_LPU from REPORTS r join LPU l on l.ID = r.LPU"
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT in (:oplat1, :oplat2) and r.DATE_BEG >= :dbeg"
        " and r.DATE_END <= :dend and %lpus group by l.ID, l.NAME, 3 order by l.ID"));
    hq.setParam(QStringLiteral("oplat1"), oplat1);
    hq.setParam(QStringLiteral("oplat2"), oplat2);
    // A null time makes the value midnight, so the period ends at the start of its last day;
    // report dates without a time still fit.
    hq.setParam(QStringLiteral("dbeg"), QDateTime(run.dateBeg(), QTime()));
    hq.setParam(QStringLiteral("dend"), QDateTime(run.dateEnd(), QTime()));
    hq.setMacro(QStringLiteral("lpus"), lpus);
    std::map<int, int> sheetOf;
    std::vector<int> hospitals;
    for (hq.open(); !hq.eof(); hq.next()) {
        const int id = hq.fieldByName(QStringLiteral("ID")).asInt();
        const QString name = hq.fieldByName(QStringLiteral("NAME")).asString().trimmed();
        const int k = int(hospitals.size()) + 1;
        // The copy takes the titles already written to sheet 1, so those must be set before this
        // loop; only the hospital's name is replaced. The k-th hospital gets sheet k + 1.
        book->copySheet(1, k, true);
        book->renameSheet(k + 1, QStringLiteral("(%1) %2").arg(id).arg(name));
        book->sheet(k + 1).setText(4, 4, name);
        sheetOf[id] = k + 1;
        hospitals.push_back(id);
    }

    // The groups valid over the whole period; a group of type 5 serves every day hospital.
    db::Query gq(run.report(), QStringLiteral(
        "select distinct kg.KSG_ID, kg.NAME from SPR_KSG kg"
        " where (kg.TS = :ts1 or (kg.TS = 5 and (2 = :ts2 or 3 = :ts3 or 4 = :ts4)))"
        " and kg.DBEG <= :dbeg and (kg.DEND >= :dend or kg.DEND is null) order by kg.KSG_ID"));
    // ts1 is compared with the group's own type, while ts2 to ts4 only tell whether a day type was
    // chosen: with type 3 chosen, 3 = :ts3 holds and the groups of type 5 are taken.
    bindTs(gq);
    gq.setParam(QStringLiteral("dbeg"), run.dateBeg());
    gq.setParam(QStringLiteral("dend"), run.dateEnd());
    std::vector<std::pair<int, QString>> groups;
    for (gq.open(); !gq.eof(); gq.next())
        groups.emplace_back(gq.fieldByName(QStringLiteral("KSG_ID")).asInt(), gq.fieldByName(QStringLiteral("NAME")).asString());
    const int n = int(groups.size());

    // The bed profiles under which a hospital treated each group.
    db::Query pq(run.report(), QStringLiteral(
        "select distinct m.KSG_ID, l.PROFIL from MTL m join REPORTS r on r.REPN = m.REPN"
        " join LST_KOIKI l on l.OMS = m.PR_OMS"
        " where r.SEE1 = 1 and r.SEE2 = 1 and extract(month from r.DATE_BEG) >= :m1"
        " and extract(month from r.DATE_END) <= :m2 and r.TIP_STAC in (:ts1, :ts2, :ts3, :ts4) and r.LPU = :lpu"
        " order by m.KSG_ID, l.PROFIL"));
    bindTs(pq);
    pq.setParam(QStringLiteral("m1"), in.monthFrom);
    pq.setParam(QStringLiteral("m2"), in.monthTo);

    for (int w = 1; w <= book->sheetCount(); ++w) {
        run.checkCancel();
        book->activate(w);
        xlsx::Worksheet& s = book->sheet(w);
        std::map<int, QStringList> profiles;
        // Sheet 1 belongs to no single hospital and gets no profiles. Sheet w shows hospitals[w -
        // 2], so sheet 2 is the first one.
        if (w > 1) {
            pq.close();
            pq.setParam(QStringLiteral("lpu"), hospitals[size_t(w - 2)]);
            for (pq.open(); !pq.eof(); pq.next())
                profiles[pq.fieldByName(QStringLiteral("KSG_ID")).asInt()]
                    << pq.fieldByName(QStringLiteral("PROFIL")).asString().trimmed();
        }
        for (int j = 0; j < n; ++j) {
            s.setNumber(kFirstRow + j, 1, groups[size_t(j)].first);
            s.setText(kFirstRow + j, 2, groups[size_t(j)].second);
            const auto it = profiles.find(groups[size_t(j)].first);
            if (it != profiles.end())
                s.setText(kFirstRow + j, 3, it->second.join(QStringLiteral(", ")));
        }
        // With 10 groups in rows 8 to 17 the total is row 18 and sums the ten rows above. Without
        // groups it falls on row 8 and gets no formulas, as the range would then include the total
        // itself.
        const int total = kFirstRow + n;
        s.setText(total, 1, QStringLiteral("Итого:"));
        if (n > 0) {
            // The columns skipped are ratios, which cannot be summed. writeFormulas fills them
            // afterwards from the totals of this row, so it must come after the sums.
            for (int c = 4; c <= 67; ++c)
                if (c != 24 && c != 25 && c != 46 && c != 47)
                    s.setFormulaR1C1(total, c, QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(n));
            writeFormulas(s, total);
        }
        SetCellBorders(*book, kFirstRow, 1, total, 68);
    }
    // The run goes on after this message: the fact loop has nothing to do and the workbook is
    // saved with its empty tables.
    if (n == 0)
        run.message(QStringLiteral("Нет КСГ, действующих весь выбранный период, для выбранных типов стационара"));

    // The facts, group by group.
    QString levels;
    // Level n has its column suffix at n - 1; the fact loop builds the field names from the same
    // array, so the two must stay in step.
    const char* const suffix[5] = {"R", "S", "G", "K", "F"};
    // Each level becomes three columns through conditional sums, so one row carries all levels.
    // The cost leaves the database as a decimal text with two places, which avoids binary
    // fractions. A stage is counted once by its ID, and only if its cost is above zero.
    for (int lvl = 1; lvl <= 5; ++lvl)
        levels += QStringLiteral(
                      " cast(cast(coalesce(sum(iif(m.UR_COST = %1, m.OCNCOST, 0)), 0) as numeric(18,2)) as varchar(32)) COST_%2,"
                      " cast(coalesce(sum(iif(m.UR_COST = %1, m.KDOMS, 0)), 0) as bigint) KDOMS_%2,"
                      " cast(count(distinct iif(m.UR_COST = %1 and m.OCNCOST > 0, m.ID, null)) as integer) CNT_%2,")
                      .arg(lvl)
                      .arg(QString::fromUtf8(suffix[lvl - 1]));
    // Drops the comma after the last column, which would break the query before "from".
    levels.chop(1);
    // Neither residence box counts the home territory's patients, as "Местные" alone does.
    db::SqlFragment residence = db::SqlFragment::neutral();
    // The home region is bound only where the condition names it; with both boxes set the neutral
    // fragment stays in place.
    if (in.residence != Residence::LocalAndOther) {
        residence = db::SqlFragment(in.residence == Residence::Other ? QStringLiteral("s.POL_OBL <> :home")
                                                                     : QStringLiteral("s.POL_OBL = :home"));
        residence.bind(QStringLiteral("home"), HomeRegionCode(run.context().settings));
    }
    // The query yields a row per hospital and age group, the limit being 18 years: 17 counts as a
    // child, 18 as an adult. An NSZ of 2 makes its condition true for every row, so the additional
    // fund no longer matters.
    db::Query fq(run.report(), QStringLiteral("select m.KSG_ID, r.LPU, iif(s.VOZRAST < 18, 1, 0) VD,") + levels
                                   + QStringLiteral(
                                       " from STACION s join MTL m on m.ID_ILL = s.ID_ILL join REPORTS r on r.REPN = s.REPN"
                                       " where r.SEE1 = 1 and r.SEE2 = 1 and (coalesce(s.DOPFOND, 0) = :NSZ or 2 = :NSZ)"
                                       " and r.OPLAT in (:oplat1, :oplat2) and m.OPLAT = r.OPLAT"
                                       " and r.TIP_STAC in (:ts1, :ts2, :ts3, :ts4)"
                                       " and r.DATE_BEG >= :dbeg and r.DATE_END <= :dend and m.KSG_ID = :ksg_id"
                                       " and %sel and %lpus and %res"
                                       " group by m.KSG_ID, r.LPU, 3 order by m.KSG_ID, r.LPU, 3"));
    bindTs(fq);
    fq.setParam(QStringLiteral("NSZ"), nsz);
    fq.setParam(QStringLiteral("oplat1"), oplat1);
    fq.setParam(QStringLiteral("oplat2"), oplat2);
    fq.setParam(QStringLiteral("dbeg"), QDateTime(run.dateBeg(), QTime()));
    fq.setParam(QStringLiteral("dend"), QDateTime(run.dateEnd(), QTime()));
    fq.setMacro(QStringLiteral("sel"), SampleTypeFragment(in.sampleType, QStringLiteral("s")));
    fq.setMacro(QStringLiteral("lpus"), lpus);
    fq.setMacro(QStringLiteral("res"), residence);
    run.progress(0, n);
    for (int j = 0; j < n; ++j) {
        run.checkCancel();
        // The query is reopened for each group with only ksg_id changed; the other parameters and
        // macros hold for the whole run.
        fq.close();
        fq.setParam(QStringLiteral("ksg_id"), groups[size_t(j)].first);
        Facts totals;
        std::map<int, Facts> perHospital;
        for (fq.open(); !fq.eof(); fq.next()) {
            // Rows of a hospital without a sheet are left out of the totals too, so sheet 1 stays
            // the sum of the hospital sheets.
            const auto it = sheetOf.find(fq.fieldByName(QStringLiteral("LPU")).asInt());
            if (it == sheetOf.end())
                continue;
            const size_t vd = fq.fieldByName(QStringLiteral("VD")).asInt() == 1 ? 1 : 0;
            Facts& h = perHospital[it->second];
            for (int i = 0; i < 4; ++i) {
                // The shown index leads to the level and then to its suffix: i 1 is level 3,
                // suffix "G", field KDOMS_G.
                const QString sfx = QString::fromUtf8(suffix[kLevels[i] - 1]);
                const qint64 kd = fq.fieldByName(QStringLiteral("KDOMS_") + sfx).asInt64();
                const qint64 cnt = fq.fieldByName(QStringLiteral("CNT_") + sfx).asInt64();
                const qint64 cost = fq.fieldByName(QStringLiteral("COST_") + sfx).asKopecks();
                h.kd[vd][size_t(i)] += kd;
                h.cnt[vd][size_t(i)] += cnt;
                h.cost[vd][size_t(i)] += cost;
                totals.kd[vd][size_t(i)] += kd;
                totals.cnt[vd][size_t(i)] += cnt;
                totals.cost[vd][size_t(i)] += cost;
            }
        }
        // Only hospitals with facts for this group get figures and row formulas; elsewhere the row
        // stays blank and the sums pass over it. Sheet 1 is written for each group, with zeros
        // where nothing was found.
        for (const auto& [sheet, f] : perHospital)
            writeFacts(book->sheet(sheet), kFirstRow + j, f);
        writeFacts(all, kFirstRow + j, totals);
        run.progress(j + 1);
    }
    // Sheet 1 has no profiles to show, so that column goes. This must follow the last write, as
    // the columns to its right move one to the left.
    all.deleteColumns(3);
    book->activate(1);
    run.save(*book, QStringLiteral("tKSG16_pf.xlt"));
}

} // namespace zared::vorlask
