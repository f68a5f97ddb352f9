// The reconciliation and the totals of a budget report on the real schema: the difference line
// in both directions with and without the blocked cases' register sums, the version advice, the
// patients of SP_ANALIZ against the hospital's register, the bed-day totals, the agreement lines
// and the plan tables.

#include "AcceptBudgetReport.h"
#include "BudgetReconciliation.h"
#include "BudgetTotals.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/tests/ActFile.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::budget;
using tolvek::Currency;

namespace {

constexpr int kRepn = 6001;

class BudgetReconciliationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Connection& c = db_->connection();
        const char* setup[] = {
            "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) "
            "values (6001, 1, 1, 2, '0', '2018-03-01', '2018-03-31')",
            // One stage: 1000.00 computed; two stages: 600.00 + 400.00; one stage at 500.004.
            "insert into stacion (id_ill, repn, family, name, father, dr, nomib) values "
            "(8001, 6001, 'ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ', '1970-05-01', '101')",
            "insert into stacion (id_ill, repn, family, name, father, dr, nomib) values "
            "(8002, 6001, 'ПЕТРОВА', 'АННА', '', '1980-02-03', '102')",
            "insert into stacion (id_ill, repn, family, name, father, dr, nomib) values "
            "(8003, 6001, 'СИДОРОВ', 'ПЁТР', 'ИЛЬИЧ', '1990-07-08', '103')",
            "insert into stacion (id_ill, repn, family, name, father, dr, nomib) values "
            "(8004, 6001, 'КОЗЛОВ', 'ОЛЕГ', 'ОЛЕГОВИЧ', '1960-01-01', '104')",
            "insert into mtl (id, id_ill, repn, nom_mtl, oplat, ocncost, kdoms) values (9101, 8001, 6001, 1, 2, 1000, 10)",
            "insert into mtl (id, id_ill, repn, nom_mtl, oplat, ocncost, kdoms) values (9102, 8002, 6001, 1, 2, 600, 6)",
            "insert into mtl (id, id_ill, repn, nom_mtl, oplat, ocncost, kdoms) values (9103, 8002, 6001, 2, 2, 400, 4)",
            "insert into mtl (id, id_ill, repn, nom_mtl, oplat, ocncost, kdoms) values (9104, 8003, 6001, 1, 2, 500.004, 5)",
            "insert into mtl (id, id_ill, repn, nom_mtl, oplat, ocncost, kdoms) values (9105, 8004, 6001, 1, 2, 300, 3)",
        };
        for (const char* sql : setup)
            c.execute(QString::fromUtf8(sql));
        // The year's plan of hospital 1, round-the-clock: 120 bed days of the assignment, 120
        // thousand roubles of it, an estimate of 144 bed days and 96 thousand roubles.
        c.execute(QStringLiteral("insert into planindex (id, lpu, oplat, ts, profile, nsz) values (9501, 1, 1, 1, 1, 0)"));
        for (int m = 1; m <= 12; ++m)
            c.execute(QStringLiteral("insert into plan2month (id, plan_idx, n_month, ky_m, gy_m, ry_m) "
                                     "values (:id, 9501, :m, 6, 3, 1)"),
                      {{"id", 9500 + m}, {"m", m}});
        c.execute(QStringLiteral("insert into pistac (id, lpu, ts, stfin1, stfin2, pimedhelp, pimoneyout) "
                                 "values (9501, 1, 1, 100, 20, 144, 96)"));
    }
    static void TearDownTestSuite() { db_.reset(); }

    struct Outcome {
        QStringList act;
        bool acceptable = true;
        Currency difference;
        Currency patientTotal;
        int bedDaysByCalc = 0;
        int bedDaysByInvoice = 0;
    };

    Outcome reconcile(int rgps, Currency invoice, Currency cost, Currency blocked, const QString& registerVersion)
    {
        BudgetSelection s;
        s.Rgps = rgps;
        s.TipStac = 1;
        s.ReportFolder = dir.path();
        BudgetEnvironment env;
        env.reportDb = &db_->connection();
        tolvek::TolvekRunState state;
        state.CurRepN = kRepn;
        state.VersionLine = QStringLiteral("Версия TOLVEK 5.2");
        state.VersionTag = QStringLiteral("5.2");
        BudgetRun run(state, s, env);
        run.Folder = std::make_unique<intake::LocalReportFolder>(dir.path());
        run.InvoiceSum = invoice;
        run.InvoiceBedDays = 21;
        run.ReportCostSum = cost;
        run.BlockingRegisterSum = blocked;
        run.RegisterVersionText = registerVersion;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("act.txt"));
        QFile::remove(path);
        run.Act.open(path);
        ReconcileBudgetReport(run);
        run.Act.close();
        return {intake::testing::readActLines(path), run.ReportAcceptable, run.BudgetDifference, run.PatientDiffTotal,
                run.BedDaysByCalc, run.BedDaysByInvoice};
    }

    // The hospital's register: Иванов at 1000.00 (as computed), Петрова's two stages and her
    // total 1100.00, Сидоров at 500.00 (under half a kopeck from 500.004); Козлов is missing.
    void writeRegister()
    {
        xlsx::Workbook book;
        auto& sheet = book.activeSheet();
        const auto line = [&](int row, const char* number, const char* name, const char* birth, double sum) {
            sheet.setText(row, 2, QString::fromUtf8(number));
            sheet.setText(row, 3, QString::fromUtf8(name));
            sheet.setText(row, 4, QString::fromUtf8(birth));
            sheet.setNumber(row, 14, sum);
        };
        line(7, "101", "Иванов Иван Иванович", "01.05.1970", 1000.0);
        line(8, "102", "Петрова Анна", "03.02.1980", 650.0);
        line(9, "102", "Петрова Анна", "03.02.1980", 450.5);
        line(10, "ИТОГО", "Петрова", "03.02.1980", 1100.5);
        line(11, "103", "Сидоров Пётр Ильич", "08.07.1990", 500.0);
        sheet.setText(12, 3, QStringLiteral("ИТОГО:"));
        book.saveAs(QDir(dir.path()).filePath(QStringLiteral("sreestr1.xls")));
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
};

