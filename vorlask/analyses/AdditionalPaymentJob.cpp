/*
 * Fills the workbook of analysis page 18, or of page 19 when veterans_ is set, with blocks of
 * bed-days and money by profile. The run first gathers the hospitals to print, then reads the
 * period's sums into memory in one query, and cuts the blocks out of those rows without going back
 * to the database for them. Hospital blocks come first, group blocks after them, and a shared row
 * counter places them down the sheet. The usual sheet sums APP_KD and APP_COST split by level; the
 * veterans' sheet sums KDOMS and OCNCOST for patients matched in VETERAN, with no split.
 */
#include "AdditionalPaymentJob.h"

#include "AnalysisExcel.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "ReportQueries.h"
#include "ReportShared.h"
#include "common/ExcelBordersU.h"

#include "platform/db/Query.h"

#include <QHash>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace zared::vorlask {

namespace {

// A block's group: the procedures' code and the title's start; -1 is one hospital.
struct GroupDef {
    // Differs from code only for the whole region, where the box is GroupAll and the procedures'
    // code is 0.
    int box;  // the group code of ReportInputs
    int code; // P_GRPS
    const char* title;
};
// The order here is the order of the group blocks on the sheet. Titles end in a comma and a space
// because the period is appended straight to them.
const GroupDef kGroups[] = {{1, 1, "ЦРБ, "},
                            {2, 2, "г.Велигор, "},
                            {3, 3, "г.Тальмерск, "},
                            {4, 4, "Областные учреждения, "},
                            {5, 5, "Ведомственные учреждения, "},
                            {GroupAll, 0, "Вся область, "}};

// Sums stay in whole kopecks until a cell is written, so adding them up brings no rounding error;
// 12345 becomes 123.45 here.
double Money(qint64 kopecks)
{
    return double(kopecks) / 100.0;
}

} // namespace

// Must pick the page by the same rule as run(), or the caption and the workbook would part.
QString AdditionalPaymentJob::title() const { return QString::fromUtf8(AnalysisPageOf(veterans_ ? 19 : 18).caption); }

QStringList AdditionalPaymentJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpus"), QStringLiteral("groups")};
}

void AdditionalPaymentJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int page = veterans_ ? 19 : 18;
    // Last column of a block: number, profile and one pair of days and money make 4; three level
    // pairs and a total pair make 10.
    const int width = veterans_ ? 4 : 10;

    // The hospitals: the marked ones of the windows' list in id order, then those of the checked
    // groups, which the groups' query takes from the whole book.
    QMap<int, QString> names;
    // Names come from the full list because the groups' query below returns ids only and may add
    // hospitals the windows' list does not hold.
    for (const Hospital& h : LoadHospitals(run.report(), HospitalList::All))
        names.insert(h.id, h.name.trimmed());
    QList<int> list;
    for (const Hospital& h : ListedHospitals(run))
        if (in.selLpu.contains(h.id))
            list << h.id;
    QList<int> checked;
    // Box numbers 1 to 5 go to the query unchanged as LPU_GRPS values.
    for (int g = 1; g <= 5; ++g)
        if (in.groups.contains(g))
            checked << g;
    if (!checked.isEmpty() || in.groups.contains(GroupAll)) {
        // The period is not tested here, so a hospital may be listed with nothing to show;
        // outGroup then writes no block for it.
        db::Query find(run.report(), QStringLiteral(
            "select l.ID from REPORTS r join LPU l on r.LPU = l.ID where r.SEE1 = 1 and r.SEE2 = 1 %lpu_grps"
            " group by l.ID order by l.ID"));
        // Every hospital for "Вся область", else those of the checked groups.
        db::SqlFragment groups;
        // With GroupAll the fragment stays empty, so the whole region wins even when single groups
        // are checked too.
        if (!in.groups.contains(GroupAll)) {
            const db::SqlFragment f = HospitalListFragment(QStringLiteral("l.LPU_GRPS"), checked);
            // Prefixing "and " builds a new fragment from the text alone, so the bound values have
            // to be carried over by name.
            groups = db::SqlFragment(QStringLiteral("and ") + f.text());
            for (const auto& [name, value] : f.values())
                groups.bind(name, value);
        }
        find.setMacro(QStringLiteral("lpu_grps"), groups);
        for (find.open(); !find.eof(); find.next()) {
            // A marked hospital that also belongs to a checked group keeps its earlier place and
            // is printed once.
            const int id = find.fieldByName(QStringLiteral("ID")).asInt();
            if (!list.contains(id))
                list << id;
        }
    }

    PageWorkbook wb = OpenPageWorkbook(run, page);
    xlsx::Worksheet& s = wb.book->activeSheet();
    if (!veterans_)
        s.setText(2, 1, QStringLiteral("Дополнительная оплата при нахождении родителей в стационаре"));
    const QString period = MonthName(in.monthFrom) + QStringLiteral("-") + MonthName(in.monthTo) + QStringLiteral(" ")
        + QString::number(year) + QStringLiteral("г.");
    // The period as the procedures take it: the first days of the first and the last month.
    const QDate pDB(year, in.monthFrom, 1), pDE(year, in.monthTo, 1);

    // Every hospital's stages of the blocks in one statement, summed per hospital, group,
    // profile and level (the procedures GET_MOTHER and VOV_ANALIZ, called once per block, read
    // the period's reports again for every hospital and group); each block sums what is its.
    // The level is taken as GET_MOTHER takes it, into one letter.
    db::Query q(run.report(), veterans_
        ? QStringLiteral("select r.LPU, l.LPU_GRPS, m.PR_OMS PRF, 0 LEV, sum(coalesce(m.KDOMS, 0)) KD,"
                         " cast(sum(coalesce(m.OCNCOST, 0)) as varchar(32)) COST"
                         " from REPORTS r join LPU l on l.ID = r.LPU join STACION s on s.REPN = r.REPN"
                         " join MTL m on m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT"
                         " where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = 1 and r.DATE_BEG >= :p_db and r.DATE_BEG <= :p_de"
                         " and coalesce(s.VOV, 0) > 0"
                         " and exists (select 1 from VETERAN v"
                         "  where v.DR = s.DR and upper(trim(v.FAMILY)) = upper(trim(s.FAMILY))"
                         "  and upper(trim(v.NAME)) = upper(trim(s.NAME))"
                         "  and upper(trim(coalesce(v.FATHER, ''))) = upper(trim(coalesce(s.FATHER, ''))))"
                         " group by r.LPU, l.LPU_GRPS, m.PR_OMS")
        : QStringLiteral("select x.LPU, x.LPU_GRPS, x.PRF, iif(x.LEV = 'Г', 1, iif(x.LEV = 'К', 2, 0)) LEV,"
                         " sum(x.APP_KD) KD, cast(sum(x.APP_COST) as varchar(32)) COST"
                         " from (select r.LPU, l.LPU_GRPS, m.PR_OMS PRF, m.APP_KD, coalesce(m.APP_COST, 0) APP_COST,"
                         "  cast(case coalesce(m.UR_COST, 0) when 1 then 'Р' when 3 then 'Г' when 4 then 'К' when 5 then 'К'"
                         "   else coalesce(nullif(trim(l.UROV), ''), 'Р') end as varchar(1)) LEV"
                         "  from REPORTS r join LPU l on l.ID = r.LPU join MTL m on m.REPN = r.REPN and m.OPLAT = r.OPLAT"
                         "  where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = 1 and r.DATE_BEG >= :p_db and r.DATE_BEG <= :p_de"
                         "  and coalesce(m.APP_KD, 0) > 0) x"
                         " group by x.LPU, x.LPU_GRPS, x.PRF, iif(x.LEV = 'Г', 1, iif(x.LEV = 'К', 2, 0))"));
    // An empty QTime beside a valid date means midnight. Months 1 and 3 give 1 January and 1
    // March, both bounds inclusive.
    q.setParam(QStringLiteral("p_db"), QDateTime(pDB, QTime()));
    q.setParam(QStringLiteral("p_de"), QDateTime(pDE, QTime()));
    // One summed row of the query. The level is an index into three-element arrays and is not
    // checked later, so the SQL must yield only 0 (Р), 1 (Г) or 2 (К); the veterans' query always
    // yields 0.
    struct Part {
        int lpu, group, level;
        std::optional<int> profile;
        qint64 kd, money;
    };
    std::vector<Part> parts;
    for (q.open(); !q.eof(); q.next()) {
        const auto f = [&](const char* name) { return q.fieldByName(QString::fromLatin1(name)); };
        // A null profile is kept apart from code 0, and the cost, sent as text, is read into whole
        // kopecks.
        parts.push_back({f("LPU").asInt(), f("LPU_GRPS").asInt(), f("LEV").asInt(),
                         f("PRF").isNull() ? std::nullopt : std::optional<int>(f("PRF").asInt()), f("KD").asInt64(),
                         f("COST").asKopecks()});
    }
    q.close();
    QHash<int, QString> profileNames;
    db::Query profiles(run.report(), QStringLiteral("select TIP_PROF, NAME from PROFIL where NAME is not null"));
    for (profiles.open(); !profiles.eof(); profiles.next())
        profileNames.insert(profiles.fieldByName(QStringLiteral("TIP_PROF")).asInt(),
                            profiles.fieldByName(QStringLiteral("NAME")).asString());

    // The title row of the first block. The counter is shared by all blocks, and on entry to
    // outGroup it stands on the row where the next title goes.
    int row = veterans_ ? 5 : 7;
    int blocks = 0;
    // One block (`code` as the procedures take P_GRPS: -1 the hospital `lpu`, 0 every
    // hospital, else a group); false (nothing written) when it has no stage. A row per profile
    // (none first), each level's bed-days and money where the level has stages.
    const auto outGroup = [&](int code, int lpu, const QString& titleText) {
        // An unset value means the level has no stage, which differs from a sum of zero.
        struct Sums {
            std::array<std::optional<qint64>, 3> kd, money;
        };
        // An empty optional sorts before any value, which puts the row without a profile first;
        // the others follow by profile code, not by name.
        std::map<std::optional<int>, Sums> byProfile;
        for (const Part& p : parts) {
            // Code 0 passes both tests and so takes in every row, whatever its group.
            if ((code == -1 && p.lpu != lpu) || (code > 0 && p.group != code))
                continue;
            Sums& sums = byProfile[p.profile];
            const size_t l = size_t(p.level);
            sums.kd[l] = sums.kd[l].value_or(0) + p.kd;
            sums.money[l] = sums.money[l].value_or(0) + p.money;
        }
        // Leaves before the row counter moves, so a skipped block makes no gap.
        if (byProfile.empty())
            return false;
        const int titleRow = row;
        s.range(titleRow, 1, titleRow, width).merge();
        s.setText(titleRow, 1, titleText + period);
        // Totals: bed-days and kopecks per level (Р, Г, К), or one pair for the veterans.
        std::array<qint64, 3> kd{}, money{};
        int n = 0;
        for (const auto& [profile, sums] : byProfile) {
            run.checkCancel();
            ++row;
            s.setNumber(row, 1, ++n);
            const QString prof = profile ? profileNames.value(*profile) : QString();
            s.setText(row, 2, veterans_ ? prof : prof.trimmed());
            if (veterans_) {
                kd[0] += sums.kd[0].value_or(0);
                money[0] += sums.money[0].value_or(0);
                s.setNumber(row, 3, double(sums.kd[0].value_or(0)));
                s.setNumber(row, 4, Money(sums.money[0].value_or(0)));
                continue;
            }
            qint64 rowKd = 0, rowMoney = 0;
            // Level l fills columns 3 + 2l and 4 + 2l. A stage with UR_COST 3 is level Г, index 1,
            // and lands in columns 5 and 6; the row's total goes to 9 and 10.
            for (int l = 0; l < 3; ++l) {
                if (sums.kd[size_t(l)])
                    s.setNumber(row, 3 + 2 * l, double(*sums.kd[size_t(l)]));
                if (sums.money[size_t(l)])
                    s.setNumber(row, 4 + 2 * l, Money(*sums.money[size_t(l)]));
                rowKd += sums.kd[size_t(l)].value_or(0);
                rowMoney += sums.money[size_t(l)].value_or(0);
                kd[size_t(l)] += sums.kd[size_t(l)].value_or(0);
                money[size_t(l)] += sums.money[size_t(l)].value_or(0);
            }
            s.setNumber(row, 9, double(rowKd));
            s.setNumber(row, 10, Money(rowMoney));
        }
        ++row;
        s.setText(row, 2, QStringLiteral("Всего:"));
        if (veterans_) {
            s.setNumber(row, 3, double(kd[0]));
            s.setNumber(row, 4, Money(money[0]));
        } else {
            // Here a zero total leaves its cell blank, while a profile row above shows zero money
            // if the level has stages.
            for (int l = 0; l < 3; ++l) {
                if (kd[size_t(l)] > 0)
                    s.setNumber(row, 3 + 2 * l, double(kd[size_t(l)]));
                if (money[size_t(l)] > 0)
                    s.setNumber(row, 4 + 2 * l, Money(money[size_t(l)]));
            }
            s.setNumber(row, 9, double(kd[0] + kd[1] + kd[2]));
            s.setNumber(row, 10, Money(money[0] + money[1] + money[2]));
        }
        s.range(row, 1, row, width).setBold(true);
        SetCellBorders(*wb.book, titleRow, 1, row, width);
        // Leaves one empty row between blocks. A title on row 7 with two profiles puts the total
        // on row 10 and the next title on row 12.
        row += 2;
        ++blocks;
        return true;
    };

    run.progress(0, int(list.size()));
    int done = 0;
    for (int id : list) {
        run.checkCancel();
        const QString name = names.value(id);
        // The result is not needed, as outGroup counts the written blocks itself. A hospital
        // missing from the names is titled by its id.
        outGroup(-1, id, (name.isEmpty() ? QStringLiteral("ЛПУ %1").arg(id) : name) + QStringLiteral(", "));
        run.progress(++done);
    }
    // Group blocks are summed afresh from the query's rows, not from the hospital blocks above.
    for (const GroupDef& g : kGroups)
        if (in.groups.contains(g.box))
            outGroup(g.code, 0, QString::fromUtf8(g.title));
    // Nothing chosen and nothing found get different messages; a checked group that yields no
    // hospital counts as nothing found. The workbook is finished in either case.
    if (blocks == 0)
        run.message(list.isEmpty() && in.groups.isEmpty()
                        ? NoHospitalChosen(HospitalChoice::MarksOrGroups) + QStringLiteral("\nПоэтому книга содержит только шапку.")
                        : QStringLiteral("За выбранный период нет данных для вывода: книга содержит только шапку"));
    FinishPageWorkbook(run, page, wb);
}

} // namespace zared::vorlask
