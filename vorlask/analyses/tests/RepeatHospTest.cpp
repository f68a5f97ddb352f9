// Report 28, repeated hospitalisations within 30 days: the gaps around each threshold with the
// pair written or not and the mark set, chains of three cases, rows of one case taken once,
// round-the-clock and day hospitals in separate passes, the reviewed-cases filter and marks
// that only rise, a case another workplace holds left unmarked and named; through the driver on
// a seeded report database.

#include "DriverRun.h"
#include "HeldCase.h"
#include "RepeatHosp.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

const QDate kJan1(2018, 1, 1);

class RepeatHospTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "Первая "}});
        // The stages carry the hospital's own bed code (PROFILE) beside the ОМС profile (PR_OMS);
        // a book row under the bed code would show its name if the report joined the wrong one.
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{901, "Терапия-т"}, {951, "Код койки ЛПУ"}});
        fx->report(1, 1, 2018, 1);       // round-the-clock
        fx->report(2, 1, 2018, 2);
        fx->report(3, 1, 2018, 3);
        fx->report(4, 1, 2018, 1, 2);    // day hospitals
        fx->report(5, 1, 2018, 2, 4);
        fx->report(6, 1, 2018, 5);       // after the period
        // Two cases with a gap of n days between the first discharge and the second admission.
        const struct {
            const char* family;
            int gap;
        } gaps[] = {{"G28", 28}, {"G29", 29}, {"G30", 30}, {"G31", 31}, {"G0", 0}, {"GNEG", -1}};
        int id = 100;
        for (const auto& g : gaps) {
            addStay(id, 1, g.family, kJan1, kJan1.addDays(9));
            addStay(id + 1, 2, g.family, kJan1.addDays(9 + g.gap), kJan1.addDays(12 + g.gap));
            id += 10;
        }
        // Chains of three: C 40 days after B, and C 10 days after B.
        addStay(201, 1, "CH1", {2018, 1, 1}, {2018, 1, 5});
        addStay(202, 1, "CH1", {2018, 1, 15}, {2018, 1, 20});
        addStay(203, 3, "CH1", {2018, 3, 1}, {2018, 3, 5});
        addStay(211, 1, "CH2", {2018, 1, 1}, {2018, 1, 5});
        addStay(212, 1, "CH2", {2018, 1, 15}, {2018, 1, 20});
        addStay(213, 2, "CH2", {2018, 1, 30}, {2018, 2, 2});
        // One case with two stages of the diagnosis: taken once, at its earlier stage.
        addStay(301, 1, "TW", {2018, 1, 1}, {2018, 1, 5});
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "STAC_DIAG", "STARTD", "FINISH", "PROFILE", "PR_OMS",
                           "OCNCOST"},
                 {{30102, 301, 2, 1, 1, "I10", QDate(2018, 1, 5), QDate(2018, 1, 8), 951, 901, 10.0}});
        addStay(302, 2, "TW", {2018, 1, 20}, {2018, 1, 25});
        // Round-the-clock, then two day-hospital stays of different types.
        addStay(401, 1, "DY", {2018, 1, 1}, {2018, 1, 5});
        addStay(402, 4, "DY", {2018, 1, 8}, {2018, 1, 10});
        addStay(403, 5, "DY", {2018, 2, 1}, {2018, 2, 3});
        // Marked 21 and marked 22 before; a mark of 20 that rises.
        addStay(501, 1, "RV", {2018, 1, 1}, {2018, 1, 5});
        addStay(502, 1, "RV", {2018, 1, 10}, {2018, 1, 12}, 21);
        addStay(511, 1, "RX", {2018, 1, 1}, {2018, 1, 5});
        addStay(512, 1, "RX", {2018, 1, 10}, {2018, 1, 12}, 22);
        addStay(601, 1, "UP", {2018, 1, 1}, {2018, 1, 5});
        addStay(602, 1, "UP", {2018, 1, 10}, {2018, 1, 12}, 20);
        // Excluded diagnoses and a stay outside the period.
        addStay(701, 1, "CC", {2018, 1, 1}, {2018, 1, 5}, 0, "C50.1");
        addStay(702, 1, "CC", {2018, 1, 8}, {2018, 1, 9}, 0, "C50.1");
        addStay(711, 1, "OUT", {2018, 1, 1}, {2018, 1, 5});
        addStay(712, 6, "OUT", {2018, 1, 8}, {2018, 1, 9});
        // One person written with and without trailing blanks (surname and name) and without a
        // patronymic: one person to the database, so a pair; a person of a different birth date
        // is another one.
        addStay(801, 1, "NB", {2018, 1, 1}, {2018, 1, 5});
        addStay(802, 2, "NB ", {2018, 1, 10}, {2018, 1, 12});
        addStay(811, 1, "DB", {2018, 1, 1}, {2018, 1, 5});
        addStay(812, 2, "DB", {2018, 1, 10}, {2018, 1, 12});
        fx->connection().execute("update STACION set FATHER = null where ID_ILL in (801, 802)");
        fx->connection().execute("update STACION set NAME = 'ИВАН  ' where ID_ILL = 802");
        fx->connection().execute("update STACION set DR = '1951-01-01' where ID_ILL = 812");
    }
    static void TearDownTestSuite() { fx.reset(); }

    static void addStay(int id, int repn, const char* family, QDate start, QDate finish, int vasexp = 0,
                        const char* diag = "I10")
    {
        fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "POLIS", "SERIA", "NUMBER", "NOMIB",
                             "VASEXP", "OPLAT"},
                 {{id, repn, family, "ИВАН", "ИВАНОВИЧ", QDate(1950, 1, 1), "2778", " AB", "12 ", "ИБ" + QString::number(id),
                   vasexp, 1}});
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "STAC_DIAG", "STARTD", "FINISH", "PROFILE", "PR_OMS",
                           "OCNCOST"},
                 {{id * 100 + 1, id, 1, repn, 1, diag, start, finish, 951, 901, 1500.5}});
    }

    int run(const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, QStringLiteral("report-28"), 2018, QStringList{"--from", "1", "--to", "3"} + inputs, out);
    }
    std::unique_ptr<xlsx::Workbook> lastBook() const
    {
        const QStringList files = QDir(dir.file("out")).entryList({"t47_15*.xlsx"}, QDir::Files, QDir::Time);
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath(files.first()));
    }
    // The surnames of the pairs of a sheet, in order.
    static QStringList pairs(xlsx::Worksheet& s)
    {
        QStringList out;
        for (int r = 8; !s.valueText(r, 2).isEmpty(); r += 2)
            out << s.valueText(r, 2).section(u' ', 0, 0);
        return out;
    }
    static int vasexp(int id)
    {
        return fx->connection().scalar("select VASEXP from STACION where ID_ILL = :id", {{"id", id}}).toInt();
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(RepeatHospTest, GapsChainsAndPassesGiveThePairsAndTheMarks)
{
    QString out;
    ASSERT_EQ(run({}, &out), 0) << out.toStdString();
    auto b = lastBook();
    EXPECT_EQ(pairs(b->sheet(1)), QStringList({"CH1", "CH2", "CH2", "G0", "G28", "G29", "G30", "GNEG", "NB", "RV",
                                                "RX", "TW", "UP"}));
    EXPECT_EQ(pairs(b->sheet(2)), QStringList({"DY"}));
    const struct {
        int id;
        int mark;
    } marks[] = {{101, 21}, {111, 20}, {121, 20}, {131, 0}, {141, 21}, {151, 21}, // the gaps
                 {100, 0},  {202, 21}, {203, 0},  {212, 21}, {213, 21},           // the chains
                 {302, 21}, {402, 0},  {403, 21}, {401, 0},                       // one case, passes
                 {502, 21}, {512, 22}, {602, 21}, {702, 0},  {712, 0},
                 {802, 21}, {812, 0}};
    for (const auto& m : marks)
        EXPECT_EQ(vasexp(m.id), m.mark) << "case " << m.id;
    // raised: the later cases of the pairs but 502 (21 already) and 512 (22)
    EXPECT_TRUE(out.contains(QStringLiteral("Отмечено на экспертизу случаев: 12"))) << out.toStdString();
    // A second run lowers nothing and raises nothing.
    ASSERT_EQ(run({}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Отмечено на экспертизу случаев: 0"))) << out.toStdString();
    EXPECT_EQ(vasexp(111), 20);
    EXPECT_EQ(vasexp(512), 22);
}

TEST_F(RepeatHospTest, APairTakesTwoRowsWithThePersonMerged)
{
    QString out;
    ASSERT_EQ(run({}, &out), 0) << out.toStdString();
    auto b = lastBook();
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_TRUE(s.valueText(3, 1).startsWith("За период: январь - март 2018")) << s.valueText(3, 1).toStdString();
    EXPECT_TRUE(s.valueText(4, 1).startsWith("По состоянию базы на: "));
    // TW: the 12th pair, rows 30 and 31; its first case is taken at its first stage.
    const int r = 8 + 2 * 11;
    EXPECT_EQ(s.valueText(r, 1), "12");
    EXPECT_EQ(s.valueText(r, 2), "TW И.И.");
    EXPECT_EQ(s.valueText(r, 3), "01.01.1950");
    EXPECT_EQ(s.valueText(r, 4), "I10");
    EXPECT_EQ(s.mergeArea(r, 2).rows(), 2);
    const QStringList earlier = {"Терапия-т", "Первая", "01.01.2018 - 05.01.2018", "ИБ301", "Заречье-Мед", "AB", "12",
                                 "1500.5", ""};
    for (int c = 0; c < earlier.size(); ++c)
        EXPECT_EQ(s.valueText(r, c + 6), earlier[c]) << "column " << c + 6;
    EXPECT_EQ(s.valueText(r + 1, 8), "20.01.2018 - 25.01.2018");
    EXPECT_EQ(s.valueText(r + 1, 9), "ИБ302");
    EXPECT_EQ(s.style(r + 1, 14).borders.bottom.style, xlsx::LineStyle::Thin);
    xlsx::Worksheet& day = b->sheet(2);
    EXPECT_EQ(day.valueText(8, 1), "1");
    EXPECT_EQ(day.valueText(8, 8), "08.01.2018 - 10.01.2018");
    EXPECT_EQ(day.valueText(9, 8), "01.02.2018 - 03.02.2018");
}

TEST_F(RepeatHospTest, ReviewedCasesFilterKeepsMarksUpTo21)
{
    QString out;
    ASSERT_EQ(run({"--exp-filter", "1"}, &out), 0) << out.toStdString();
    const QStringList listed = pairs(lastBook()->sheet(1));
    EXPECT_TRUE(listed.contains("RV"));
    EXPECT_FALSE(listed.contains("RX"));
}

TEST_F(RepeatHospTest, SortedByInsurerAPersonOfTwoInsurersListsEachInsurersPairsWithAllCases)
{
    // Three cases of one person, the last under another insurer: the person's group of the
    // first insurer shows both pairs of all three cases; the other insurer's group has one case
    // and no row. Every other person keeps the order of the unsorted report.
    fx->connection().execute("delete from STACION where ID_ILL in (901, 902, 903)");
    fx->connection().execute("delete from MTL where ID_ILL in (901, 902, 903)");
    addStay(901, 1, "SM", {2018, 1, 1}, {2018, 1, 5});
    addStay(902, 1, "SM", {2018, 1, 10}, {2018, 1, 12});
    addStay(903, 2, "SM", {2018, 1, 20}, {2018, 1, 22});
    fx->connection().execute("update STACION set POLIS = '2779' where ID_ILL = 903");
    QString out;
    ASSERT_EQ(run({"--smo-sort", "1"}, &out), 0) << out.toStdString();
    auto b = lastBook();
    xlsx::Worksheet& s = b->sheet(1);
    const QStringList listed = pairs(s);
    EXPECT_EQ(listed.count("SM"), 2);
    const int r = 8 + 2 * int(listed.indexOf("SM"));
    EXPECT_EQ(s.valueText(r + 1, 8), "10.01.2018 - 12.01.2018");
    EXPECT_EQ(s.valueText(r + 3, 8), "20.01.2018 - 22.01.2018");
    EXPECT_EQ(s.valueText(r, 10), "Заречье-Мед");
    EXPECT_NE(s.valueText(r + 3, 10), s.valueText(r, 10));
    fx->connection().execute("delete from STACION where ID_ILL in (901, 902, 903)");
    fx->connection().execute("delete from MTL where ID_ILL in (901, 902, 903)");
}

TEST_F(RepeatHospTest, ACaseOfAHospitalNotInTheBookCountsButIsNotShown)
{
    // The middle case of three is of a report whose hospital is not in the book: the person
    // still has a repeat, shown as a pair of the two other cases; the last one's profile is not
    // in the book either and is shown blank.
    fx->report(7, 9, 2018, 1);
    addStay(921, 1, "NH", {2018, 1, 1}, {2018, 1, 5});
    addStay(922, 7, "NH", {2018, 1, 8}, {2018, 1, 10});
    addStay(923, 1, "NH", {2018, 1, 12}, {2018, 1, 14});
    fx->connection().execute("update MTL set PR_OMS = 999 where ID_ILL = 923");
    QString out;
    ASSERT_EQ(run({}, &out), 0) << out.toStdString();
    auto b = lastBook();
    xlsx::Worksheet& s = b->sheet(1);
    const QStringList listed = pairs(s);
    EXPECT_EQ(listed.count("NH"), 1);
    const int r = 8 + 2 * int(listed.indexOf("NH"));
    const QStringList cells[] = {{"Терапия-т", "Первая", "01.01.2018 - 05.01.2018", "ИБ921"},
                                 {"", "Первая", "12.01.2018 - 14.01.2018", "ИБ923"}};
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < cells[k].size(); ++c)
            EXPECT_EQ(s.valueText(r + k, c + 6), cells[k][c]) << "row " << k << ", column " << c + 6;
    EXPECT_EQ(vasexp(923), 21);
    for (const char* sql : {"delete from MTL where ID_ILL in (921, 922, 923)",
                            "delete from STACION where ID_ILL in (921, 922, 923)", "delete from REPORTS where REPN = 7"})
        fx->connection().execute(QString::fromLatin1(sql));
}

TEST_F(RepeatHospTest, ACaseAnotherWorkplaceHoldsIsLeftUnmarkedAndNamedAndTheOthersAreMarked)
{
    // Two people with a repeat each; the later case of one is in another workplace's turn while
    // the report runs: the other is marked, the held one keeps its mark and is named as the sheet
    // shows it; once let go, the next run marks it.
    addStay(941, 1, "HELD", {2018, 1, 1}, {2018, 1, 5});
    addStay(942, 2, "HELD", {2018, 1, 10}, {2018, 1, 12});
    addStay(951, 1, "FREE", {2018, 1, 1}, {2018, 1, 5});
    addStay(952, 2, "FREE", {2018, 1, 10}, {2018, 1, 12});
    QString out, why;
    int code = -1;
    ASSERT_TRUE(zared::vorlask::testing::WhileCaseHeldElsewhere(fx->database().path(), 942, dir.path(), [&] { code = run({}, &out); }, &why))
        << why.toStdString();
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(vasexp(942), 0);
    EXPECT_EQ(vasexp(952), 21);
    EXPECT_TRUE(out.contains(QStringLiteral("Отметка на экспертизу не поставлена случаям, с которыми сейчас работают на "
                                            "другом рабочем месте:\nслучай 942: HELD И.И., история болезни ИБ942, Первая\n"
                                            "Остальные отметки поставлены. Постройте отчет еще раз, когда работа с этими "
                                            "случаями закончится.")))
        << out.toStdString();
    EXPECT_EQ(pairs(lastBook()->sheet(1)).count("HELD"), 1) << "the pair is listed all the same";

    ASSERT_EQ(run({}, &out), 0) << out.toStdString();
    EXPECT_EQ(vasexp(942), 21);
    EXPECT_FALSE(out.contains(QStringLiteral("не поставлена"))) << out.toStdString();
    for (const char* sql : {"delete from MTL where ID_ILL in (941, 942, 951, 952)",
                            "delete from STACION where ID_ILL in (941, 942, 951, 952)"})
        fx->connection().execute(QString::fromLatin1(sql));
}

TEST(RepeatHospMarks, ThresholdsOfTheGap)
{
    const struct {
        qint64 gap;
        int mark;
    } cases[] = {{-5, 21}, {0, 21}, {28, 21}, {29, 20}, {30, 20}, {31, 0}, {365, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RepeatMark(c.gap), c.mark) << c.gap;
    EXPECT_EQ(RepGospFio(" ИВАНОВ ", "петр", "сергеевич"), "ИВАНОВ п.с.");
}

TEST(RepeatHospTemplate, T47_15HoldsTwoSheetsWithTheirHeads)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t47_15.xlt"));
    ASSERT_GE(b->sheetCount(), 2);
    EXPECT_EQ(b->sheet(1).valueText(6, 14), "Экспертиза");
    EXPECT_EQ(b->sheet(2).valueText(6, 2), "Ф.И.О.");
}

} // namespace
