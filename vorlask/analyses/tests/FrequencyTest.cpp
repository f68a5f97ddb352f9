// ЭКСП4, the frequency of hospitalisation: persons told apart by the identity boxes, the
// statistics, the person filter, one person's hospitalisations and stages, the four workbooks
// and the print audit, on a seeded report database; workbooks through the driver.

#include "CommonU.h"
#include "DriverRun.h"
#include "FormMove2U.h"
#include "FormMTLU.h"
#include "FrequencyAnalysis.h"
#include "StatCardFormU.h"
#include "ReportFixture.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/print/FormPage.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Checks the frequency-of-hospitalisation analysis at three levels over one seeded database: the
// search class called directly, the driver job exp4 with its workbooks, and the window TFormMove2
// with its dialogs, print and audit rows. A search groups cases into persons by the ticked
// identity boxes, the statistics count persons by number of cases, and a person leads on to
// hospitalisations and then stages. The database is built once for the suite and shared, so a test
// that reads AUDIT empties it first, while each test has its own folder for workbooks. Expected
// figures are tied to the seeded cases: a new case in January to March changes many of them.
class FrequencyTest : public ::testing::Test {
protected:
    // The arguments of report() are number, hospital, year and month, then type of stay and
    // payment kind where they differ from round-the-clock and 1. Of the first six reports only 1
    // and 2 meet the default search over January to March; each of the others fails it in one
    // respect, so a lost condition shows up as a changed count.
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "Первая"}, {2, "Вторая"}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 1, 2018, 2);
        fx->report(3, 2, 2018, 3, 2);                  // day hospital
        fx->report(4, 1, 2018, 5);                     // after the period
        fx->report(5, 1, 2018, 1, 1, 1, false, false); // not accepted
        fx->report(6, 2, 2018, 2, 1, 2);               // budget
        // Иванов: January, February, a day hospital in March, May and a refused report.
        addCase(10, 1, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1950, 3, 1}, 1, "S1", "111");
        addCase(11, 2, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1950, 3, 1}, 1, "S1", "111");
        addCase(12, 3, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1950, 3, 1}, 1, "S1", "111");
        addCase(13, 4, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1950, 3, 1}, 1, "S1", "111");
        addCase(14, 5, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1950, 3, 1}, 1, "S1", "111");
        // Петров with two policies.
        addCase(20, 1, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", {1960, 1, 1}, 1, "S2", "222");
        // Only the policy number differs from case 20, the series S2 being the same, so clearing
        // the policy box turns two persons with one case each into one person with two.
        addCase(21, 2, "ПЕТРОВ", "ПЕТР", "ПЕТРОВИЧ", {1960, 1, 1}, 1, "S2", "333");
        // Сидорова without a policy series.
        addCase(30, 1, "СИДОРОВА", "АННА", "ПЕТРОВНА", {1970, 5, 5}, 2, QVariant(), "444");
        // The null series must not keep cases 30 and 31 apart, nor hide them when the person's
        // hospitalisations are looked up by the same keys.
        addCase(31, 2, "СИДОРОВА", "АННА", "ПЕТРОВНА", {1970, 5, 5}, 2, QVariant(), "444");
        addCase(40, 1, "ИВАНОВА", "ИРИНА", "ИВАНОВНА", {1980, 2, 2}, 2, "S4", "555");
        // Иванов Игорь: the same but his first name.
        addCase(50, 1, "ИВАНОВ", "ИГОРЬ", "ИВАНОВИЧ", {1950, 7, 7}, 1, "S1", "111");
        // April: five pairs, each told apart by one identity field only.
        fx->report(7, 1, 2018, 4);
        // The first name differs from pair to pair, so clearing one box merges the pair that
        // depends on it and no other. April lies outside the January to March search, which keeps
        // these ten cases out of the other tests' figures.
        addCase(70, 7, "ПАРА-Ф1", "АЛЕКСЕЙ", "А", {1960, 1, 1}, 1, "S7", "70");
        addCase(71, 7, "ПАРА-Ф2", "АЛЕКСЕЙ", "А", {1960, 1, 1}, 1, "S7", "70");
        addCase(72, 7, "ПАРА", "БОРИС", "Б1", {1960, 1, 1}, 1, "S7", "70");
        addCase(73, 7, "ПАРА", "БОРИС", "Б2", {1960, 1, 1}, 1, "S7", "70");
        addCase(74, 7, "ПАРА", "ВИКТОР", "В", {1961, 1, 1}, 1, "S7", "70");
        addCase(75, 7, "ПАРА", "ВИКТОР", "В", {1962, 1, 1}, 1, "S7", "70");
        addCase(76, 7, "ПАРА", "ГЕНА", "Г", {1960, 1, 1}, 1, "S7", "70");
        addCase(77, 7, "ПАРА", "ГЕНА", "Г", {1960, 1, 1}, 2, "S7", "70");
        addCase(78, 7, "ПАРА", "ДЕНИС", "Д", {1960, 1, 1}, 1, "S7", "71");
        addCase(79, 7, "ПАРА", "ДЕНИС", "Д", {1960, 1, 1}, 1, "S7", "72");
        // A budget case: only its payment kind's search finds it.
        addCase(60, 6, "БЮДЖЕТОВ", "БОРИС", "БОРИСОВИЧ", {1990, 1, 1}, 1, "S6", "666", 2);
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Adds one hospitalisation with a single stage. The id serves as ID_ILL and as the case number
    // NOMIB, and the stage gets id * 100 + 1, so case 30 has stage 3001; ids must therefore be
    // unique over the whole suite.
    static void addCase(int id, int repn, const char* family, const char* name, const char* father, QDate dr, int pol,
                        const QVariant& seria, const char* number, int oplat = 1)
    {
        // Every case has the same stay of 10 to 15 January, whatever its report. The period of a
        // search thus goes by the report's month: cases 70 to 79 are found with month 4 although
        // their dates lie in January.
        fx->rows("STACION",
                 {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "POL", "SERIA", "NUMBER", "OPLAT", "KDMTL",
                  "MTLCOSTMTL", "STAC_DIAGS", "NOMIB", "IN_STAC", "OUT_STAC", "MTLCNT"},
                 {{id, repn, family, name, father, dr, pol, seria, number, oplat, 5, 1234.5, "I10", QString::number(id),
                   QDateTime(QDate(2018, 1, 10), QTime()), QDateTime(QDate(2018, 1, 15), QTime()), 1}});
        // The stage repeats the days, cost and diagnosis of the case, so the two tables agree. One
        // stage per case is why the stage lists below are expected to have two rows, the stage and
        // the total.
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "KD", "KDOMS", "OCNCOST", "STAC_DIAG"},
                 {{id * 100 + 1, id, 1, repn, oplat, 5, 5, 1234.5, "I10"}});
    }

    // January to March 2018 with everything else left at the defaults of FrequencyChoice. Tests
    // change single fields of the returned copy, so one search's settings do not reach the next.
    static FrequencyChoice choice()
    {
        FrequencyChoice c;
        c.monthFrom = 1;
        c.monthTo = 3;
        c.workYear = 2018;
        return c;
    }

    // "cnt:people" of the statistics, in their order.
    static QStringList stats(const FrequencyAnalysis& a)
    {
        QStringList out;
        for (const FrequencyStat& s : a.statistics())
            out << s.cnt + u':' + QString::number(s.people);
        return out;
    }

    int run(const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, QStringLiteral("exp4"), 2018, inputs, out);
    }
    QString book(const QString& name) const { return QDir(dir.file("out")).filePath(name); }

    // One database for the suite, made in SetUpTestSuite and released in TearDownTestSuite. Rows
    // written by a test, such as the audit of a print, stay for the tests that run after it.
    static inline std::unique_ptr<ReportFixture> fx;
    // A new folder for each test, since the framework builds a new fixture object per test; a
    // workbook found in it comes from the running test.
    zared::testing::TempDir dir;
};

