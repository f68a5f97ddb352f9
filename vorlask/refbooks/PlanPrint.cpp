/*
 * Fills a worksheet with a hospital's plan figures for one kind of payment, one row per plan row,
 * under a heading and above a total for each type of stay. One query delivers the plan rows sorted
 * by type of stay, and a second one sums the months of each row by its ID. Every row is written
 * and added to the running group in the same pass, so a change of type closes the group and starts
 * the next. The print entry point loads a template, has it filled and hands the workbook on to be
 * shown.
 */
#include "PlanPrint.h"

#include "common/ExcelBordersU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <array>
#include <cmath>

namespace zared::vorlask {

namespace {

// An unknown type gives an empty string, so its group still gets a heading row and a total, only
// without a name.
QString stayName(int ts)
{
    switch (ts) {
    case 1: return QStringLiteral("Круглосуточный стационар");
    case 2: return QStringLiteral("Дневной стационар при поликлинике");
    case 3: return QStringLiteral("Стационар на дому");
    case 4: return QStringLiteral("Стационар при стационаре");
    default: return QString();
    }
}

// Money over a count, rounded half up to kopecks; 0 when the count is below 1.
double averageCost(qint64 kopecks, qint64 count)
{
    // Keeps the division below from a zero count, as in a plan row with money but no planned cases
    // at that level.
    if (count < 1)
        return 0;
    // Integer division truncates towards zero, so the rounding is done on the magnitude and the
    // sign is put back afterwards. For 1001 kopecks over 2, (2002 + 2) / 4 = 501, which gives
    // 5.01; -1001 gives -5.01.
    const qint64 a = kopecks < 0 ? -kopecks : kopecks;
    const qint64 q = (2 * a + count) / (2 * count);
    return double(kopecks < 0 ? -q : q) / 100.0;
}

// The sums and counts of one type of stay.
struct Group {
    std::array<double, 17> columns{}; // columns 1..16 (index = column)
    // Whole kopecks keep the sums exact for the average costs, while the money in columns 12 to 16
    // is added up as doubles.
    std::array<qint64, 4> money{};    // kopecks per level
    std::array<qint64, 4> count{};
    double bedWork = 0;
    double stay = 0;
    int rows = 0;
};

} // namespace

// Writes to the active sheet and returns the number of the last row used. One type of stay with
// two plan rows takes row 5 for the heading, 6 and 7 for the figures and 8 for the total, so 8 is
// returned.
int FillPlanPrint(db::Connection& connection, int lpu, const QString& lpuName, int oplat, xlsx::Workbook& book)
{
    xlsx::Worksheet& sheet = book.activeSheet();
    sheet.setValue(2, 1, xlsx::CellValue::ofText(lpuName.trimmed() + QStringLiteral(" плановые показатели по профилям")));
    // Sorting by TS first is what the grouping rests on: scattered rows of one type would get
    // several headings and totals. The inner join leaves out plan rows whose profile is not in
    // PROFIL.
    db::Query plan(connection, QStringLiteral(
        "select p.ID, p.TS, p.PROFILE, pr.NAME as PRFNAME, p.YEARMIDBED, p.PG_RY, p.PG_SY, p.PG_GY, p.PG_KY, "
        "p.RY, p.SY, p.GY, p.KY, p.YEARWORKBED, p.LONGTIMEILL from PLANINDEX p join PROFIL pr on pr.TIP_PROF = p.PROFILE "
        "where p.LPU = :lpu and p.OPLAT = :oplat order by p.TS, p.PROFILE, p.NSZ, p.ID"));
    plan.setParam(QStringLiteral("lpu"), lpu);
    plan.setParam(QStringLiteral("oplat"), oplat);
    // The money of a listed row is the money of its own months. A profile planned both with and
    // without NSZ is listed twice, so the money of every row of the profile would count twice.
    db::Query money(connection, QStringLiteral(
        "select coalesce(sum(m.SUM_R), 0) SR, coalesce(sum(m.SUM_S), 0) SS, coalesce(sum(m.SUM_G), 0) SG, "
        "coalesce(sum(m.SUM_K), 0) SK from PLAN2MONTH m where m.PLAN_IDX = :id"));

    int row = 5;
    // -1 means that no group is open yet, so no total is written before the first heading or for
    // an empty plan.
    int lastTs = -1;
    Group group;
    auto number = [&](int r, int c, double v) { sheet.setValue(r, c, xlsx::CellValue::ofNumber(v)); };
    // Writes the total at the current row and moves past it, since `row` is captured by reference.
    // It must run before `group` is reset for the next type.
    auto closeGroup = [&] {
        sheet.range(row, 1, row, 12).setBold(true);
        sheet.setValue(row, 1, xlsx::CellValue::ofText(QStringLiteral("Итого:")));
        // Money columns, from 12 on, are rounded to kopecks again because adding doubles can leave
        // a tiny binary remainder.
        for (int c = 2; c <= 16; ++c)
            number(row, c, c >= 12 ? std::round(group.columns[size_t(c)] * 100) / 100 : group.columns[size_t(c)]);
        // The average is taken from the group's sums, not from the averages of its rows: 1000.00
        // over 1 case and 1000.00 over 3 give 2000.00 / 4 = 500.00.
        for (int l = 0; l < 4; ++l)
            number(row, 17 + l, averageCost(group.money[size_t(l)], group.count[size_t(l)]));
        // The group's averages of bed work and length of stay over its profiles.
        number(row, 21, group.rows ? std::round(group.bedWork / group.rows * 100) / 100 : 0);
        number(row, 22, group.rows ? std::round(group.stay / group.rows * 100) / 100 : 0);
        ++row;
    };
    for (plan.open(); !plan.eof(); plan.next()) {
        const int ts = plan.fieldByName(QStringLiteral("TS")).asInt();
        if (ts != lastTs) {
            if (lastTs != -1)
                closeGroup();
            sheet.range(row, 1, row, 1).setItalic(true);
            sheet.range(row, 2, row, 12).merge().setHorizontalAlignment(xlsx::HAlign::Center).setBold(true);
            sheet.setValue(row, 2, xlsx::CellValue::ofText(stayName(ts)));
            ++row;
            group = Group();
            lastTs = ts;
        }
        // The sums have no grouping, so the query yields one row even for a plan row without
        // months, and coalesce makes its money 0. That is why the fields are read without an end
        // check.
        money.setParam(QStringLiteral("id"), plan.fieldByName(QStringLiteral("ID")).value());
        money.open();
        std::array<double, 17> v{};
        v[2] = plan.fieldByName(QStringLiteral("YEARMIDBED")).asDouble();
        const char* counts[4] = {"PG_RY", "PG_SY", "PG_GY", "PG_KY"};
        const char* days[4] = {"RY", "SY", "GY", "KY"};
        const char* sums[4] = {"SR", "SS", "SG", "SK"};
        std::array<qint64, 4> kop{}, cnt{};
        for (int l = 0; l < 4; ++l) {
            cnt[size_t(l)] = plan.fieldByName(QString::fromLatin1(counts[l])).asInt64();
            v[size_t(3 + l)] = double(cnt[size_t(l)]);
            v[size_t(7 + l)] = plan.fieldByName(QString::fromLatin1(days[l])).asDouble();
            kop[size_t(l)] = money.fieldByName(QString::fromLatin1(sums[l])).asKopecks();
            v[size_t(12 + l)] = double(kop[size_t(l)]) / 100.0;
        }
        v[11] = v[7] + v[8] + v[9] + v[10];
        v[16] = double(kop[0] + kop[1] + kop[2] + kop[3]) / 100.0;
        sheet.setValue(row, 1, xlsx::CellValue::ofText(plan.fieldByName(QStringLiteral("PRFNAME")).asString().trimmed()));
        for (int c = 2; c <= 16; ++c) {
            number(row, c, v[size_t(c)]);
            group.columns[size_t(c)] += v[size_t(c)];
        }
        for (int l = 0; l < 4; ++l) {
            number(row, 17 + l, averageCost(kop[size_t(l)], cnt[size_t(l)]));
            group.money[size_t(l)] += kop[size_t(l)];
            group.count[size_t(l)] += cnt[size_t(l)];
        }
        const double bedWork = plan.fieldByName(QStringLiteral("YEARWORKBED")).asDouble();
        const double stay = plan.fieldByName(QStringLiteral("LONGTIMEILL")).asDouble();
        number(row, 21, bedWork);
        // Only the printed value is rounded to a whole number; the group adds up the exact one.
        // Stays of 9.4 and 10.4 print as 9 and 10, and their total row shows 9.9.
        number(row, 22, std::round(stay));
        group.bedWork += bedWork;
        group.stay += stay;
        ++group.rows;
        ++row;
    }
    // The loop closes a group only when another type follows, so the last one is closed here.
    if (lastTs != -1)
        closeGroup();
    // `row` already points at the next free row. With no plan rows this gives 4, and only row 4
    // gets borders.
    const int last = row - 1;
    if (last >= 4)
        SetCellBorders(book, 4, 1, last, 22);
    return last;
}

QString PrintPlan(db::Connection& connection, int lpu, const QString& lpuName, int oplat, const QString& templateDir,
                  const QString& outputFolder)
{
    auto book = xlsx::Workbook::fromTemplate(xlsx::templatePath(templateDir, QStringLiteral("t36_14.xlt")));
    FillPlanPrint(connection, lpu, lpuName, oplat, *book);
    xlsx::ShowOptions options;
    options.outputFolder = outputFolder;
    return xlsx::showWorkbook(*book, QStringLiteral("t36_14"), options);
}

} // namespace zared::vorlask
