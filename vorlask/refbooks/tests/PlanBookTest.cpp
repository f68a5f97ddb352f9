/*
 * Checks the hospital plan book against a real test database: storing yearly plan rows, spreading
 * them over months, summing them back, splitting months between adults and children, and moving
 * plans through DBF files. A PLANINDEX row owns twelve PLAN2MONTH rows, and a month may have one
 * PLAN_DIV row with its split. Most of the tests build such a chain, call PlanBook and compare the
 * tables as text. The database lives for the whole suite, while the plan tables are emptied before
 * each test. The import tests also require that a refused file leaves the tables exactly as they
 * were.
 */
#include "PlanBook.h"
#include "FirstColumn.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/RowEdit.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// Hospitals 7, 8 and 9 are written once and stay; only the plan tables are reset. Tests must not
// rely on particular row keys, which is why they look up the ids they need.
class PlanBookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        // The hospitals whose plans the tests write: a plan is stored only for a hospital in the book.
        for (int lpu : {7, 8, 9})
            c().execute("update or insert into LPU (ID, NAME) values (:l, 'Больница ' || :l) matching (ID)", {{"l", lpu}});
    }
    static void TearDownTestSuite() { delete db; }
    // The order matters: a split refers to a month and a month to a plan row, so the referring
    // tables are emptied first. Some tests also call this in their middle to start again from
    // empty plan tables.
    void SetUp() override
    {
        for (const char* t : {"plan_div", "plan2month", "planindex", "pistac", "plan_koek"})
            c().execute(QStringLiteral("delete from ") + QLatin1String(t));
    }
    static db::Connection& c() { return db->connection(); }
    static QStringList column(const QString& sql) { return FirstColumn(c(), sql); }
    // Gives a null string when the query returns no row, so a missing row shows as a failed
    // comparison instead of an index out of range.
    static QString one(const QString& sql) { return column(sql).value(0); }
    // A plan row of hospital 7 with the given yearly values; its months made by upd_month.
    static int planRow(const QVariantMap& values, int oplat = 1, int ts = 1)
    {
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        // The null key asks for a new row. Mind the order: the braces take ts before oplat, while
        // this helper's parameters have oplat first, so planRow(values, 2, 4) means oplat 2 and ts
        // 4.
        const auto id = PlanBook(c()).storePlanRow(QVariant(), db::RowEdit::ofNewRow(values), {7, ts, oplat, 2012, false});
        // ASSERT cannot be used in a function that returns a value, so a refusal is recorded here
        // and the caller goes on with 0 as the key.
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }
    static int monthId(int plan, int month)
    {
        return c().scalar("select ID from PLAN2MONTH where PLAN_IDX = :p and N_MONTH = :m",
                          {{"p", plan}, {"m", month}}).toInt();
    }
    static TestDatabase* db;
};
TestDatabase* PlanBookTest::db = nullptr;

} // namespace

// The procedure is run twice with a manual change between the runs. The second run must neither
// add a second set of months nor spread the year over the changed January again.
TEST_F(PlanBookTest, SetPlan2MonthCreatesTwelveMonthsOnceAndSpreadsTheYearExactly)
{
    c().execute("insert into PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, RY, PG_RY, SUM_RY) values (7, 1, 1, 3, 0, 100, 7, 1000.01)");
    c().execute("execute procedure set_plan2month");
    c().execute("update PLAN2MONTH set RY_M = 50 where N_MONTH = 1");
    c().execute("execute procedure set_plan2month");
    EXPECT_EQ(one("select count(*) from PLAN2MONTH"), "12");
    EXPECT_EQ(one("select RY_M from PLAN2MONTH where N_MONTH = 1"), "50") << "existing months are kept";
    // 100 does not divide by 12: twelve months of 8 give only 96, so some months take 9. February
    // stays at 8 and December is one of the larger ones. The sum of RY_M is not checked because
    // January was overwritten with 50.
    EXPECT_EQ(column("select cast(RY_M as integer) from PLAN2MONTH where N_MONTH in (2, 12) order by N_MONTH"),
              (QStringList{"8", "9"}));
    EXPECT_EQ(one("select sum(PGR_M) from PLAN2MONTH"), "7");
    // Rounding each month alone would lose money: 1000.01 / 12 gives 83.33, and twelve of those
    // make 999.96. The missing 0.05 must be placed in some of the months so that the sum equals
    // the year.
    EXPECT_EQ(one("select cast(sum(SUM_R) as varchar(20)) from PLAN2MONTH"), "1000.01");
}