TEST_F(FrequencyTest, IdentityBoxesTellPersonsApartAndTheStatisticsFollow)
{
    // The ВСЕГО row counts hospitalisations, the other rows count persons. With the default boxes
    // two persons have two cases and four have one: 2 * 2 + 4 * 1 = 8. With all types the March
    // case 12 joins cases 10 and 11, giving 3 + 2 + 4 = 9.
    const struct {
        const char* what;
        std::function<void(FrequencyChoice&)> change;
        QStringList stats;
    } cases[] = {
        {"default boxes, round-the-clock", [](FrequencyChoice&) {}, {"ВСЕГО:8", "2:2", "1:4"}},
        {"all four types (none: no condition)", [](FrequencyChoice& c) { c.types = {true, true, true, true}; },
         {"ВСЕГО:9", "3:1", "2:1", "1:4"}},
        {"no type checked", [](FrequencyChoice& c) { c.types = {false, false, false, false}; },
         {"ВСЕГО:9", "3:1", "2:1", "1:4"}},
        {"policy cleared merges Петров", [](FrequencyChoice& c) { c.ident[size_t(Ident::Policy)] = false; },
         {"ВСЕГО:8", "2:3", "1:2"}},
        {"first letter of the name merges Иван and Игорь",
         [](FrequencyChoice& c) {
             // Cases 10, 11 and 50 share family name, father's name, sex, policy, initial and year
             // of birth, but not the day and month. With the initial and the year as keys they
             // become one person with three cases, which leaves one person with two and three with
             // one.
             c.ident[size_t(Ident::Name)] = false;
             c.ident[size_t(Ident::NameFirst)] = true;
             c.ident[size_t(Ident::BirthYear)] = true;
         },
         {"ВСЕГО:8", "3:1", "2:1", "1:3"}},
        {"at least two", [](FrequencyChoice& c) { c.minCount = 2; }, {"ВСЕГО:4", "2:2"}},
        {"one hospital", [](FrequencyChoice& c) {
             // Hospital 2 has two cases in the period, 12 and 60. The second is of payment kind 2,
             // so with all types of stay only case 12 remains.
             c.allLpu = false;
             c.lpu = 2;
             c.types = {true, true, true, true};
         },
         {"ВСЕГО:1", "1:1"}},
        {"budget", [](FrequencyChoice& c) { c.payKind = 2; }, {"ВСЕГО:1", "1:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh choice for every row of the table, so that a change made for one row does not
        // carry over to the next.
        FrequencyChoice ch = choice();
        c.change(ch);
        FrequencyAnalysis a(fx->connection(), ch);
        a.Search();
        EXPECT_EQ(stats(a), c.stats);
    }
}

TEST_F(FrequencyTest, EachIdentityBoxTellsItsPairApart)
{
    // Ten cases make ten persons while all keys apply. Clearing a box that separates a pair gives
    // one person with two cases and eight with one, 2 + 8 = 10. Clearing the initial changes
    // nothing, because the full first name still tells the persons apart.
    const struct {
        Ident cleared;
        QStringList stats;
    } cases[] = {{Ident::Family, {"ВСЕГО:10", "2:1", "1:8"}}, {Ident::Father, {"ВСЕГО:10", "2:1", "1:8"}},
                 {Ident::BirthYear, {"ВСЕГО:10", "2:1", "1:8"}}, {Ident::Sex, {"ВСЕГО:10", "2:1", "1:8"}},
                 {Ident::Policy, {"ВСЕГО:10", "2:1", "1:8"}}, {Ident::NameFirst, {"ВСЕГО:10", "1:10"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cleared));
        FrequencyChoice ch = choice();
        // Both ends of the period are set to April, where report 7 alone holds cases.
        ch.monthFrom = ch.monthTo = 4;
        ch.ident[size_t(c.cleared)] = false;
        FrequencyAnalysis a(fx->connection(), ch);
        a.Search();
        EXPECT_EQ(stats(a), c.stats);
        // The merged person's hospitalisations are both of its cases.
        if (c.stats.size() == 3)
            EXPECT_EQ(a.Stays(a.persons().last()).size(), 2);
    }
}

TEST_F(FrequencyTest, PersonsComeByCountAndAStatisticsRowFiltersThem)
{
    FrequencyAnalysis a(fx->connection(), choice());
    a.Search();
    QStringList order;
    for (const FrequencyPerson& p : a.persons())
        order << p.keys.value("FAMILY").toString() + u' ' + p.keys.value("NUMBER").toString() + u'='
                + QString::number(p.cnt);
    // Persons come in rising order of their count, and by family name within the same count. The
    // first entry is case 50, the fifth is cases 10 and 11. Other tests rely on this order when
    // they take the last person or a fixed grid row.
    EXPECT_EQ(order, QStringList({"ИВАНОВ 111=1", "ИВАНОВА 555=1", "ПЕТРОВ 222=1", "ПЕТРОВ 333=1", "ИВАНОВ 111=2",
                                  "СИДОРОВА 444=2"}));
    // The ВСЕГО row lets all six persons through, although its own figure is 8, the number of
    // cases. The other two rows give as many persons as they show.
    EXPECT_EQ(a.PersonsOf(a.statistics()[0]).size(), 6);
    const QList<FrequencyPerson> twice = a.PersonsOf(a.statistics()[1]);
    ASSERT_EQ(twice.size(), 2);
    EXPECT_EQ(twice[1].keys.value("FAMILY").toString(), "СИДОРОВА");
    EXPECT_EQ(a.PersonsOf(a.statistics()[2]).size(), 4);
}

TEST_F(FrequencyTest, APersonsHospitalisationsWithoutASeriesAndTheirStages)
{
    FrequencyAnalysis a(fx->connection(), choice());
    a.Search();
    // The last person is the one of cases 30 and 31: the highest count here is two, and her family
    // name sorts after the other person with two cases. She has no policy series, so this lookup
    // also covers a null key.
    const FrequencyPerson sidorova = a.persons().last();
    const QList<FrequencyStay> stays = a.Stays(sidorova);
    ASSERT_EQ(stays.size(), 2);
    EXPECT_EQ(stays[0].idIll, 30);
    EXPECT_EQ(stays[1].idIll, 31);
    EXPECT_EQ(stays[0].lpuName, "Первая");
    EXPECT_EQ(stays[0].fmale, "Ж");
    // The cost is held as a whole number of hundredths: the seeded 1234.5 becomes 123450.
    EXPECT_EQ(stays[0].cost, 123450);
    EXPECT_EQ(stays[0].yesOrNo, "Нет");
    const auto stages = a.Stages(stays[0]);
    QStringList names;
    for (; !stages->eof(); stages->next())
        names << stages->fieldByName("RPROFNAME").asString().trimmed();
    // One row for the single seeded stage and a closing total row, which is part of the same
    // result set.
    EXPECT_EQ(names.size(), 2);
    EXPECT_EQ(names.last(), "ИТОГО:");
}

TEST_F(FrequencyTest, SearchRefusalsAreTheWindowsTexts)
{
    FrequencyChoice c = choice();
    // Clears all identity boxes. Without a key there is nothing to tell persons apart by, so the
    // search must throw instead of returning a result.
    c.ident = {};
    FrequencyAnalysis a(fx->connection(), c);
    try {
        a.Search();
        // Reached only if the search did not throw; without it a missing refusal would pass
        // unnoticed.
        FAIL();
    } catch (const ReportInputError& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("хотя бы один параметр идентификации"), -1);
    }
    QString out;
    // The period lacks its start. The driver reports a refused input by exit code 2 and writes the
    // text to its output.
    EXPECT_EQ(run({"--to", "3"}, &out), 2);
    EXPECT_TRUE(out.contains("необходимо задать период поиска")) << out.toStdString();
    // The period is complete here, so the refusal comes from the list of identity boxes.
    EXPECT_EQ(run({"--from", "1", "--to", "3", "--ident", "F,X"}, &out), 2);
}

TEST_F(FrequencyTest, PrintoutHasTheStatisticsSheetAndOneSheetPerRow)
{
    QString out;
    // Types 1 and 3 are asked for, but no seeded report is of type 3. The title names both types
    // while the figures stay those of the round-the-clock search: 8, 2 and 4.
    ASSERT_EQ(run({"--from", "1", "--to", "3", "--ts-set", "1,3", "--variant", "0"}, &out), 0) << out.toStdString();
    auto b = xlsx::Workbook::open(book("t18.xlsx"));
    ASSERT_GE(b->sheetCount(), 4);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.name(), "Кол-во больных");
    EXPECT_EQ(s.valueText(1, 1), "Анализ количества случаев госпитализации для стационара круглосуточного; на дому; ");
    EXPECT_EQ(s.valueText(2, 1), "за период с Январь по Март");
    EXPECT_EQ(s.valueText(7, 1), "Кол-во случаев");
    EXPECT_EQ(s.valueText(8, 1), "ВСЕГО");
    EXPECT_EQ(s.valueText(8, 2), "8");
    EXPECT_EQ(s.valueText(9, 1), "2");
    EXPECT_EQ(s.valueText(9, 2), "2");
    EXPECT_EQ(s.valueText(10, 1), "1");
    EXPECT_EQ(s.valueText(10, 2), "4");
    // After the statistics sheet comes one sheet per statistics row, in the same order. Persons
    // start in row 8 and are numbered in column 1, so six persons end in row 13 and row 14 is
    // empty. Row 5 holds the number of cases, which the ВСЕГО sheet leaves blank.
    xlsx::Worksheet& all = b->sheet(2);
    EXPECT_EQ(all.name(), "ВСЕГО");
    EXPECT_EQ(all.valueText(3, 1), "за период: Январь - Март, 2018г.");
    EXPECT_EQ(all.valueText(5, 1), "");
    EXPECT_EQ(all.valueText(13, 1), "6");
    EXPECT_EQ(all.valueText(14, 1), "");
    xlsx::Worksheet& two = b->sheet(3);
    EXPECT_EQ(two.name(), "2");
    EXPECT_EQ(two.valueText(5, 1), "Количество случаев госпитализации: 2");
    EXPECT_EQ(two.valueText(8, 2), "ИВАНОВ");
    EXPECT_EQ(two.valueText(8, 5), "01.03.1950");
    EXPECT_EQ(two.valueText(8, 6), "М");
    EXPECT_EQ(two.valueText(9, 2), "СИДОРОВА");
    // The missing series leaves its cell empty and the number stays in its own column.
    EXPECT_EQ(two.valueText(9, 7), "");
    EXPECT_EQ(two.valueText(9, 8), "444");
    EXPECT_EQ(b->sheet(4).name(), "1");
    // Four persons with one case fill rows 8 to 11, so the last running number is 4.
    EXPECT_EQ(b->sheet(4).valueText(11, 1), "4");
}