std::unique_ptr<zared::testing::TestDatabase> BudgetReconciliationTest::db_;

Currency money(const char* text)
{
    return Currency::fromText(QString::fromLatin1(text));
}

const QString kLine = QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме: ");
const QString kOldVersion = QStringLiteral("Версия TOLVEK 5.1");
const QString kSameVersion = QStringLiteral("Версия TOLVEK 5.2");

TEST_F(BudgetReconciliationTest, TheDifferenceLineAndWhetherTheReportStaysAcceptable)
{
    struct Row {
        const char* what;
        const char* invoice;
        const char* cost;
        const char* blocked;
        const char* shown;
    };
    const Row table[] = {
        {"invoice equal to the cost", "2300.00", "2300.00", "0", "0"},
        {"the blocked cases' sums explain the rest", "1000.00", "950.00", "50.00", "0"},
        {"invoice above", "1000.00", "950.00", "0", "50"},
        {"invoice below", "900.00", "950.00", "0", "-50"},
        {"below with a blocked sum", "900.00", "950.00", "10.50", "-60.5"},
        {"the cost rounded to kopecks first", "950.00", "949.995", "0", "0"},
        {"a negative half kopeck rounds away from zero", "100.00", "100.0050", "0", "-0.01"},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        const Outcome o = reconcile(0, money(r.invoice), money(r.cost), money(r.blocked), kOldVersion);
        ASSERT_GE(o.act.size(), 1);
        EXPECT_EQ(o.act.first().toStdString(), (kLine + QLatin1String(r.shown)).toStdString());
        EXPECT_EQ(o.acceptable, QLatin1String(r.shown) == QLatin1String("0"));
        // A register of another version: the advice and no patient list.
        EXPECT_EQ(o.act.mid(1),
                  QStringList{QStringLiteral("Необходимо установить последнюю версию программы по формированию отчетов (5.2).")});
        EXPECT_EQ(o.bedDaysByCalc, 28);
        EXPECT_EQ(o.bedDaysByInvoice, 21);
    }
}

TEST_F(BudgetReconciliationTest, FormingModeOnlyCountsTheBedDays)
{
    const Outcome o = reconcile(1, money("1000"), money("950"), {}, kOldVersion);
    EXPECT_EQ(o.act, QStringList{});
    EXPECT_TRUE(o.acceptable);
    EXPECT_EQ(o.bedDaysByCalc, 28);
}

