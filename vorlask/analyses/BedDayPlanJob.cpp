/*
 * Builds a grid of planned bed-days against presented and paid ones, and copies it to a workbook
 * when export is asked for. CalcBedDayPlan reads each hospital's reports of the period, gathers
 * profile rows in a map and adds the same figures to one of five group blocks. Hospital blocks are
 * written inside that loop; group blocks can be written only after it, when the last hospital has
 * been added. Grid rows and RowTag entries share one index, and the export uses the tags to find
 * the yearly beds of a row. FinishBlock turns the raw numbers of a written block into sums and
 * percentages.
 */
#include "BedDayPlanJob.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "MonthlySummaryJobs.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <array>
#include <map>

namespace zared::vorlask {

namespace {

constexpr int Page = 1;
// Columns 0 and 1 hold the number and the name, 2 to 5 the plan, 6 to 11 the presented days and 12
// to 17 the paid ones. WriteHeadings, FinishBlock and the code that fills the rows all rely on
// this layout.
constexpr int Cols = 18;
constexpr int WholeRegion = 4; // the block of "Вся область"
// A code outside 0..99 still gets a row in its hospital's block but stays out of the group blocks,
// because it would index past the array.
constexpr int Profiles = 100;  // the profile codes the group blocks hold

// One row of a group block: the profile's name and the offsets 0..12 of the accumulator
// (0-2 plan Р/Г/К, 4-6 presented, 10-12 paid), and the intensive-care days of the presented
// and of the paid bed-days.
struct GroupRow {
    QString name;
    // Offset k is written to grid column 2 + k: presented days of level 4 sit at offset 5 and land
    // in column 7. Offsets 3 and 7 to 9 stay zero, since FinishBlock computes those columns.
    std::array<qint64, 13> v{};
    // Both elements receive the same day count; they differ only in the total each is later
    // divided by.
    std::array<qint64, 2> intensive{};
};
using GroupBlock = std::array<GroupRow, Profiles>;

// A hospital's profile row: plan shares (absent: no plan cell) and facts per level 3..5.
struct ProfileRow {
    QString name;
    bool planSet = false;
    // Index 0, 1, 2 stands for level 3, 4, 5, so a level is always reduced by 3 before it is used
    // here.
    std::array<qint64, 3> plan{}, kd{}, kdoms{};
    qint64 intensive = 0;
};

// What a grid row stands for, for the column of yearly beds.
struct RowTag {
    // 0 means that the row belongs to no hospital, and bedsOf then goes by the block instead.
    int lpu = 0;    // a hospital block's row: the hospital
    int block = -1; // a group block's row: 0..4
    int prf = -1;   // a profile row: its code
    bool total = false;
};

// One hospital's plan row of a profile: annual bed-days Р, Г, К and the average yearly beds.
struct PlanRow {
    std::array<qint64, 3> annual{};
    qint64 beds = 0;
};

// 3, 4, 5 for the level letters Р, Г, К; 0 for anything else.
int LevelOfLetter(const QString& letter)
{
    // Padding blanks are cut before the comparison, which is otherwise exact: a lower-case letter
    // gives 0, and callers treat 0 as "no level".
    const QString l = letter.trimmed();
    return l == QStringLiteral("Р") ? 3 : l == QStringLiteral("Г") ? 4 : l == QStringLiteral("К") ? 5 : 0;
}

// Zero becomes an empty cell, so that rows show only the levels with figures.
QString Num(qint64 v)
{
    return v ? QString::number(v) : QString();
}

// Groups 1..4 go to blocks 0..3. A hospital of any other group is added straight to the
// whole-region block, which later takes in the other four as well.
int BlockOf(int totalsGroup)
{
    return totalsGroup >= 1 && totalsGroup <= 4 ? totalsGroup - 1 : WholeRegion;
}

void WriteHeadings(TextGrid& g)
{
    g.SetCell(0, 0, QStringLiteral("№ п/п"));
    g.SetCell(1, 0, QStringLiteral("Профиль отделений (коек)"));
    g.SetCell(2, 0, QStringLiteral("План койко-дней"));
    g.SetCell(6, 0, QStringLiteral("Фактически предъявлено койко-дней"));
    g.SetCell(12, 0, QStringLiteral("Фактически оплачиваемые койко-дни"));
    // The 16 captions start at column 2 and so end at column 17, the last one of the grid.
    const QStringList sub = {"РУ", "ГУ", "КУ", "Всего п.", "РУ", "ГУ", "КУ", "Всего", "%", "%инт.",
                             "РУ", "ГУ", "КУ", "Всего", "%", "%инт."};
    for (int i = 0; i < sub.size(); ++i)
        g.SetCell(2 + i, 1, sub[i]);
}

// Row sums, the total row's column sums and the percentages of the rows first..total.
void FinishBlock(TextGrid& g, int first, int total, bool intensive)
{
    // The row sums come first because the column sums below also add up the columns 5, 9 and 15
    // that are filled here.
    CalcGrid(g, 6, first, 9, total, 'R');
    CalcGrid(g, 2, first, 5, total, 'R');
    CalcGrid(g, 12, first, 15, total, 'R');
    for (int c : {2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15})
        CalcGrid(g, c, first, c, total, 'C');
    // Columns 11 and 17 still hold intensive-care days at this point. Their totals must be taken
    // before the last step replaces the days with percentages, as percentages cannot be summed.
    if (intensive)
        for (int c : {11, 17})
            CalcGrid(g, c, first, c, total, 'C');
    // Presented and paid totals are each set against the same plan total in column 5.
    CalcColR(g, 5, 9, 10, first, total, '%', 'R');
    CalcColR(g, 5, 15, 16, first, total, '%', 'R');
    // The source and the target are the same column: 30 intensive-care days of 120 presented
    // become 25 in column 11. Running this step twice over a block would therefore spoil it.
    if (intensive) {
        CalcColR(g, 9, 11, 11, first, total, '%', 'R');
        CalcColR(g, 15, 17, 17, first, total, '%', 'R');
    }
}

} // namespace

// The product is formed in 128 bits, so a large annual figure cannot overflow before the division.
// For 3 months of 12, an annual 1002 gives 250.5 and rounds to 250, while 1006 gives 251.5 and
// rounds to 252.
qint64 PlanShare(qint64 annual, int months, int divisor)
{
    return qint64(DivRoundHalfEven(__int128(annual) * months, divisor));
}

// A smaller divisor spreads the annual plan over fewer months: 900 bed-days for 3 months give 225
// with 12 but 300 with 9. Only the variant by bed profile asks for it; the MES variant divides by
// 12 throughout.
int PlanDivisor(int workYear, int lpu, int profile)
{
    if (workYear == 2009) {
        if ((lpu == 29 || lpu == 33) && profile == 11)
            return 9;
        if (lpu == 72)
            return 8;
    }
    return 12;
}

void CalcBedDayPlan(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int ts = in.tipStac;
    const bool byMes = (in.variant & 1) != 0;
    // For monthly plan values the factor 12 cancels the usual divisor 12: January to March gives
    // 36, and a monthly 100 becomes 100 * 36 / 12 = 300.
    const int months = (in.monthTo - in.monthFrom + 1) * ((in.variant & 2) ? 12 : 1);
    const QString residence = ResidenceText(in.residence);
    const QString period = MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(in.monthTo) + QStringLiteral(" ")
        + QString::number(year) + QStringLiteral(", ") + residence;

    auto grid = std::make_shared<TextGrid>(Cols, 3);
    grid->FixedRows = 2;
    grid->FixedCols = 2;
    WriteHeadings(*grid);
    // The output shares ownership of the grid, so the rows written from here on appear in it, also
    // when the job returns before the export.
    run.output().grids[QStringLiteral("page")] = grid;
    // Two empty tags stand for the heading rows, which keeps tag index and grid row equal.
    std::vector<RowTag> tags(2);
    int row = 2;
    // Appends one row to the grid and to the tags together and returns its index; afterwards "row"
    // is the next free row. Rows added in another way would put the two out of step.
    const auto newRow = [&](const RowTag& tag) {
        grid->SetRowCount(std::max(grid->RowCount(), row + 1));
        tags.resize(size_t(row) + 1);
        tags[size_t(row)] = tag;
        return row++;
    };

    // The hospitals: marked, of a checked group, rural with "ЦРБ Село" (not by the MES code), or all.
    QSet<int> groups = in.groups;
    if (byMes)
        groups.remove(GroupRural);
    const QList<Hospital> hospitals
        = SelectHospitals(ListedHospitals(run), QSet<int>(in.selLpu.begin(), in.selLpu.end()), groups);
    std::map<int, QString> levelOf; // LPU.UROV
    {
        db::Query q(run.report(), QStringLiteral("select ID, UROV from LPU"));
        for (q.open(); !q.eof(); q.next())
            levelOf[q.fieldByName(QStringLiteral("ID")).asInt()] = q.fieldByName(QStringLiteral("UROV")).asString();
    }
    // These are sums over all hospitals, so they live outside the hospital loop and start at zero.
    std::array<GroupBlock, 5> blocks;
    // Both maps are filled only by the variant by bed profile. In the MES variant they stay empty
    // and the beds column gets its heading but no numbers.
    std::map<int, std::map<int, qint64>> beds; // hospital -> profile -> average yearly beds
    std::map<int, int> bedGroup;               // hospital -> its group of the totals

    db::Query reps(run.report(), QStringLiteral(
        "select r.REPN, r.DATE_END DE from REPORTS r"
        " where r.LPU = :p_LPU and r.SEE1 = 1 and r.SEE2 = 1 and %inog and r.TIP_STAC = :p_TS"
        " and r.DATE_BEG >= :p_DB and r.DATE_BEG <= :p_DE and r.OPLAT = :vid_op order by r.DATE_BEG, r.REPN"));
    db::Query levels(run.report(), QStringLiteral(
        "select first 1 UROV from PASS_LPU where LPU_CODE = :p_LPU and TIP_STAC = :p_TS and PROF_CODE = :p_PROF"
        " and UROV <> '' and UROV is not null"));
    // Runs once per report because the procedure takes a report number and its end date. The left
    // join keeps days whose profile code has no entry in PROFIL.
    db::Query facts(run.report(), QStringLiteral(
        "select sp.RPRF, sp.RUROV, p.NAME, cast(sum(sp.RKD) as integer) SUMKD, cast(sum(sp.RKDOMS) as integer) SUMKDOMS,"
        " cast(sum(sp.RINTENSIV) as integer) SUMINTENSIV"
        " from SP_GETKDBYLEVEL(:p_REPN, :p_DefLev, :p_date, 1, 1) sp left join PROFIL p on p.TIP_PROF = sp.RPRF"
        " group by sp.RPRF, sp.RUROV, p.NAME order by sp.RPRF, sp.RUROV"));
    db::Query plans(run.report(), QStringLiteral(
        "select PROFILE, cast(sum(coalesce(RY, 0)) as integer) RY, cast(sum(coalesce(GY, 0)) as integer) GY,"
        " cast(sum(coalesce(KY, 0)) as integer) KY, cast(sum(coalesce(YEARMIDBED, 0)) as integer) YMB from PLANINDEX"
        " where LPU = :p_LPU and TS = :p_TS and OPLAT = 1 and coalesce(NSZ, 0) = 0 group by PROFILE"));
    // Takes all reports of a hospital in one run through the %repn list, unlike the query by bed
    // profile. The age RVOZR is part of the grouping because therapy is split by it.
    db::Query mesFacts(run.report(), QStringLiteral(
        "select sp.RPRF, p.PROF_MES, sp.RUROV, sp.RVOZR, cast(sum(sp.RKD) as integer) SUMKD,"
        " cast(sum(sp.RKDOMS) as integer) SUMKDOMS, cast(sum(sp.RINTENSIV) as integer) SUMINTENSIV"
        " from SP_GETKDBYLEVEL_MES(:p_DefLev) sp left join PROF_MES p on sp.RPRF = p.TIP"
        " where %repn group by sp.RPRF, p.PROF_MES, sp.RUROV, sp.RVOZR order by sp.RPRF, sp.RVOZR, sp.RUROV"));
    db::Query mesPlan(run.report(), QStringLiteral(
        "select cast(sum(RRY) as integer) RY, cast(sum(RKY) as integer) KY, cast(sum(RGY) as integer) GY"
        " from SP_GETKDPLAN(:rLPU, :rPr, :rTS, :p_opl) %proms"));

    run.progress(0, int(hospitals.size()));
    int done = 0;
    for (const Hospital& h : hospitals) {
        run.checkCancel();
        reps.close();
        reps.setParam(QStringLiteral("p_LPU"), h.id);
        reps.setParam(QStringLiteral("p_TS"), ts);
        // A null QTime in a QDateTime with a valid date means midnight, so both bounds compare
        // from the start of their day.
        reps.setParam(QStringLiteral("p_DB"), QDateTime(run.dateBeg(), QTime()));
        reps.setParam(QStringLiteral("p_DE"), QDateTime(run.dateEnd(), QTime()));
        reps.setParam(QStringLiteral("vid_op"), 1);
        reps.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
        std::vector<std::pair<int, QDate>> reports;
        for (reps.open(); !reps.eof(); reps.next())
            reports.emplace_back(reps.fieldByName(QStringLiteral("REPN")).asInt(),
                                 reps.fieldByName(QStringLiteral("DE")).asDate());
        // Counted before the checks that skip a hospital, so the progress still reaches the full
        // number.
        run.progress(++done);
        if (reports.empty())
            continue;
        const int ownLevel = LevelOfLetter(levelOf[h.id]);
        if (ownLevel == 0) {
            // The variant by bed profile repeats the message for each report, the MES variant
            // gives it once. Either way the hospital is skipped whole and adds nothing to the
            // group blocks.
            for (size_t i = 0; i < (byMes ? 1 : reports.size()); ++i)
                run.memo(QStringLiteral("- по ЛПУ (%1) не установлен уровень ЛПУ, расчет не будет выполнен").arg(h.id));
            continue;
        }
        const QString defLev = QString::number(ownLevel);
        const int totalsGroup = TotalsGroup(h, year);
        GroupBlock& block = blocks[size_t(BlockOf(totalsGroup))];

        // The hospital's rows by key (the profile code; the MES variant keys therapy by age).
        std::map<int, ProfileRow> rows;
        // Adds one record's days to the hospital's row and to the group block in one go, which
        // keeps the two in agreement. The level must be 3..5: level 3 goes to offsets 4 and 10,
        // level 5 to 6 and 12. A level outside that range would hit foreign offsets, so both
        // callers check it first.
        const auto addFacts = [&](ProfileRow& pr, int level, int prf, qint64 kd, qint64 kdoms, qint64 intensive) {
            pr.kd[size_t(level - 3)] += kd;
            pr.kdoms[size_t(level - 3)] += kdoms;
            pr.intensive += intensive;
            if (prf >= 0 && prf < Profiles) {
                block[size_t(prf)].v[size_t(level + 1)] += kd;
                block[size_t(prf)].v[size_t(level + 7)] += kdoms;
                block[size_t(prf)].intensive[0] += intensive;
                block[size_t(prf)].intensive[1] += intensive;
            }
        };

        if (!byMes) {
            // The plan is read once per hospital and looked up by the profiles met in the reports;
            // a planned profile without any reported record gets no row.
            std::map<int, PlanRow> plan;
            plans.close();
            plans.setParam(QStringLiteral("p_LPU"), h.id);
            plans.setParam(QStringLiteral("p_TS"), ts);
            for (plans.open(); !plans.eof(); plans.next())
                plan[plans.fieldByName(QStringLiteral("PROFILE")).asInt()]
                    = PlanRow{{plans.fieldByName(QStringLiteral("RY")).asInt64(), plans.fieldByName(QStringLiteral("GY")).asInt64(),
                               plans.fieldByName(QStringLiteral("KY")).asInt64()},
                              plans.fieldByName(QStringLiteral("YMB")).asInt64()};
            // A missing licence is kept as 0 too, so each profile is queried at most once per
            // hospital.
            std::map<int, int> licensed; // profile -> level of the licence (day hospitals)
            for (const auto& [repn, de] : reports) {
                run.memo(QStringLiteral(" начало расчета ЛПУ (%1)").arg(h.id));
                facts.close();
                facts.setParam(QStringLiteral("p_REPN"), repn);
                facts.setParam(QStringLiteral("p_DefLev"), defLev);
                facts.setParam(QStringLiteral("p_date"), QDateTime(de, QTime()));
                for (facts.open(); !facts.eof(); facts.next()) {
                    const int prf = facts.fieldByName(QStringLiteral("RPRF")).asInt();
                    const QString rurov = facts.fieldByName(QStringLiteral("RUROV")).asString().trimmed();
                    // Several reports of the period may hold the same profile. Only the first one
                    // creates the row; later ones just add their days to it.
                    auto [it, added] = rows.try_emplace(prf);
                    ProfileRow& pr = it->second;
                    if (added) {
                        pr.name = facts.fieldByName(QStringLiteral("NAME")).asString().trimmed();
                        // The plan share of the period, once per hospital and profile.
                        const auto p = plan.find(prf);
                        // With reports for January, February and March and an annual plan of 1200,
                        // the share of 300 is added once; adding it per report would give 900.
                        if (p != plan.end()) {
                            const int divisor = PlanDivisor(year, h.id, prf);
                            for (int l = 0; l < 3; ++l)
                                pr.plan[size_t(l)] = PlanShare(p->second.annual[size_t(l)], months, divisor);
                            pr.planSet = true;
                        }
                        if (prf >= 0 && prf < Profiles) {
                            // The block adds up the already rounded shares, so its plan equals the
                            // sum of the hospital rows above it.
                            for (int l = 0; l < 3; ++l)
                                block[size_t(prf)].v[size_t(l)] += pr.plan[size_t(l)];
                            block[size_t(prf)].name = pr.name;
                        }
                        // Stored as 0 when the profile has no plan, so that the pair is still
                        // known to bedsOf.
                        beds[h.id][prf] = p != plan.end() ? p->second.beds : 0;
                        bedGroup[h.id] = totalsGroup;
                    }
                    int level = 0;
                    if (ts == 1) {
                        // Text that is not a number gives 0 and is rejected by the range check
                        // below.
                        level = rurov.toInt();
                    } else {
                        auto lic = licensed.find(prf);
                        if (lic == licensed.end()) {
                            levels.close();
                            levels.setParam(QStringLiteral("p_LPU"), h.id);
                            levels.setParam(QStringLiteral("p_TS"), ts);
                            levels.setParam(QStringLiteral("p_PROF"), prf);
                            levels.open();
                            lic = licensed.emplace(prf, levels.eof() ? 0 : LevelOfLetter(levels.fieldByName(QStringLiteral("UROV")).asString()))
                                      .first;
                        }
                        level = lic->second;
                    }
                    // Only the days of this record are dropped. The row, with its plan, has
                    // already been created and stays.
                    if (level < 3 || level > 5) {
                        run.memo(QStringLiteral("! обнаружен неизвестный уровень в коде МЭС (%1)").arg(rurov));
                        continue;
                    }
                    addFacts(pr, level, prf, facts.fieldByName(QStringLiteral("SUMKD")).asInt64(),
                             facts.fieldByName(QStringLiteral("SUMKDOMS")).asInt64(),
                             facts.fieldByName(QStringLiteral("SUMINTENSIV")).asInt64());
                }
            }
        } else {
            run.memo(QStringLiteral(" начало расчета ЛПУ (%1)").arg(h.id));
            QList<int> repns;
            for (const auto& r : reports)
                repns << r.first;
            mesFacts.close();
            mesFacts.setParam(QStringLiteral("p_DefLev"), defLev);
            mesFacts.setMacro(QStringLiteral("repn"), HospitalListFragment(QStringLiteral("sp.RREPN"), repns));
            for (mesFacts.open(); !mesFacts.eof(); mesFacts.next()) {
                const int prf = mesFacts.fieldByName(QStringLiteral("RPRF")).asInt();
                const int vozr = mesFacts.fieldByName(QStringLiteral("RVOZR")).asInt();
                const QString rurov = mesFacts.fieldByName(QStringLiteral("RUROV")).asString().trimmed();
                const QString profMes = mesFacts.fieldByName(QStringLiteral("PROF_MES")).asString().trimmed();
                // Therapy splits into adults ("Терапия", plan rows of bed profile 10) and
                // children ("Педиатрия", bed profile 9).
                const int age = prf == 1 ? (vozr == 1 ? 0 : 1) : 0;
                // The key is twice the code plus the age: therapy gives 2 for adults and 3 for
                // children, profile 5 gives 10. Map order thus keeps the two therapy rows
                // together, and halving the key restores the code.
                auto [it, added] = rows.try_emplace(prf * 2 + age);
                ProfileRow& pr = it->second;
                // For other types of stay the hospital's own level is used, already known to be
                // 3..5, so an unknown level can come up here only with type 1.
                const int level = ts == 1 ? rurov.toInt() : ownLevel;
                if (added) {
                    pr.name = prf == 1 ? (age == 0 ? QStringLiteral("Терапия") : QStringLiteral("Педиатрия")) : profMes;
                    mesPlan.close();
                    mesPlan.setParam(QStringLiteral("rLPU"), h.id);
                    mesPlan.setParam(QStringLiteral("rPr"), prf);
                    mesPlan.setParam(QStringLiteral("rTS"), ts);
                    mesPlan.setParam(QStringLiteral("p_opl"), run.context().payKind);
                    // The extra condition applies to therapy alone; for other profiles the macro
                    // is empty and the sums cover whatever the procedure returns.
                    mesPlan.setMacro(QStringLiteral("proms"),
                                     prf == 1 ? db::SqlFragment(QStringLiteral("where RPROMS = :proms"))
                                                    .bind(QStringLiteral("proms"), age == 0 ? 10 : 9)
                                              : db::SqlFragment());
                    mesPlan.open();
                    // The order here is that of the plan columns. It differs from the order in the
                    // select, which does no harm because the fields are read by name.
                    const char* const cols[] = {"RY", "GY", "KY"};
                    for (int l = 0; l < 3; ++l)
                        pr.plan[size_t(l)] = PlanShare(mesPlan.eof() ? 0 : mesPlan.fieldByName(QString::fromLatin1(cols[l])).asInt64(),
                                                       months, 12);
                    pr.planSet = true;
                    // The two therapy rows share code 1, so the plans of adults and children add
                    // up in one row of the group block.
                    if (prf >= 0 && prf < Profiles)
                        for (int l = 0; l < 3; ++l)
                            block[size_t(prf)].v[size_t(l)] += pr.plan[size_t(l)];
                    if (level < 3 || level > 5)
                        run.memo(QStringLiteral("! обнаружен неизвестный уровень в коде МЭС (%1)").arg(rurov));
                }
                // The group block has a single row for therapy, so it takes the profile's own name
                // and not "Терапия" or "Педиатрия".
                if (prf >= 0 && prf < Profiles)
                    block[size_t(prf)].name = profMes;
                if (level < 3 || level > 5)
                    continue;
                addFacts(pr, level, prf, mesFacts.fieldByName(QStringLiteral("SUMKD")).asInt64(),
                         mesFacts.fieldByName(QStringLiteral("SUMKDOMS")).asInt64(),
                         mesFacts.fieldByName(QStringLiteral("SUMINTENSIV")).asInt64());
            }
        }

        // The hospital block: title, profile rows, "ВСЕГО", an empty row.
        const int titleRow = newRow(RowTag{h.id});
        grid->SetCell(0, titleRow, h.name.trimmed() + QStringLiteral(", ") + period
                                       + (byMes ? QStringLiteral(", по шифру профиля в коде МЭС") : QStringLiteral(", по профилям")));
        int n = 0;
        const int first = row;
        for (const auto& [key, pr] : rows) {
            // Undoes the key of the MES variant: 2 and 3 both give profile 1.
            const int prf = byMes ? key / 2 : key;
            const int r = newRow(RowTag{h.id, -1, prf});
            grid->SetCell(0, r, QString::number(++n));
            grid->SetCell(1, r, pr.name);
            for (int l = 0; l < 3; ++l) {
                // A zero plan is printed as 0 in the MES variant and left empty in the other.
                grid->SetCell(2 + l, r, byMes ? QString::number(pr.plan[size_t(l)]) : Num(pr.plan[size_t(l)]));
                grid->SetCell(6 + l, r, Num(pr.kd[size_t(l)]));
                grid->SetCell(12 + l, r, Num(pr.kdoms[size_t(l)]));
            }
            // Day counts for now; FinishBlock sums them and then turns them into shares of columns
            // 9 and 15.
            grid->SetCell(11, r, Num(pr.intensive));
            grid->SetCell(17, r, Num(pr.intensive));
        }
        const int total = newRow(RowTag{h.id, -1, -1, true});
        grid->SetCell(1, total, QStringLiteral("ВСЕГО"));
        FinishBlock(*grid, first, total, true);
        // The default tag has neither a profile nor the total mark, so the export gives this blank
        // row no beds.
        newRow(RowTag{});
    }

    // The group blocks: the whole region takes the four groups in.
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < Profiles; ++p) {
            // This entry may already hold hospitals outside the four groups, so the parts are
            // added to it and never assigned. This must happen once, after the hospital loop.
            GroupRow& whole = blocks[WholeRegion][size_t(p)];
            const GroupRow& part = blocks[size_t(b)][size_t(p)];
            for (size_t k = 0; k < whole.v.size(); ++k)
                whole.v[k] += part.v[k];
            for (size_t k = 0; k < 2; ++k)
                whole.intensive[k] += part.intensive[k];
            // The first named part gives the name, in the order of the groups.
            if (whole.name.isEmpty())
                whole.name = part.name;
        }
    // Rural hospitals are counted in block 0, so their box shows that block. If box 1 is checked
    // as well, the plain title is used.
    const bool rural = !byMes && in.groups.contains(GroupRural);
    // The position in this table is the index in "blocks", and the tags carry the same number for
    // bedsOf.
    const struct {
        bool shown;
        const char* title;
    } groupBlocks[5] = {{in.groups.contains(1) || rural, rural && !in.groups.contains(1) ? "ЦРБ Село, " : "ЦРБ, "},
                        {in.groups.contains(2), "г. Велигор, "},
                        {in.groups.contains(3), "г. Тальмерск, "},
                        {in.groups.contains(4), "Областные, "},
                        {in.groups.contains(GroupAll), "Вся область, "}};
    // With a single box the intensive-care shares of its block are shown as well.
    const bool single = !byMes && in.groups.size() == 1;
    for (int j = 0; j < 5; ++j) {
        if (!groupBlocks[j].shown)
            continue;
        run.checkCancel();
        const int titleRow = newRow(RowTag{0, j});
        grid->SetCell(0, titleRow, QString::fromUtf8(groupBlocks[j].title) + period);
        int n = 0;
        const int first = row;
        for (int p = 0; p < Profiles; ++p) {
            const GroupRow& g = blocks[size_t(j)][size_t(p)];
            // A profile is listed if it has a plan or presented days at one level at least; paid
            // days are not looked at. Offset 3 is left out because nothing is stored there.
            if (!g.v[0] && !g.v[1] && !g.v[2] && !g.v[4] && !g.v[5] && !g.v[6])
                continue;
            const int r = newRow(RowTag{0, j, p});
            grid->SetCell(0, r, QString::number(++n));
            grid->SetCell(1, r, g.name);
            // This also writes empty text to columns 5 and 9 to 11, so the intensive-care days
            // have to be set after it.
            for (int k = 0; k <= 12; ++k)
                grid->SetCell(2 + k, r, Num(g.v[size_t(k)]));
            if (single) {
                grid->SetCell(11, r, Num(g.intensive[0]));
                grid->SetCell(17, r, Num(g.intensive[1]));
            }
        }
        const int total = newRow(RowTag{0, j, -1, true});
        grid->SetCell(1, total, QStringLiteral("ВСЕГО"));
        FinishBlock(*grid, first, total, single);
        newRow(RowTag{});
    }
    // Each block ends with a total and a blank row. One hospital with two profiles takes rows 2 to
    // 6, "row" is then 7 and the last total is 5.
    const int lastRow = row - 2; // the last "ВСЕГО" row
    run.memo(QStringLiteral("Исполнение плана койко-дней: %1 ЛПУ").arg(hospitals.size()));
    // With no block written "row" is still 2 and this gives 0.
    if (lastRow < 2) {
        run.message(QStringLiteral("За выбранный период у выбранных ЛПУ нет принятых отчетов: выводить нечего"));
        return;
    }
    if (!in.exportExcel)
        return;