TEST_F(FrequencyTest, StatisticsAndPersonListWorkbooks)
{
    QString out;
    ASSERT_EQ(run({"--from", "1", "--to", "3", "--variant", "1"}, &out), 0) << out.toStdString();
    auto st = xlsx::Workbook::open(book("Статистика.xlsx"));
    xlsx::Worksheet& s = st->sheet(1);
    EXPECT_EQ(s.valueText(4, 1), "Кол-во случаев");
    EXPECT_EQ(s.valueText(5, 1), "ВСЕГО");
    EXPECT_EQ(s.valueText(6, 2), "2");
    EXPECT_EQ(s.valueText(7, 2), "4");

    // At least three over all types: only Иванов; the sheets 1 and 2 stand empty.
    ASSERT_EQ(run({"--from", "1", "--to", "3", "--ts-set", "1,2", "--min-count", "3", "--variant", "2"}, &out), 0)
        << out.toStdString();
    // The sheets run through every count from 1 to the highest one found, here 3, and not only
    // through counts that have persons. Sheet 3 is therefore reached by its position as well as by
    // its name.
    auto lists = xlsx::Workbook::open(book("Список пролеченных.xlsx"));
    ASSERT_EQ(lists->sheetCount(), 3);
    EXPECT_EQ(lists->sheet(1).name(), "1");
    EXPECT_EQ(lists->sheet(1).valueText(4, 1), "");
    EXPECT_EQ(lists->sheet(2).valueText(4, 1), "");
    xlsx::Worksheet& three = lists->sheet(3);
    EXPECT_EQ(three.valueText(1, 1), "Список пролеченных (круглосуточный,дневной при поликлинике)");
    EXPECT_EQ(three.valueText(2, 1), "Кол-во случаев госпитализации: 3");
    EXPECT_EQ(three.valueText(3, 1), "Фамилия");
    EXPECT_EQ(three.valueText(3, 4), "Дата рождения");
    EXPECT_EQ(three.valueText(4, 1), "ИВАНОВ");
    // This list gives the year of birth alone, while the sheets of t18 give the full date.
    EXPECT_EQ(three.valueText(4, 4), "1950");
    EXPECT_EQ(three.valueText(5, 1), "");
}

