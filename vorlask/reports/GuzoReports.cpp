/*
 * Fills seven hospital workbooks from templates: bed days against the plan, average stay, bed days
 * by department, two doctor workload sheets and two counts of treatment stages. A registered job
 * checks the inputs, then run() creates one Builder and calls the build method for the job's type.
 * A build opens its template, writes query results into fixed columns of the active sheet and
 * saves the book. Several builds use the cells as accumulators and derive totals and ratios from
 * what is already written, so the order of their passes matters. Average stay and the level counts
 * query the reports directly and save even without data; the other builds warn and save nothing
 * when no accepted report is found.
 */
#include "GuzoReports.h"

#include "CommonU.h"
#include "ReportQueries.h"
#include "ReportSheet.h"
#include "uAnGUZO.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>

namespace zared::vorlask {

// Takes a report only when both SEE1 and SEE2 are 1 and its start date lies between db and de,
// both days included; the end date is not tested. Several reports may match, so callers must
// combine their figures.
QList<FoundReport> SQLFindReps(db::Connection& c, int lpu, int tipStac, int oplat, const QDate& db, const QDate& de,
                               Residence residence)
{
    db::Query q(c, QStringLiteral(
        "select r.repn, l.urov, r.date_beg DB, r.date_end DE from reports r left join lpu l on l.id = r.lpu"
        " where r.lpu = :p_LPU and r.SEE1 = 1 and r.SEE2 = 1 and r.oplat = :opl and r.tip_stac = :p_TS"
        " and r.date_beg >= :p_DB and r.date_beg <= :p_DE and %ing"));
    // The residence condition is a piece of SQL, which a bound parameter cannot carry, so it goes
    // in as a macro while the plain values are bound.
    q.setMacro(QStringLiteral("ing"), ResidenceFragment(residence, QStringLiteral("r.inogor")));
    q.setParam(QStringLiteral("p_LPU"), lpu);
    q.setParam(QStringLiteral("opl"), oplat);
    q.setParam(QStringLiteral("p_TS"), tipStac);
    q.setParam(QStringLiteral("p_DB"), db);
    q.setParam(QStringLiteral("p_DE"), de);
    QList<FoundReport> out;
    for (q.open(); !q.eof(); q.next())
        out << FoundReport{q.fieldByName(QStringLiteral("REPN")).asInt(),
                           q.fieldByName(QStringLiteral("UROV")).asString().trimmed()};
    return out;
}

// Works in integers, so a tie is recognised exactly: 5/2 gives quotient 2 with remainder 1, a tie
// on an even quotient, and stays 2; 7/2 gives 3 with remainder 1 and goes up to 4. The divisor
// must not be 0, and twice the remainder must fit in 64 bits.
qint64 DivHalfEven(qint64 num, qint64 den)
{
    // The sign moves to the numerator so that the remainder below is compared with a positive
    // divisor.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    qint64 q = num / den;
    qint64 r = num % den;
    // C++ division truncates towards zero, which leaves a negative remainder for a negative
    // numerator. Stepping down to the floor makes one rounding rule serve both signs: -5/2 becomes
    // -3 with remainder 1, a tie on an odd quotient, and ends as -2.
    if (r < 0) {
        r += den;
        --q;
    }
    if (2 * r > den || (2 * r == den && (q & 1)))
        ++q;
    return q;
}

// Multiplies before dividing so that nothing is lost early. A yearly 54 over 3 months is 162/12 =
// 13.5 and gives 14; a yearly 30 over 5 months is 12.5 and gives 12.
qint64 PlanShare(qint64 yearly, int months)
{
    return DivHalfEven(yearly * months, 12);
}

// The stage's own level wins: 3, 4 and 5 give base, base + 1 and base + 2, so level 4 with base 7
// is column 8. With another level the hospital's letter decides. The result 0 means that no column
// fits, and callers must test for it before writing.
int LevelColumn(int urmes, const QString& hospitalLevel, int base)
{
    if (urmes >= 3 && urmes <= 5)
        return base + urmes - 3;
    if (hospitalLevel == u"Р")
        return base;
    if (hospitalLevel == u"Г")
        return base + 1;
    if (hospitalLevel == u"К")
        return base + 2;
    return 0;
}

// Writes out only when the department is in the table; after a false result the caller must not
// use it.
bool Hospital27BedNorm(int department, BedNorm& out)
{
    struct Row {
        int dept;
        BedNorm norm;
    };
    static const Row table[] = {{2, {27.67, 15, 29}},  {7, {28, 15, 30}},     {9, {28, 15, 55}},
                                {11, {27.75, 14, 49}}, {12, {27.75, 14, 49}}, {13, {27.75, 12, 22}}};
    for (const Row& r : table)
        if (r.dept == department) {
            out = r.norm;
            return true;
        }
    return false;
}

namespace {

const QString kNoDepartmentsText = QStringLiteral("Справочник отделений по выбранноиу ЛПУ пуст! Продолжение невозможно.");

// The report list "(repn, repn, ...)" of the found reports, every number bound.
db::SqlFragment ReportList(const QList<FoundReport>& reps)
{
    // The builders that use this list return beforehand when no report was found, so it holds at
    // least one number; an empty "in ()" would not be valid SQL.
    QVariantList ids;
    for (const FoundReport& r : reps)
        ids << r.repn;
    return db::SqlFragment::inList(ids);
}

// One run of a builder: the run, the hospital and the workbook it fills.
class Builder {
public:
    explicit Builder(ReportRun& run)
        : run_(run)
        , in_(run.inputs())
        , c_(run.report())
        , lpuName_(HospitalName(c_, in_.lpu))
    {
    }