TEST_F(BudgetReconciliationTest, PatientsAgainstTheRegisterOfTheSameVersion)
{
    writeRegister();
    const Outcome o = reconcile(0, money("2500.00"), money("2300.004"), {}, kSameVersion);
    const QString rule(92, QLatin1Char('-'));
    EXPECT_EQ(o.act,
              (QStringList{
                  kLine + QStringLiteral("200"),
                  QStringLiteral("В связи с этим проведено сравнение реестров пролеченных больных, предоставленного ЛПУ и"),
                  QStringLiteral("сформированного в МИАЦ."),
                  QStringLiteral("Получены следующие результаты:"),
                  rule,
                  QStringLiteral("|  Ист.бол.|                  Фамилия И.О.|    Сумма в ЛПУ|   Сумма в МИАЦ|Разница в суммах|"),
                  rule,
                  // Петрова's two stages match her total row; Иванов and Сидоров agree; Козлов is not
                  // in the register, and is listed as such against his cost.
                  QStringLiteral("|       104|                   КОЗЛОВ О.О.|  нет в реестре|            300|            -300|"),
                  QStringLiteral("|       102|                   ПЕТРОВА А..|         1100.5|           1000|           100.5|"),
                  rule,
                  QStringLiteral("|                                                                    ИТОГО|          -199.5|"),
                  rule,
              }));
    EXPECT_EQ(o.patientTotal, money("-199.5"));

    // Without an invoice sum there is no list, whatever the difference.
    const Outcome none = reconcile(0, {}, money("2300"), {}, kSameVersion);
    EXPECT_EQ(none.act, QStringList{kLine + QStringLiteral("-2300")});
}

// Each patient is matched to the first register line that the rules take, the register looked
// up by number and birth date: a number that comes twice (another patient's first), a total
// line written in small letters, a birth cell with a time, a surname in other letters' case,
// another patient's total of the same birth date before the patient's own.
TEST(BudgetPatientLines, TheFirstLineTheRulesTakeIsThePatients)
{
    zared::testing::TempDir dir;
    xlsx::Workbook book;
    auto& sheet = book.activeSheet();
    int row = 7;
    const auto line = [&](const char* number, const char* name, const char* birth, double sum) {
        sheet.setText(row, 2, QString::fromUtf8(number));
        sheet.setText(row, 3, QString::fromUtf8(name));
        sheet.setText(row, 4, QString::fromUtf8(birth));
        sheet.setNumber(row, 14, sum);
        ++row;
    };
    line("201", "Смирнов Олег", "01.01.1950", 10);        // the number, another patient
    line("201", "ОРЛОВ Иван", "01.05.1970 0:00:00", 20);  // Орлов's own
    line("201", "Орлов Иван", "01.05.1970", 30);          // later, not taken
    line("итого", "Зайцев", "03.02.1980", 40);            // another patient's total, same birth
    line("Итого", "Лебедева", "03.02.1980", 50);          // Лебедева's total
    line("ИТОГО", "Лебедева", "03.02.1980", 60);          // later, not taken
    sheet.setText(row, 3, QStringLiteral("ИТОГО:"));
    const QString path = dir.file(QStringLiteral("sreestr1.xls"));
    book.saveAs(path);
    const BudgetRegister reg = BudgetRegister::read(path);
    const auto patient = [](const char* nomib, const char* family, QDate dr, int kol) {
        return intake::SqlRow{{"NOMIB", QString::fromUtf8(nomib)}, {"FAMILY", QString::fromUtf8(family)},
                              {"NAME", QStringLiteral("Иван")}, {"FATHER", QStringLiteral("Петрович")},
                              {"DR", dr}, {"KOL", kol}, {"MTLCOSTMTL", QStringLiteral("1")}};
    };
    const PatientDifferences d = ComparePatients(
        {patient("201", "Орлов", QDate(1970, 5, 1), 1), patient("301", "Лебедева", QDate(1980, 2, 3), 2),
         patient("401", "Нет", QDate(1980, 2, 3), 2), patient("201", "Смирнов", QDate(1951, 1, 1), 1)},
        reg);
    ASSERT_EQ(d.lines.size(), 4) << d.lines.join('\n').toStdString();
    EXPECT_TRUE(d.lines.at(0).contains(QStringLiteral("|             20|"))) << d.lines.at(0).toStdString();
    EXPECT_TRUE(d.lines.at(1).contains(QStringLiteral("|             50|"))) << d.lines.at(1).toStdString();
    // The patients the register does not hold (no line of the number, a line of another birth
    // date) are listed as such, their cost the difference. Regression: they were left out untold.
    EXPECT_TRUE(d.lines.at(2).startsWith(QStringLiteral("|       401|")) && d.lines.at(2).endsWith(QStringLiteral("|  нет в реестре|              1|              -1|")))
        << d.lines.at(2).toStdString();
    EXPECT_TRUE(d.lines.at(3).startsWith(QStringLiteral("|       201|")) && d.lines.at(3).endsWith(QStringLiteral("|  нет в реестре|              1|              -1|")))
        << d.lines.at(3).toStdString();
    EXPECT_EQ(d.total, money("66"));
}

