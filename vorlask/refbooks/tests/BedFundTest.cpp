/*
 * Exercises the dated bed-cost book against a real test database: loading the city, rural and
 * hospital cost files into KOIKI, the prices in KOIKI14 that follow them, erasing, the monthly
 * plan sums priced by day costs, and the filter and page that show the rows. Loading tests write
 * small DBF files to a temporary directory, queue the user's answers in scripted dialogs, call
 * BedFund and then compare table contents. The answers must be queued before the call that asks
 * for them. One database serves the whole fixture, and only the two price tables are emptied
 * between tests, so a test that fills other tables clears them itself.
 */
#include "BedFundPage.h"
#include "FirstColumn.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QComboBox>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// One record for a cost file. The fields ending in b go to the columns ending in YRB, the others
// to the YR columns. Amounts are whole roubles, while the checks on KOIKI14 read kopecks, so 900
// here is 90000 there.
struct CostRow {
    int tip;
    int ts;
    const char* vozr;
    int kl, gor, ra, klb, gorb, rab; // roubles
};

// Creates a DBF with the nine columns of a cost file and appends the rows in order, so the
// position in the list is the record number an error message can name. A vozrLength above 1 lets a
// file carry an age group that the database column cannot hold.
void costFile(const QString& path, const QList<CostRow>& rows, int vozrLength = 1)
{
    auto t = dbf::DbfTable::create(path, {dbf::FieldDef::numeric("TIP", 4), dbf::FieldDef::numeric("TIP_STAC", 2),
                                          dbf::FieldDef::character("VOZR", vozrLength), dbf::FieldDef::numeric("KL_YR", 12, 2),
                                          dbf::FieldDef::numeric("GOR_YR", 12, 2), dbf::FieldDef::numeric("RA_YR", 12, 2),
                                          dbf::FieldDef::numeric("KL_YRB", 12, 2), dbf::FieldDef::numeric("GOR_YRB", 12, 2),
                                          dbf::FieldDef::numeric("RA_YRB", 12, 2)});
    for (const CostRow& r : rows)
        t.append({{"TIP", r.tip}, {"TIP_STAC", r.ts}, {"VOZR", QString::fromUtf8(r.vozr)}, {"KL_YR", r.kl},
                  {"GOR_YR", r.gor}, {"RA_YR", r.ra}, {"KL_YRB", r.klb}, {"GOR_YRB", r.gorb}, {"RA_YRB", r.rab}});
}