TEST_F(PlanBookTest, StoringARowWithoutProfileIsRefusedAndAChangedYearIsSpreadAnew)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // PROFILE is missing, so no key is returned and the user gets an information message, not an
    // error. Comparing the whole list below also proves that it is shown just once.
    EXPECT_FALSE(PlanBook(c()).storePlanRow(QVariant(), db::RowEdit::ofNewRow({{"RY", 10}}), {7, 1, 1, 2012, false}));
    EXPECT_EQ(dlg.texts(DialogKind::Information), QStringList{"Перед записью планового показателя необходимо заполнить все поля"});
    const int id = planRow({{"PROFILE", 3}, {"RY", 12}});
    EXPECT_EQ(one("select YEARS || '/' || LPU || '/' || NSZ from PLANINDEX"), "2012/7/0");
    db::RowEdit year;
    // Each column carries its name, its title, the old value and the new one. PROFILE is passed
    // unchanged at 3, and only RY differs, going from 12 to 24.
    year.columns = {{"PROFILE", "Профиль койки", 3, 3}, {"RY", "к/д год РУ", 12, 24}};
    PlanBook(c()).storePlanRow(id, year, {7, 1, 1, 2012, false});
    // The months were 1 each for a year of 12 and become 2 each for 24. A single distinct value
    // shows that all the months were rewritten.
    EXPECT_EQ(column("select distinct cast(RY_M as integer) from PLAN2MONTH where PLAN_IDX = " + QString::number(id)),
              QStringList{"2"});
}

TEST_F(PlanBookTest, RollUpSumsTheMonthsAndAveragesEachLevel)
{
    struct Case {
        const char* name;
        const char* months; // update of month 1 (the others are emptied)
        const char* expected;
    };
    // The two cost columns cut 200 / 3 = 66.666... differently: GR_COST drops the tail and gives
    // 66.66, GS_COST rounds to 66.67. A divisor of 0 gives a cost of 0.00 instead of an error, as
    // the third case shows for SUM_R = 100 with PGR_M = 0.
    const Case cases[] = {
        {"empty months count as 0", "SUM_R = null, PGR_M = null, SUM_S = null, PGS_M = null", "0 0.00 0.00 0 0.00 0.00"},
        {"plain quotient for РУ, rounded for РСУ", "SUM_R = 200, PGR_M = 3, SUM_S = 200, PGS_M = 3",
         "3 200.00 66.66 3 200.00 66.67"},
        {"РСУ 100 over 3", "SUM_R = 100, PGR_M = 0, SUM_S = 100, PGS_M = 3", "0 100.00 0.00 3 100.00 33.33"},
    };
    for (const Case& k : cases) {
        SetUp();
        const int id = planRow({{"PROFILE", 3}});
        // Clears the monthly values of the levels under test so that month 1 alone decides the
        // result. GY_M is set to 4 in all twelve months, which lets the check below expect 4 * 12
        // = 48 whatever the other levels hold.
        c().execute("update PLAN2MONTH set RY_M = null, SUM_R = null, PGR_M = null, SUM_S = null, PGS_M = null, "
                    "GY_M = 4 where PLAN_IDX = :p", {{"p", id}});
        c().execute(QStringLiteral("update PLAN2MONTH set ") + k.months + " where PLAN_IDX = :p and N_MONTH = 1", {{"p", id}});
        // The months were changed by direct SQL, so the yearly row knows nothing of them until
        // rollUp recomputes it.
        PlanBook(c()).rollUp(id);
        EXPECT_EQ(one("select PG_RY || ' ' || SUM_RY || ' ' || GR_COST || ' ' || PG_SY || ' ' || SUM_SY || ' ' || GS_COST "
                      "from PLANINDEX where ID = " + QString::number(id)),
                  k.expected) << k.name;
        EXPECT_EQ(one("select GY from PLANINDEX where ID = " + QString::number(id)), "48") << k.name;
    }
}

