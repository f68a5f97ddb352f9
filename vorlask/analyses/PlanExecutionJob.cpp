/*
 * Fills a workbook with plan against fact per hospital and bed profile, then with the same blocks
 * summed per group of hospitals. run() gathers the hospitals from group boxes and marks, reads
 * plan and fact with one statement each, merges both into a ProfileList per hospital and adds that
 * list to each group the hospital belongs to. Writer puts the lists on the sheet below one
 * another, sharing a running row, and leaves sums and percentages to sheet formulas. The hospital
 * loop must finish before the group blocks are written, because it is what fills the group lists.
 */
#include "PlanExecutionJob.h"

#include "BedDayPlanJob.h"

#include "AnalysisExcel.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "ExcelBordersU.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <QHash>
#include <QMap>

#include <map>
#include <vector>

namespace zared::vorlask {

// Adds the figures and ORs the two flags, so a group profile counts as planned as soon as one of
// its hospitals has a plan for it. Code and name are left alone: the entry added to must already
// carry them, which ProfileList::find sees to.
void PlanProfile::add(const PlanProfile& o)
{
    hasPlan = hasPlan || o.hasPlan;
    hasFact = hasFact || o.hasFact;
    ybed += o.ybed;
    for (int l = 0; l < PlanLevels; ++l) {
        pKD[size_t(l)] += o.pKD[size_t(l)];
        pG[size_t(l)] += o.pG[size_t(l)];
        pSum[size_t(l)] += o.pSum[size_t(l)];
        kdOms[size_t(l)] += o.kdOms[size_t(l)];
        fG[size_t(l)] += o.fG[size_t(l)];
        cost[size_t(l)] += o.cost[size_t(l)];
    }
    sumMee += o.sumMee;
    sumEkmp += o.sumEkmp;
}

int LevelOfCare(const QString& urKsg, int ts)
{
    // The first letter speaks for stay type 1, the second for every other type, including the
    // combined type 5. With "RS", type 1 gives level 0 and type 2 gives level 1; with "R" alone,
    // type 2 finds no second letter and gives -1.
    const int at = ts == 1 ? 0 : 1;
    if (urKsg.size() <= at)
        return -1;
    switch (urKsg.at(at).toUpper().unicode()) {
    case u'R':
        return 0;
    case u'S':
        return 1;
    case u'G':
        return 2;
    case u'K':
    case u'F':
        return 3;
    default:
        return -1;
    }
}

namespace {

// The profile with this code gets no row in a block. Its plan is added to the total row by the
// formulas there.
constexpr int ProfilePlanOnly = 99;

// The profiles of a hospital or a group in the order first met.
struct ProfileList {
    std::vector<PlanProfile> items;
    // Position of profile 99 in items, -1 while there is none. An index stays good when the vector
    // grows, which a pointer would not.
    int index99 = -1;