// A patient of several stays whom the register lists without a total of its own (on one row with
// the whole claim, or on its stays' rows) claims by its first row, as the checks take its sum:
// it is listed among the patients of the difference, with a birth date or without one.
// Regression: such a patient was left out of the list, and its "ИТОГО" fell short of the
// difference by its claim.
TEST(BudgetPatientLines, APatientOfSeveralStaysWithoutATotalOfItsOwnClaimsByItsRow)
{
    zared::testing::TempDir dir;
    xlsx::Workbook book;
    auto& sheet = book.activeSheet();
    int row = 7;
    const auto line = [&](const char* number, const char* name, const char* birth, double sum) {
        sheet.setText(row, 2, QString::fromUtf8(number));
        sheet.setText(row, 3, QString::fromUtf8(name));
        sheet.setText(row, 4, QString::fromUtf8(birth));
        sheet.setNumber(row, 14, sum);
        ++row;
    };
    line("501", "Козлова Анна", "03.02.1980", 900);  // both stays on one row
    line("502", "Белов Иван", "01.05.1970", 700);    // each stay on its row, no total
    line("502", "Белов Иван", "01.05.1970", 300);
    line("503", "Орлов Иван", "", 250);             // no birth date given
    sheet.setText(row, 3, QStringLiteral("ИТОГО:"));
    const QString path = dir.file(QStringLiteral("sreestr1.xls"));
    book.saveAs(path);
    const BudgetRegister reg = BudgetRegister::read(path);
    const auto patient = [](const char* nomib, const char* family, QDate dr) {
        return intake::SqlRow{{"NOMIB", QString::fromUtf8(nomib)}, {"FAMILY", QString::fromUtf8(family)},
                              {"NAME", QStringLiteral("Иван")}, {"FATHER", QStringLiteral("Петрович")},
                              {"DR", dr}, {"KOL", 2}, {"MTLCOSTMTL", QStringLiteral("1000")}};
    };
    const PatientDifferences d = ComparePatients(
        {patient("501", "Козлова", QDate(1980, 2, 3)), patient("502", "Белов", QDate(1970, 5, 1)),
         patient("503", "Орлов", QDate())},
        reg);
    ASSERT_EQ(d.lines.size(), 3) << d.lines.join('\n').toStdString();
    EXPECT_TRUE(d.lines.at(0).endsWith(QStringLiteral("|            900|           1000|            -100|")))
        << d.lines.at(0).toStdString();
    EXPECT_TRUE(d.lines.at(1).endsWith(QStringLiteral("|            700|           1000|            -300|")))
        << d.lines.at(1).toStdString();
    EXPECT_TRUE(d.lines.at(2).endsWith(QStringLiteral("|            250|           1000|            -750|")))
        << d.lines.at(2).toStdString();
    EXPECT_EQ(d.total, money("-1150"));
}

