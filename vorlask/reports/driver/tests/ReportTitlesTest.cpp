// Titles of the report window's reports on a year database whose month names are capitalised,
// the program's payment kind given to the driver, and the list of reports it offers.

#include "EconomistReportRun.h"

#include "platform/db/Connection.h"

#include <algorithm>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Runs reports through the command-line driver against one small seeded database, then checks
// cells of the resulting workbooks or the driver's messages and exit codes. The database is built
// once for the suite and shared by its tests, so expected figures such as 300, 30 and 40 depend on
// the rows seeded in SetUpTestSuite. Report runs go through run(), while the list and help test
// calls the driver directly.
class ReportTitlesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "PLANINDEX"});
        auto& c = fx->connection();
        // The year database names its months with a capital letter.
        const char* const months[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                      "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
        // MONTHS ids start at 1 and the array at 0, so id 3 takes months[2], "Март". These are
        // updates: an id absent from the table would be passed over without an error.
        for (int m = 1; m <= 12; ++m)
            c.execute("update MONTHS set NAME = :name where ID = :id",
                      {{"name", QString::fromUtf8(months[m - 1])}, {"id", m}});
        fx->rows("LPU", {"ID", "NAME", "UROV", "NPP"}, {{5, "ЦРБ Лесная", "Г", 1}});
        // The TIP_PROF values 1 and 2 are what the PROFILE column of the plans below refers to.
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{1, "Терапия"}, {2, "Хирургия"}});
        // Hospital 5 plans therapy under ОМС and surgery under the budget; its only accepted
        // report of the quarter is a budget one.
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "RY", "GY", "KY"},
                 {{1, 5, 1, 1, 1, 1200, 0, 0}, {2, 5, 2, 1, 2, 0, 120, 0}});
        // The last argument is the payment kind, 2, matching OPLAT of the surgery plan.
        fx->report(1, 5, 2018, 1, 1, 2);
        fx->stay(10, 1, {{1, 12, 100}});
        // stay() is given no payment kind, so the row is set to the budget afterwards. KDGUZO
        // repeats the 12 days of the stay, and URMES = 4 is the level at which report 1 is
        // expected to show them.
        c.execute("update MTL set PR_OMS = 2, URMES = 4, KDGUZO = 12 where ID_ILL = 10");
    }
    static void TearDownTestSuite() { fx.reset(); }

    // A null result does not by itself mean failure: a report that finds no data ends with code 0
    // and no workbook. Tests of refusals must pass the expected code.
    std::unique_ptr<xlsx::Workbook> run(const QString& job, const QStringList& inputs, QString* out = nullptr,
                                        QString* err = nullptr, int code = 0)
    {
        return reporttest::RunReportByDriver(*fx, dir, job, inputs,
                                             {.outText = out, .errText = err, .expectedCode = code});
    }

    static inline std::unique_ptr<ReportFixture> fx;
    // googletest builds a new fixture object for each test, so output files are not shared between
    // tests, unlike the database.
    zared::testing::TempDir dir;
};

TEST_F(ReportTitlesTest, TitlesNameTheMonthsAsTheDatabaseDoes)
{
    // The row and column locate the title cell, which differs between reports. A period of one
    // month still names it twice, as in "Февраль - Февраль".
    struct Case {
        const char* job;
        QStringList inputs;
        int row, col;
        const char* title;
    } cases[] = {
        {"report-1", {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "5", "--oplat", "2"}, 3, 1,
         "ЦРБ Лесная за Январь - Март 2018"},
        {"report-2", {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "5"}, 3, 1, "ЦРБ Лесная за Январь - Март 2018г."},
        {"report-24", {"--from", "1", "--to", "3", "--ts", "1", "--oplat", "1"}, 4, 1, "Период: Январь - Март 2018"},
        {"report-50", {"--from", "2", "--to", "2", "--ts", "2", "--oplat", "1"}, 4, 1, "Период: Февраль - Февраль 2018"},
        {"report-128", {"--from", "3", "--to", "5"}, 4, 1, "Март - Май 2018"},
    };
    for (const Case& c : cases) {
        auto book = run(QString::fromLatin1(c.job), c.inputs);
        // Stops here on a null book, which the next line would dereference.
        ASSERT_TRUE(book) << c.job;
        EXPECT_EQ(book->sheet(1).valueText(c.row, c.col), QString::fromUtf8(c.title)) << c.job;
    }
}