class BedFundTest : public ::testing::Test {
protected:
    // release() gives up the smart pointer's ownership, so the raw pointer must be deleted in
    // TearDownTestSuite. Creating the database once per suite means rows left by one test are seen
    // by the next unless something deletes them.
    static void SetUpTestSuite() { db = TestDatabase::create(QStringLiteral("report")).release(); }
    static void TearDownTestSuite() { delete db; }
    // Runs before each test and is also called by hand between the cases of
    // DatedLoadsLeaveNoPeriodUncovered, so it must stay repeatable.
    void SetUp() override
    {
        c().execute(QStringLiteral("delete from KOIKI"));
        // Cleared in its own right because a price may exist here without any bed cost behind it,
        // as profile 77 does in the erasing test.
        c().execute(QStringLiteral("delete from KOIKI14"));
    }
    // The three cost files in `dir`; the rural one without an age group when `badRural`.
    static void writeFiles(const TempDir& dir, bool badRural = false)
    {
        // The children's row exists in the city file only and has zeros in its last three columns.
        // That lets the tests tell a zero that was loaded from a price no file supplied.
        costFile(dir.file("koikig.dbf"), {{11, 1, "В", 1100, 1000, 900, 110, 100, 90}, {11, 1, "Д", 1200, 1100, 1000, 0, 0, 0}});
        // An empty VOZR makes the load refuse the file before anything is changed; the "a refused
        // file" case relies on it.
        costFile(dir.file("koikis.dbf"), {{11, 1, badRural ? "" : "В", 800, 700, 600, 80, 70, 60}});
        costFile(dir.file("koikih.dbf"), {{11, 1, "В", 1500, 1400, 1300, 150, 140, 130}});
    }
    static db::Connection& c() { return db->connection(); }
    // Puts in the row that a later load has to close: DATETO is not given, so the period is open,
    // and RA_YR is 1 rouble, a value that none of the files from writeFiles contains.
    static void openRow(const QDate& from)
    {
        c().execute(QStringLiteral("insert into KOIKI (TIP_KOIKI, TIP_STAC, VOZR, RA_YR, DATEFROM) values (11, 1, 'В', 1, :f)"),
                    {{"f", from}});
    }
    // KOIKI as "tip/ts/vozr from-to: columns", in order.
    static QStringList rows(const QStringList& columns)
    {
        // DATEFROM comes first in the order, so a closed period is listed before the one that
        // follows it, and adults (В) come before children (Д) within a profile. The expected lists
        // depend on this order.
        db::Query q(c(), QStringLiteral("select * from KOIKI order by DATEFROM, TIP_KOIKI, VOZR"));
        QStringList out;
        for (q.open(); !q.eof(); q.next()) {
            QStringList cells;
            for (const QString& col : columns) {
                // A null prints as "-" and a stored zero as "0", so the two cannot be confused.
                // The integer division drops kopecks: 90000 becomes 900.
                const auto f = q.fieldByName(col);
                cells << (f.isNull() ? QStringLiteral("-") : QString::number(f.asKopecks() / 100));
            }
            out << QStringLiteral("%1%2 %3-%4: %5")
                       .arg(q.fieldByName("TIP_KOIKI").asInt())
                       .arg(q.fieldByName("VOZR").asString())
                       .arg(q.fieldByName("DATEFROM").asDate().toString("dd.MM.yy"))
                       .arg(q.fieldByName("DATETO").isNull() ? QStringLiteral("open")
                                                            : q.fieldByName("DATETO").asDate().toString("dd.MM.yy"))
                       .arg(cells.join(QLatin1Char(' ')));
        }
        return out;
    }
    static TestDatabase* db;
};
TestDatabase* BedFundTest::db = nullptr;

// With a load starting on kJul, a row open since kJan has to end the day before, on 30.06.24.
const QDate kJan(2024, 1, 1), kJul(2024, 7, 1);

} // namespace

