#include "uDM.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TestDatabase;

namespace {

// A tiny year of reports: hospital 1 in retraining, hospital 2 not; accepted and unaccepted
// reports of January and February; cases with one or two stages.
class ReportQueriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = TestDatabase::create(QStringLiteral("report")).release();
        auto& c = db->connection();
        c.execute(QStringLiteral("insert into LPU (ID, NAME, IN_TRAINIG) values (1, 'Первая', 1)"));
        c.execute(QStringLiteral("insert into LPU (ID, NAME, IN_TRAINIG) values (2, 'Вторая', 0)"));
        c.execute(QStringLiteral("insert into LPU (ID, NAME, IN_TRAINIG) values (3, 'Третья', null)"));
        // repn, lpu, ts, oplat, inogor, month, accepted
        report(10, 1, 1, 1, "0", 1, true);
        report(11, 1, 1, 1, "0", 2, true);
        report(12, 1, 1, 1, "0", 1, false); // not accepted
        report(13, 1, 1, 1, "1", 1, true);  // out of territory
        report(14, 2, 1, 1, "0", 1, true);
        report(15, 1, 2, 1, "0", 1, true);  // day hospital
        report(16, 3, 1, 2, "0", 1, true);  // budget
        // case id, repn, polis, age
        patient(100, 10, "2778", 40);
        patient(101, 10, "2779", 7);
        patient(102, 11, "2778", 50);
        patient(103, 12, "2778", 30);
        patient(104, 13, "2778", 30);
        patient(105, 14, "2989", 5);
        patient(106, 15, "2778", 60);
        // stage id, case, repn, oplat, mes code, kdoms, ffoms, zared, train
        stage(1, 100, 10, 1, "501", 10, 1000, 500, 100);
        stage(2, 100, 10, 1, "501", 5, 200, 0, 50); // second modernised stage of one case
        stage(3, 101, 10, 1, "502", 7, 0, 300, 70);
        stage(4, 101, 10, 2, "502", 3, 900, 900, 0); // budget stage
        stage(5, 102, 11, 1, "501", 4, 0, 0, 0);     // no modernisation money
        stage(6, 103, 12, 1, "501", 9, 999, 999, 999);
        stage(7, 104, 13, 1, "501", 6, 600, 60, 66);
        stage(8, 105, 14, 1, "502", 8, 800, 80, 88);
        stage(9, 106, 15, 1, "X1", 2, 20, 2, 22);
        stage(10, 102, 11, 1, "503", 3, 30, 3, 0);
        stage(11, 100, 10, 1, "A5", 1, 1, 1, 0); // a standard code that is not a number
        // Federal standards: 501 of group 1 valid all year, 502 of group 2 valid all year,
        // 503 of group 1 valid from February only.
        c.execute(QStringLiteral("insert into FMES (KOD, DATEFROM, DATETO, MGROUP) values (501, '2024-01-01', null, 1)"));
        c.execute(QStringLiteral("insert into FMES (KOD, DATEFROM, DATETO, MGROUP) values (502, '2023-01-01', '2024-12-31', 2)"));
        c.execute(QStringLiteral("insert into FMES (KOD, DATEFROM, DATETO, MGROUP) values (503, '2024-02-01', null, 1)"));
        dm = new TDM(c);
    }
    static void TearDownTestSuite()
    {
        delete dm;
        delete db;
    }

    static void report(int repn, int lpu, int ts, int oplat, const char* inogor, int month, bool accepted)
    {
        const QDate beg(2024, month, 1);
        db->connection().execute(
            QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1, SEE2)"
                           " values (:r, :l, :t, :o, :i, :b, :e, :s, :s)"),
            {{"r", repn}, {"l", lpu}, {"t", ts}, {"o", oplat}, {"i", QString::fromLatin1(inogor)},
             {"b", beg}, {"e", beg.addMonths(1).addDays(-1)}, {"s", accepted ? 1 : 0}});
    }
    static void patient(int id, int repn, const char* polis, int age)
    {
        db->connection().execute(
            QStringLiteral("insert into STACION (ID_ILL, REPN, POLIS, VOZRAST) values (:i, :r, :p, :a)"),
            {{"i", id}, {"r", repn}, {"p", QString::fromLatin1(polis)}, {"a", age}});
    }
    static void stage(int id, int ill, int repn, int oplat, const char* mes, int kdoms, int ff, int tf, int train)
    {
        db->connection().execute(
            QStringLiteral("insert into MTL (ID, ID_ILL, REPN, OPLAT, KOD_MES, KDOMS, MOD_FFOMS_COST, MOD_ZARED_COST,"
                           " MOD_TRAIN_COST) values (:id, :ill, :r, :o, :m, :k, :ff, :tf, :tr)"),
            {{"id", id}, {"ill", ill}, {"r", repn}, {"o", oplat}, {"m", QString::fromLatin1(mes)}, {"k", kdoms},
             {"ff", ff}, {"tf", tf}, {"tr", train}});
    }

    // The rows of an opened query as "a|b|c" of the named columns, then closes it.
    static QStringList rows(db::Query& q, const QStringList& columns)
    {
        QStringList out;
        for (q.open(); !q.eof(); q.next()) {
            QStringList cells;
            for (const QString& col : columns) {
                const auto f = q.fieldByName(col);
                cells << (f.isNull() ? QStringLiteral("-") : f.asString());
            }
            out << cells.join(QLatin1Char('|'));
        }
        q.close();
        return out;
    }

    static TestDatabase* db;
    static TDM* dm;
};
TestDatabase* ReportQueriesTest::db = nullptr;
TDM* ReportQueriesTest::dm = nullptr;

const QDate kJan1(2024, 1, 1), kJan31(2024, 1, 31), kFeb29(2024, 2, 29);

} // namespace