// Report 1 follows the program's payment kind: the budget report is found under --oplat 2 only.
TEST_F(ReportTitlesTest, PaymentKindOfTheProgramFromTheCommandLine)
{
    QString out, err;
    // The hospital's one report is of kind 2, so without --oplat nothing is found.
    EXPECT_EQ(run("report-1", {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "5"}, &out), nullptr);
    EXPECT_TRUE(out.contains(QStringLiteral("Внимание: Не найден не один принятый отчет"))) << out.toStdString();

    auto book = run("report-1", {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "5", "--oplat", "2"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(7, 2), QStringLiteral("Терапия")); // the ОМС plan, no ОМС fact
    // A quarter of the yearly plan: 1200 x 3 / 12.
    EXPECT_EQ(s.number(7, 3), 300);
    // The seeded stay is a budget one and must not leak into the ОМС part.
    EXPECT_TRUE(s.isEmpty(7, 8));
    EXPECT_EQ(s.valueText(10, 3), QStringLiteral("Бюджет"));
    EXPECT_EQ(s.valueText(13, 2), QStringLiteral("Хирургия"));
    EXPECT_EQ(s.number(13, 4), 30); // 120 x 3 / 12
    EXPECT_EQ(s.number(13, 8), 12); // the budget stage at level 4
    // Percent of the plan fulfilled: 12 x 100 / 30.
    EXPECT_EQ(s.number(13, 11), 40);

    // Valid without --oplat, so in the cases built on it the added key alone causes the refusal.
    const QStringList hospital = {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "5"};
    // The permitted kinds depend on the report: 3 is refused by report 1, though it lies within
    // the 1 to 7 of report 29.
    struct Refused {
        const char* job;
        QStringList inputs;
        const char* message;
    } refused[] = {
        {"report-1", hospital + QStringList{"--oplat", "3"}, "--oplat: ожидается вид оплаты 1, 2, 6 или 7"},
        {"report-1", hospital + QStringList{"--oplat", "1,2"}, "--oplat: ожидается целое число"},
        {"report-29", {"--from", "1", "--to", "3", "--ts", "1", "--oplat", "8"}, "--oplat: ожидается целое число от 1 до 7"},
        {"report-2", hospital + QStringList{"--oplat", "2"}, "Ключ --oplat не относится к отчету \"report-2\""},
        {"report-14", {"--from", "1", "--to", "3", "--lpu", "5", "--oplat", "2"},
         "Ключ --oplat не относится к отчету \"report-14\""},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(run(QString::fromLatin1(r.job), r.inputs, &out, &err, 2), nullptr) << r.message;
        EXPECT_TRUE(err.contains(QString::fromUtf8(r.message))) << err.toStdString();
    }
}

TEST_F(ReportTitlesTest, ListAndHelpNameReportsOneAndTwoAndThePaymentKind)
{
    JobRegistry registry;
    registerAnalysisJobs(registry);
    // --list and --help need no database or templates, so none are passed.
    const auto driver = [&](const QStringList& args) {
        QString o, e;
        QTextStream out(&o), err(&e);
        EXPECT_EQ(RunReportDriver(args, registry, dir.path(), out, err), 0);
        out.flush();
        return o;
    };
    const QStringList list = driver({"--list"}).split(u'\n');
    // Name, title and the keys the job takes; "oplat" too for report 1, which follows the
    // program's payment kind without a key of its own.
    EXPECT_TRUE(list.contains(QStringLiteral("report-1\tАнализ исполнения плана койко-дней\tfrom,to,ts,lpu,oplat")))
        << list.join(u'\n').toStdString();
    // The whole line is compared, so an oplat key appearing here would fail the test, in step with
    // the refusal of --oplat by report 2.
    EXPECT_TRUE(list.contains(
        QStringLiteral("report-2\tСредняя длительность пребывания больного в стационаре\tfrom,to,ts,lpu")));
    // Report 26 by its window's caption.
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const QString& line) {
        // The closing tab pins the full title while leaving the keys free to change.
        return line.startsWith(QStringLiteral("report-26\tАнализ муниципальных заказов\t"));
    })) << list.join(u'\n').toStdString();
    // Section 1 onward is everything after the first tab, so a report listed by its name alone
    // fails.
    for (const QString& line : list)
        if (line.startsWith(QStringLiteral("report-")))
            EXPECT_FALSE(line.section(u'\t', 1).isEmpty()) << line.toStdString();
    const QString help = driver({"--help"});
    EXPECT_TRUE(help.contains(QStringLiteral("--oplat <вид оплаты>"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("report-1, report-11, report-12, report-13, report-15, report-29")))
        << help.toStdString();
}

} // namespace