TEST_F(PlanBookTest, SplitDialogKeepsEachPairEqualToTheMonth)
{
    struct Case {
        const char* name;
        int level;
        bool adults;
        int typed;
        int adultsAfter;
        int childrenAfter;
    };
    // Every case uses a month of 100 at level 0. Whichever side is typed is first brought into
    // 0..100 and the other side gets the rest: 150 becomes 100 and 0, children 30 leave adults 70,
    // and -5 becomes 0 and 100.
    const Case cases[] = {
        {"above the month is capped", 0, true, 150, 100, 0},
        {"children typed give adults the rest", 0, false, 30, 70, 30},
        {"a negative value is held at 0", 0, true, -5, 0, 100},
    };
    for (const Case& k : cases) {
        // A new split for each case, since edit changes the object. The first list holds the
        // month's totals for the three levels.
        DivSplit s({100, 0, 40}, {}, {});
        s.edit(k.level, k.adults, k.typed);
        EXPECT_EQ(s.adults(k.level), k.adultsAfter) << k.name;
        EXPECT_EQ(s.children(k.level), k.childrenAfter) << k.name;
    }
    DivSplit s({100, 0, 40}, {}, {});
    EXPECT_TRUE(s.enabled(0));
    EXPECT_FALSE(s.enabled(1)) << "a level whose month is 0 is disabled";
    EXPECT_TRUE(s.enabled(2));
}

TEST_F(PlanBookTest, SplitStoredForAllMonthsColoursThemAndDeletionRemovesOne)
{
    // The yearly figures are chosen to match the split below: 1200 / 12 = 100 and 240 / 12 = 20
    // are the totals of levels 0 and 2, and GY is not planned at all.
    const int id = planRow({{"PROFILE", 3}, {"RY", 1200}, {"KY", 240}});
    const int march = monthId(id, 3);
    PlanBook book(c());
    EXPECT_TRUE(book.splitMonthIds(id).isEmpty());
    DivSplit s({100, 0, 20}, {}, {});
    // Adults 75 leave 25 children of the 100. The next line types the children's side instead: 5
    // of 20, leaving 15 adults. This is where the 75/15 expected further down comes from.
    s.edit(0, true, 75);
    s.edit(2, false, 5);
    // With false the split goes to March alone.
    book.storeSplit(march, s.values(), false);
    EXPECT_EQ(book.splitMonthIds(id), QSet<int>{march});
    book.storeSplit(march, s.values(), true); // "Применить ко всем месяцам"
    EXPECT_EQ(book.splitMonthIds(id).size(), 12);
    // March already had a split when it was applied to all months. It must be replaced, not
    // doubled, or there would be 13 rows here.
    EXPECT_EQ(one("select count(*) from PLAN_DIV"), "12") << "one split per month";
    // Counts the splits that break the rule: adults and children must add up to the month in both
    // planned levels, and the level whose month is 0 must be stored as null, not as 0.
    EXPECT_EQ(one("select count(*) from PLAN_DIV d join PLAN2MONTH m on m.ID = d.PLAN2MONTH_ID "
                  "where d.V_RY + d.D_RY <> m.RY_M or d.V_KY + d.D_KY <> m.KY_M or d.V_GY is not null"),
              "0");
    // July received its split only through the call for all months, so it shows that the values
    // themselves were carried over and not just the rows.
    EXPECT_EQ(one("select V_RY || '/' || V_KY from PLAN_DIV where PLAN2MONTH_ID = " + QString::number(monthId(id, 7))),
              "75/15");
    book.deleteSplit(march);
    EXPECT_EQ(book.splitMonthIds(id).size(), 11);
    EXPECT_FALSE(book.splitMonthIds(id).contains(march));
}

