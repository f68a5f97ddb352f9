// ЭКСП6, one person's stays with overlapping dates, on a seeded report database run through the
// driver; the grid and the saved workbook read back.

#include "AnalysisGrid.h"
#include "DriverRun.h"
#include "OverlapJob.h"
#include "ReportFixture.h"

#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace zared;
using namespace zared::vorlask;

namespace {

// The grid of a run over March 2018 without a workbook; none when the run fails.
std::shared_ptr<TextGrid> MarchGrid(db::Connection& report)
{
    OverlapJob job;
    ReportInputs in;
    in.monthFrom = in.monthTo = 3;
    // The context below gets just the year and the connection, no output directory, so the result
    // is taken from the grids in memory.
    in.exportExcel = false;
    ReportContext ctx;
    ctx.workYear = 2018;
    ctx.report = &report;
    ReportOutput output;
    // Callers must test the pointer before using it, as the tests below do with ASSERT_TRUE.
    if (!RunReportJob(job, in, ctx, output))
        return nullptr;
    // The shared pointer keeps the grid alive after the local output is gone.
    return output.grids.at(QStringLiteral("page"));
}

TEST(OverlappingStays, PairsAndChainsOfOnePerson)
{
    const QDate dr(1950, 5, 5);
    // Builds a stay in March 2018 from two day numbers. A default QDate is invalid, and that is
    // the sign to use the common birth date, so a case names a birth date just where it must
    // differ.
    const auto st = [&](const char* person, int inDay, int outDay, bool dial = false, QDate birth = QDate()) {
        return OverlapStay{QString::fromUtf8(person), birth.isValid() ? birth : dr, QDate(2018, 3, inDay),
                           QDate(2018, 3, outDay), dial};
    };
    // The expected numbers are positions in the input list. Discharge on the 10th and admission on
    // the 10th do not overlap; admission on the 9th does. A middle stay that overlaps both
    // neighbours is listed once. In the case with the late dialysis stay, 25 to 27 meets 26 to 30,
    // yet neither is listed, while the pair found earlier remains.
    const struct {
        const char* what;
        std::vector<OverlapStay> stays;
        std::vector<int> listed;
    } cases[] = {
        {"discharge on the next admission day", {st("А А.А.", 1, 10), st("А А.А.", 10, 20)}, {}},
        {"a one-day overlap", {st("А А.А.", 1, 10), st("А А.А.", 9, 20)}, {0, 1}},
        {"three stays each overlapping the next",
         {st("А А.А.", 1, 10), st("А А.А.", 9, 15), st("А А.А.", 14, 20)}, {0, 1, 2}},
        {"a stay inside another", {st("А А.А.", 1, 20), st("А А.А.", 5, 6), st("А А.А.", 25, 28)}, {0, 1}},
        {"other persons or birth dates", {st("А А.А.", 1, 10), st("Б Б.Б.", 5, 20), st("Б Б.Б.", 6, 9, false, QDate(1960, 1, 1))}, {}},
        {"equal initials and birth date are one person", {st("А И.П.", 1, 10), st("А И.П.", 5, 20)}, {0, 1}},
        {"a dialysis stay overlaps nothing", {st("А А.А.", 1, 10), st("А А.А.", 5, 20, true)}, {}},
        {"an overlap before a dialysis stay stays listed",
         {st("А А.А.", 1, 10), st("А А.А.", 5, 20), st("А А.А.", 25, 27, true), st("А А.А.", 26, 30)}, {0, 1}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OverlappingStays(c.stays), c.listed) << c.what;
}

TEST(OverlappingStays, PersonTextIsTheSurnameWithInitials)
{
    // The blank after the surname is dropped before the initials are added.
    EXPECT_EQ(PersonText("Иванов ", "Иван", "Петрович"), QStringLiteral("Иванов И.П."));
    EXPECT_EQ(PersonText("Иванов", "Иван", ""), QStringLiteral("Иванов И."));
    // Without a first name the patronymic's initial is left out too; "Иванов П." would read as a
    // first name.
    EXPECT_EQ(PersonText("Иванов", "", "Петрович"), QStringLiteral("Иванов"));
}

// The search puts the year's cases in order itself; it must be the database's order of the names
// (ties of name by case id), or neighbours that overlap would be missed and others listed.
TEST(OverlappingStays, NamesOrderAsTheDatabaseOrdersThem)
{
    auto fx = ReportFixture::create();
    // The names probe where orderings differ: trailing blanks and tabs, letter case, Ё beside Е,
    // and characters beyond U+FFFF. QString holds U+1F600 as a surrogate pair starting with D83D,
    // which is below E000 by unit although the code point is higher, so comparing units and
    // comparing code points give different orders.
    const char* const names[] = {"Иванов", "Иванов ", "Иванов  ", "Иванов\t", "Иванова", "иванов", "ИВАНОВ", " Иванов",
                                 "Иванов-Петров", "Иванов Петров", "\u00a0Иванов", "Ёлкин", "Елкин", "ёлкин", "Ellis",
                                 "ellis", "O'Neil", "", " ", "\t", "\u0130", "ı", "\uff21", "\ue000", "\U0001F600",
                                 "a\U0001F600", "a\uffff", "a\ue000b", "ab", "ab\t", "ab!", "ab ", "ab \t", "Z", "z",
                                 // alike in their first eight units, or nearly
                                 "Константинопольский", "Константинопольская", "Константин", "Константин\t",
                                 "Константин ", "Константин  \t", "Константи", "abcdefg\U0001F600", "abcdefg\uffff",
                                 "abcdefgh", "abcdefgh\t", "abcdefgh ", "abcdefg", "abcdefg\t"};
    QList<QVariantList> rows;
    std::vector<std::pair<QString, int>> expected;
    int id = 0;
    // Every name twice, under a lower and a higher id than another name's.
    for (int round = 0; round < 2; ++round)
        for (const char* n : names) {
            // The number goes up here and is used again in the next line, so the database row and
            // the expected pair carry the same id.
            rows.append({++id, QString::fromUtf8(n)});
            expected.emplace_back(QString::fromUtf8(n), id);
        }
    fx->rows("STACION", {"ID_ILL", "FAMILY"}, rows);
    // The database's own sorting is the reference; the C++ comparisons are measured against it.
    db::Query q(fx->connection(), QStringLiteral("select ID_ILL from STACION order by FAMILY, ID_ILL"));
    std::vector<int> ordered;
    for (q.open(); !q.eof(); q.next())
        ordered.push_back(q.field(0).asInt());
    // The texts compared, and their keys (the job's sort).
    const std::function<int(const QString&, const QString&)> comparisons[] = {
        [](const QString& a, const QString& b) { return CompareStoredText(a, b); },
        [](const QString& a, const QString& b) {
            return CompareStoredKeys(StoredTextKey(a, false), StoredTextKey(b, false));
        }};
    for (const auto& compare : comparisons) {
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            const int c = compare(a.first, b.first);
            // Equal names fall back to the id, as in the query. "Иванов" with no, one or two
            // blanks after it compares equal, so those rows come out by id across both rounds.
            return c != 0 ? c < 0 : a.second < b.second;
        });
        // The loop indexes both lists with one counter, so unequal lengths must stop the test
        // first.
        ASSERT_EQ(ordered.size(), expected.size());
        for (size_t i = 0; i < ordered.size(); ++i)
            EXPECT_EQ(ordered[i], expected[i].second) << "position " << i << ": " << expected[i].first.toStdString();
    }
    EXPECT_EQ(CompareStoredText(u"ab", u"ab  "), 0);
    // The names are equal up to the eighth character and differ in the blanks after it, so the key
    // must ignore trailing blanks beyond its first eight units as well.
    EXPECT_EQ(CompareStoredKeys(StoredTextKey("abcdefgh", false), StoredTextKey("abcdefgh  ", false)), 0);
    // NULL first.
    EXPECT_LT(CompareStoredKeys(StoredTextKey(QString(), true), StoredTextKey(QString(), false)), 0);
    // Two NULL names tie, which leaves their order to the case id.
    EXPECT_EQ(CompareStoredKeys(StoredTextKey(QString(), true), StoredTextKey(QString(), true)), 0);
}