TEST_F(ReportQueriesTest, ListLpuGivesHospitalsWithAcceptedReportsOfTheKind)
{
    dm->setListLpu(1, kJan1, kFeb29, 1);
    EXPECT_EQ(rows(dm->list_lpu, {"LPU", "NAME"}), (QStringList{"1|Первая", "2|Вторая"}));
    dm->setListLpu(1, kJan1, kFeb29, 2);
    EXPECT_EQ(rows(dm->list_lpu, {"LPU", "NAME"}), QStringList{"3|Третья"});
    dm->setListLpu(2, QDate(2024, 2, 1), kFeb29, 1);
    EXPECT_TRUE(rows(dm->list_lpu, {"LPU"}).isEmpty());
}

TEST_F(ReportQueriesTest, Q230CountsACaseOncePerMonthAndPolicyCode)
{
    dm->setQ230(1, 1, kJan1, kFeb29);
    // Case 100 has two stages and counts once; case 101 has an ОМС and a budget stage; the
    // out-of-territory report's case counts as well; the unaccepted report's does not.
    EXPECT_EQ(rows(dm->q230, {"MONTHS", "POLIS", "CNT"}), (QStringList{"1|2778|2", "1|2779|1", "2|2778|1"}));
}

TEST_F(ReportQueriesTest, SvodMCountsStagesNotCases)
{
    const QStringList cols{"LPU", "TIP_STAC", "POLIS", "CNT", "KDOMS", "FFOMS", "ZARED"};
    dm->setSvodM(kJan1, kFeb29, false);
    EXPECT_EQ(rows(dm->svodM, cols), (QStringList{"1|1|2778|5|25|1831|564", "1|1|2779|1|7|0|300",
                                                  "1|2|2778|1|2|20|2", "2|1|2989|1|8|800|80"}));
    dm->setSvodM(kJan1, kFeb29, true);
    EXPECT_EQ(rows(dm->svodM, cols), (QStringList{"1|1|2779|1|7|0|300", "2|1|2989|1|8|800|80"}));
    // Back to every age.
    dm->setSvodM(kJan1, kJan31, false);
    EXPECT_EQ(rows(dm->svodM, {"LPU", "CNT"}).size(), 4);
}

TEST_F(ReportQueriesTest, SvodM2KeepsStandardsValidOverTheWholePeriod)
{
    const QStringList cols{"LPU", "CNT", "KDOMS", "COSTFF", "COSTTF"};
    // Group 1 over January and February: 503 starts in February and is left out; the stage
    // coded "A5" (not a number) matches no standard and fails nothing.
    dm->setSvodM2(kJan1, kFeb29, QList<int>{1});
    EXPECT_EQ(rows(dm->svodM2, cols), QStringList{"1|3|21|1800|560"});
    // Over February alone 503 is valid throughout.
    dm->setSvodM2(QDate(2024, 2, 1), kFeb29, QStringLiteral("1"));
    EXPECT_EQ(rows(dm->svodM2, cols), QStringList{"1|1|3|30|3"});
    // A row per hospital and group.
    dm->setSvodM2(kJan1, kFeb29, QStringLiteral("1, 2"));
    EXPECT_EQ(rows(dm->svodM2, QStringList{"MGROUP"} + cols),
              (QStringList{"1|1|3|21|1800|560", "2|1|1|7|0|300", "2|2|1|8|800|80"}));
    dm->setSvodM2(kJan1, kFeb29, QList<int>{});
    EXPECT_TRUE(rows(dm->svodM2, cols).isEmpty());
}

TEST_F(ReportQueriesTest, GroupListTakesOnlyWholeNumbers)
{
    EXPECT_EQ(TDM::ParseGroupList(QStringLiteral("12")), QList<int>{12});
    EXPECT_EQ(TDM::ParseGroupList(QStringLiteral(" 3 ,4")), (QList<int>{3, 4}));
    for (const char* bad : {"", "1;2", "1,", "1 or 1=1", "0x1"})
        EXPECT_THROW(TDM::ParseGroupList(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

TEST_F(ReportQueriesTest, Mod2PerLeavesOutHospitalsWithoutRetrainingAndOtherTerritories)
{
    dm->setMod2Per(kJan1, kFeb29);
    // Hospital 2 (IN_TRAINIG 0) and the out-of-territory report 13 are out; the budget
    // stage 4 has no retraining sum.
    EXPECT_EQ(rows(dm->mod2per, {"LPU", "NAME", "POLIS", "TRAIN", "KDOMS"}),
              (QStringList{"1|Первая|2778|172|17", "1|Первая|2779|70|7"}));
    dm->setMod2PerC(1, kJan1, kFeb29);
    EXPECT_EQ(rows(dm->mod2per_c, {"POLIS", "TRAIN", "KDOMS"}), QStringList{"2779|70|7"});
    dm->setMod2PerC(2, kJan1, kFeb29);
    EXPECT_TRUE(rows(dm->mod2per_c, {"POLIS"}).isEmpty());
}

TEST_F(ReportQueriesTest, ProcedureQueriesBindEveryParameter)
{
    // The procedures belong to the reports; here only the statements and their parameters.
    dm->setOrder146(5, 3, false, true, QString(), 1);
    EXPECT_EQ(dm->ORDER146.preparedSql(), QStringLiteral("select * from order_146(?, ?, ?, ?, ?, ?)"));
    dm->setSvodOnech(kJan1, kFeb29, true, false);
    EXPECT_EQ(dm->SVOD_ONECH.preparedSql(), QStringLiteral("select * from svod_onech(?, ?, ?, ?)"));
    dm->setOrder146Svod(2, false, true);
    EXPECT_EQ(dm->ORDER146_SVOD.paramNames(), (QStringList{"mon", "inogor1", "inogor2"}));
}