// The first half checks the rule alone, with the current time passed in so that the result does
// not depend on the clock. The second half checks that storing applies the same rule. An empty
// string means the period is accepted.
TEST_F(PlanBookTest, BedPeriodRefusalsAndAnAcceptedPeriodClosingThePreviousOne)
{
    const QDateTime now(QDate(2012, 6, 15), QTime(10, 0));
    const QDateTime last(QDate(2012, 5, 1), QTime(0, 0));
    EXPECT_EQ(PlanBook::bedPeriodRefusal(QDateTime(), now, last), "Укажите дату начала нового периода");
    EXPECT_EQ(PlanBook::bedPeriodRefusal(now.addDays(1), now, last),
              "Дата начала нового периода не может быть позже текущей даты");
    EXPECT_EQ(PlanBook::bedPeriodRefusal(last, now, last),
              "Дата начала нового периода должна быть позже начала предыдущего периода (01.05.2012)");
    // The same date that was refused above is accepted when there is no previous period to compare
    // with.
    EXPECT_EQ(PlanBook::bedPeriodRefusal(last, now, QDateTime()), "");

    PlanBook book(c());
    EXPECT_EQ(book.storeNewBedPeriod(7, 1, 3, {{"KOLVO", 30}, {"DATEBEG", last}}, now), "");
    // The new start must be strictly later, so repeating the stored one is refused. Only the first
    // 40 characters are compared, which leaves out the date at the end of the message.
    EXPECT_EQ(book.storeNewBedPeriod(7, 1, 3, {{"KOLVO", 35}, {"DATEBEG", last}}, now).left(40),
              QString("Дата начала нового периода должна быть позже").left(40));
    const QDateTime today(QDate(2012, 6, 15), QTime(0, 0));
    EXPECT_EQ(book.storeNewBedPeriod(7, 1, 3, {{"KOLVO", 40}, {"DET_KOLVO", 5}, {"DATEBEG", today}}, now), "");
    // Storing the second period closed the first one on the day the second begins, 15 June; the
    // new one stays open and prints as a hyphen. The refused quantity of 35 appears nowhere.
    EXPECT_EQ(column("select KOLVO || ' ' || coalesce(cast(cast(DATEEND as date) as varchar(10)), '-') from PLAN_KOEK "
                     "order by DATEBEG"),
              (QStringList{"30 2012-06-15", "40 -"}));
    EXPECT_EQ(book.lastBedPlanStart(7, 1, 3), today);
}