TEST_F(FrequencyTest, WindowShowsAPersonPrintsHimAndJournalsThePrint)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    TWxDBase data;
    // The window works through its own data module, opened here on the same database as the
    // fixture, so its audit row can be read back through the fixture's connection.
    data.MainSDB.open(fx->database().params());
    // The query at the end of the test takes any row with action P, so rows left by earlier prints
    // have to go first.
    fx->connection().execute("delete from AUDIT");
    // The window gets its report context and data module from these static hooks. They hold
    // references to this test's objects and are cleared at the end, since a later window calling
    // them would reach objects that no longer exist.
    TFormMove2::contextFactory = [&] { return FixtureContext(*fx, dir, 2018); };
    TFormMove2::dataModule = [&] { return &data; };
    CurOplat = 1;
    {
        TFormMove2 w;
        w.FormActivate();
        EXPECT_EQ(w.CBFrom->currentIndex(), 1);
        // Nothing has been searched yet, so there is no person to show and the window answers with
        // a message.
        w.BitBtn7Click();
        EXPECT_TRUE(script.messages().last().text.contains("Не найдено ни одного госпитализированного"));
        // "П.б. имени" is refused while "Имя" is checked.
        w.CBFN->setChecked(true);
        // setChecked does not emit the clicked signal, so the click handler is called by hand; it
        // takes the tick back because the full name is still checked.
        w.CBFNClick(w.CBFN);
        EXPECT_FALSE(w.CBFN->isChecked());
        w.CBFrom->setCurrentIndex(0);
        w.CBTo->setCurrentIndex(2);
        w.BitBtn2Click();
        // The three statistics rows are ВСЕГО, 2 and 1. Right after the search the person grid
        // holds all six persons; choosing a statistics row narrows it.
        ASSERT_EQ(w.DBGrid2Grp2->rowCount(), 3);
        EXPECT_EQ(w.DBGrid2Grp1->rowCount(), 6);
        w.DBGrid2Grp2->setCurrentCell(1, 0); // "2"
        ASSERT_EQ(w.DBGrid2Grp1->rowCount(), 2);
        w.DBGrid2Grp1->setCurrentCell(1, 0); // Сидорова
        // Choosing a person is not enough for printing: the button becomes available only after
        // the hospitalisations have been loaded by the next click.
        EXPECT_FALSE(w.BitBtn3->isEnabled());
        w.BitBtn7Click();
        ASSERT_EQ(w.DBGrid2Grp0->rowCount(), 2);
        EXPECT_EQ(w.DBGrid2MTL->rowCount(), 2);
        // The second row is the total, marked by its grey background.
        EXPECT_EQ(w.DBGrid2MTL->item(1, 0)->background().color(), QColor(192, 192, 192));
        ASSERT_TRUE(w.BitBtn3->isEnabled());
        w.BitBtn3Click();
    }
    TFormMove2::contextFactory = nullptr;
    TFormMove2::dataModule = nullptr;
    auto b = xlsx::Workbook::open(book("Больной.xlsx"));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), "СИДОРОВА А, Жен., 1970г.р.");
    EXPECT_EQ(s.valueText(3, 1), "За период: Январь-Март, 2018 год");
    EXPECT_EQ(s.valueText(4, 1), "По всем ЛПУ");
    EXPECT_EQ(s.valueText(6, 1), "ЛПУ");
    EXPECT_EQ(s.valueText(7, 3), "СИДОРОВА");
    // Rows 7 and 8 are the two hospitalisations under the heads of row 6; the cost is printed in
    // units again, not in hundredths.
    EXPECT_EQ(s.valueText(8, 16), "1234.5");
    db::Query q(fx->connection(), "select USER_ACTION, TYPE_P, COMMENT from AUDIT where USER_ACTION = 'P'");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldByName("TYPE_P").asInt(), 5);
    // The audit comment lists the ID_ILL of the printed hospitalisations, joined by commas.
    EXPECT_EQ(q.fieldByName("COMMENT").asString(), "30,31");
}