    // Returns the entry of the code, appending an empty one on first sight. The name is used only
    // then, so later callers with another name for the same code change nothing. The reference
    // holds until the next call that appends, since the vector may move its elements; callers fill
    // the entry before asking for another.
    PlanProfile& find(int code, const QString& name)
    {
        for (PlanProfile& p : items)
            if (p.code == code)
                return p;
        PlanProfile p;
        p.code = code;
        p.name = name;
        items.push_back(p);
        if (code == ProfilePlanOnly)
            index99 = int(items.size()) - 1;
        return items.back();
    }
};

struct PlanHospital {
    Hospital h;
    // Codes of the groups this hospital counts in, GroupAllChosen among them. The hospital loop of
    // run() compares them with PlanGroup::code to decide where to add the profiles.
    QList<int> groups;
    ProfileList profiles;
};

struct PlanGroup {
    int code = 0;
    QString name;
    QList<int> ids;
    ProfileList profiles;
};

// The group codes of the report in the order of their boxes CB1 .. CB7, with the window's
// group numbers (ReportInputs::groups) that check them.
struct GroupDef {
    // What InGroup tests, and the key by which a hospital remembers its groups. It is not the box
    // number: "Вся область" has code 0 but is checked by the box GroupAll.
    int code;
    int box;
    const char* name;
};
const GroupDef kGroups[] = {
    {1, 1, "все ЦРБ"},       {2, 2, "г.Велигор"},     {3, 3, "г.Тальмерск"},
    {4, 4, "Областные"},     {0, GroupAll, "Вся область"}, {5, 5, "Ведомственные"},
    {6, GroupRural, "все ЦРБ село"},
};
const char* const kAllChosenName = "Все выбранные ЛПУ";
// Must differ from every code in kGroups (0 to 6), otherwise a hospital would also be added to a
// checked group it does not belong to.
constexpr int GroupAllChosen = 7;

// Groups may overlap: a rural hospital of group 1 belongs to codes 1, 6 and 0 at once, and its
// figures then go into each of these groups that is checked.
bool InGroup(const Hospital& h, int code)
{
    if (code == 0)
        return true;
    if (code == 6)
        return h.group == 1 && h.rural;
    return h.group == code;
}

QString TypeOfStayName(int ts)
{
    switch (ts) {
    case 1:
        return QStringLiteral("круглосуточный стационар");
    case 2:
        return QStringLiteral("дневной при пол.");
    case 3:
        return QStringLiteral("дневной на дому");
    case 4:
        return QStringLiteral("дневной при стац.");
    // Type 5, which page 17 uses for all day hospitals together, ends up here.
    default:
        return QStringLiteral("дневные стационары");
    }
}

QString ResidenceName(Residence r)
{
    switch (r) {
    case Residence::Local:
        return QStringLiteral("местные");
    case Residence::Other:
        return QStringLiteral("иногородние");
    default:
        return QStringLiteral("мест + иног");
    }
}

// A money amount as a formula writes it: "." before the kopecks, whatever the locale.
QString FormulaAmount(qint64 kopecks)
{
    // Kopecks become roubles with two decimals: 123456 gives "1234.56".
    return QString::number(double(kopecks) / 100.0, 'f', 2);
}

// Workbook columns of a block (1-based).
constexpr int ColYbed = 3, ColPlanKd = 4, ColFactKd = 9, ColPlanG = 15, ColFactG = 20, ColPlanSum = 26,
              ColFactSum = 31, ColLast = 36;
// Each of these columns adds the four level columns to its left: column 8 takes 4 to 7, column 35
// takes 31 to 34. Moving a block of level columns means changing this list and the percentage
// columns too.
const int kSumCols[] = {8, 13, 19, 24, 30, 35};
const int kPercentCols[] = {14, 25, 36};
// Six columns to the left is the plan sum, one to the left the fact sum: column 14 reads 8 and 13,
// so a plan of 200 and a fact of 150 give 75. A zero plan leaves the cell empty instead of
// dividing by zero.
const QString kPercent = QStringLiteral("=IF(RC[-6]=0,\"\",RC[-1]*100/RC[-6])");
const QString kRowSum = QStringLiteral("=SUM(RC[-4]:RC[-1])");

// Writes blocks down the active sheet of the workbook. It keeps references to the workbook and the
// inputs, so both must outlive it.
class Writer {
public:
    Writer(xlsx::Workbook& book, const ReportInputs& in)
        : book_(book)
        , sheet_(book.activeSheet())
        , in_(in)
    {
    }
    // Where the next block's title goes. block() moves it past its total row and one blank row;
    // run() moves it too when it writes the heading of the groups.
    int row = 4;