TEST_F(PlanBookTest, ExportThenImportGivesBackTheRowsWithTheirKeysAndTheWorkingYear)
{
    const int id = planRow({{"PROFILE", 3}, {"RY", 120}, {"SUM_RY", 1234.56}, {"PG_RY", 12}, {"LONGTIMEILL", 9.5}});
    const int other = planRow({{"PROFILE", 4}, {"GY", 24}}, 2, 4);
    PlanBook book(c());
    // The split fits the stored month: 120 / 12 = 10. Adults 6 leave 4 children, which is the 6/4
    // looked for after the import.
    DivSplit s({10, 0, 0}, {}, {});
    s.edit(0, true, 6);
    book.storeSplit(monthId(id, 1), s.values(), false);
    // YEARS is left out because the import is expected to change it. The coalesce calls are needed
    // because in SQL joining text with a null gives null, which would wipe out the whole line for
    // a row with one empty column.
    const QString before = column("select ID || ' ' || LPU || ' ' || OPLAT || ' ' || TS || ' ' || PROFILE || ' ' || "
                                  "coalesce(RY, 0) || ' ' || coalesce(SUM_RY, 0) || ' ' || coalesce(LONGTIMEILL, 0) "
                                  "from PLANINDEX order by ID").join("|");
    const QString months = column("select ID || ' ' || PLAN_IDX || ' ' || N_MONTH || ' ' || RY_M || ' ' || SUM_R "
                                  "from PLAN2MONTH order by ID").join("|");
    TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    ASSERT_TRUE(book.exportPlans(dir.path())) << dlg.texts(DialogKind::Error).join("|").toStdString();
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(),
              "Выгрузка плановых показателей прошла успешно.\n\rФайлы находятся в папке " + dir.path());

    // The files: field order, types, widths and the DOS code page.
    const auto plan = dbf::DbfTable::open(dir.file("ProfPlan.dbf"));
    EXPECT_EQ(plan.codePage(), dbf::CodePage::Cp866);
    ASSERT_EQ(plan.fieldCount(), 26);
    EXPECT_EQ(plan.fields()[11].name, "LONGTM");
    EXPECT_EQ(plan.fields()[11].length, 15);
    EXPECT_EQ(plan.fields()[11].decimals, 2);
    EXPECT_EQ(plan.fields()[25].name, "NSZ");
    EXPECT_EQ(plan.recordCount(), 2);
    const auto div = dbf::DbfTable::open(dir.file("PlanDiv.dbf"));
    // DBF field names hold at most ten characters, so the column PLAN2MONTH_ID cannot keep its
    // full name in the file.
    EXPECT_EQ(div.fields()[1].name, "PLAN2MONTH");
    EXPECT_EQ(div.fields()[1].length, 11);
    // Two plan rows with twelve months each.
    EXPECT_EQ(dbf::DbfTable::open(dir.file("PlanIdx.dbf")).recordCount(), 24);

    SetUp();
    // Puts a plan of hospital 7 in the way that is not in the files. The import has to remove it,
    // which the comparison with the earlier text proves, and report the replaced year 2012.
    planRow({{"PROFILE", 9}});
    // The rows were exported as 2012, but the year passed here is the one they must carry after
    // loading.
    ASSERT_TRUE(book.importPlans(dir.path(), 2013)) << dlg.texts(DialogKind::Error).join("|").toStdString();
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(),
              "Плановые показатели успешно загружено\nЗаменены плановые показатели ЛПУ (годы заменённых строк):\n7 Больница 7: 2012\n"
              "Загруженные строки отнесены к 2013 году.");
    EXPECT_EQ(column("select ID || ' ' || LPU || ' ' || OPLAT || ' ' || TS || ' ' || PROFILE || ' ' || coalesce(RY, 0) || "
                     "' ' || coalesce(SUM_RY, 0) || ' ' || coalesce(LONGTIMEILL, 0) from PLANINDEX order by ID").join("|"),
              before);
    EXPECT_EQ(column("select ID || ' ' || PLAN_IDX || ' ' || N_MONTH || ' ' || RY_M || ' ' || SUM_R from PLAN2MONTH "
                     "order by ID").join("|"),
              months);
    EXPECT_EQ(column("select distinct YEARS from PLANINDEX"), QStringList{"2013"});
    EXPECT_EQ(one("select V_RY || '/' || D_RY from PLAN_DIV"), "6/4");
    // New rows after an import take keys past the imported ones.
    EXPECT_GT(planRow({{"PROFILE", 5}}), std::max(id, other));
}

namespace {

// Every row and column of the plan tables as text, in key order.
QString planSnapshot(db::Connection& c)
{
    QStringList out;
    for (const char* table : {"PLANINDEX", "PLAN2MONTH", "PLAN_DIV"}) {
        db::Query q(c, QStringLiteral("select * from %1 order by ID").arg(QLatin1String(table)));
        for (q.open(); !q.eof(); q.next()) {
            QStringList row{QLatin1String(table)};
            // The column name goes in with the value, and null is written differently from an
            // empty string or 0, so an import that turned one into the other would change the
            // snapshot.
            for (const QString& f : q.fieldNames())
                row << f + u'=' + (q.fieldByName(f).isNull() ? QStringLiteral("NULL") : q.fieldByName(f).asString());
            out << row.join(u' ');
        }
    }
    return out.join(u'\n');
}

} // namespace