// With "П.б. имени" in place of "Имя" a person is told by the first letter of the name, and
// the one-person printout carries that initial. Regression: "СИДОРОВА , Жен., 1970г.р.".
TEST_F(FrequencyTest, TheOnePersonPrintoutByTheInitialCarriesTheInitial)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    TWxDBase data;
    data.MainSDB.open(fx->database().params());
    TFormMove2::contextFactory = [&] { return FixtureContext(*fx, dir, 2018); };
    TFormMove2::dataModule = [&] { return &data; };
    CurOplat = 1;
    {
        TFormMove2 w;
        // The boxes are worked with real mouse clicks in this test, so the window is shown first.
        w.show();
        w.FormActivate();
        w.CBFrom->setCurrentIndex(0);
        w.CBTo->setCurrentIndex(2);
        // The full name has to be unticked before the initial is ticked, as the window refuses the
        // initial while the name is checked. The point lies near the left edge, on the box itself,
        // because a click on the empty space right of the label does not toggle it.
        QTest::mouseClick(w.CBN, Qt::LeftButton, Qt::NoModifier, QPoint(6, w.CBN->height() / 2));
        QTest::mouseClick(w.CBFN, Qt::LeftButton, Qt::NoModifier, QPoint(6, w.CBFN->height() / 2));
        ASSERT_FALSE(w.CBN->isChecked());
        ASSERT_TRUE(w.CBFN->isChecked());
        w.BitBtn2Click();
        w.DBGrid2Grp2->setCurrentCell(0, 0); // "ВСЕГО"
        // The row is looked up by family name, since telling persons by the initial can merge some
        // of them, change their counts and so move the rows.
        int row = -1;
        for (int r = 0; r < w.DBGrid2Grp1->rowCount(); ++r)
            if (w.DBGrid2Grp1->item(r, 0) && w.DBGrid2Grp1->item(r, 0)->text().trimmed() == "СИДОРОВА")
                row = r;
        ASSERT_GE(row, 0);
        w.DBGrid2Grp1->setCurrentCell(row, 0);
        w.BitBtn7Click();
        ASSERT_TRUE(w.BitBtn3->isEnabled());
        w.BitBtn3Click();
    }
    TFormMove2::contextFactory = nullptr;
    TFormMove2::dataModule = nullptr;
    auto b = xlsx::Workbook::open(book("Больной.xlsx"));
    EXPECT_EQ(b->sheet(1).valueText(2, 1), "СИДОРОВА А, Жен., 1970г.р.");
}