    // One block: its title, a row per profile but 99, the total row, the row formulas.
    void block(const QString& title, const ProfileList& list)
    {
        sheet_.setText(row, 1, title);
        ++row;
        const int first = row;
        qint64 sanctions = 0;
        const bool withSanctions = in_.withMee || in_.withEkmp;
        for (size_t i = 0; i < list.items.size(); ++i) {
            const PlanProfile& p = list.items[i];
            // Skipped here without advancing the row, so n below counts just the rows really
            // written and the sum range stays right.
            if (p.code == ProfilePlanOnly)
                continue;
            sheet_.setNumber(row, 1, double(i + 1));
            sheet_.setText(row, 2, p.name);
            // A profile with fact but no plan keeps its plan cells unwritten, and the other way
            // round below.
            if (p.hasPlan) {
                count(row, ColYbed, p.ybed);
                for (int l = 0; l < PlanLevels; ++l) {
                    count(row, ColPlanKd + l, p.pKD[size_t(l)]);
                    count(row, ColPlanG + l, p.pG[size_t(l)]);
                    money(row, ColPlanSum + l, p.pSum[size_t(l)]);
                }
            }
            if (p.hasFact) {
                for (int l = 0; l < PlanLevels; ++l) {
                    count(row, ColFactKd + l, p.kdOms[size_t(l)]);
                    count(row, ColFactG + l, p.fG[size_t(l)]);
                    money(row, ColFactSum + l, p.cost[size_t(l)]);
                }
            }
            // -1 means no sanctions to take off, either because neither box is checked or because
            // the profile has no fact. Since run() fills sumMee and sumEkmp only for their own
            // checked boxes, adding both takes just the chosen ones.
            rowFormulas(row, withSanctions && p.hasFact ? p.sumMee + p.sumEkmp : -1);
            if (withSanctions && p.hasFact)
                sanctions += p.sumMee + p.sumEkmp;
            ++row;
        }
        // With the title in row 4 and two profiles in rows 5 and 6, first is 5 and row is now 7,
        // so n is 2 and the total sums R[-1] to R[-2], that is rows 6 and 5.
        const int n = row - first;
        sheet_.setText(row, 2, QStringLiteral("Итого:"));
        const PlanProfile* p99 = list.index99 >= 0 ? &list.items[size_t(list.index99)] : nullptr;
        // Columns 14 and 25 hold percentages, which must not be summed. Column 36, the third one,
        // lies beyond the end of the loop.
        for (int c = 3; c <= 35; ++c) {
            if (c == 14 || c == 25)
                continue;
            // Without profile rows the sum would take the title and the total row itself.
            QString f = n > 0 ? QStringLiteral("=SUM(R[-1]C:R[-%1]C)").arg(n) : QStringLiteral("=0");
            if (p99) {
                // The plan of profile 99 is appended as a constant: 120 bed-days give
                // "=SUM(R[-1]C:R[-2]C)+120", and 150000 kopecks give "+1500.00". For fact and sum
                // columns planValue returns 0, so nothing is appended.
                const qint64 v = planValue(*p99, c);
                if (v > 0)
                    f += QStringLiteral("+") + (c >= ColPlanSum ? FormulaAmount(v) : QString::number(v));
            }
            sheet_.setFormulaR1C1(row, c, f);
        }
        // Has to come after the loop, as it replaces the vertical sums in the row-sum columns by
        // sums across the total row. That way the plan of profile 99, added to the level columns,
        // reaches them as well, and the sanctions of all rows are taken off once.
        rowFormulas(row, withSanctions ? sanctions : -1);
        const int total = row;
        sheet_.range(first, ColPlanSum, total, ColLast).setNumberFormat(QStringLiteral("0.00"));
        sheet_.range(first, 14, total, 14).setNumberFormat(QStringLiteral("0.00"));
        sheet_.range(first, 25, total, 25).setNumberFormat(QStringLiteral("0.00"));
        SetCellRangeBold(sheet_, total, 1, total, 41, true);
        SetCellBorders(book_, first, 1, total, ColLast);
        row = total + 2;
    }

    void text(int r, int c, const QString& t, bool bold = false)
    {
        sheet_.setText(r, c, t);
        if (bold)
            SetCellRangeBold(sheet_, r, c, r, c, true);
    }

private:
    // Zero is not written, so the cell keeps whatever the sheet already has there. The sum
    // formulas do not need a number in it.
    void count(int r, int c, qint64 v)
    {
        if (v > 0)
            sheet_.setNumber(r, c, double(v));
    }
    void money(int r, int c, qint64 kopecks)
    {
        if (kopecks > 0)
            sheet_.setNumber(r, c, double(kopecks) / 100.0);
    }
    // Sum and percentage formulas of a row; the sanction amount (-1: none) leaves column 35.
    void rowFormulas(int r, qint64 sanction)
    {
        for (int c : kSumCols)
            sheet_.setFormulaR1C1(r, c, kRowSum);
        // Replaces the plain sum the loop has just put into column 35. Column 36 divides this
        // cell, so the execution percentage is that of the fact after sanctions.
        if (sanction >= 0)
            sheet_.setFormulaR1C1(r, 35, kRowSum + QStringLiteral("-") + FormulaAmount(sanction));
        for (int c : kPercentCols)
            sheet_.setFormulaR1C1(r, c, kPercent);
    }
    // Maps a sheet column back to the plan figure shown in it: column 5 is pKD[1], column 26 is
    // pSum[0]. Any column that is not a plan input gives 0. Money comes back in kopecks, which the
    // caller must convert.
    static qint64 planValue(const PlanProfile& p, int c)
    {
        if (c == ColYbed)
            return p.ybed;
        if (c >= ColPlanKd && c < ColPlanKd + PlanLevels)
            return p.pKD[size_t(c - ColPlanKd)];
        if (c >= ColPlanG && c < ColPlanG + PlanLevels)
            return p.pG[size_t(c - ColPlanG)];
        if (c >= ColPlanSum && c < ColPlanSum + PlanLevels)
            return p.pSum[size_t(c - ColPlanSum)];
        return 0;
    }