TEST_F(PlanBookTest, UnloadThenLoadGivesBackEveryRowAndColumnAndKeepsOtherHospitals)
{
    c().execute("update or insert into LPU (ID, NAME) values (7, 'Больница 7') matching (ID)");
    c().execute("update or insert into LPU (ID, NAME) values (8, 'Больница 8') matching (ID)");
    c().execute("update or insert into LPU (ID, NAME) values (9, 'Больница 9') matching (ID)");
    // What the files do not carry: the beds of children, the dates, comments; and what they
    // carry only as far as their fields can: bed days of 100.50, a stay of 9.625 days.
    c().execute("insert into PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, RY, PG_RY, SUM_RY, GR_COST, YEARMIDBED, KID_BED, "
                "YEARWORKBED, LONGTIMEILL, YEARS, DATEFROM, DATETO) values (7, 1, 1, 3, 0, 2412, 24, 120600.50, 5025.02, 30, 4, "
                "330, 9.625, 2012, '2012-01-01', '2012-12-31')");
    c().execute("insert into PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, RY, YEARS, KID_BED) values (7, 1, 1, 3, 1, 60, 2012, 2)");
    c().execute("insert into PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, GY, YEARS) values (8, 2, 4, 5, 0, 24, 2012)");
    // One call makes the months for all three plan rows, since they were inserted by plain SQL and
    // not through storePlanRow.
    c().execute("execute procedure set_plan2month");
    const int first = c().scalar("select min(ID) from PLANINDEX").toInt();
    c().execute("update PLAN2MONTH set RY_M = 100.50, COMMENTS = 'Ремонт отделения' where PLAN_IDX = :p and N_MONTH = 3",
                {{"p", first}});
    c().execute("update PLAN2MONTH set SUM_R = 10050.05 where PLAN_IDX = :p", {{"p", first}});
    PlanBook book(c());
    DivSplit s({10, 0, 0}, {}, {});
    s.edit(0, true, 6);
    book.storeSplit(monthId(first, 1), s.values(), false);
    const QString before = planSnapshot(c());
    // Guards the comparison below: if the snapshot missed the very columns that the files do not
    // carry, equality would prove nothing about them.
    ASSERT_TRUE(before.contains("KID_BED=4")) << before.toStdString();
    ASSERT_TRUE(before.contains("COMMENTS=Ремонт отделения"));

    TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    ASSERT_TRUE(book.exportPlans(dir.path()));
    ASSERT_TRUE(book.importPlans(dir.path(), 2012)) << dlg.texts(DialogKind::Error).join("|").toStdString();
    // Loading the files over the rows they came from must change nothing. Children's beds, dates
    // and comments have to survive from the existing rows, and 9.625 must not come back shortened
    // to what its field can hold.
    EXPECT_EQ(planSnapshot(c()), before);
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(),
              "Плановые показатели успешно загружено\nЗаменены плановые показатели ЛПУ (годы заменённых строк):\n"
              "7 Больница 7: 2012\n8 Больница 8: 2012\nЗагруженные строки отнесены к 2012 году.");

    // A hospital the files do not carry keeps its plan; a value the file changes is taken,
    // the comment of its month stays.
    c().execute("insert into PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, RY, YEARS, KID_BED) values (9, 1, 1, 6, 0, 7, 2012, 1)");
    const QString hospital9 = column("select ID || ' ' || RY || ' ' || KID_BED from PLANINDEX where LPU = 9").join("|");
    {
        // Changes one figure directly in the exported file: March of the first row. The block
        // closes the table before the import opens it.
        auto t = dbf::DbfTable::open(dir.file("PlanIdx.dbf"), {dbf::OpenMode::ReadWrite});
        for (int r = 0; r < t.recordCount(); ++r)
            if (t.record(r).toInt("PLAN_IDX") == first && t.record(r).toInt("N_MONTH") == 3)
                t.update(r, {{"RY_M", 150}});
    }
    ASSERT_TRUE(book.importPlans(dir.path(), 2012)) << dlg.texts(DialogKind::Error).join("|").toStdString();
    // The changed 150 replaces 100.50, while the comment, which the file does not carry, stays
    // with its month.
    EXPECT_EQ(one("select RY_M || ' ' || COMMENTS from PLAN2MONTH where PLAN_IDX = " + QString::number(first) + " and N_MONTH = 3"),
              "150.00 Ремонт отделения");
    EXPECT_EQ(column("select ID || ' ' || RY || ' ' || KID_BED from PLANINDEX where LPU = 9").join("|"), hospital9);

    // A key of the files held by a row of a hospital they do not carry: refused, nothing changed.
    const int eight = c().scalar("select ID from PLANINDEX where LPU = 8").toInt();
    c().execute("delete from PLANINDEX where LPU = 8");
    // Hospital 9 now holds the key that the files give to a row of hospital 8. Loading would have
    // to overwrite a plan the files do not cover.
    c().execute("insert into PLANINDEX (ID, LPU, OPLAT, TS, PROFILE, NSZ, YEARS) values (:id, 9, 1, 2, 7, 0, 2012)", {{"id", eight}});
    // Taken after the conflict is set up, so it is the state that the refused import must leave.
    const QString refused = planSnapshot(c());
    EXPECT_FALSE(book.importPlans(dir.path(), 2012));
    EXPECT_EQ(planSnapshot(c()), refused);
    const QString error = dlg.texts(DialogKind::Error).last();
    // The message names the place: the two rows of hospital 7 come first in ProfPlan.dbf, so the
    // row of hospital 8 is record 3. It also names the key and the hospital that holds it.
    for (const QString& part : {QStringLiteral("ProfPlan.dbf, запись 3"), QStringLiteral("ID = %1").arg(eight), QStringLiteral("ЛПУ 9")})
        EXPECT_TRUE(error.contains(part)) << part.toStdString() << " in " << error.toStdString();
}

