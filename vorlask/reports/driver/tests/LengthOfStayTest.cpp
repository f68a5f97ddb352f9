// Average length of stay (ЭКОН2) through the driver: the page grid and the saved workbook.

#include "AnalysisJobs.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Drives the length-of-stay page over a seeded database and compares whole rows of the saved
// workbook as text. The suite setup fills the static fx once, and runPage turns a set of options
// into a run, a workbook and a list of row strings. The tests then vary the groups, the period,
// the year and the hospital list. Refused options are checked by calling the driver or its
// argument parser directly, since such runs save no workbook to read.
class LengthOfStayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL"});
        // OLD_GRPS, where set, decides the group block: hospital 48 has LPU_GRPS 5 and OLD_GRPS 1,
        // and its days are expected in the ЦРБ block. Hospital 4 gets no report at all.
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "LPU_SELO"},
                 {{1, "ЦРБ Заречная", 1, 0, 1}, {2, "ЦРБ Озерная", 1, 0, 0}, {3, "Больница \"Надежда\"", 2, 0, 0},
                  {4, "ЦРБ без отчетов", 1, 0, 0}, {48, "Ведомственная 48", 5, 1, 0}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{1, "Терапия"}, {2, "Хирургия"}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 2);
        fx->report(3, 3, 2018, 3);
        fx->report(4, 48, 2018, 1);
        fx->report(5, 1, 2018, 5); // after the period
        // Twelve therapy stages give 11 × 8 + 12 = 100 bed days, an average of 8.33. Eight surgery
        // stages give 7 × 6 + 8 = 50, an average of 6.25.
        QList<FixtureStage> therapy, surgery;
        for (int i = 1; i <= 12; ++i)
            therapy << FixtureStage{i, i == 12 ? 12 : 8, 0};
        for (int i = 1; i <= 8; ++i)
            surgery << FixtureStage{i, i == 8 ? 8 : 6, 0};
        fx->stay(10, 1, therapy);
        fx->stay(11, 1, surgery);
        fx->stay(20, 2, {{1, 10, 0}, {2, 30, 0}}); // the second stage is ВМП
        fx->stay(30, 3, {{1, 5, 0}});
        fx->stay(40, 4, {{1, 4, 0}});
        // These 99 days belong to May. If the month filter failed, therapy in hospital 1 would
        // read 199 days instead of 100.
        fx->stay(50, 5, {{1, 99, 0}});
        // A polyclinic's day hospital: no in-patient beds (IS_STAC 0), a report in 2018 and 2015.
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "LPU_SELO", "IS_STAC"}, {{7, "Поликлиника №7", 2, 0, 0, 0}});
        fx->report(7, 7, 2018, 2);
        fx->stay(70, 7, {{1, 10, 0}});
        fx->report(8, 7, 2015, 1);
        fx->stay(80, 8, {{1, 7, 0}});
        auto& c = fx->connection();
        // Updates touch just the stages inserted so far. This one puts them all in therapy and the
        // next moves stays 11 and 40 to surgery, so the order matters; stay 60 is added later and
        // needs its own update.
        c.execute("update MTL set PR_OMS = 1");
        c.execute("update MTL set PR_OMS = 2 where ID_ILL in (11, 40)");
        // The ID is the stay number times 100 plus the stage number, so 2002 is the second stage
        // of stay 20. Its 30 days drop out, which leaves hospital 2 with 10 days and one patient.
        c.execute("update MTL set OPLAT = 6 where ID = 2002");
        // June: one surgery stay of hospital 2 without bed-days.
        fx->report(6, 2, 2018, 6);
        fx->stay(60, 6, {{1, 0, 0}});
        c.execute("update MTL set PR_OMS = 2 where ID_ILL = 60");
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Returns the first sheet as text, one string a row with columns A to E joined by bars, so an
    // empty row reads "||||". The list is empty when no workbook was saved, which is why callers
    // check its size before they index into it.
    QStringList runPage(const QStringList& inputs, QString* outText = nullptr)
    {
        JobRegistry registry;
        registerAnalysisJobs(registry);
        // Each run gets a new folder, because files.first() below must be the workbook of this run
        // even when a test runs the page several times.
        const QString output = dir.file(QStringLiteral("out%1").arg(++runs));
        const QStringList args = {"--database", fx->database().path(), "--year", "2018", "--job", "page-2",
                                  "--output", output, "--templates", xlsx::sourceTemplateDir(), "--settings",
                                  dir.file("vorlask.ini"), "--from", "1", "--to", "3", "--ts", "1", "--residence", "0"};
        QString o, e;
        QTextStream out(&o), err(&e);
        // The inputs go last because a repeated option overrides the earlier one: the June test
        // passes its own --from and --to, the hospital list test its own --year.
        EXPECT_EQ(RunReportDriver(args + inputs, registry, dir.path(), out, err), 0) << e.toStdString();
        out.flush();
        if (outText)
            *outText = o;
        const QStringList files = QDir(output).entryList(QDir::Files);
        if (files.isEmpty())
            return {};
        auto book = xlsx::Workbook::open(QDir(output).filePath(files.first()));
        xlsx::Worksheet& s = book->sheet(1);
        QStringList rows;
        for (int r = 1; r <= s.lastRow(); ++r) {
            QStringList cells;
            for (int col = 1; col <= 5; ++col)
                cells << s.text(r, col);
            rows << cells.join(u'|');
        }
        return rows;
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
    int runs = 0;
};