TEST_F(FrequencyTest, CardOpenedFromTheWindowNamesTheStaysHospitalInTheStagePrint)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    TWxDBase data;
    data.MainSDB.open(fx->database().params());
    TFormMove2::contextFactory = [&] { return FixtureContext(*fx, dir, 2018); };
    TFormMove2::dataModule = [&] { return &data; };
    CurOplat = 1;
    TFormMove2 w;
    w.show();
    w.FormActivate();
    w.CBFrom->setCurrentIndex(0);
    w.CBTo->setCurrentIndex(2);
    w.BitBtn2Click();
    w.DBGrid2Grp2->setCurrentCell(1, 0); // "2"
    w.DBGrid2Grp1->setCurrentCell(1, 0); // Сидорова
    w.BitBtn7Click();
    ASSERT_GE(w.DBGrid2Grp0->rowCount(), 1);
    w.DBGrid2Grp0->setCurrentCell(0, 0);
    const QString hospital = w.DBGrid2Grp0->item(0, 0)->text();
    // An empty name would let the comparisons at the end hold between empty strings.
    ASSERT_FALSE(hospital.isEmpty());
    QString cardName, printedName;
    bool seen = false;
    // Queued before the click because the card is modal: the click does not return until the card
    // is closed. The callback runs inside the card's event loop, reads the names and closes the
    // card with reject(), which lets the test go on.
    QTimer::singleShot(0, [&] {
        auto* card = qobject_cast<TStatCardForm*>(QApplication::activeModalWidget());
        if (!card)
            return;
        seen = true;
        cardName = card->LpuName;
        // If the stages cannot be prepared or the form has no such item, printedName stays empty
        // and the last comparison fails.
        if (card->PrepareStages()) {
            const print::FormPage page = card->StageViewer().PrintForm();
            if (const print::FormItem* item = page.find(QStringLiteral("NameLPU")))
                printedName = item->text;
        }
        card->reject();
    });
    QTest::mouseClick(w.BitBtnStat, Qt::LeftButton);
    TFormMove2::contextFactory = nullptr;
    TFormMove2::dataModule = nullptr;
    ASSERT_TRUE(seen) << "the card was not shown";
    EXPECT_EQ(cardName, hospital);
    EXPECT_EQ(printedName, hospital);
}