TEST_F(PlanBookTest, ImportWithAMissingFileOrABadRecordChangesNothing)
{
    planRow({{"PROFILE", 3}, {"RY", 12}});
    TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    PlanBook book(c());
    ASSERT_TRUE(book.exportPlans(dir.path()));
    QFile::remove(dir.file("PlanDiv.dbf"));
    EXPECT_FALSE(book.importPlans(dir.path(), 2013));
    EXPECT_EQ(dlg.texts(DialogKind::Error).last(), "Загрузка плановых показателей невозможна т.к. отсутствует файл PlanDiv.dbf");
    EXPECT_EQ(one("select count(*) from PLAN2MONTH"), "12");

    // Exports again because PlanDiv.dbf was removed; the folder must be whole for the next import
    // to get as far as the records.
    ASSERT_TRUE(book.exportPlans(dir.path()));
    {
        // The second month record repeats the first one's key: the load fails midway.
        auto t = dbf::DbfTable::open(dir.file("PlanIdx.dbf"), {dbf::OpenMode::ReadWrite});
        const int first = t.record(0).toInt("ID");
        // Rows are numbered from 0 here but from 1 in messages, so index 1 is reported as record
        // 2.
        t.update(1, {{"ID", first}});
    }
    EXPECT_FALSE(book.importPlans(dir.path(), 2013));
    EXPECT_TRUE(dlg.texts(DialogKind::Error).last().startsWith("PlanIdx.dbf, запись 2: "))
        << dlg.texts(DialogKind::Error).last().toStdString();
    EXPECT_EQ(one("select count(*) from PLAN2MONTH"), "12");
    // The year is still 2012 and the twelve months are still there, so the failure in the month
    // file left the plan rows untouched as well.
    EXPECT_EQ(one("select YEARS from PLANINDEX"), "2012");
}