// Hospital blocks come first, then those of the chosen groups 1, 2 and 6, each closed by an empty
// row. Group averages come from the summed days and patients, not from the hospitals' averages: in
// group 1 therapy is (100 + 10) / 13 = 8.46, surgery (50 + 4) / 9 = 6.00 and the total 164 / 22 =
// 7.45.
TEST_F(LengthOfStayTest, HospitalAndGroupBlocksWithTheirAverages)
{
    QString out;
    const QStringList rows = runPage({"--groups", "1,2,6"}, &out);
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0], "Средняя длительность пребывания больного в стационаре||||");
    EXPECT_EQ(rows[1], "№ п/п|Профиль отделений (коек)|К-д ф.|Кол-во бол. ф.|Ср. длит. госпит. ф.");
    EXPECT_EQ(rows.mid(2).join(u'\n').toStdString(), (QStringList{
                               "ЦРБ Заречная, январь - март 2018, мест + иног||||",
                               "1|Терапия|100|12|8.33",
                               "2|Хирургия|50|8|6.25",
                               "|ВСЕГО|150|20|7.50",
                               "||||",
                               "ЦРБ Озерная, январь - март 2018, мест + иног||||",
                               "1|Терапия|10|1|10.00", // its ВМП stage does not count
                               "|ВСЕГО|10|1|10.00",
                               "||||",
                               "Больница \"Надежда\", январь - март 2018, мест + иног||||",
                               "1|Терапия|5|1|5.00",
                               "|ВСЕГО|5|1|5.00",
                               "||||",
                               "Ведомственная 48, январь - март 2018, мест + иног||||",
                               "1|Хирургия|4|1|4.00",
                               "|ВСЕГО|4|1|4.00",
                               "||||",
                               // hospital 48 counts in its former group 1
                               "ЦРБ,  январь - март 2018, мест + иног||||",
                               "1|Терапия|110|13|8.46",
                               "2|Хирургия|54|9|6.00",
                               "|ВСЕГО|164|22|7.45",
                               "||||",
                               "г. Велигор,  январь - март 2018, мест + иног||||",
                               "1|Терапия|5|1|5.00",
                               "|ВСЕГО|5|1|5.00",
                               "||||",
                               "Вся область,  январь - март 2018, мест + иног||||",
                               "1|Терапия|115|14|8.21",
                               "2|Хирургия|54|9|6.00",
                               "|ВСЕГО|169|23|7.35",
                               "||||", // the closing cell after every block
                           }).join(u'\n').toStdString());
    // A hospital without reports gets no block in the workbook; the driver's text output names it
    // instead.
    EXPECT_TRUE(out.contains("ЦРБ без отчетов")) << out.toStdString();
}

// Box 7 alone also narrows the hospital blocks: LPU_SELO is set just for hospital 1, so the others
// are absent although they have reports in the period. The village block then repeats the figures
// of its one hospital.
TEST_F(LengthOfStayTest, OnlyTheVillageBoxGivesTheVillageBlock)
{
    const QStringList rows = runPage({"--groups", "7"});
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows.mid(2).join(u'\n').toStdString(), (QStringList{
                               "ЦРБ Заречная, январь - март 2018, мест + иног||||",
                               "1|Терапия|100|12|8.33",
                               "2|Хирургия|50|8|6.25",
                               "|ВСЕГО|150|20|7.50",
                               "||||",
                               "ЦРБ Село,  январь - март 2018, мест + иног||||",
                               "1|Терапия|100|12|8.33",
                               "2|Хирургия|50|8|6.25",
                               "|ВСЕГО|150|20|7.50",
                               "||||",
                           }).join(u'\n').toStdString());
}