// A register as hospitals leave it: captions on row 7, a sum typed as text, a later stage with
// its number and name blank, the patient's total a formula, a sum that is no number.
TEST_F(BudgetReconciliationTest, AHospitalShapedRegisterIsComparedWithoutStopping)
{
    xlsx::Workbook book;
    auto& sheet = book.activeSheet();
    sheet.setText(7, 2, QStringLiteral("№ ист.бол."));
    sheet.setText(7, 3, QStringLiteral("Ф.И.О."));
    sheet.setText(7, 4, QStringLiteral("Дата рожд."));
    sheet.setText(7, 14, QStringLiteral("Стоимость"));
    const auto person = [&](int row, const char* number, const char* name, const char* birth) {
        sheet.setText(row, 2, QString::fromUtf8(number));
        sheet.setText(row, 3, QString::fromUtf8(name));
        sheet.setText(row, 4, QString::fromUtf8(birth));
    };
    person(8, "101", "Иванов Иван Иванович", "01.05.1970");
    sheet.setText(8, 14, QStringLiteral("1\u00a0000,00"));
    person(9, "102", "Петрова Анна", "03.02.1980");
    sheet.setText(9, 14, QStringLiteral("650,00"));
    sheet.setNumber(10, 14, 450.5);
    sheet.merge(xlsx::RangeRect(9, 2, 10, 2));
    sheet.merge(xlsx::RangeRect(9, 3, 10, 3));
    person(11, "ИТОГО", "Петрова", "03.02.1980");
    sheet.setFormula(11, 14, QStringLiteral("650+N10"));
    person(12, "103", "Сидоров Пётр Ильич", "08.07.1990");
    sheet.setText(12, 14, QStringLiteral("тысяча"));
    sheet.setText(13, 3, QStringLiteral("ИТОГО:"));
    book.saveAs(QDir(dir.path()).filePath(QStringLiteral("sreestr1.xls")));

    const Outcome o = reconcile(0, money("2500.00"), money("2300.004"), {}, kSameVersion);
    const QString rule(92, QLatin1Char('-'));
    ASSERT_GE(o.act.size(), 10) << o.act.join('\n').toStdString();
    // Иванов agrees to the kopeck; Петрова's total row gives her 1100.5; Сидоров's sum spells no
    // number and claims nothing; Козлов, whom the register lacks, is listed as such.
    const QStringList rows = o.act.mid(7, o.act.size() - 10);
    ASSERT_EQ(rows.size(), 3) << o.act.join('\n').toStdString();
    EXPECT_EQ(rows.at(0), QStringLiteral("|       104|                   КОЗЛОВ О.О.|  нет в реестре|            300|            -300|"));
    EXPECT_EQ(rows.at(1), QStringLiteral("|       102|                   ПЕТРОВА А..|         1100.5|           1000|           100.5|"));
    EXPECT_TRUE(rows.at(2).startsWith(QStringLiteral("|       103|"))) << rows.at(2).toStdString();
    EXPECT_TRUE(rows.at(2).endsWith(QStringLiteral("|         тысяча|            500|            -500|")))
        << rows.at(2).toStdString();
    EXPECT_EQ(o.act.mid(o.act.size() - 3),
              (QStringList{rule, QStringLiteral("|") + QString(68, QLatin1Char(' ')) + QStringLiteral("ИТОГО|") + QString(10, QLatin1Char(' ')) + QStringLiteral("-699.5|"), rule}));
    EXPECT_EQ(o.patientTotal, money("-699.5"));
}

// --- The totals -----------------------------------------------------------------------------

struct TotalsRun {
    int rgps = 0;
    const char* invoice = "9000.00";
    const char* cost = "9000.004";
    int bedsInvoice = 8;
    int bedsCalc = 8;
    QDate periodBeg = QDate(2018, 3, 1);
    const char* difference = "0"; // the difference line's amount
};

QStringList totals(zared::testing::TestDatabase& database, const QString& folder, const TotalsRun& t, bool* acceptable = nullptr)
{
    BudgetSelection s;
    s.Rgps = t.rgps;
    s.TipStac = 1;
    s.ReportFolder = folder;
    BudgetEnvironment env;
    env.reportDb = &database.connection();
    tolvek::TolvekRunState state;
    state.CurLpuId = 1;
    state.CurRepN = kRepn;
    state.PeriodBeg = t.periodBeg;
    BudgetRun run(state, s, env);
    run.SumByInvoice = t.rgps == 0 ? money(t.invoice) : Currency{};
    run.ReportCostSum = money(t.cost);
    run.IntensiveCostSum = money("1200.555");
    run.IntensiveBedDays = 2;
    run.BedDaysByInvoice = t.bedsInvoice;
    run.BedDaysByCalc = t.bedsCalc;
    run.BudgetDifference = money(t.difference);
    const QString path = QDir(folder).filePath(QStringLiteral("totals.txt"));
    QFile::remove(path);
    run.Act.open(path);
    WriteBudgetTotals(run);
    run.Act.close();
    if (acceptable)
        *acceptable = run.ReportAcceptable;
    return intake::testing::readActLines(path);
}