TEST_F(BedFundTest, EachFileFillsItsKindOfHospital)
{
    // The file columns have the same names in all three kinds; the kind decides the parameter.
    // City parameters carry a G after YR, hospital ones an H, rural ones nothing, and the YRB
    // columns add _B at the end.
    EXPECT_EQ(KoikiFileToParams(KoikiKind::City),
              (QList<std::pair<QString, QString>>{{"KL_YR", "P_KL_YRG"}, {"GOR_YR", "P_GOR_YRG"}, {"RA_YR", "P_RA_YRG"},
                                                  {"KL_YRB", "P_KL_YRG_B"}, {"GOR_YRB", "P_GOR_YRG_B"}, {"RA_YRB", "P_RA_YRG_B"}}));
    // The order is KL, GOR, RA and then the same three with B, so index 2 is RA_YR and index 4 is
    // GOR_YRB. value() returns an empty pair past the end, so a list that is too short fails the
    // comparison instead of crashing.
    EXPECT_EQ(KoikiFileToParams(KoikiKind::Rural).value(2), (std::pair<QString, QString>{"RA_YR", "P_RA_YR"}));
    EXPECT_EQ(KoikiFileToParams(KoikiKind::Hospital).value(4), (std::pair<QString, QString>{"GOR_YRB", "P_GOR_YRH_B"}));

    TempDir dir;
    writeFiles(dir);
    dialogs::ScriptedDialogs dlg;
    // Declared after dlg, so it is destroyed first and never outlives the dialogs it refers to.
    // Keep this order.
    dialogs::ScopedDialogs scoped(dlg);
    // The files are asked for in the order city, rural, hospital, the same as the three flags of
    // load. No Yes is queued because the book is empty and there is no open period to close.
    dlg.fileAnswer(dir.file("koikig.dbf")).fileAnswer(dir.file("koikis.dbf")).fileAnswer(dir.file("koikih.dbf"));
    ASSERT_EQ(BedFund(c()).load(kJan, QDate(), true, true, true), DatedBook::Outcome::Loaded)
        << dlg.texts(DialogKind::Error).join("|").toStdString();
    // Three files, one row per profile, type of stay and age group: the kinds side by side.
    EXPECT_EQ(rows({"KL_YRG", "RA_YRG", "KL_YR", "RA_YR", "KL_YRH", "RA_YRH", "KL_YRG_B", "RA_YR_B", "RA_YRH_B"}),
              (QStringList{"11В 01.01.24-open: 1100 900 800 600 1500 1300 110 60 130",
                           "11Д 01.01.24-open: 1200 1000 - - - - 0 - -"}));
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "\"koiki.dbf\" были успешно добавлены в базу");
    // The stage viewers' prices follow: district of a city hospital, district of a rural one, ...
    db::Query k14(c(), QStringLiteral("select R_UR, S_UR, G_UR, K_UR, R_UR_G from KOIKI14 where VOZR = 'В'"));
    // Each price is traced to one file column: R_UR is the city RA_YR (900 roubles, 90000
    // kopecks), S_UR the rural RA_YR (600), G_UR the city GOR_YR (1000), K_UR the city KL_YR
    // (1100) and R_UR_G the hospital RA_YR (1300).
    k14.open();
    ASSERT_FALSE(k14.isEmpty());
    EXPECT_EQ(k14.fieldByName("R_UR").asKopecks(), 90000);
    EXPECT_EQ(k14.fieldByName("S_UR").asKopecks(), 60000);
    EXPECT_EQ(k14.fieldByName("G_UR").asKopecks(), 100000);
    EXPECT_EQ(k14.fieldByName("K_UR").asKopecks(), 110000);
    EXPECT_EQ(k14.fieldByName("R_UR_G").asKopecks(), 130000);
}