// A hospital's profile row shows its 0 bed-days; the group block leaves the 0 empty.
TEST_F(LengthOfStayTest, ZeroBedDaysShownForTheHospitalEmptyInTheGroup)
{
    const QStringList rows = runPage({"--from", "6", "--to", "6", "--groups", "1"});
    ASSERT_GE(rows.size(), 3);
    const qsizetype hospital = rows.indexOf("ЦРБ Озерная, июнь - июнь 2018, мест + иног||||");
    ASSERT_GE(hospital, 0) << rows.join(u'\n').toStdString();
    // The average of 0 / 1 is left empty in both blocks, so the two rows differ just in the
    // bed-day cell.
    EXPECT_EQ(rows.value(hospital + 1), "1|Хирургия|0|1|");
    const qsizetype group = rows.indexOf("ЦРБ,  июнь - июнь 2018, мест + иног||||");
    ASSERT_GT(group, hospital) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows.value(group + 1), "1|Хирургия||1|");
}

// The driver walks the hospital list as the program's main window shows it when it starts: from
// 2016 the hospitals with in-patient beds, before 2016 every hospital; --lpu-list says which.
TEST_F(LengthOfStayTest, TheHospitalListIsTheProgramsAsItStartsUnlessTold)
{
    // The polyclinic adds 10 days and one patient in 2018, which turns 169 / 23 into 179 / 24 =
    // 7.46. In 2015 no other hospital has a report, so leaving it out empties the total row.
    const struct Case {
        QStringList inputs;
        const char* polyclinic; // its block's title, or nothing when it is left out
        const char* region;     // the total row of "Вся область"
    } cases[] = {
        {{}, nullptr, "|ВСЕГО|169|23|7.35"},
        {{"--lpu-list", "all"}, "Поликлиника №7, январь - март 2018, мест + иног||||", "|ВСЕГО|179|24|7.46"},
        {{"--lpu-list", "stac"}, nullptr, "|ВСЕГО|169|23|7.35"},
        {{"--year", "2015"}, "Поликлиника №7, январь - март 2015, мест + иног||||", "|ВСЕГО|7|1|7.00"},
        {{"--year", "2015", "--lpu-list", "stac"}, nullptr, "|ВСЕГО|||"}, // no hospital of the list has a report
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.inputs.join(' ').toStdString());
        const QStringList rows = runPage(k.inputs + QStringList{"--groups", "6"});
        const QString all = rows.join(u'\n');
        EXPECT_EQ(all.contains(QStringLiteral("Поликлиника №7")), k.polyclinic != nullptr) << all.toStdString();
        if (k.polyclinic)
            EXPECT_TRUE(rows.contains(QString::fromUtf8(k.polyclinic))) << all.toStdString();
        // The title of the region block is found first and the search for its total starts there,
        // since the hospital blocks above have total rows too. The patterns end in .* because
        // QStringList::indexOf needs the whole string to match.
        const qsizetype region = rows.indexOf(QRegularExpression(QStringLiteral("Вся область,.*")));
        ASSERT_GE(region, 0) << all.toStdString();
        // A total that is not found gives index -1, for which value returns an empty string, so
        // the case fails without reading out of range.
        EXPECT_EQ(rows.value(rows.indexOf(QRegularExpression(QStringLiteral("\\|ВСЕГО\\|.*")), region)),
                  QString::fromUtf8(k.region))
            << all.toStdString();
    }

    // A hospital marked that the list leaves out is told by name, as the window's grid would not
    // let it be marked, rather than left out of the workbook without a word.
    EXPECT_TRUE(runPage({"--lpus", "7", "--lpu-list", "all"})
                    .contains(QStringLiteral("Поликлиника №7, январь - март 2018, мест + иног||||")));
    JobRegistry registry;
    registerAnalysisJobs(registry);
    // The settings file the run names is there: the refusal is all it says.
    QFile settings(dir.file("vorlask.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.close();
    // So is a code the book never had, marked or named as the hospital of a one-hospital report
    // (ОМС 9), and a hospital the list leaves out named so: the window offers neither.
    const QString offList = QStringLiteral("нет в списке ЛПУ со стационарами, по которому идут анализы; все ЛПУ берет "
                                           "--lpu-list all");
    const QString notInBook = QStringLiteral("нет в справочнике ЛПУ; укажите код ЛПУ из справочника");
    // The exit code is 2 and the message must match in full. For 1,99,7,98 just the codes missing
    // from the book are named, in the order given: 7 is off the list too, but unknown codes are
    // reported first.
    const struct Refused {
        const char* job;
        QStringList inputs;
        QString told;
    } refused[] = {
        {"page-2", {"--lpus", "7"}, QStringLiteral("--lpus: ЛПУ 7 ") + offList},
        {"page-2", {"--lpus", "1,7", "--lpu-list", "stac"}, QStringLiteral("--lpus: ЛПУ 7 ") + offList},
        {"page-2", {"--lpus", "99"}, QStringLiteral("--lpus: ЛПУ с кодом 99 ") + notInBook},
        {"page-2", {"--lpus", "99", "--lpu-list", "all"}, QStringLiteral("--lpus: ЛПУ с кодом 99 ") + notInBook},
        {"page-2", {"--lpus", "1,99,7,98"},
         QStringLiteral("--lpus: ЛПУ с кодами 99, 98 нет в справочнике ЛПУ; укажите коды ЛПУ из справочника")},
        {"oms9", {"--lpu", "7"}, QStringLiteral("--lpu: ЛПУ 7 ") + offList},
        {"oms9", {"--lpu", "99", "--lpu-list", "all"}, QStringLiteral("--lpu: ЛПУ с кодом 99 ") + notInBook},
    };
    for (const Refused& k : refused) {
        SCOPED_TRACE((QString::fromLatin1(k.job) + u' ' + k.inputs.join(' ')).toStdString());
        const QString output = dir.file(QStringLiteral("refused"));
        QString o, e;
        QTextStream out(&o), err(&e);
        QStringList args{"--database", fx->database().path(), "--year", "2018", "--job", QString::fromLatin1(k.job),
                         "--output", output, "--templates", xlsx::sourceTemplateDir(), "--settings",
                         dir.file("vorlask.ini"), "--from", "1", "--to", "3"};
        if (QLatin1String(k.job) == QLatin1String("page-2"))
            args << "--ts" << "1";
        EXPECT_EQ(RunReportDriver(args + k.inputs, registry, dir.path(), out, err), 2);
        err.flush();
        EXPECT_EQ(e.trimmed().toStdString(), k.told.toStdString());
        // The output folder may be missing or empty; both mean that no workbook was written. The
        // cases share it, so a file left by one would also fail those after it.
        EXPECT_FALSE(QDir(output).exists() && !QDir(output).isEmpty()) << "nothing saved";
    }
    try {
        // The parser is called on its own, because the bad value is refused while the arguments
        // are read. ADD_FAILURE is reached just when nothing was thrown.
        ParseDriverArguments({"--database", "x.fdb", "--year", "2018", "--job", "page-2", "--output", "out", "--lpu-list",
                              "every"},
                             registry);
        ADD_FAILURE() << "an unknown list is refused";
    } catch (const ReportInputError& e) {
        EXPECT_STREQ(e.what(), "--lpu-list: ожидается stac (только ЛПУ со стационарами) или all (все ЛПУ), задано \"every\"");
    }
    QString help;
    // Both streams write into one string, so the check holds whichever of them the help goes to.
    // No database is named: --help alone ends with code 0.
    QTextStream out(&help), err(&help);
    EXPECT_EQ(RunReportDriver({"--help"}, registry, dir.path(), out, err), 0);
    out.flush();
    EXPECT_TRUE(help.contains(QStringLiteral("[--lpu-list stac|all]"))) << help.toStdString();
}

// Pins the rows of t2.xlt that the page builds on: title, header, block title and one data row.
// The 0.00 format in E4 matters to the tests above, which read averages such as "10.00".
TEST(Templates, T2HoldsWhatTheLengthOfStayAddresses)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t2.xlt")));
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());                         // A1 title
    EXPECT_EQ(s.valueText(2, 5), QStringLiteral("Ср. длит. госпит. ф.")); // A2:E2 header
    EXPECT_TRUE(s.style(3, 1).font.bold);                               // A3 block title
    EXPECT_EQ(s.style(4, 5).numberFormat, QStringLiteral("0.00"));      // A4:E4 row
    EXPECT_EQ(s.style(4, 1).borders.left.style, xlsx::LineStyle::Thin);
    EXPECT_LT(s.lastRow(), 6);
}

} // namespace