const QStringList kFirstTable = {
    "Исполнение МЗ и сметы за март 2018 (местное и иногороднее население).",
    QString(80, '-'),
    "|    Показатели    |     МЗ    | Смета(ОМС)|Предъявлено|  %исп.МЗ  | %исп.сметы|",
    QString(80, '-'),
    "|Количество к/д    |         10|         12|          8|     80.00%|     66.67%|",
    "|Затраты (тыс.руб.)|      10.00|       8.00|       9.00|     90.00%|    112.50%|",
    "|Стоимость 1 к/д   |       1000|        667|       1125|    112.50%|    168.67%|",
    QString(80, '-'),
};

TEST_F(BudgetReconciliationTest, TotalsOfATakenInReportThatAgreesWithItsPlanTables)
{
    bool acceptable = false;
    const QStringList act = totals(*db_, dir.path(), {}, &acceptable);
    EXPECT_TRUE(acceptable);
    const QStringList head = {
        "",
        "         Сумма по счету: 9000.00",
        "      Сумма по расчетам: 9000.00",
        "  В т.ч. по инт.терапии: 1200.56",
        "       Разница в суммах: 0.00",
        "    Койко-дней по счету: 8",
        " Койко-дней по расчетам: 8",
        "  В т.ч. по инт.терапии: 2",
        "   Разница в койко-днях: 0",
        "",
        "Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись.",
        "Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ сошлось.",
        "",
    };
    const QStringList byInsurer = {
        "Исполнение МЗ за март 2018 в разрезе страховых компаний, (местное и иногороднее население).",
        QString(104, '-'),
        "|                  |         |            Предъявлено             |         %исполнения МЗ             |",
        "|    Показатели    |   МЗ    |" + QString(74, '-'),
        "|                  |         |  всего  |СМО 2778|СМО 2779| Иногор.|  всего  |СМО 2778|СМО 2779| Иногор.|",
        QString(104, '-'),
        "|Количество к/д    |       10|        8|        |        |        |   80.00%|        |        |        |",
        "|Затраты (тыс.руб.)|    10.00|     9.00|        |        |        |   90.00%|        |        |        |",
        "|Стоимость 1 к/д   |     1000|     1125|        |        |        |  112.50%|        |        |        |",
        QString(104, '-'),
    };
    EXPECT_EQ(act, head + kFirstTable + byInsurer);

    // A report of April 2006 has the first table only; of May 2006 both.
    TotalsRun april;
    april.periodBeg = QDate(2006, 4, 1);
    const QStringList a = totals(*db_, dir.path(), april);
    EXPECT_TRUE(a.last() == QString(80, '-') && a.at(a.size() - 8).startsWith("Исполнение МЗ и сметы за апрель 2006"))
        << a.join('\n').toStdString();
    TotalsRun may;
    may.periodBeg = QDate(2006, 5, 1);
    EXPECT_TRUE(totals(*db_, dir.path(), may).contains("Исполнение МЗ за май 2006 в разрезе страховых компаний, (местное и "
                                                        "иногороднее население)."));
}

// The estimate's bed days missing from the plan: the message that says so takes the place of
// both tables, frames and all, and the act goes on. Regression: the first table's frame stood
// around the message and the table by insurer followed, headed and empty.
TEST_F(BudgetReconciliationTest, AnImpossiblePlanTableGivesWayToItsMessage)
{
    db_->connection().execute(QStringLiteral("update pistac set pimedhelp = 0 where id = 9501"));
    bool acceptable = false;
    const QStringList act = totals(*db_, dir.path(), {}, &acceptable);
    db_->connection().execute(QStringLiteral("update pistac set pimedhelp = 144 where id = 9501"));
    EXPECT_TRUE(acceptable);
    const int at = act.indexOf("Исполнение МЗ и сметы за март 2018 (местное и иногороднее население).");
    ASSERT_GT(at, 0) << act.join('\n').toStdString();
    const QStringList expected = {
        "Исполнение МЗ и сметы за март 2018 (местное и иногороднее население).",
        "Количество к\\д по Смете равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (общие)\" ).",
        "В связи с этим формирование таблицы невозможно.",
    };
    EXPECT_EQ(act.mid(at), expected);
}

