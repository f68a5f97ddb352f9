// The closing summary of the act on a small stored report: the sums stated against the sums
// computed, the verdicts, the table by insurer and the plan table, in intake, forming and
// upload mode.

#include "ActFile.h"
#include "IntakeAdapters.h"
#include "QtPrinters.h"
#include "SummarySection.h"

#include "platform/db/Connection.h"
#include "platform/testing/TestDatabase.h"

#include <QFile>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;
using zared::tolvek::Currency;

namespace {

Currency money(const char* text)
{
    return Currency::fromText(QString::fromLatin1(text));
}

class SummarySectionTest : public ::testing::Test {
protected:
    // Local report 1 (December 2018) with a case of each insurer and one of policy code 2989,
    // out-of-territory report 2 with one case; a budget stage that no total may count.
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"));
        db::Connection& c = db_->connection();
        for (const char* sql : {
                 "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) values (1, 7, 1, 1, '0', "
                 "'2018-12-01', '2018-12-31')",
                 "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) values (2, 7, 1, 1, '1', "
                 "'2018-12-01', '2018-12-31')",
                 "insert into stacion (id_ill, repn, family, polis, sum_mek) values (1, 1, 'A', '2778', 100)",
                 "insert into stacion (id_ill, repn, family, polis) values (2, 1, 'B', '2779')",
                 "insert into stacion (id_ill, repn, family, polis) values (3, 1, 'C', '2989')",
                 "insert into stacion (id_ill, repn, family, polis) values (4, 2, 'D', '5001')",
                 "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost, onech_cost, cost_trp, kdoms) values "
                 "(1, 1, 1, 1, 1, 1000.50, 0, 900, 10)",
                 "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost, onech_cost, cost_trp, kdoms) values "
                 "(2, 2, 1, 1, 1, 2000.25, 0, 1800, 5)",
                 "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost, onech_cost, cost_trp, kdoms) values "
                 "(3, 3, 1, 1, 1, 300, 0, 250, 3)",
                 "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost, onech_cost, cost_trp, kdoms) values "
                 "(4, 3, 2, 1, 2, 777, 0, 0, 7)",
                 "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost, onech_cost, cost_trp, kdoms) values "
                 "(5, 4, 1, 2, 1, 500, 0, 450, 4)",
                 "insert into planindex (id, lpu, oplat, ts, profile) values (1, 7, 1, 1, 11)",
                 "insert into plan2month (plan_idx, n_month, ry_m, sum_r) values (1, 12, 40, 8000)",
             })
            c.execute(QString::fromUtf8(sql));
    }
    static void TearDownTestSuite() { db_.reset(); }

    static SummaryInput input()
    {
        SummaryInput in;
        in.periodBeg = QDate(2018, 12, 1);
        in.periodEnd = QDate(2018, 12, 31);
        in.whoDetail = 2;
        in.repns = {QList<int>{1}, QList<int>{2}};
        in.lpuSum = {money("3300.75"), money("500")};
        in.omsSum = {money("3300.75"), money("500")};
        in.kdLpu = {18, 4};
        in.kdOms = {18, 4};
        in.invoiceSum = {money("3300.75"), money("500")};
        in.insurerNames = {{"2778", QStringLiteral("СМО \"Заречье-Мед\"")}, {"2779", QStringLiteral("СМО \"Здоровье\"")}};
        return in;
    }