    // The workbook: the heading rows, a row per grid row, the closing row; the prototypes go.
    PageWorkbook wb = OpenPageWorkbook(run, Page);
    // The empty grid is passed where only a formatted range of the template is to be pasted,
    // without any data.
    const TextGrid none;
    PasteGridToExcel(*wb.book, none, QStringLiteral("A2:R3"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    // The row after the pasted headings, where grid row 2 will go; kept because the pastes below
    // move ExcelRow on.
    const int dataRow = wb.ExcelRow;
    for (int r = 2; r <= lastRow; ++r) {
        run.checkCancel();
        // Copied first because ExcelRow itself is also handed to the paste, which moves it.
        const int at = wb.ExcelRow;
        PasteGridToExcel(*wb.book, *grid, QStringLiteral("A5:R5"), wb.ExcelCol, wb.ExcelRow, 1, r + 1, Cols, r + 1, 1, at, 'R');
    }
    PasteGridToExcel(*wb.book, none, QStringLiteral("A6:R6"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    xlsx::Worksheet& s = wb.book->activeSheet();
    // Removes the template's sample rows once the last paste that copies from them is done.
    s.deleteRows(2, 6);
    // If the data began at sheet row 10, it begins at row 4 after six rows are removed; the shift
    // is then 2 and grid row 2 maps to 4.
    const int shift = dataRow - 6 - 2; // grid row r lands on sheet row r + shift

    // The average yearly beds of the plan rows, from what the calculation met.
    s.insertColumns(3);
    s.setColumnWidth(3, 8);
    s.range(2, 3, 3, 3).merge().setWrapText(true);
    s.setText(2, 3, QStringLiteral("Количество коек"));
    // Sums the beds for one row: a profile row takes its own code, a total row takes every
    // profile. Hospital rows are limited to their hospital, group rows to the hospitals of their
    // group, and the whole region takes all.
    const auto bedsOf = [&](const RowTag& t) {
        qint64 sum = 0;
        for (const auto& [lpu, profiles] : beds) {
            // Blocks count from 0 and groups from 1, so block 1 accepts the hospitals of group 2.
            if (t.lpu ? lpu != t.lpu : (t.block < WholeRegion && bedGroup[lpu] != t.block + 1))
                continue;
            for (const auto& [prf, n] : profiles)
                if (t.total || prf == t.prf)
                    sum += n;
        }
        return sum;
    };
    for (int r = 2; r <= lastRow; ++r) {
        const RowTag& t = tags[size_t(r)];
        // Passes over the titles and blank rows, which have neither a profile nor the total mark.
        if (t.prf < 0 && !t.total)
            continue;
        if (const qint64 n = bedsOf(t); n > 0)
            s.setNumber(r + shift, 3, double(n));
    }
    FinishPageWorkbook(run, Page, wb);
}

} // namespace zared::vorlask