TEST_F(BudgetReconciliationTest, TotalsThatDoNotAgreeOrAreFormedShowNoPlan)
{
    struct Row {
        const char* what;
        TotalsRun run;
        QStringList expectedTail; // the lines after the bed days' empty line
    };
    TotalsRun kopeck;
    kopeck.invoice = "1000.00";
    kopeck.cost = "999.99";
    TotalsRun cut; // an invoice of 9000.009 agrees with 9000.00 on cut kopecks
    cut.invoice = "9000.009";
    TotalsRun days;
    days.bedsInvoice = 9;
    TotalsRun zero;
    zero.invoice = "0";
    zero.cost = "0";
    // Equal sums under a difference line that is not 0 (the blocking list's claims): never
    // "сошлись" under a difference.
    TotalsRun listed = cut;
    listed.difference = "-150";
    const QString sumsNo = "Суммы предоставленные ЛПУ и посчитанные МИАЦ не сошлись.";
    const QString sumsYes = "Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись.";
    const QString daysYes = "Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ сошлось.";
    const QString daysNo = "Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ не сошлось.";
    const Row table[] = {
        {"a kopeck apart", kopeck, {sumsNo, daysYes, ""}},
        {"equal to the kopeck", cut, QStringList{sumsYes, daysYes, ""} + kFirstTable},
        {"bed days apart", days, {sumsYes, daysNo, ""}},
        {"nothing computed", zero, {sumsYes, daysYes, ""}},
        {"equal sums, a difference", listed, {sumsNo, daysYes, ""}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        bool acceptable = true;
        const QStringList act = totals(*db_, dir.path(), r.run, &acceptable);
        const int at = act.indexOf("   Разница в койко-днях: " + QString::number(r.run.bedsInvoice - r.run.bedsCalc));
        ASSERT_GT(at, 0) << act.join('\n').toStdString();
        const QStringList tail = act.mid(at + 2);
        EXPECT_EQ(tail.mid(0, r.expectedTail.size() > 3 ? 3 : r.expectedTail.size()), r.expectedTail.mid(0, 3));
        EXPECT_EQ(tail.size() > 3, r.expectedTail.size() > 3) << act.join('\n').toStdString();
        EXPECT_EQ(acceptable, r.expectedTail.size() > 3);
    }

    TotalsRun forming;
    forming.rgps = 1;
    EXPECT_EQ(totals(*db_, dir.path(), forming),
              (QStringList{"", "      Сумма по расчетам: 9000.00", "  В т.ч. по инт.терапии: 1200.56",
                           " Койко-дней по расчетам: 8", "  В т.ч. по инт.терапии: 2", ""}));
}

// A missing figure is told, and the message takes the tables' place: no frame, no heading of the
// table by insurer, nothing divided by zero. Regression: the second table's heading, headings and
// rule stood under the message with no row.
TEST(BudgetPlanTable, EachMissingFigureIsToldInPlaceOfTheTables)
{
    const PlanFigures full{10, 12, 8, 1000, 800, 900};
    EXPECT_EQ(PlanTableLines(full, "март 2018", false, "", "").mid(4, 3), kFirstTable.mid(4, 3));
    struct Row {
        const char* what;
        std::int64_t PlanFigures::*field;
        const char* message;
    };
    const Row table[] = {
        {"assignment's bed days", &PlanFigures::mzBeds,
         "Количество к\\д по МЗ равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (по профилям)\" )."},
        {"estimate's bed days", &PlanFigures::estimateBeds,
         "Количество к\\д по Смете равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (общие)\" )."},
        {"register's bed days", &PlanFigures::registerBeds, "Количество к\\д по реестру равно 0."},
        {"assignment's cost", &PlanFigures::mzCost,
         "Затраты (т.руб.) по МЗ равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (общие)\" )."},
        {"estimate's cost", &PlanFigures::estimateCost,
         "Затраты (т.руб.) по Смете равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (общие)\" )."},
        {"presented cost", &PlanFigures::presentedCost, "Затраты (т.руб.) по реестру равны 0."},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        PlanFigures f = full;
        f.*r.field = 0;
        const QStringList told = {"Исполнение МЗ и сметы за март 2018 (местное и иногороднее население).",
                                  QString::fromUtf8(r.message), "В связи с этим формирование таблицы невозможно."};
        EXPECT_EQ(PlanTableLines(f, "март 2018", false, "", ""), told);
        EXPECT_EQ(PlanTableLines(f, "март 2018", true, "", ""), told);
    }
    // Two missing figures: both told, in their order.
    PlanFigures two = full;
    two.mzBeds = 0;
    two.presentedCost = 0;
    const QStringList lines = PlanTableLines(two, "март 2018", true, "", "");
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.at(1).startsWith("Количество к\\д по МЗ равно 0"));
    EXPECT_EQ(lines.at(2), "Затраты (т.руб.) по реестру равны 0.");
}

} // namespace