    void BuildBedDayPlan();
    void BuildAvgStay();
    void BuildDeptBedDays();
    void BuildDoctorWorkload(bool operations);
    void BuildMesLevelCounts();
    void BuildProfileMesCounts();

private:
    void open(const QString& folder, const QString& oldName)
    {
        // Must run before sheet() or save(), both of which dereference book_. The template name is
        // kept because saving needs it again.
        book_ = xlsx::Workbook::fromTemplate(
            xlsx::templatePath(QDir(run_.context().templateDir).filePath(folder), oldName));
        oldName_ = oldName;
    }
    void save() { run_.save(*book_, oldName_); }
    xlsx::Worksheet& sheet() { return book_->activeSheet(); }
    QList<FoundReport> findReps() const
    {
        // The pay kind here selects whole reports. Queries that also test m.oplat filter the
        // single stages within them, so the two conditions are separate.
        return SQLFindReps(c_, in_.lpu, in_.tipStac, run_.context().payKind, run_.dateBeg(), run_.dateEnd());
    }
    QString fromText() const { return MonthName(in_.monthFrom); }
    QString toText() const { return MonthName(in_.monthTo); }
    QString year() const { return QString::number(run_.context().workYear); }
    // "<hospital> за <month> - <month> <year>" of the title rows.
    QString periodTitle() const
    {
        return lpuName_ + QStringLiteral(" за ") + fromText() + QStringLiteral(" - ") + toText() + QStringLiteral(" ")
            + year();
    }
    // Adds a value into a cell: the cell's integer plus the value, or the value into an empty cell.
    void add(int row, int col, qint64 value)
    {
        xlsx::Worksheet& s = sheet();
        if (s.valueText(row, col).isEmpty())
            s.setNumber(row, col, double(value));
        else
            s.setNumber(row, col, double(qint64(s.number(row, col)) + value));
    }
    qint64 intOf(int row, int col)
    {
        // An empty cell counts as 0 and a fraction is cut off, so this suits cells holding counts,
        // not ratios.
        return sheet().valueText(row, col).isEmpty() ? 0 : qint64(sheet().number(row, col));
    }
    void AddPlanRows(int payment, int& row);