    QStringList write(const SummaryInput& in)
    {
        zared::testing::TempDir dir;
        const QString path = dir.file(QStringLiteral("act.txt"));
        ActWriter act;
        act.open(path);
        DatabaseSource db(db_->connection());
        WriteSummarySection(act, db, nullptr, in);
        act.close();
        return readActLines(path);
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

std::unique_ptr<zared::testing::TestDatabase> SummarySectionTest::db_;

} // namespace

TEST_F(SummarySectionTest, IntakeSumsVerdictsAndTables)
{
    const QStringList act = write(input());
    const auto at = [&](const QString& l) { return act.indexOf(l); };
    // The budget stage stays out of every total; the fund's role counts every case's sanction.
    EXPECT_EQ(act.mid(0, 6), (QStringList{"", "Общая сумма по отчету: ", "По местным: ",
                                          "         Сумма по счету: 3300.75 р.",
                                          "         Сумма с учётом МЭК: 3200.75 р.",
                                          "      Сумма по расчетам: 3300.75 р."}));
    EXPECT_GE(at(QStringLiteral("      Сумма по расчетам: 500.00 р.")), 0);
    EXPECT_GE(at(QStringLiteral("   Разница в койко-днях: 0")), 0);
    EXPECT_GE(at(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.")), 0);
    EXPECT_GE(at(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное ТФ ОМС сошлось.")), 0);
    // Policy code 2989 joins the out-of-territory line.
    const qsizetype table = at(QStringLiteral("|    Наименование СМО    | За счет терр. |               В том числе          |"));
    ASSERT_GE(table, 0);
    EXPECT_EQ(act.mid(table + 3, 4),
              (QStringList{"|     СМО \"Заречье-Мед\"  |        1000.50|             900.00|            0.00|",
                           "|     СМО \"Здоровье\"     |        2000.25|            1800.00|            0.00|",
                           "|     Иногородние        |         800.00|             700.00|            0.00|",
                           QString(79, QLatin1Char('-'))}));
    const qsizetype plan = at(QStringLiteral("Исполнение МЗ и сметы за декабрь 2018 (местное и иногороднее население)."));
    ASSERT_GE(plan, 0);
    // Quotients rounded to kopecks: 3300.75 / 18 = 183.375 reads 183.38.
    EXPECT_EQ(act.mid(plan + 5, 4),
              (QStringList{"| Количество к/д   |         40|           22|             18|              4|     55.00%|",
                           "| Затраты (руб.)   |    8000.00|      3800.75|        3300.75|         500.00|     47.51%|",
                           "| Стоимость 1 к/д  |     200.00|       172.76|         183.38|         125.00|     86.38%|",
                           "|------------------|-----------|-------------|---------------|---------------|-----------|"}));
    EXPECT_EQ(act.last(), QStringLiteral("Подпись экономиста:"));
}

// The sums agree where each half's claim is what was computed for it, to the kopeck, and no
// difference line says otherwise. Regressions: a claim above the computation that the errors
// explained ended "сошлись"; so did equal sums under a difference line of -1000.
TEST_F(SummarySectionTest, SumsAgreeWhereClaimsAreComputedAndNoDifferenceLineSaysOtherwise)
{
    const struct {
        const char* what;
        const char* lpu;
        const char* oms;
        const char* inogLpu;
        const char* localDifference;
        const char* inogDifference;
        int kdLpu;
        const char* sums;
        const char* days;
    } cases[] = {
        {"no difference", "3300.75", "3300.75", "500", "0", "0", 18, "сошлись.", "сошлось."},
        {"the errors explain the claim above the computation", "4300.75", "3300.75", "500", "0", "0", 18, "не сошлись.",
         "сошлось."},
        {"the out-of-territory claim a kopeck above", "3300.75", "3300.75", "500.01", "0", "0", 18, "не сошлись.",
         "сошлось."},
        {"equal sums, a difference the errors make", "3300.75", "3300.75", "500", "-1000", "0", 18, "не сошлись.",
         "сошлось."},
        {"a kopeck of the out-of-territory half", "3300.75", "3300.75", "500", "0", "0.01", 18, "не сошлись.", "сошлось."},
        {"bed days apart", "3300.75", "3300.75", "500", "0", "0", 19, "сошлись.", "не сошлось."},
    };
    for (const auto& c : cases) {
        SummaryInput in = input();
        in.lpuSum = {money(c.lpu), money(c.inogLpu)};
        in.omsSum[0] = money(c.oms);
        in.difference = {money(c.localDifference), money(c.inogDifference)};
        in.kdLpu[0] = c.kdLpu;
        const QStringList act = write(in);
        EXPECT_GE(act.indexOf(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС ") + QString::fromUtf8(c.sums)), 0)
            << c.what;
        EXPECT_GE(act.indexOf(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное ТФ ОМС ")
                              + QString::fromUtf8(c.days)),
                  0)
            << c.what;
    }
}

TEST_F(SummarySectionTest, FormingAndUploadModes)
{
    SummaryInput forming = input();
    forming.intake = false;
    forming.whoDetail = 1;
    const QStringList f = write(forming);
    EXPECT_EQ(f.mid(0, 7), (QStringList{"", "Общая сумма по отчету: ", "По местным: ", "      Сумма по расчетам: 3300.75 р.", "",
                                        "По иногородним: ", "      Сумма по расчетам: 500.00 р."}));
    EXPECT_EQ(f.last(), QString());
    EXPECT_EQ(f.indexOf(QStringLiteral("Подпись экономиста:")), -1);
    EXPECT_EQ(f.filter(QStringLiteral("сошл")).size(), 0);

    SummaryInput upload = input();
    upload.uploadMode = true;
    upload.kdLpu = {99, 99};
    const QStringList u = write(upload);
    EXPECT_EQ(u.filter(QStringLiteral("    Койко-дней по счету: не определено")).size(), 2);
    EXPECT_EQ(u.filter(QStringLiteral("Разница в койко-днях")).size(), 0);
    EXPECT_EQ(u.filter(QStringLiteral("Количество койко-дней предоставленное")).size(), 0);
}