// Each case starts from one row open since 1 January and tries a load on top of it. Only the
// agreed and completed load may close that row; any other ending must leave it open, even when the
// user had already agreed to the closing.
TEST_F(BedFundTest, DatedLoadsLeaveNoPeriodUncovered)
{
    // A start equal to that of the existing row is refused without a question, so that case queues
    // nothing. A July start asks first: Yes goes on to the files, No ends as Declined. A cancelled
    // choice and a refused file both end as Cancelled.
    struct Case {
        const char* name;
        QDate from, to;
        QList<Answer> answers;
        QStringList files; // answers of the file choices, "" cancelled
        bool corruptRural;
        DatedBook::Outcome outcome;
        QStringList after;
    } cases[] = {
        {"refused period", kJan, QDate(), {}, {}, false, DatedBook::Outcome::Refused, {"11В 01.01.24-open: 1"}},
        {"closed and loaded", kJul, QDate(), {Answer::Yes}, {"koikis.dbf"}, false, DatedBook::Outcome::Loaded,
         {"11В 01.01.24-30.06.24: 1", "11В 01.07.24-open: 600"}},
        {"declined", kJul, QDate(), {Answer::No}, {}, false, DatedBook::Outcome::Declined, {"11В 01.01.24-open: 1"}},
        {"file cancelled after agreeing", kJul, QDate(), {Answer::Yes}, {""}, false, DatedBook::Outcome::Cancelled,
         {"11В 01.01.24-open: 1"}},
        {"second file cancelled", kJul, QDate(), {Answer::Yes}, {"koikig.dbf", ""}, false, DatedBook::Outcome::Cancelled,
         {"11В 01.01.24-open: 1"}},
        {"a refused file", kJul, QDate(), {Answer::Yes}, {"koikis.dbf"}, true, DatedBook::Outcome::Cancelled,
         {"11В 01.01.24-open: 1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The framework calls SetUp once per test, not per case, so the rows of the previous case
        // have to be removed here.
        SetUp();
        openRow(kJan);
        TempDir dir;
        writeFiles(dir, k.corruptRural);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        for (Answer a : k.answers)
            dlg.answer(a);
        // An empty name becomes a null path, which the load treats as a cancelled choice.
        for (const QString& f : k.files)
            dlg.fileAnswer(f.isEmpty() ? QString() : dir.file(f));
        // Only the case with two file answers loads the city kind as well. The city file is then
        // accepted first and the cancelled choice falls on the rural one, which shows that nothing
        // of the first file is kept.
        const bool city = k.files.size() > 1;
        EXPECT_EQ(BedFund(c()).load(k.from, k.to, city, true, false), k.outcome);
        EXPECT_EQ(rows({"RA_YR"}), k.after);
        // Nothing may be left in the queue: a leftover answer would mean the load stopped before a
        // question the case expects.
        EXPECT_EQ(dlg.pendingAnswers(), 0);
    }
}

TEST_F(BedFundTest, AFailedCallRollsBackTheClosingAndNamesTheRecord)
{
    openRow(kJan);
    // An age group longer than the column: the database refuses the second record.
    TempDir dir;
    // Record 1 is valid and record 2 has a two-letter age group. The file's field is two wide, so
    // the value gets past the file checks and fails only in the database, after the old row was
    // closed and record 1 was stored.
    costFile(dir.file("koikis.dbf"), {{12, 1, "В", 1, 1, 1, 1, 1, 1}, {13, 1, "ВЗ", 1, 1, 1, 1, 1, 1}}, 2);
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    dlg.answer(Answer::Yes).fileAnswer(dir.file("koikis.dbf"));
    EXPECT_EQ(BedFund(c()).load(kJul, QDate(), false, true, false), DatedBook::Outcome::Failed);
    // Closing and inserting share one transaction: neither the end date 30.06.24 nor profile 12
    // from the good first record may remain.
    EXPECT_EQ(rows({"RA_YR"}), QStringList{"11В 01.01.24-open: 1"});
    const QString error = dlg.texts(DialogKind::Error).join("|");
    EXPECT_TRUE(error.startsWith("Не возможно добавить койку в таблицу KOIKI. Операция отменена")) << error.toStdString();
    // Records are counted from 1 in the message, so the second element of the list is "запись 2".
    EXPECT_TRUE(error.contains("запись 2")) << error.toStdString();
}

TEST_F(BedFundTest, ALoadOfOneKindLeavesTheOtherKindsTheirPrices)
{
    TempDir dir;
    writeFiles(dir);
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    dlg.fileAnswer(dir.file("koikig.dbf")).fileAnswer(dir.file("koikis.dbf")).fileAnswer(dir.file("koikih.dbf"));
    ASSERT_EQ(BedFund(c()).load(kJan, QDate(), true, true, true), DatedBook::Outcome::Loaded);
    // New city prices from July, for the adults only.
    TempDir july;
    costFile(july.file("koikig.dbf"), {{11, 1, "В", 2100, 2000, 1900, 210, 200, 190}});
    // The rows loaded for January are still open, so this load asks once about closing them. Only
    // the city flag is set, hence a single file answer.
    dlg.answer(Answer::Yes).fileAnswer(july.file("koikig.dbf"));
    ASSERT_EQ(BedFund(c()).load(kJul, QDate(), true, false, false), DatedBook::Outcome::Loaded)
        << dlg.texts(DialogKind::Error).join("|").toStdString();
    // The city kind changes in July; the rural and госпиталь kinds go on at their prices;
    // the children's row, priced by the city kind alone, has no city price from July.
    EXPECT_EQ(rows({"KL_YRG", "RA_YRG", "RA_YR", "RA_YR_B", "RA_YRH", "RA_YRH_B"}),
              (QStringList{"11В 01.01.24-30.06.24: 1100 900 600 60 1300 130", "11Д 01.01.24-30.06.24: 1200 1000 - - - -",
                           "11В 01.07.24-open: 2100 1900 600 60 1300 130"}));
    // The stage viewers' July prices: the new city one beside the rural and госпиталь ones.
    db::Query k14(c(), QStringLiteral("select R_UR, S_UR, R_UR_G from KOIKI14 where VOZR = 'В' and DATEFROM = '2024-07-01'"));
    k14.open();
    // Exactly one adult row may start in July. A second one would mean that the carried prices and
    // the new city price were stored side by side instead of being merged.
    ASSERT_EQ(k14.recordCount(), 1);
    EXPECT_EQ(k14.fieldByName("R_UR").asKopecks(), 190000);
    EXPECT_EQ(k14.fieldByName("S_UR").asKopecks(), 60000);
    EXPECT_EQ(k14.fieldByName("R_UR_G").asKopecks(), 130000);
}

// Prices in KOIKI14 have to disappear together with the KOIKI rows they were made from, and only
// those. Two adjoining periods are loaded so that erasing by date can be told from erasing
// everything.
TEST_F(BedFundTest, ErasingTheBedCostsErasesThePricesMadeFromThem)
{
    TempDir dir;
    writeFiles(dir);
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    dlg.fileAnswer(dir.file("koikig.dbf")).fileAnswer(dir.file("koikis.dbf")).fileAnswer(dir.file("koikih.dbf"));
    ASSERT_EQ(BedFund(c()).load(kJan, QDate(2024, 6, 30), true, true, true), DatedBook::Outcome::Loaded);
    // No Yes is needed here: the first load ended on 30 June, so no open period stands in the way
    // of the July one.
    dlg.fileAnswer(dir.file("koikig.dbf")).fileAnswer(dir.file("koikis.dbf")).fileAnswer(dir.file("koikih.dbf"));
    ASSERT_EQ(BedFund(c()).load(kJul, QDate(), true, true, true), DatedBook::Outcome::Loaded);
    // A price of a profile the bed book never had is not made from it and stays.
    c().execute(QStringLiteral("insert into KOIKI14 (TIP_KOIKI, VOZR, TS, DATEFROM, R_UR) values (77, 'В', 1, '2024-01-01', 5)"));
    // Joining the date to text yields the year-month-day form used in the expected lists. Sorting
    // by date and then profile puts 77 after both rows of profile 11 in January.
    const auto k14 = [] { return FirstColumn(c(), QStringLiteral("select TIP_KOIKI || VOZR || ' ' || DATEFROM from KOIKI14 order by DATEFROM, TIP_KOIKI, VOZR")); };
    ASSERT_EQ(k14(), (QStringList{"11В 2024-01-01", "11Д 2024-01-01", "77В 2024-01-01", "11В 2024-07-01", "11Д 2024-07-01"}));

    dlg.answer(Answer::Yes);
    // 1 August lies only in the period open since July, so its adult and child rows go and the
    // result is 2. The January rows ended on 30 June and stay, as do their prices.
    EXPECT_EQ(BedFund(c()).eraseOnDate(QDate(2024, 8, 1), "01.08.2024"), 2);
    EXPECT_EQ(k14(), (QStringList{"11В 2024-01-01", "11Д 2024-01-01", "77В 2024-01-01"}));
    dlg.answer(Answer::Yes);
    // Counts the two bed-cost rows still there from January. The price of profile 77 is neither
    // counted nor erased.
    EXPECT_EQ(BedFund(c()).eraseAll(), 2);
    EXPECT_EQ(k14(), QStringList{"77В 2024-01-01"});
}

TEST_F(BedFundTest, AnEmptyLoadStillBringsThePlansUpToDate)
{
    c().execute(QStringLiteral("delete from PLANINDEX"));
    c().execute(QStringLiteral("insert into PLANINDEX (ID, LPU, OPLAT, TS, PROFILE, RY) values (900, 1, 1, 1, 11, 120)"));
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // With the three kinds switched off no file is asked for, yet the load still succeeds and does
    // its work on the plans: plan 900 must end up with twelve month rows, one for each month.
    EXPECT_EQ(BedFund(c()).load(kJan, QDate(2024, 12, 31), false, false, false), DatedBook::Outcome::Loaded);
    EXPECT_EQ(c().scalar(QStringLiteral("select count(*) from PLAN2MONTH where PLAN_IDX = 900")).toInt(), 12);
    c().execute(QStringLiteral("delete from PLANINDEX where ID = 900"));
}

TEST(KoikiFilterTest, TheLookupNeedsBothChoices)
{
    KoikiFilter f;
    // A filter with nothing set gives a condition that is true for every row, so it can be joined
    // into a query without a special case.
    EXPECT_EQ(f.fragment().text(), "0=0");
    f.setDate(QDate(2024, 3, 1));
    // The row must have started by the date and must not have ended before it; a null DATETO
    // counts as still open. The parameter kd appears twice but is one value, which is why one
    // value is expected below.
    EXPECT_EQ(f.fragment().text(), "k.DATEFROM <= :kd and (k.DATETO >= :kd or k.DATETO is null)");
    f.setLookup(11, 0); // a profile alone: unchanged
    EXPECT_EQ(f.fragment().values().size(), 1u);
    // Now both choices are known, so two conditions join the date: three values in total, kd, kts
    // and kprf.
    f.setLookup(11, 2);
    const db::SqlFragment both = f.fragment();
    EXPECT_TRUE(both.text().endsWith("and k.TIP_STAC = :kts and k.TIP_KOIKI = :kprf"));
    EXPECT_EQ(both.values().size(), 3u);
    // Zero stands for no choice. A half-made choice must not mix with the stored one, so type 3 is
    // dropped and the pair 11 and 2 stays whole.
    f.setLookup(0, 3); // a type of stay alone: the earlier look-up stays
    EXPECT_EQ(f.profile(), 11);
    EXPECT_EQ(f.tipStac(), 2);
}

// A split month is priced as adult days times the adult day cost plus child days times the child
// day cost, separately for each level. The hospital's flags and the plan's OPLAT decide which cost
// columns are used.
TEST_F(BedFundTest, ASplitMonthCostsAdultsAndChildrenDaysAtTheirDayCosts)
{
    struct Case {
        const char* name;
        int selo, gosp, oplat;
        // For the city hospital the district sum is 10 * 900 + 5 * 1000 = 14000 roubles, or
        // 1400000 kopecks. With OPLAT 2 the _B columns apply instead: 10 * 90 + 5 * 95 = 1375
        // roubles.
        qint64 sumR, sumG; // kopecks of month 3 after the split
    } cases[] = {
        // Adults 10 district and 4 city days, children 5 district and 0 city days.
        {"city hospital", 0, 0, 1, (10 * 900 + 5 * 1000) * 100, (4 * 1000 + 0) * 100},
        {"rural hospital", 1, 0, 1, (10 * 600 + 5 * 650) * 100, (4 * 700) * 100},
        {"госпиталь", 0, 1, 1, (10 * 1300 + 5 * 1350) * 100, (4 * 1400) * 100},
        {"budget plan", 0, 0, 2, (10 * 90 + 5 * 95) * 100, (4 * 100) * 100},
    };
    // Hides the fixture's static db, which is a TestDatabase pointer; in this test db is the
    // connection.
    auto& db = c();
    // Day costs valid from January; the children's costs of the three kinds differ from the adults'.
    db.execute(QStringLiteral(
        "insert into KOIKI (TIP_KOIKI, TIP_STAC, VOZR, RA_YRG, GOR_YRG, KL_YRG, RA_YR, GOR_YR, KL_YR, RA_YRH, GOR_YRH, KL_YRH,"
        " RA_YRG_B, GOR_YRG_B, DATEFROM) values (11, 1, 'В', 900, 1000, 1100, 600, 700, 800, 1300, 1400, 1500, 90, 100, '2024-01-01')"));
    // The children's costs differ from the adults' in every column, so swapping the two groups
    // changes the sum: 10 * 1000 + 5 * 900 gives 14500, not 14000.
    db.execute(QStringLiteral(
        "insert into KOIKI (TIP_KOIKI, TIP_STAC, VOZR, RA_YRG, GOR_YRG, KL_YRG, RA_YR, GOR_YR, KL_YR, RA_YRH, GOR_YRH, KL_YRH,"
        " RA_YRG_B, GOR_YRG_B, DATEFROM) values (11, 1, 'Д', 1000, 1100, 1200, 650, 750, 850, 1350, 1450, 1550, 95, 105, '2024-01-01')"));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case uses the same ids 901 and 77 again, so the plan and the hospital of the case
        // before must go first.
        db.execute(QStringLiteral("delete from PLANINDEX"));
        db.execute(QStringLiteral("delete from LPU where ID = 77"));
        db.execute(QStringLiteral("insert into LPU (ID, NAME, LPU_SELO, GOSP_LPU) values (77, 'Больница', :s, :g)"),
                   {{"s", k.selo}, {"g", k.gosp}});
        // 180 district days a year average 15 a month and 48 city days average 4, matching the
        // split below: 10 + 5 and 4 + 0.
        db.execute(QStringLiteral("insert into PLANINDEX (ID, LPU, OPLAT, TS, PROFILE, YEARS, RY, GY, KY, SUM_KY)"
                                  " values (901, 77, :o, 1, 11, 2024, 180, 48, 12, 1200)"),
                   {{"o", k.oplat}});
        // Creates the month rows of the plan. It has to run before March is looked up, because the
        // split is attached to that row's ID.
        db.execute(QStringLiteral("execute procedure UPD_MONTH (901)"));
        const int march = db.scalar(QStringLiteral("select ID from PLAN2MONTH where PLAN_IDX = 901 and N_MONTH = 3")).toInt();
        // Marker sums of 1, 2 and 3 roubles in every month. Where nothing is split they must come
        // back as 100, 200 and 300 kopecks, so an unwanted recalculation shows.
        db.execute(QStringLiteral("update PLAN2MONTH set SUM_R = 1, SUM_G = 2, SUM_K = 3 where PLAN_IDX = 901"));
        // The nulls mean that the third level has no split, unlike the 0 for children at the city
        // level, which is a real number of days. SUM_K therefore keeps its 3 roubles even in
        // March.
        db.execute(QStringLiteral("insert into PLAN_DIV (PLAN2MONTH_ID, V_RY, D_RY, V_GY, D_GY, V_KY, D_KY)"
                                  " values (:m, 10, 5, 4, 0, null, null)"),
                   {{"m", march}});
        db.execute(QStringLiteral("execute procedure UPDATE_SUM_MONTH (901)"));
        db::Query q(db, QStringLiteral("select N_MONTH, SUM_R, SUM_G, SUM_K from PLAN2MONTH where PLAN_IDX = 901 order by N_MONTH"));
        int months = 0;
        for (q.open(); !q.eof(); q.next(), ++months) {
            const bool split = q.fieldByName("N_MONTH").asInt() == 3;
            EXPECT_EQ(q.fieldByName("SUM_R").asKopecks(), split ? k.sumR : 100);
            EXPECT_EQ(q.fieldByName("SUM_G").asKopecks(), split ? k.sumG : 200);
            EXPECT_EQ(q.fieldByName("SUM_K").asKopecks(), 300) << "a level without a split keeps its money";
        }
        // The checks above sit inside the loop and would pass on an empty result; the count proves
        // that they ran for the whole year.
        EXPECT_EQ(months, 12);
    }
    db.execute(QStringLiteral("delete from PLANINDEX"));
}

TEST_F(BedFundTest, ASplitMonthWithoutDayCostsKeepsItsMoney)
{
    auto& db = c();
    db.execute(QStringLiteral("delete from PLANINDEX"));
    db.execute(QStringLiteral("insert into PLANINDEX (ID, LPU, OPLAT, TS, PROFILE, YEARS, RY) values (902, 1, 1, 1, 11, 2024, 120)"));
    db.execute(QStringLiteral("execute procedure UPD_MONTH (902)"));
    // Costs of adults only, and from May: a split of March has nothing to price it by.
    db.execute(QStringLiteral("insert into KOIKI (TIP_KOIKI, TIP_STAC, VOZR, RA_YRG, DATEFROM) values (11, 1, 'В', 900, '2024-05-01')"));
    const int march = db.scalar(QStringLiteral("select ID from PLAN2MONTH where PLAN_IDX = 902 and N_MONTH = 3")).toInt();
    // 7 roubles is a marker that cannot come from the split. If the procedure wrote zero or null
    // for the missing cost, the value read back would be 0 and the check would fail.
    db.execute(QStringLiteral("update PLAN2MONTH set SUM_R = 7 where ID = :m"), {{"m", march}});
    db.execute(QStringLiteral("insert into PLAN_DIV (PLAN2MONTH_ID, V_RY, D_RY) values (:m, 6, 4)"), {{"m", march}});
    db.execute(QStringLiteral("execute procedure UPDATE_SUM_MONTH (902)"));
    EXPECT_EQ(db.scalar(QStringLiteral("select SUM_R from PLAN2MONTH where ID = :m"), {{"m", march}}).toDouble(), 7.0);
    db.execute(QStringLiteral("delete from PLANINDEX"));
}

// The three cost rows are chosen so that each part of the filter matters: one of profile 11 that
// ended in 2023, one of profile 11 open since 2024 and one of profile 12 open since 2024.
TEST_F(BedFundTest, ThePageOpensOnTheRegistersProfileTypeOfStayAndDate)
{
    c().execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (11, 'Терапия')"));
    c().execute(QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (12, 'Хирургия')"));
    c().execute(QStringLiteral("insert into STACIONAR (ID, NAME) values (1, 'круглосуточный')"));
    for (const char* sql : {"insert into KOIKI (TIP_KOIKI, TIP_STAC, VOZR, RA_YR, DATEFROM, DATETO) values (11, 1, 'В', 1, '2023-01-01', '2023-12-31')",
                            "insert into KOIKI (TIP_KOIKI, TIP_STAC, VOZR, RA_YR, DATEFROM) values (11, 1, 'В', 2, '2024-01-01')",
                            "insert into KOIKI (TIP_KOIKI, TIP_STAC, VOZR, RA_YR, DATEFROM) values (12, 1, 'В', 3, '2024-01-01')"})
        c().execute(QString::fromUtf8(sql));
    TKoikiPage page(c());
    // The date drops the 2023 row and the profile drops row 12, leaving one. The profile arrives
    // as text, but the combo box must hold it as the number 11.
    page.Open(QStringLiteral("11"), QDate(2024, 3, 31), 1);
    ASSERT_EQ(page.model()->rowCount(), 1);
    EXPECT_EQ(page.model()->rawValue(0, "PRFNAME").toString(), QStringLiteral("Терапия"));
    EXPECT_EQ(page.DBLCTP->currentData().toInt(), 11);
    // Only the date: every profile valid on it.
    TKoikiPage other(c());
    // An empty profile and type 0 mean no choice, so only the date filters: both rows open since
    // January 2024 are shown, and the one that ended in 2023 is not.
    other.Open(QString(), QDate(2024, 3, 31), 0);
    EXPECT_EQ(other.model()->rowCount(), 2);
    // SetUp does not empty these two tables, so the names added here are removed by hand to keep
    // them out of later tests.
    c().execute(QStringLiteral("delete from PROFIL where TIP_PROF in (11, 12)"));
    c().execute(QStringLiteral("delete from STACIONAR where ID = 1"));
}