TEST_F(FrequencyTest, WindowTellsABookThatCouldNotBeSavedAndJournalsNoPrint)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    TWxDBase data;
    data.MainSDB.open(fx->database().params());
    fx->connection().execute("delete from AUDIT");
    // The output folder's name is taken by a file.
    QFile blocker(dir.file("blocked"));
    // A plain file now stands at the path given as output folder, so the folder cannot be created
    // and saving a workbook fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TFormMove2::contextFactory = [&] {
        ReportContext ctx = FixtureContext(*fx, dir, 2018);
        ctx.outputFolder = dir.file("blocked");
        return ctx;
    };
    TFormMove2::dataModule = [&] { return &data; };
    CurOplat = 1;
    QList<dialogs::DialogCall> told;
    {
        TFormMove2 w;
        w.FormActivate();
        w.CBFrom->setCurrentIndex(0);
        w.CBTo->setCurrentIndex(2);
        w.BitBtn2Click();
        ASSERT_EQ(w.DBGrid2Grp1->rowCount(), 6);
        // Drops the messages recorded so far, so that only those of the clicks below are counted.
        script.clear();
        w.RxSpeedButton2Click();
        w.BitBtn7Click();
        ASSERT_TRUE(w.BitBtn3->isEnabled());
        w.BitBtn3Click();
        // Copied while the window still exists; the checks follow after it is gone and the hooks
        // are cleared.
        told = script.messages();
    }
    TFormMove2::contextFactory = nullptr;
    TFormMove2::dataModule = nullptr;
    // One error for each of the two attempts to write a book, the list of persons and the
    // one-person printout, and each must name the path that failed.
    ASSERT_EQ(told.size(), 2);
    for (const auto& m : told) {
        EXPECT_EQ(m.kind, dialogs::DialogKind::Error);
        EXPECT_EQ(m.caption, QStringLiteral("Ошибка"));
        EXPECT_TRUE(m.text.contains(dir.file("blocked"))) << m.text.toStdString();
    }
    // A print is journalled only once its book is saved, so the failed attempts leave no row with
    // action P.
    EXPECT_EQ(fx->connection().scalar("select count(*) from AUDIT where USER_ACTION = 'P'").toInt(), 0);
}

TEST(FrequencyTemplate, T18HoldsTheFirstSheet)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t18.xls"));
    ASSERT_GE(b->sheetCount(), 1);
    // The printout test relies on this title in row 6: the heads of the statistics go into row 7
    // and ВСЕГО into row 8.
    EXPECT_EQ(b->sheet(1).valueText(6, 1), "Статистика госпитализаций");
}

} // namespace