    xlsx::Workbook& book_;
    xlsx::Worksheet& sheet_;
    const ReportInputs& in_;
};

// The plan of every hospital by profile: the months of the period summed per plan key, the
// yearly beds of each key once.
const char* const kPlanSql
    = "select x.LPU, x.PROFILE PROF, max(pr.NAME) PR_NAME, sum(coalesce(x.YEARMIDBED, 0)) YBED,"
      " cast(sum(x.RY) as integer) PKD_R, cast(sum(x.SY) as integer) PKD_S,"
      " cast(sum(x.GY) as integer) PKD_G, cast(sum(x.KY) as integer) PKD_K,"
      " sum(x.PGR) PG_R, sum(x.PGS) PG_S, sum(x.PGG) PG_G, sum(x.PGK) PG_K,"
      " sum(x.SR) PSUM_R, sum(x.SS) PSUM_S, sum(x.SG) PSUM_G, sum(x.SK) PSUM_K"
      " from (select pl.LPU, pl.OPLAT, pl.PROFILE, pl.YEARMIDBED, pl.TS,"
      "   sum(coalesce(p2.RY_M, 0)) RY, sum(coalesce(p2.SY_M, 0)) SY, sum(coalesce(p2.GY_M, 0)) GY,"
      "   sum(coalesce(p2.KY_M, 0)) KY, sum(coalesce(p2.PGR_M, 0)) PGR, sum(coalesce(p2.PGS_M, 0)) PGS,"
      "   sum(coalesce(p2.PGG_M, 0)) PGG, sum(coalesce(p2.PGK_M, 0)) PGK, sum(coalesce(p2.SUM_R, 0)) SR,"
      "   sum(coalesce(p2.SUM_S, 0)) SS, sum(coalesce(p2.SUM_G, 0)) SG, sum(coalesce(p2.SUM_K, 0)) SK"
      "   from PLAN2MONTH p2 join PLANINDEX pl on pl.ID = p2.PLAN_IDX"
      "   where %pay and (pl.TS = :ts or (5 = :ts and pl.TS <> 1))"
      "   and p2.N_MONTH >= :monbeg and p2.N_MONTH <= :monend"
      "   group by pl.LPU, pl.OPLAT, pl.PROFILE, pl.YEARMIDBED, pl.TS) x"
      " left join PROFIL pr on pr.TIP_PROF = x.PROFILE"
      " group by x.LPU, x.PROFILE order by x.LPU, x.PROFILE";

// The fact of every hospital by profile over the stays of its accepted reports, in one pass over
// the period (one statement per hospital read the period's reports again for each). A case
// counts as a hospitalisation on its first stay of the payment kind only, and only when the
// lowest stage of that stay's staged services (valid on its discharge date) is 1 or there are
// none; the case's sanction sums come with the first stay too. The number of the first stay is
// looked up once per case, the stage for the first stays alone, and the profile names after the
// grouping (joined before, their names were sorted with every stay of the year).
const char* const kFactSql
    = "select f.LPU, f.PROF, pr.NAME PR_NAME, f.KDOMS, f.COST, f.FG, f.SUM_MEE, f.SUM_EKMP"
      " from (select x.LPU, x.PROF, sum(x.KDOMS) KDOMS, sum(x.COST) COST,"
      " count(distinct iif(x.FIRST_STAY = 1 and x.STAGE = 1, x.ID_ILL, null)) FG,"
      " sum(iif(x.FIRST_STAY = 1, x.SUM_MEE, 0)) SUM_MEE, sum(iif(x.FIRST_STAY = 1, x.SUM_EKMP, 0)) SUM_EKMP"
      " from (select y.*, iif(y.FIRST_STAY = 1, coalesce((select min(sk.STAGE) from OPERAT o"
      "     join STAGE_KSG sk on sk.USLUG = o.USLUG"
      "       and (sk.DATEBEG is null or sk.DATEBEG <= coalesce(y.FINISH, cast(y.OUT_STAC as date)))"
      "       and (sk.DATEEND is null or sk.DATEEND >= coalesce(y.FINISH, cast(y.OUT_STAC as date)))"
      "     join SPR_KSG_GROUP g on g.KSG_ID = sk.KSG and g.USLUG = o.USLUG"
      "       and (g.DBEG is null or g.DBEG <= coalesce(y.FINISH, cast(y.OUT_STAC as date)))"
      "       and (g.DEND is null or g.DEND >= coalesce(y.FINISH, cast(y.OUT_STAC as date)))"
      "     where o.ID_ILL = y.ID_ILL and o.NOM_MTL = y.NOM_MTL), 1), 0) STAGE"
      "  from (select c.LPU, coalesce(m.PR_OMS, 0) PROF, m.ID_ILL, m.NOM_MTL, m.FINISH, c.OUT_STAC,"
      "   coalesce(m.KDOMS, 0) KDOMS,"
      "   m.OCNCOST - coalesce(m.MOD_FFOMS_COST, 0) - coalesce(m.MOD_ZARED_COST, 0)"
      "     - coalesce(m.MOD_TRAIN_COST, 0) - coalesce(m.ONECH_COST, 0) COST,"
      "   c.SUM_MEE, c.SUM_EKMP, iif(m.NOM_MTL = c.FIRST_NOM, 1, 0) FIRST_STAY"
      // The outer joins keep the order: the reports first, then their cases and stages by their
      // indexes (an inner join let the optimizer scan every stage of the year).
      "   from (select r.LPU, r.OPLAT, s.ID_ILL, s.OUT_STAC,"
      "     coalesce(s.SUM_MEE, 0) SUM_MEE, coalesce(s.SUM_EKMP, 0) SUM_EKMP,"
      "     (select min(m2.NOM_MTL) from MTL m2 where m2.ID_ILL = s.ID_ILL and m2.OPLAT = r.OPLAT) FIRST_NOM"
      "     from REPORTS r left join STACION s on s.REPN = r.REPN"
      "     where s.ID_ILL is not null and r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :dbeg and r.DATE_END <= :dend"
      "     and %pay and %inog and (r.TIP_STAC = :ts or (5 = :ts and r.TIP_STAC <> 1)) and %stip) c"
      "   left join MTL m on m.ID_ILL = c.ID_ILL and m.OPLAT = c.OPLAT"
      "   where m.ID is not null) y) x"
      " group by x.LPU, x.PROF) f"
      " left join PROFIL pr on pr.TIP_PROF = f.PROF order by f.LPU, f.PROF";

// A name that is blank after trimming is replaced by the code, so profile 12 shows as "профиль 12"
// and its row can still be told apart.
QString ProfileName(const db::Field& prName, int code)
{
    const QString name = prName.asString().trimmed();
    return name.isEmpty() ? QStringLiteral("профиль %1").arg(code) : name;
}

} // namespace

QString PlanExecutionJob::title() const
{
    return page_ == 17 ? QStringLiteral("Исполнение плана койко-дней по стационаро-замещающей помощи (ЭКОН 11)")
                       : QStringLiteral("Исполнение плана койко-дней (ЭКОН1)");
}

QStringList PlanExecutionJob::inputKeys() const
{
    QStringList keys = {QStringLiteral("from"),    QStringLiteral("to"),      QStringLiteral("oplat"),
                        QStringLiteral("nsz-oms"), QStringLiteral("nsz-vmp"), QStringLiteral("residence"),
                        QStringLiteral("sample"),  QStringLiteral("mee"),     QStringLiteral("ekmp"),
                        QStringLiteral("lpus"),    QStringLiteral("groups"),  QStringLiteral("excel")};
    // Page 17 fixes the type of stay itself, so only page 1 asks for it.
    if (page_ == 1)
        keys << QStringLiteral("ts") << QStringLiteral("variant");
    return keys;
}

void PlanExecutionJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    // Type 5 is refused here because it is internal to page 17 and stands for several types in the
    // SQL.
    if (page_ == 1 && (in.tipStac < 1 || in.tipStac > 4))
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    // Payment kind 2 alone does not satisfy this page: one of the two НСЗ boxes or kind 1, 6 or 7
    // has to be chosen.
    if (page_ == 17 && !in.nszOms && !in.nszVmp && !in.payKinds.contains(1) && !in.payKinds.contains(6)
        && !in.payKinds.contains(7))
        throw ReportInputError(QStringLiteral("Не выбран ни один вид оплаты"));
}

void PlanExecutionJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    // Years before 2010 go to the bed-day plan calculation, and this must happen before the
    // workbook is opened. Page 17 has no such branch.
    if (page_ == 1 && year < 2010) {
        CalcBedDayPlan(run);
        return;
    }
    // Both statements read 5 as every type of stay except 1.
    const int ts = page_ == 17 ? 5 : in.tipStac;
    run.memo(QStringLiteral("Запуск расчета анализа по исполнению плана койко-дней ..."));

    // Groups and hospitals: the checked boxes in their order, then the marked hospitals.
    const QList<Hospital> all = LoadHospitals(run.report(), HospitalList::All);
    std::vector<PlanHospital> hospitals;
    std::vector<PlanGroup> groups;
    std::map<int, size_t> indexOf;
    // Returns the hospital's single entry, adding it on first sight, so one that is in two checked
    // groups and also marked is calculated and printed once. The reference must be used at once,
    // because the next addition may move the vector.
    const auto collect = [&](const Hospital& h) -> PlanHospital& {
        const auto it = indexOf.find(h.id);
        if (it != indexOf.end())
            return hospitals[it->second];
        indexOf[h.id] = hospitals.size();
        hospitals.push_back({h, {}, {}});
        return hospitals.back();
    };
    for (const GroupDef& d : kGroups) {
        if (!in.groups.contains(d.box))
            continue;
        PlanGroup g;
        g.code = d.code;
        g.name = QString::fromUtf8(d.name);
        for (const Hospital& h : all)
            if (InGroup(h, d.code)) {
                g.ids << h.id;
                collect(h).groups << d.code;
            }
        groups.push_back(g);
    }
    // Taken before the group of all chosen hospitals is appended; afterwards the list is never
    // empty and the test would say nothing about the boxes.
    const bool anyGroupBox = !groups.empty();
    for (int id : in.selLpu)
        for (const Hospital& h : all)
            if (h.id == id)
                collect(h);
    // Reached when neither the boxes nor the marks led to a hospital in the list. The run ends
    // with a message and no workbook is opened.
    if (hospitals.empty()) {
        run.message(NoHospitalChosen(HospitalChoice::Marks));
        return;
    }
    {
        PlanGroup g;
        g.code = GroupAllChosen;
        g.name = QString::fromUtf8(kAllChosenName);
        for (PlanHospital& h : hospitals) {
            g.ids << h.h.id;
            h.groups << GroupAllChosen;
        }
        groups.push_back(g);
    }

    // The workbook: ЭКОН1 always builds it, whatever the export box says: the report is the
    // workbook.
    PageWorkbook wb = OpenPageWorkbook(run, page_);
    Writer out(*wb.book, in);
    const bool omsBox = in.payKinds.contains(1), vmpBox = in.payKinds.contains(6);
    QString kinds;
    if (in.nszOms)
        kinds += QStringLiteral("НСЗ(ОМС)+");
    if (in.nszVmp)
        kinds += QStringLiteral("НСЗ(ВМП)+");
    if (omsBox)
        kinds += QStringLiteral("СМП+");
    if (in.payKinds.contains(2))
        kinds += QStringLiteral("бюджет+");
    if (vmpBox)
        kinds += QStringLiteral("ВМП+");
    if (in.payKinds.contains(7))
        kinds += QStringLiteral("МР+");
    // Cuts the trailing plus: "НСЗ(ОМС)+СМП+" becomes "НСЗ(ОМС)+СМП)". The opening bracket is in
    // the title text, so no kinds at all give "( )".
    kinds = kinds.isEmpty() ? QStringLiteral(" )") : kinds.left(kinds.size() - 1) + QStringLiteral(")");
    const QString kindOfCare = ts == 1 ? QStringLiteral("специализированной") : QStringLiteral("стационаро-замещающей");
    out.text(1, 1, QStringLiteral("Исполнение плана госпитализаций в разрезе профилей по уровням оказания ") + kindOfCare
                       + QStringLiteral(" медицинской помощи (") + kinds);
    QString sample;
    if (in.sampleType == 0) {
        sample = QStringLiteral(" оказанная медицинская помощь");
    } else {
        sample = QStringLiteral(" принятая к оплате медицинская помощь с учётом МЭК");
        if (in.withMee)
            sample += QStringLiteral("+МЭЭ");
        if (in.withEkmp)
            sample += QStringLiteral("+ЭКМП");
    }
    const QString period = QStringLiteral(" за период ") + MonthName(in.monthFrom) + QStringLiteral("-")
        + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(year) + QStringLiteral(", ")
        + ResidenceName(in.residence);

    const QList<PayChoice> pay = PayChoicesOf(in);
    db::Query plan(run.report(), QString::fromUtf8(kPlanSql));
    // Plan and fact are filtered by the same payment choice, each through its own columns. A
    // change to the choice has to reach both, or the percentages compare different sets.
    plan.setMacro(QStringLiteral("pay"), PayKindsFragment(pay, QStringLiteral("pl.OPLAT"), QStringLiteral("pl.NSZ")));
    plan.setParam(QStringLiteral("ts"), ts);
    plan.setParam(QStringLiteral("monbeg"), in.monthFrom);
    plan.setParam(QStringLiteral("monend"), in.monthTo);
    db::Query fact(run.report(), QString::fromUtf8(kFactSql));
    fact.setMacro(QStringLiteral("pay"), PayKindsFragment(pay, QStringLiteral("r.OPLAT"), QStringLiteral("s.DOPFOND")));
    fact.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    fact.setMacro(QStringLiteral("stip"), SampleTypeFragment(in.sampleType, QStringLiteral("s")));
    fact.setParam(QStringLiteral("ts"), ts);
    fact.setParam(QStringLiteral("dbeg"), run.dateBeg());
    fact.setParam(QStringLiteral("dend"), run.dateEnd());
    // The hospitals' levels of care, read at once: a look-up per hospital ran each in a
    // transaction of its own, which the engine writes to the database's header and inventory.
    QHash<int, QString> levels;
    {
        db::Query q(run.report(), QStringLiteral("select ID, UR_KSG from LPU"));
        for (q.open(); !q.eof(); q.next())
            levels.insert(q.field(0).asInt(), q.field(1).asString().trimmed());
    }
    // Both statements are run here, once for all hospitals, so their macros and parameters must be
    // set by now. The loop below only looks rows up by hospital.
    const auto plans = RowsByHospital(plan);
    const auto facts = RowsByHospital(fact);
    using Rows = std::vector<FieldRow>;
    // Shared empty result for hospitals without rows. rowsOf returns a reference, so this has to
    // be a named object that outlives the loop, not a temporary.
    const Rows none;
    const auto rowsOf = [&](const std::map<int, Rows>& all, int lpu) -> const Rows& {
        const auto it = all.find(lpu);
        return it == all.end() ? none : it->second;
    };

    run.progress(0, int(hospitals.size()));
    int done = 0;
    for (PlanHospital& ph : hospitals) {
        run.checkCancel();
        bool started = false;
        // Logs the start once per hospital, at its first plan or fact row. A hospital without rows
        // gets only the message that there is no data.
        const auto start = [&] {
            if (!started)
                run.memo(QStringLiteral(" начало расчета ЛПУ (") + ph.h.name + QStringLiteral(")"));
            started = true;
        };
        // Plan rows go first and come sorted by profile, so planned profiles lead the block in
        // code order and those with fact alone follow.
        for (const auto& row : rowsOf(plans, ph.h.id)) {
            start();
            const auto f = [&](const QString& name) { return row.at(name); };
            const int code = f(QStringLiteral("PROF")).asInt();
            PlanProfile& p = ph.profiles.find(code, ProfileName(f(QStringLiteral("PR_NAME")), code));
            p.hasPlan = true;
            p.ybed = f(QStringLiteral("YBED")).asInt64();
            // The order must match the level indexes of LevelOfCare, since plan and fact of one
            // level share an index.
            const char* const suffix[] = {"R", "S", "G", "K"};
            for (int l = 0; l < PlanLevels; ++l) {
                const QString s = QString::fromLatin1(suffix[l]);
                p.pKD[size_t(l)] = f(QStringLiteral("PKD_") + s).asInt64();
                p.pG[size_t(l)] = f(QStringLiteral("PG_") + s).asInt64();
                p.pSum[size_t(l)] = f(QStringLiteral("PSUM_") + s).asKopecks();
            }
        }
        const auto level = levels.constFind(ph.h.id);
        // The plan is split over four levels, but the fact of a hospital lands whole in one: that
        // of its own code for this type of stay.
        const int lv = level == levels.cend() ? -1 : LevelOfCare(*level, ts);
        for (const auto& row : rowsOf(facts, ph.h.id)) {
            start();
            const auto f = [&](const QString& name) { return row.at(name); };
            const int code = f(QStringLiteral("PROF")).asInt();
            PlanProfile& p = ph.profiles.find(code, ProfileName(f(QStringLiteral("PR_NAME")), code));
            p.hasFact = true;
            // -1 is not a valid array index; without a known level there is no column to put these
            // figures in and they stay 0.
            if (lv >= 0) {
                p.kdOms[size_t(lv)] = f(QStringLiteral("KDOMS")).asInt64();
                p.fG[size_t(lv)] = f(QStringLiteral("FG")).asInt64();
                p.cost[size_t(lv)] = f(QStringLiteral("COST")).asKopecks();
            }
            if (in.withMee)
                p.sumMee += f(QStringLiteral("SUM_MEE")).asKopecks();
            if (in.withEkmp)
                p.sumEkmp += f(QStringLiteral("SUM_EKMP")).asKopecks();
        }
        if (!ph.profiles.items.empty()) {
            for (PlanGroup& g : groups) {
                if (!ph.groups.contains(g.code))
                    continue;
                // The group list gathers profiles in the order its hospitals bring them. Profile
                // 99 passes through find as well, which sets the group's own index99, so its plan
                // reaches the group's total row too.
                for (const PlanProfile& p : ph.profiles.items) {
                    PlanProfile& gp = g.profiles.find(p.code, p.name);
                    gp.add(p);
                }
            }
            out.block(ph.h.name + QStringLiteral(", ") + TypeOfStayName(ts) + QStringLiteral(", ") + sample + period,
                      ph.profiles);
        } else {
            run.memo(QStringLiteral(" по ЛПУ (") + ph.h.name + QStringLiteral(") нет ни плана, ни фактических данных"));
        }
        run.progress(++done);
    }

    // For a single hospital the group blocks would only repeat the block above.
    if (hospitals.size() > 1) {
        // Several marked hospitals without a checked box still get the block of all chosen ones,
        // just without this heading.
        if (anyGroupBox) {
            out.text(out.row, 1, QStringLiteral("ИТОГИ ПО ГРУППАМ:"), true);
            out.row += 2;
        }
        for (const PlanGroup& g : groups) {
            run.checkCancel();
            // A checked group whose hospitals have neither plan nor fact gets no block.
            if (g.profiles.items.empty())
                continue;
            out.block(g.name + QStringLiteral(", ") + TypeOfStayName(ts) + QStringLiteral(", ") + MonthName(in.monthFrom)
                          + QStringLiteral("-") + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(year)
                          + QStringLiteral(", ") + ResidenceName(in.residence) + QStringLiteral(", суммы по профилям"),
                      g.profiles);
        }
    }
    FinishPageWorkbook(run, page_, wb);
}

} // namespace zared::vorlask