// Two stays admitted on one day follow each other by the hour of admission, not by discharge or
// case number.
TEST(OverlappingStays, StaysOfOneDayFollowTheHourOfAdmission)
{
    auto fx = ReportFixture::create();
    fx->report(1, 1, 2018, 3); // of the seed's first hospital
    const auto at = [](int day, int hour) { return QDateTime(QDate(2018, 3, day), QTime(hour, 0)); };
    // Case 31 has the lower number and the earlier discharge (the 5th against the 8th) but came at
    // 14:00, case 32 at 9:00. Sorting by number or by discharge would put 31 first; the hour puts
    // 32 first.
    fx->rows("STACION", {"ID_ILL", "REPN", "NOMIB", "FAMILY", "NAME", "FATHER", "DR", "IN_STAC", "OUT_STAC", "POL_OBL"},
             {{1, 1, "31", "Жуков", "Иван", "", QDate(1970, 1, 1), at(1, 14), at(5, 0), "3400"},
              {2, 1, "32", "Жуков", "Иван", "", QDate(1970, 1, 1), at(1, 9), at(8, 0), "3400"}});
    const std::shared_ptr<TextGrid> grid = MarchGrid(fx->connection());
    ASSERT_TRUE(grid);
    const TextGrid& g = *grid;
    // Row 0 is the heading, so two stays make three rows.
    ASSERT_EQ(g.RowCount(), 3);
    // Cells takes the column first and then the row: column 1 is the case number.
    EXPECT_EQ(g.Cells(1, 1), QStringLiteral("32"));
    EXPECT_EQ(g.Cells(1, 2), QStringLiteral("31"));
}