    // The order of these members matters: lpuName_ is read from the database through c_ and in_,
    // which must be initialised before it. The references also mean that a Builder must not
    // outlive its ReportRun.
    ReportRun& run_;
    const ReportInputs& in_;
    db::Connection& c_;
    QString lpuName_;
    std::unique_ptr<xlsx::Workbook> book_;
    QString oldName_;
};

// ---- Report 1 -------------------------------------------------------------------------------------

void Builder::AddPlanRows(int payment, int& row)
{
    // The row argument is both input and output: it comes in as the first free row and leaves as
    // the row after the last one written, which the caller uses as the end of the block. Without
    // plan rows it stays unchanged.
    db::Query plan(c_, QStringLiteral(
        "select p.profile, pr.name, p.ry, p.gy, p.ky, (p.ry + p.gy + p.ky) MZ from planindex p"
        " left join profil pr on p.profile = pr.tip_prof where p.lpu = :lpu and p.oplat = :opl and p.ts = :ts"
        " order by p.profile"));
    plan.setParam(QStringLiteral("lpu"), in_.lpu);
    plan.setParam(QStringLiteral("opl"), payment);
    plan.setParam(QStringLiteral("ts"), in_.tipStac);
    int n = 0;
    xlsx::Worksheet& s = sheet();
    for (plan.open(); !plan.eof(); plan.next()) {
        s.setNumber(row, 1, ++n);
        s.setText(row, 2, plan.fieldByName(QStringLiteral("NAME")).asString());
        qint64 total = 0;
        const char* levels[] = {"RY", "GY", "KY"};
        // Both end months count, so January to March is 3 months.
        const int months = in_.monthTo - in_.monthFrom + 1;
        for (int k = 0; k < 3; ++k) {
            const qint64 v = PlanShare(plan.fieldByName(QString::fromLatin1(levels[k])).asInt64(), months);
            if (v != 0)
                s.setNumber(row, 3 + k, double(v));
            // The total adds the rounded shares, so that column 6 agrees with columns 3 to 5 as
            // shown. Three yearly plans of 30 over 5 months give 12 each and a total of 36, while
            // rounding the joint 90 would give 38.
            total += v;
        }
        if (total != 0)
            s.setNumber(row, 6, double(total));
        ++row;
        run_.checkCancel();
    }
}

// Writes three blocks one below the other: payment 1, payment 2 and both together. The third
// starts as a copy of the finished first block, so the first two must be filled and closed before
// it is made.
void Builder::BuildBedDayPlan()
{
    open(QStringLiteral("GUZO"), QStringLiteral("G1.xlt"));
    const QList<FoundReport> reps = findReps();
    if (reps.isEmpty()) {
        run_.warning(NoAcceptedReportText, false);
        return;
    }
    xlsx::Workbook& XL = *book_;
    xlsx::Worksheet& s = sheet();
    s.setText(3, 1, periodTitle());
    // The search was for one hospital, so the level of the first report serves for all of them.
    const QString urov = reps.first().urov;

    db::Query selKD(c_, QStringLiteral(
        "select m.pr_oms, m.urmes, pr.name, sum(m.kdguzo) KD, sum(m.kdoms) KDOMS, sum(m.intensiv) KDINT from mtl m"
        " left join profil pr on pr.tip_prof = m.pr_oms where m.repn = :repn and m.oplat = :opl and m.urmes <> 0"
        " group by m.pr_oms, m.urmes, pr.name order by pr_oms"));
    // Adds the bed days of every report into the block's rows; appends a missing profile when asked.
    const auto addFacts = [&](int payment, int first, int& next, bool append) {
        for (const FoundReport& rep : reps) {
            // One query object is closed and bound again for each report. The figures of several
            // reports meet in the same cells because add() increases what is there.
            selKD.close();
            selKD.setParam(QStringLiteral("repn"), rep.repn);
            selKD.setParam(QStringLiteral("opl"), payment);
            for (selKD.open(); !selKD.eof(); selKD.next()) {
                const QString name = selKD.fieldByName(QStringLiteral("NAME")).asString();
                // The search ends at the last row in use. As next grows with each appended
                // profile, a profile appended for one report is found again for the following ones
                // instead of being listed twice.
                int row = FindRowByText(XL, name, 2, first, next - 1);
                if (row == 0) {
                    // Without append, the facts of a profile that has no plan row stay out of the
                    // block.
                    if (!append)
                        continue;
                    row = next++;
                    s.setNumber(row, 1, double(intOf(row - 1, 1) + 1));
                    s.setText(row, 2, name);
                }
                const int col = LevelColumn(selKD.fieldByName(QStringLiteral("URMES")).asInt(), urov, 7);
                if (col == 0)
                    continue; // a hospital without a level letter: no column for the row
                if (!selKD.fieldByName(QStringLiteral("KD")).isNull())
                    add(row, col, selKD.fieldByName(QStringLiteral("KD")).asInt64());
                // The second measure lies five columns to the right of the first, so columns 7 to
                // 9 pair with 12 to 14.
                if (!selKD.fieldByName(QStringLiteral("KDOMS")).isNull())
                    add(row, col + 5, selKD.fieldByName(QStringLiteral("KDOMS")).asInt64());
            }
            run_.checkCancel();
        }
    };
    const auto closeBlock = [&](int first, int next) {
        // The sums in columns 10 and 15 come first because the percentages against the plan total
        // in column 6 are taken from them.
        for (int r = first; r < next; ++r) {
            SumCellsOfRow(XL, r, 10, {7, 8, 9});
            SumCellsOfRow(XL, r, 15, {12, 13, 14});
            PercentToCell(XL, r, 10, r, 6, r, 11);
            PercentToCell(XL, r, 15, r, 6, r, 16);
        }
        SetCellBorders(XL, first, 1, next - 1, 16);
    };

    // ОМС
    int first = 7, next = 7;
    AddPlanRows(1, next);
    addFacts(1, first, next, false);
    closeBlock(first, next);
    // The end is exclusive. With 10 profiles the block takes rows 7 to 16 and next is 17; the
    // copied heading then fills rows 19 to 21 and the second block starts at row 22, which is next
    // + 5.
    const int omsEnd = next;
    const int omsCount = next - first;

    // Бюджет
    CopyRangeTo(XL, QStringLiteral("A4:P6"), next + 2, 1);
    s.setText(next + 2, 3, QStringLiteral("Бюджет"));
    first = next = next + 5;
    AddPlanRows(2, next);
    addFacts(2, first, next, true);
    closeBlock(first, next);

    // ОМС+Бюджет: the ОМС block with the budget rows added in or appended.
    CopyRangeTo(XL, QStringLiteral("A4:P%1").arg(omsEnd), next + 2, 1);
    s.setText(next + 2, 3, QStringLiteral("ОМС+Бюджет"));
    // The copy begins with the three heading rows, so its data starts at next + 5. If the second
    // block ends at row 25, next is 26, the heading goes to rows 28 to 30 and ten copied profiles
    // to rows 31 to 40, which is combLast.
    const int combFirst = next + 5;
    const int combLast = next + omsCount + 4;
    int added = omsCount;
    for (int b = first; b < next; ++b) {
        const int i = FindRowByText(XL, s.valueText(b, 2), 2, combFirst, combLast);
        if (i != 0) {
            // Columns 11 and 16 are left out of the sum because percentages cannot be added; they
            // are worked out again from the summed figures.
            SumRowsToRow(XL, i, {3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15}, {b, i});
            PercentToCell(XL, i, 10, i, 6, i, 11);
            PercentToCell(XL, i, 15, i, 6, i, 16);
        } else {
            CopyRangeTo(XL, QStringLiteral("A%1:P%1").arg(b), combFirst + added, 1);
            // The copied row brings its number from the second block, so it is numbered anew.
            // After 10 profiles the first appended one goes to row combFirst + 10 and gets number
            // 11.
            s.setNumber(combFirst + added, 1, added + 1);
            ++added;
        }
    }
    save();
}

// ---- Report 2 -------------------------------------------------------------------------------------

void Builder::BuildAvgStay()
{
    open(QStringLiteral("GUZO"), QStringLiteral("G2.xlt"));
    xlsx::Workbook& XL = *book_;
    xlsx::Worksheet& s = sheet();
    s.setText(3, 1, periodTitle() + QStringLiteral("г."));
    // Reads the reports itself rather than through findReps(), so neither the report's pay kind
    // nor the residence is a condition here. The test on m.oplat also drops reports without
    // stages, despite the left join.
    db::Query avg(c_, QStringLiteral(
        "select m.pr_oms, p.name, sum(m.kdfmtl) SUM_KD, cast(count(*) as integer) CNT from reports r"
        " left join mtl m on r.repn = m.repn left join profil p on m.pr_oms = p.tip_prof"
        " where r.see1 = 1 and r.see2 = 1 and r.lpu = :lpu and r.tip_stac = :ts and (r.date_beg between :p_DB and :p_DE)"
        " and m.oplat = :opl group by m.pr_oms, p.name order by m.pr_oms"));
    avg.setParam(QStringLiteral("lpu"), in_.lpu);
    avg.setParam(QStringLiteral("ts"), in_.tipStac);
    avg.setParam(QStringLiteral("p_DB"), run_.dateBeg());
    avg.setParam(QStringLiteral("p_DE"), run_.dateEnd());
    // Bed days, stages and their real quotient into three columns.
    const auto write = [&](int row, int col) {
        const db::Field sum = avg.fieldByName(QStringLiteral("SUM_KD"));
        const qint64 cnt = avg.fieldByName(QStringLiteral("CNT")).asInt64();
        // The sum is null when no stage of the profile has a value. The count is still written,
        // while the sum and the quotient stay blank.
        if (!sum.isNull())
            s.setNumber(row, col, double(sum.asInt64()));
        s.setNumber(row, col + 1, double(cnt));
        if (!sum.isNull() && cnt != 0)
            s.setNumber(row, col + 2, double(sum.asInt64()) / double(cnt));
    };
    int row = 6, n = 1;
    avg.setParam(QStringLiteral("opl"), 1);
    for (avg.open(); !avg.eof(); avg.next(), ++row, ++n) {
        s.setNumber(row, 1, n);
        s.setText(row, 2, avg.fieldByName(QStringLiteral("NAME")).asString());
        write(row, 3);
    }
    // From here last is the end of the list and n the next number to give. Both grow as the second
    // pass adds profiles missing from the first, so that it finds the rows of the first pass and
    // continues their numbering.
    int last = row - 1;
    avg.close();
    avg.setParam(QStringLiteral("opl"), 2);
    for (avg.open(); !avg.eof(); avg.next()) {
        const QString name = avg.fieldByName(QStringLiteral("NAME")).asString();
        int r = FindRowByText(XL, name, 2, 6, last);
        if (r == 0) {
            r = ++last;
            s.setNumber(r, 1, n++);
            s.setText(r, 2, name);
        }
        write(r, 6);
    }
    for (int r = 6; r <= last; ++r) {
        const double kd = SumCellsOfRow(XL, r, 9, {3, 6});
        const double cnt = SumCellsOfRow(XL, r, 10, {4, 7});
        // The joint average comes from the summed days and cases, not from the two averages: 100
        // days in 10 cases and 20 days in 5 cases give 120/15 = 8, while the mean of 10 and 4
        // would be 7.
        if (cnt != 0)
            s.setNumber(r, 11, kd / cnt);
    }
    SetCellBorders(XL, 6, 1, last, 11);
    save();
}

// ---- Report 11 ------------------------------------------------------------------------------------

void Builder::BuildDeptBedDays()
{
    open(QStringLiteral("GVV"), QStringLiteral("GVV1.xlt"));
    const QList<FoundReport> reps = findReps();
    if (reps.isEmpty()) {
        run_.warning(NoAcceptedReportText, false);
        return;
    }
    xlsx::Workbook& XL = *book_;
    xlsx::Worksheet& s = sheet();
    s.setText(3, 1, periodTitle());
    const QString urov = reps.first().urov;
    // The condition on b.id_lpu undoes the left join for stages whose department is not in this
    // hospital's directory, so they are not counted.
    db::Query plan(c_, QStringLiteral(
        "select b.id_tip, b.br_name, m.urmes, %sum, sum(m.intensiv) as KDIT from mtl m"
        " left join branch b on m.otdelenie = b.id_tip where b.id_lpu = :lpu and m.repn in %rep"
        " group by b.id_tip, b.br_name, m.urmes order by b.id_tip"));
    plan.setParam(QStringLiteral("lpu"), in_.lpu);
    plan.setMacro(QStringLiteral("rep"), ReportList(reps));
    int row = 5;
    const auto pass = [&](const QString& sum, int base, int intensiveCol) {
        plan.close();
        plan.setMacro(QStringLiteral("sum"), db::SqlFragment(sum));
        // Both passes start from the same row. Only the summed field changes between them, while
        // the grouping and order stay, so each department meets its own row again in the second
        // pass.
        row = 5;
        int n = 0, previous = -1;
        for (plan.open(); !plan.eof(); plan.next()) {
            const int dept = plan.fieldByName(QStringLiteral("ID_TIP")).asInt();
            // A department comes as one record per level. The query orders by department, so a
            // change of its code marks a new row and the levels of one department share a row.
            if (dept != previous) {
                previous = dept;
                ++row;
                s.setNumber(row, 1, ++n);
                s.setText(row, 2, plan.fieldByName(QStringLiteral("BR_NAME")).asString());
            }
            const int col = LevelColumn(plan.fieldByName(QStringLiteral("URMES")).asInt(), urov, base);
            if (col != 0 && !plan.fieldByName(QStringLiteral("KD")).isNull())
                add(row, col, plan.fieldByName(QStringLiteral("KD")).asInt64());
            const qint64 kdit = plan.fieldByName(QStringLiteral("KDIT")).asInt64();
            if (kdit != 0)
                add(row, intensiveCol, kdit);
            run_.checkCancel();
        }
    };
    pass(QStringLiteral("sum(m.kd) as KD"), 3, 7);
    for (int r = 6; r <= row; ++r) {
        SumCellsOfRow(XL, r, 6, {3, 4, 5});
        if (!s.valueText(r, 7).isEmpty())
            PercentToCell(XL, r, 7, r, 6, r, 8);
    }
    pass(QStringLiteral("sum(m.kdoms) as KD"), 9, 13);
    for (int r = 6; r <= row; ++r) {
        SumCellsOfRow(XL, r, 12, {9, 10, 11});
        // Both passes add the same intensive sum, to column 7 and then to column 13, so the test
        // on column 7 also tells whether column 13 was filled.
        if (!s.valueText(r, 7).isEmpty())
            PercentToCell(XL, r, 13, r, 12, r, 14);
    }
    SetSheetRangeBorders(XL, QStringLiteral("A6"), QStringLiteral("N%1").arg(row));
    save();
}

// ---- Reports 12 and 13 ----------------------------------------------------------------------------

void Builder::BuildDoctorWorkload(bool operations)
{
    // Each department gets a block of doctors' rows and a total row. Columns 3 to 5 hold planned,
    // emergency and all stages. With operations, columns 9 to 11 hold the same split of operations
    // and 12 to 14 their ratio to the stages; otherwise columns 6 to 8 hold bed days and, for
    // hospital 27, the columns from 9 on compare them with the bed norms.
    open(QStringLiteral("GVV"), operations ? QStringLiteral("GVV4.xlt") : QStringLiteral("GVV3.xlt"));
    const QList<FoundReport> reps = findReps();
    if (reps.isEmpty()) {
        run_.warning(NoAcceptedReportText, false);
        return;
    }
    xlsx::Workbook& XL = *book_;
    xlsx::Worksheet& s = sheet();
    if (operations)
        s.setText(2, 1, periodTitle());
    else
        s.setText(1, 1, s.text(1, 1) + QStringLiteral(" ") + lpuName_ + QStringLiteral(" за ") + fromText()
                            + QStringLiteral("-") + toText() + QStringLiteral(" ") + year() + QStringLiteral("г."));
    const db::SqlFragment repList = ReportList(reps);

    db::Query depts(c_, QStringLiteral("select b.id_tip, b.br_name from branch b where b.id_lpu = :lpu order by b.br_name"));
    depts.setParam(QStringLiteral("lpu"), in_.lpu);
    depts.open();
    if (depts.eof() && !operations) {
        run_.error(kNoDepartmentsText);
        return;
    }
    // The fld macro lets one query return either the number of stages or their bed days. Ordering
    // by the second column puts the doctors with the highest figure first, and the first run fixes
    // the order of the rows.
    db::Query getFIO(c_, QStringLiteral(
        "select s.fio, %fld CNT from stacion s left join mtl m on m.id_ill = s.id_ill"
        " where s.repn in %repn and m.otdelenie = :otd %ext group by s.fio order by 2 desc"));
    db::Query getOper(c_, QStringLiteral(
        "select o.fio, cast(count(*) as integer) CNT from mtl m join operat o on m.id_ill = o.id_ill"
        " where m.repn in %repn and m.otdelenie = :otd %ext group by o.fio"));
    const db::SqlFragment planned(QStringLiteral("and m.extren = 0"));
    const db::SqlFragment count(QStringLiteral("cast(count(*) as integer)"));
    const auto runQuery = [&](db::Query& q, int otd, const db::SqlFragment* fld, const db::SqlFragment& ext) {
        q.close();
        // The operations query has no fld placeholder and passes a null pointer here.
        if (fld)
            q.setMacro(QStringLiteral("fld"), *fld);
        q.setMacro(QStringLiteral("repn"), repList);
        q.setMacro(QStringLiteral("ext"), ext);
        q.setParam(QStringLiteral("otd"), otd);
        q.open();
    };
    const QString lastCol = operations ? QStringLiteral("N") : QStringLiteral("T");
    int first = operations ? 5 : 4;
    // Row is the last row written, so it starts one above the block. The first doctor therefore
    // shares the row with the department's name.
    int row = first - 1;
    for (; !depts.eof(); depts.next()) {
        run_.checkCancel();
        const int otd = depts.fieldByName(QStringLiteral("ID_TIP")).asInt();
        runQuery(getFIO, otd, &count, db::SqlFragment());
        // A department without stages gets no block, and first and row stay as they are, so it
        // leaves no gap.
        if (getFIO.eof())
            continue;
        s.setText(first, 1, depts.fieldByName(QStringLiteral("BR_NAME")).asString());
        s.range(first, 1, first, 1).setBold(true);
        for (; !getFIO.eof(); getFIO.next()) {
            ++row;
            s.setText(row, 2, getFIO.fieldByName(QStringLiteral("FIO")).asString());
            s.setNumber(row, 5, getFIO.fieldByName(QStringLiteral("CNT")).asInt64());
        }
        // The further measures into the doctors' rows.
        const auto fill = [&](db::Query& q, int col, bool surgeons) {
            for (; !q.eof(); q.next()) {
                QString fio = q.fieldByName(QStringLiteral("FIO")).asString();
                if (surgeons)
                    fio = fio.trimmed().toUpper();
                // The search is confined to this department's rows, since the same doctor may also
                // appear in the block of another department. A name without a row here is skipped,
                // such as a surgeon who is not among the department's doctors.
                const int r = FindRowByText(XL, fio, 2, first, row);
                if (r == 0)
                    continue;
                if (q.fieldByName(QStringLiteral("CNT")).isNull())
                    continue;
                // A surgeon's name spelled in several ways on the operations counts once, in sum.
                if (surgeons)
                    add(r, col, q.fieldByName(QStringLiteral("CNT")).asInt64());
                else
                    s.setNumber(r, col, q.fieldByName(QStringLiteral("CNT")).asInt64());
            }
        };
        runQuery(getFIO, otd, &count, planned);
        fill(getFIO, 3, false);
        // Each pair names the column of planned figures and that of all figures; the difference
        // goes into the column after the planned one. With 9 planned in column 3 and 12 in all in
        // column 5, column 4 gets 3.
        QList<std::pair<int, int>> emergency = {{3, 5}}; // planned, all
        if (operations) {
            runQuery(getOper, otd, nullptr, db::SqlFragment());
            fill(getOper, 11, true);
            runQuery(getOper, otd, nullptr, planned);
            fill(getOper, 9, true);
            emergency << std::pair{9, 11};
        } else {
            const db::SqlFragment kd(QStringLiteral("sum(m.kd)"));
            runQuery(getFIO, otd, &kd, db::SqlFragment());
            fill(getFIO, 8, false);
            runQuery(getFIO, otd, &kd, planned);
            fill(getFIO, 6, false);
            emergency << std::pair{6, 8};
        }
        for (int r = first; r <= row; ++r)
            for (const auto& [plannedCol, allCol] : emergency)
                if (!s.valueText(r, plannedCol).isEmpty() && intOf(r, plannedCol) < intOf(r, allCol))
                    s.setNumber(r, plannedCol + 1, double(intOf(r, allCol) - intOf(r, plannedCol)));
        // The department's total row.
        const int total = row + 1;
        s.setText(total, 1, QStringLiteral("ИТОГО ОТДЕЛЕНИЕ:"));
        s.range(QStringLiteral("A%1").arg(total), lastCol + QString::number(total)).setBold(true);
        const QList<int> sums = operations ? QList<int>{3, 4, 5, 9, 10, 11} : QList<int>{3, 4, 5, 6, 7, 8};
        for (int col : sums) {
            qint64 sum = 0;
            for (int r = first; r <= row; ++r)
                sum += intOf(r, col);
            s.setNumber(total, col, double(sum));
        }
        if (operations) {
            // The total row is included, so its ratios come from the summed counts and not from
            // the doctors' ratios. Multiplying as a double keeps the fraction: 5 operations for 8
            // stages give 62.5.
            for (int r = first; r <= total; ++r)
                for (const auto& [out, num, den] : {std::tuple{12, 9, 3}, std::tuple{13, 10, 4}, std::tuple{14, 11, 5}})
                    if (!s.valueText(r, num).isEmpty() && !s.valueText(r, den).isEmpty() && intOf(r, den) != 0)
                        s.setNumber(r, out, double(intOf(r, num)) * 100 / double(intOf(r, den)));
        } else {
            BedNorm norm;
            // The norm is used only after the lookup succeeds; other hospitals and departments
            // missing from the table leave these columns as the template has them.
            if (in_.lpu == 27 && Hospital27BedNorm(otd, norm)) {
                for (int r = first; r <= total; ++r) {
                    s.setNumber(r, 9, norm.norm);
                    // Bed days divided by the norm give beds in use, and the later loop reads
                    // these cells back as a percentage of the available beds. With a norm of 28
                    // and 15 beds, 336 bed days give 12 beds and 80 percent.
                    for (int k = 0; k < 3; ++k)
                        if (!s.valueText(r, 6 + k).isEmpty())
                            s.setNumber(r, 10 + k, double(intOf(r, 6 + k)) / norm.norm);
                    const int beds = r == total ? norm.totalBeds : norm.doctorBeds;
                    s.setNumber(r, 13, beds);
                    for (int k = 0; k < 3; ++k)
                        if (!s.valueText(r, 10 + k).isEmpty())
                            s.setNumber(r, 14 + k, s.number(r, 10 + k) * 100 / beds);
                }
            }
        }
        SetSheetRangeBorders(XL, QStringLiteral("A%1").arg(first), lastCol + QString::number(total));
        // The total stands at row + 1 and one row stays blank. With doctors in rows 4 to 8, the
        // total is in row 9, the next block starts at 11 and row becomes 10, again one above it.
        // First must be set before row changes.
        first = row + 3;
        row = row + 2;
    }
    save();
}

// ---- Reports 14 and 15 ----------------------------------------------------------------------------

void Builder::BuildMesLevelCounts()
{
    open(QStringLiteral("GVV"), QStringLiteral("GVV5.xlt"));
    xlsx::Worksheet& s = sheet();
    s.setText(2, 1, lpuName_.trimmed() + QStringLiteral(" за период: ") + fromText() + QStringLiteral("-") + toText()
                        + QStringLiteral(" ") + year() + QStringLiteral("г."));
    // The stay type and the pay kind are fixed at 1 in the query, which is why type 14 does not
    // ask for a stay type.
    db::Query q(c_, QStringLiteral(
        "select m.urmes, cast(count(*) as integer) as CNT from reports r left join mtl m on r.repn = m.repn"
        " where r.lpu = :lpu and (r.date_beg between :pDB and :pDE) and r.tip_stac = 1 and r.see1 = 1 and r.see2 = 1"
        " and m.oplat = 1 group by m.urmes order by m.urmes"));
    q.setParam(QStringLiteral("lpu"), in_.lpu);
    q.setParam(QStringLiteral("pDB"), run_.dateBeg());
    q.setParam(QStringLiteral("pDE"), run_.dateEnd());
    for (q.open(); !q.eof(); q.next()) {
        const int level = q.fieldByName(QStringLiteral("URMES")).asInt();
        // Levels 3, 4 and 5 go to rows 6, 7 and 8 of the template; stages of other levels are not
        // shown.
        if (level >= 3 && level <= 5)
            s.setNumber(level + 3, 3, q.fieldByName(QStringLiteral("CNT")).asInt64());
    }
    s.setDate(10, 3, run_.now().date());
    save();
}

void Builder::BuildProfileMesCounts()
{
    const QList<FoundReport> reps = findReps();
    if (reps.isEmpty()) {
        run_.warning(NoAcceptedReportText, false);
        return;
    }
    open(QStringLiteral("GVV"), QStringLiteral("GVV6.xlt"));
    xlsx::Worksheet& s = sheet();
    s.setText(2, 1, lpuName_.trimmed() + QStringLiteral(" за период: ") + fromText() + QStringLiteral("-") + toText()
                        + QStringLiteral(" ") + year() + QStringLiteral("г."));
    static const char* const kinds[] = {"круглосуточный", "дневной при поликлинике", "на дому", "при стационаре"};
    // The index needs a stay type from 1 to 4, which validate() ensures before the run for this
    // report.
    s.setText(3, 1, QStringLiteral("Тип стационара: ") + QString::fromUtf8(kinds[in_.tipStac - 1]));
    db::Query q(c_, QStringLiteral(
        "select m.pr_oms, pr.name, m.kod_mes, cast(count(*) as integer) CNT, sum(m.kdoms) as KDOMS from mtl m"
        " join profil pr on pr.tip_prof = m.pr_oms where m.repn in %repn and m.oplat = :opl"
        " group by m.pr_oms, pr.name, m.kod_mes order by m.pr_oms, m.kod_mes"));
    q.setMacro(QStringLiteral("repn"), ReportList(reps));
    q.setParam(QStringLiteral("opl"), run_.context().payKind);
    int row = 6;
    QString previous;
    bool firstRow = true;
    for (q.open(); !q.eof(); q.next(), ++row) {
        const QString name = q.fieldByName(QStringLiteral("NAME")).asString();
        // The profile's name is written only where it changes, which relies on the query ordering
        // by profile. The flag makes the first record count as a change even when its name is
        // empty.
        if (firstRow || name != previous) {
            s.setText(row, 1, name.trimmed());
            previous = name;
            firstRow = false;
        }
        s.setText(row, 2, q.fieldByName(QStringLiteral("KOD_MES")).asString());
        const qint64 cnt = q.fieldByName(QStringLiteral("CNT")).asInt64();
        s.setNumber(row, 3, double(cnt));
        if (!q.fieldByName(QStringLiteral("KDOMS")).isNull()) {
            const qint64 kd = q.fieldByName(QStringLiteral("KDOMS")).asInt64();
            // A group has at least one stage, so the divisor is not 0. For 25 bed days in 8
            // stages, 2500/8 is 312.5, which goes to the even 312 and is written as 3.12.
            s.setNumber(row, 4, double(kd));
            // The average with two decimals, halves to the even neighbour (kd x 100 / cnt).
            s.setNumber(row, 5, double(DivHalfEven(kd * 100, cnt)) / 100);
        }
    }
    SetSheetRangeBorders(*book_, QStringLiteral("A6"), QStringLiteral("E%1").arg(row - 1));
    save();
}

} // namespace

// ---- The jobs ------------------------------------------------------------------------------------

QString GuzoReportJob::title() const
{
    return ReportMenuCaption(type_);
}

QStringList GuzoReportJob::inputKeys() const
{
    if (type_ == 14)
        return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpu")};
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts"), QStringLiteral("lpu")};
}

void GuzoReportJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.lpu <= 0)
        throw ReportInputError(QStringLiteral("Не выбрано ЛПУ"));
    // Type 14 is exempt because it does not ask for this input. For type 15 the upper bound also
    // protects the lookup of the stay type's name.
    if (type_ != 14 && (inputs.tipStac < 1 || inputs.tipStac > 4))
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
}

void GuzoReportJob::run(ReportRun& run)
{
    Builder b(run);
    switch (type_) {
    case 1: b.BuildBedDayPlan(); break;
    case 2: b.BuildAvgStay(); break;
    case 11: b.BuildDeptBedDays(); break;
    case 12: b.BuildDoctorWorkload(true); break;
    case 13: b.BuildDoctorWorkload(false); break;
    case 14: b.BuildMesLevelCounts(); break;
    case 15: b.BuildProfileMesCounts(); break;
    // Reached only by a type that has no case above, so a new report needs both a case here and
    // its number in registerGuzoReportJobs().
    default: throw std::logic_error("no such hospital report");
    }
}

void registerGuzoReportJobs(JobRegistry& registry)
{
    // The type is captured by value, because a factory that is called after the loop could not use
    // a reference to the loop variable.
    for (int type : {1, 2, 11, 12, 13, 14, 15})
        registry.add(QStringLiteral("report-%1").arg(type), [type] { return std::make_unique<GuzoReportJob>(type); });
}

} // namespace zared::vorlask