TEST_F(PlanBookTest, GeneralFiguresRoundTripAndCountRowTakesOnlyPlanTables)
{
    c().execute("insert into PISTAC (LPU, TS, MEDFIO, STACSQ, MIDYEARBED, STFIN1, PIMONEYOUT) "
                "values (7, 1, 'Иванова А.А.', 1234.5, 60, 10.25, 99.99)");
    TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    PlanBook book(c());
    ASSERT_TRUE(book.exportPistac(dir.path()));
    c().execute("delete from PISTAC");
    // This row is not in the file and is gone after the import. The general figures are replaced
    // as a whole table, whereas importPlans keeps hospitals that its files do not carry.
    c().execute("insert into PISTAC (LPU, TS) values (8, 2)");
    ASSERT_TRUE(book.importPistac(dir.file("PlanCommon.dbf"))) << dlg.texts(DialogKind::Error).join("|").toStdString();
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Плановые показатели успешно загружены");
    // The casts fix the scale so that the text does not depend on how the columns store fractions,
    // and trim removes padding from the name.
    EXPECT_EQ(column("select LPU || ' ' || trim(MEDFIO) || ' ' || cast(STACSQ as numeric(15,2)) || ' ' || MIDYEARBED || ' ' || "
                     "cast(STFIN1 as numeric(15,2)) || ' ' || cast(PIMONEYOUT as numeric(15,2)) from PISTAC"),
              QStringList{"7 Иванова А.А. 1234.50 60 10.25 99.99"});

    // An empty plan table counts as 0. LPU exists too, yet it is refused with an exception because
    // it is not a plan table.
    EXPECT_EQ(getCountRow(c(), "PLAN2MONTH"), 0);
    EXPECT_THROW(getCountRow(c(), "PLANINDEX; delete from LPU"), db::DbError);
    EXPECT_THROW(getCountRow(c(), "LPU"), db::DbError);
}

// Regression: the plan exports created their tables with overwrite through a link standing under
// a table's name in the folder chosen, replacing the file the link led to (another program's
// ProfPlan.dbf, a file elsewhere). A table is now written whole under a working name in the folder
// and takes its name: a link there is replaced, never followed, and what it led to stays.
TEST_F(PlanBookTest, TheExportsReplaceALinkUnderATablesNameAndNeverWriteThroughIt)
{
    planRow({{"PROFILE", 3}, {"RY", 12}});
    c().execute("insert into PISTAC (LPU, TS) values (7, 1)");
    // exportPlans writes three files, so it is tried once for each of them, with the link under a
    // different name each time.
    const struct {
        const char* file;
        bool (PlanBook::*exportInto)(const QString&);
    } cases[] = {
        {"ProfPlan.dbf", &PlanBook::exportPlans},
        {"PlanIdx.dbf", &PlanBook::exportPlans},
        {"PlanDiv.dbf", &PlanBook::exportPlans},
        {"PlanCommon.dbf", &PlanBook::exportPistac},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.file);
        TempDir folder, outside;
        const QString theirs = outside.file(QStringLiteral("theirs.dbf"));
        {
            QFile f(theirs);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("another program's table");
        }
        const QString at = folder.file(QString::fromLatin1(e.file));
        // The link is created with the system call, so both paths must first be turned into the
        // bytes the file system uses.
        ASSERT_EQ(::symlink(QFile::encodeName(theirs).constData(), QFile::encodeName(at).constData()), 0);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);

        ASSERT_TRUE((PlanBook(c()).*e.exportInto)(folder.path())) << dlg.texts(DialogKind::Error).join("|").toStdString();

        QFile f(theirs);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The content is compared, not just the existence of the file: an export that followed the
        // link would have left a table here.
        EXPECT_EQ(f.readAll(), "another program's table");
        EXPECT_FALSE(QFileInfo(at).isSymLink());
        EXPECT_GT(dbf::DbfTable::open(at).fieldCount(), 0) << "the export itself stands under the name";
        // The working file must not stay behind after a successful export. Hidden entries are
        // included because otherwise a leftover whose name starts with a dot would go unnoticed.
        EXPECT_EQ(QDir(folder.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
    }
}