// Seeds five persons once for the suite, each a different reason to be listed or not, and the
// tests read that data without changing it. Abramov and Volkov overlap; Borisov, Glebov and
// Dmitriev must stay out. Runs go through the driver into a directory that is new for each test.
class OverlapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        // The fixture's own hospitals and service prices go first, so that the names and the one
        // price below are what the job finds.
        fx->clear({"LPU", "USL_COST"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "Больница Первая"}, {2, "Больница Вторая"}, {3, "Диализный центр"}});
        fx->report(1, 1, 2018, 3);
        fx->report(2, 2, 2018, 3);
        fx->report(3, 2, 2018, 3, 2);                  // day hospital
        fx->report(4, 3, 2018, 3);
        fx->report(5, 1, 2018, 3, 1, 1, false, false); // refused
        fx->report(6, 2, 2018, 3, 1, 1, true);         // out-of-territory patients
        fx->rows("USL_COST", {"USLUG", "TS", "COST"}, {{"A18.05.002", 1, 1000}});
        // The values in the rows below follow this order of columns; a column added here needs a
        // value in each row.
        const QStringList cols = {"ID_ILL", "REPN", "NOMIB", "FAMILY", "NAME", "FATHER", "DR", "SERIA", "NUMBER",
                                  "IN_STAC", "OUT_STAC", "STAC_DIAGS", "POL_OBL", "POLIS", "OPLAT"};
        // An invalid QTime beside a valid date makes QDateTime use midnight, so these stays differ
        // by day and not by hour.
        const auto d = [](int m, int day) { return QDateTime(QDate(2018, m, day), QTime()); };
        const QDate dr1(1950, 5, 5), dr2(1960, 1, 1);
        fx->rows("STACION", cols,
                 {// Абрамов: two stays in two hospitals overlapping by a day
                  {1, 1, "11", "Абрамов", "Иван", "Петрович", dr1, "", "123", d(3, 1), d(3, 10), "I10", "3400", "2778", 1},
                  {2, 2, "12", "Абрамов", "Иван", "Петрович", dr1, "", "123", d(3, 9), d(3, 15), "I20", "3400", "2778", 1},
                  // Борисов: discharged on the next admission day
                  {3, 1, "13", "Борисов", "Олег", "", dr1, "", "5", d(3, 1), d(3, 10), "K20", "3400", "2989", 1},
                  {4, 2, "14", "Борисов", "Олег", "", dr1, "", "5", d(3, 10), d(3, 12), "K20", "3400", "2989", 1},
                  // Волков from elsewhere: three stays each overlapping the next, one at a day hospital
                  {5, 1, "15", "Волков", "Петр", "Ильич", dr2, "", "9", d(3, 1), d(3, 10), "J45", "45", "2989", 1},
                  {6, 3, "16", "Волков", "Петр", "Ильич", dr2, "", "9", d(3, 9), d(3, 15), "J45", "45", "2989", 1},
                  {7, 6, "17", "Волков", "Петр", "Ильич", dr2, "", "9", d(3, 14), d(3, 20), "J45", "45", "2989", 1},
                  // Глебов: an in-patient stay and dialysis sessions at the same time
                  {8, 1, "18", "Глебов", "Глеб", "Глебович", dr2, "", "7", d(3, 1), d(3, 20), "N18", "3400", "2779", 1},
                  {9, 4, "19", "Глебов", "Глеб", "Глебович", dr2, "", "7", d(3, 2), d(3, 30), "N18", "3400", "2779", 1},
                  // Дмитриев: one stay in a refused report
                  {10, 1, "20", "Дмитриев", "Дмитрий", "", dr2, "", "8", d(3, 1), d(3, 10), "I10", "3400", "2778", 1},
                  {11, 5, "21", "Дмитриев", "Дмитрий", "", dr2, "", "8", d(3, 5), d(3, 8), "I10", "3400", "2778", 1}});
        // Stay 1 has one stage. Stay 2 has two, which the list must add up: 6 + 1 = 7 days and 900
        // + 100 = 1000. The other stays have no stage rows at all.
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "KD", "INTENSIV", "OCNCOST"},
                 {{1, 1, 1, 1, 1, 9, 2, 1500.5}, {2, 2, 1, 2, 1, 6, 0, 900}, {3, 2, 2, 2, 1, 1, 0, 100}});
        // Stay 9 carries the service priced above. Stays 8 and 9 share the days from 2 to 20
        // March, and still neither is expected in the list.
        fx->rows("OPERAT", {"ID_ILL", "NOM_MTL", "USLUG"}, {{9, 1, "A18.05.002"}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Returns the exit code instead of checking it, so that a test can stop with ASSERT before it
    // opens a book that was not saved.
    int run(const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, QStringLiteral("page-16"), 2018, inputs, out);
    }
    QString book() const { return QDir(dir.file("out")).filePath("t19_15.xlsx"); }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(OverlapTest, ListsEveryOverlappingStayPersonByPerson)
{
    QString out;
    ASSERT_EQ(run({"--from", "3", "--to", "3", "--residence", "0"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Отчетный период: с 01.03.2018 по 31.03.2018"))) << out.toStdString();
    auto b = xlsx::Workbook::open(book());
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), QStringLiteral("Отчетный период: с 01.03.2018 по 31.03.2018"));
    // Row 3 names the marked hospitals; none are marked in this run, so it stays empty.
    EXPECT_EQ(s.valueText(3, 1), QString());
    ExpectRow(s, 6, {"1", "11", "Абрамов И.П.", "05.05.1950", "", "123", "01.03.2018", "10.03.2018", "I10",
                     "Больница Первая", "стационар круглосуточный", "Заречье-Мед", "9", "2", "1500.5"});
    // On a person's second row the running number, name and birth date are blank, while the policy
    // number is repeated. An intensive-care figure of 0 is shown as blank too.
    ExpectRow(s, 7, {"", "12", "", "", "", "123", "09.03.2018", "15.03.2018", "I20", "Больница Вторая",
                     "стационар круглосуточный", "Заречье-Мед", "7", "", "1000"});
    ExpectRow(s, 8, {"2", "15", "Волков П.И.", "01.01.1960", "", "9", "01.03.2018"});
    // Volkov has 45 in POL_OBL where the others have 3400, so this mark stands in place of the
    // insurer's name. In the book it is repeated on his further rows.
    EXPECT_EQ(s.valueText(8, 12), QStringLiteral("иног."));
    // This is stay 6, which belongs to report 3, the day hospital's.
    EXPECT_EQ(s.valueText(9, 11), QStringLiteral("дневной при поликлинике"));
    EXPECT_EQ(s.valueText(9, 12), QStringLiteral("иног."));
    EXPECT_EQ(s.valueText(10, 2), QStringLiteral("17"));
    // Stay 7 has no stage rows, and its bed days come out as 0 rather than blank.
    EXPECT_EQ(s.valueText(10, 13), QStringLiteral("0"));
    // Борисов, Глебов (dialysis) and Дмитриев (refused report) are not listed
    EXPECT_EQ(s.valueText(11, 1), QString());
    EXPECT_EQ(s.style(10, 15).borders.right.style, xlsx::LineStyle::Thin);
    // Row 11 follows the last stay; the borders must end with the list.
    EXPECT_NE(s.style(11, 1).borders.left.style, xlsx::LineStyle::Thin);
}

TEST_F(OverlapTest, TheGridShowsThePersonAndResidenceOnTheFirstRowOnly)
{
    const std::shared_ptr<TextGrid> grid = MarchGrid(fx->connection());
    ASSERT_TRUE(grid);
    const TextGrid& g = *grid;
    EXPECT_EQ(g.Cells(9, 0), QStringLiteral("Наименование ЛПУ"));
    // The heading, two rows for Abramov and three for Volkov.
    EXPECT_EQ(g.RowCount(), 6);
    const QStringList first = {"1", "11", "Абрамов И.П.", "05.05.1950", "", "123", "01.03.2018", "10.03.2018", "I10",
                               "Больница Первая", "стационар круглосуточный", "м"};
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(g.Cells(c, 1), first[c]) << c;
    EXPECT_EQ(g.Cells(0, 2), QString());
    EXPECT_EQ(g.Cells(2, 2), QString());
    // Unlike the book, the grid gives the residence on the person's first row and leaves it blank
    // after that.
    EXPECT_EQ(g.Cells(11, 2), QString());
    EXPECT_EQ(g.Cells(11, 3), QStringLiteral("и"));
    // The running number counts persons, not stays: Volkov is 2 although his first stay is the
    // third in the list.
    EXPECT_EQ(g.Cells(0, 3), QStringLiteral("2"));
    EXPECT_EQ(g.Cells(11, 4), QString());
}

TEST_F(OverlapTest, MarkedHospitalsListOnlyTheirPersonsAndSaySo)
{
    QString out;
    ASSERT_EQ(run({"--from", "3", "--to", "3", "--residence", "0", "--lpus", "2,3"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("В базе обнаружены случаи госпитализации с перекрытием сроков по выбранному ЛПУ...")));
    auto b = xlsx::Workbook::open(book());
    xlsx::Worksheet& s = b->sheet(1);
    // Hospital 3 is marked as well, but its one stay is the dialysis one, so hospital 2 alone is
    // named.
    EXPECT_EQ(s.valueText(3, 1), QStringLiteral("Больница Вторая"));
    EXPECT_EQ(s.valueText(6, 3), QStringLiteral("Абрамов И.П."));
    // Volkov starts in row 8, so Abramov still has both rows: his stay in the unmarked hospital 1
    // is kept beside the one in hospital 2.
    EXPECT_EQ(s.valueText(8, 3), QStringLiteral("Волков П.И."));

    // The first run's book has to go, or the check below could read that one instead of the second
    // run's.
    QFile::remove(book());
    ASSERT_EQ(run({"--from", "3", "--to", "3", "--residence", "0", "--lpus", "3"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("В базе не обнаружены случаи госпитализации с перекрытием сроков по выбранному ЛПУ...")));
    auto b2 = xlsx::Workbook::open(book());
    // With hospitals marked, a search that finds nothing still saves a book, one with an empty
    // list.
    EXPECT_EQ(b2->sheet(1).valueText(6, 1), QString());
}

TEST_F(OverlapTest, ResidenceChoiceAndAnEmptyPeriodAreTold)
{
    QString out;
    // the reports of out-of-territory patients hold one stay: no overlap
    ASSERT_EQ(run({"--from", "3", "--to", "3", "--residence", "2"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("За выбранный период в базе не обнаружены случаи госпитализации с перекрытием сроков")));
    EXPECT_FALSE(QFile::exists(book()));
    // the local reports: Волков's third stay is left out
    ASSERT_EQ(run({"--from", "3", "--to", "3", "--residence", "1"}, &out), 0) << out.toStdString();
    {
        auto b = xlsx::Workbook::open(book());
        // The choice goes by the report and not by the patient's own code: Volkov has 45 in
        // POL_OBL, but his first two stays lie in local reports and overlap on 9 March.
        EXPECT_EQ(b->sheet(1).valueText(8, 3), QStringLiteral("Волков П.И."));
        EXPECT_EQ(b->sheet(1).valueText(9, 2), QStringLiteral("16"));
        EXPECT_EQ(b->sheet(1).valueText(10, 2), QString());
    }
    ASSERT_EQ(run({"--from", "4", "--to", "5", "--residence", "0"}, &out), 0) << out.toStdString();
    // No stay is seeded for April or May. The book of the run before is still in the directory, so
    // here the message alone tells that nothing was found.
    EXPECT_TRUE(out.contains(QStringLiteral("За выбранный период в базе не обнаружены случаи госпитализации с перекрытием сроков")));
}

TEST(OverlapTemplate, T19_15HoldsTheHeadAboveRowSix)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t19_15.xlt")));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());
    EXPECT_EQ(s.valueText(4, 1), QStringLiteral("№ п/п"));
    EXPECT_EQ(s.valueText(4, 15), QStringLiteral("Стоимость, руб."));
    // Row 5 closes the heading, and the job writes its first stay into row 6, which must therefore
    // be blank in the template.
    EXPECT_EQ(s.style(5, 15).borders.bottom.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.isEmpty(6, 1));
}

} // namespace
