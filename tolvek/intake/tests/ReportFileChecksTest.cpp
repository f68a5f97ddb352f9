/*
 * Runs the file checks of a hospital report over small folders written for each test and compares
 * what they leave in the act. A test first describes a ReportFixture and spoils it, then hands its
 * act and its folder() to ReportFileChecks, calls the checks, mostly through runUntilStop, and
 * last of all reads the act back with actLines(). The order matters: the folder is written to disk
 * at the first folder() call, so a later add() or skip() changes nothing in it, and actLines()
 * closes the act.
 */
#include "ReportFileChecks.h"
#include "ReportFixture.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <sys/stat.h>
#include <gtest/gtest.h>

using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// February 2014, with the values a plain Stay carries by default: tipStac 1 and the region kHome.
// A stay given just a number, a surname and dates of that month therefore fits the context, and a
// test changes one field to put it outside.
FileCheckContext context(bool intake = true)
{
    FileCheckContext c;
    c.tipStac = 1;
    c.periodBeg = QDate(2014, 2, 1);
    c.periodEnd = QDate(2014, 2, 28);
    c.homeRegionCode = kHome;
    c.intakeMode = intake;
    c.fundSite = QStringLiteral("www.fund.example");
    return c;
}

// Runs the checks in the run's order up to the first stop; the name of the stopping check.
QString runUntilStop(ReportFileChecks& checks, bool intake)
{
    // A check that returns true has stopped the run, so the ones after it are not called and the
    // act ends with the lines of that stop.
    if (checks.checkRequiredTables())
        return QStringLiteral("tables");
    // Done at intake alone. The flag given here must agree with the intakeMode in the context the
    // checks were built with, since the checks see the context and not this flag.
    if (intake)
        checks.readRegisterVersion();
    if (checks.checkStructure())
        return QStringLiteral("structure");
    if (checks.checkPaymentKinds())
        return QStringLiteral("oplat");
    // Called in both modes: with intakeMode false a folder without sreestr1.xls passes here, with
    // intakeMode true it stops the run.
    if (checks.checkRegisterPresent())
        return QStringLiteral("register");
    // Duplicates are warnings in the act and stop nothing, so the run still counts as passed after
    // them.
    checks.listDuplicates();
    return QString();
}

// Closes the act after a stop over tables, the register or a structure. The stop over payment
// kinds ends with its dashed table and the signature, without the row of equals signs, so that
// case spells out its own ending.
const QStringList kRuleEnding = {"", QString(65, '='), "", "Подпись экономиста:"};

} // namespace

// Every case starts from a folder with one good stay, spoils it, and gives both the check that
// must stop the run and the act's lines from the first to the last.
TEST(ReportFileChecks, EachStopWritesItsLines)
{
    struct Case {
        const char* name;
        std::function<void(ReportFixture&)> spoil;
        const char* stoppedBy;
        QStringList lines;
    };
    // Holds the fundSite set in context(), so the two must be changed together.
    const QString site = QStringLiteral("Последняя версия программы \"Медикорт\" доступна на сайте www.fund.example");
    const QList<Case> cases = {
        {"missing table",
         [](ReportFixture& f) { f.skip("operat.dbf"); f.skip("parents.dbf"); },
         "tables",
         QStringList{"Отсутствует файл operat.dbf.", "Отсутствует файл parents.dbf.", "",
                     "Дальнейший формирование/прием отчета не возможен, в связи с тем, что не найдены все "
                     "необходимые файлы."} + kRuleEnding},
        {"missing register", [](ReportFixture& f) { f.skip("sreestr1.xls"); }, "register",
         QStringList{"Отсутствует файл sreestr1.xls или sreestr1.xlsx", "",
                     "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."}
             + kRuleEnding},
        {"mtl structure, register missing too",
         [](ReportFixture& f) {
             // Two faults at once show the order of the lines. The register's absence is already
             // in the act when checkStructure stops the run, though checkRegisterPresent is not
             // reached; so that line comes first, where the stacion case begins with an empty one.
             f.dropField("mtl.dbf", "VR_SPEC");
             f.skip("sreestr1.xls");
         },
         "structure",
         QStringList{"Отсутствует файл sreestr1.xls или sreestr1.xlsx", "",
                     "Формирование и прием отчета не возможен, в связи с тем, что не верная",
                     "структура файла mtl.dbf", site} + kRuleEnding},
        {"stacion structure", [](ReportFixture& f) { f.dropField("stacion.dbf", "HASH"); },
         "structure",
         QStringList{"", "Формирование и прием отчета не возможен, в связи с тем, что не верная",
                     "структура файла stacion.dbf", site} + kRuleEnding},
        {"stays without payment kind",
         [](ReportFixture& f) {
             // An empty payment kind here and a zero in the next stay both count as not filled, so
             // 117 and 118 are listed. The name and patronymic left out here come from the Stay
             // defaults and show in the expected row. Columns of 15, 20, 15 and 20 characters with
             // five bars make up the 75 dashes.
             f.add({.id = 7, .nomib = "117", .family = "Сидоров", .in = QDate(2014, 2, 1),
                    .out = QDate(2014, 2, 10), .oplat = QVariant()});
             f.add({.id = 8, .nomib = "118", .family = "Кузнецова", .name = "Анна", .father = "Ильинична",
                    .in = QDate(2014, 2, 3), .out = QDate(2014, 2, 12), .oplat = 0});
             // out-of-territory and outside the period: not listed
             f.add({.id = 9, .nomib = "119", .family = "Чужой", .in = QDate(2014, 2, 3),
                    .out = QDate(2014, 2, 12), .polObl = "7700", .oplat = 0});
             // Discharged on 31 January, one day before the period begins.
             f.add({.id = 10, .nomib = "120", .family = "Ранний", .in = QDate(2014, 1, 3),
                    .out = QDate(2014, 1, 31), .oplat = 0});
         },
         "oplat",
         QStringList{"", "Формирование и прием отчета не возможен, в связи с тем, что",
                     "не у всех больных заполнен вид оплаты в mtl.dbf.", "", QString(75, '-'),
                     "|       Ист.бол.|             Фамилия|            Имя|            Отчество|",
                     QString(75, '-'),
                     "|            117|             Сидоров|           Иван|            Петрович|",
                     QString(75, '-'),
                     "|            118|           Кузнецова|           Анна|           Ильинична|",
                     QString(75, '-'), "", "Подпись экономиста:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportFixture f;
        f.add({.id = 1, .nomib = "101", .family = "Иванов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
        // Has to come before f.folder() below, which writes the tables and the workbook as
        // described by then.
        c.spoil(f);
        ReportFileChecks checks(f.act, f.folder(), context());
        EXPECT_EQ(runUntilStop(checks, true), QString::fromUtf8(c.stoppedBy));
        EXPECT_LINES(f.actLines(), c.lines);
    }
}

// The register's column holds an empty cell, the total and two version lines, in rows 7 to 10; the
// first version line is the one to be kept.
TEST(ReportFileChecks, CleanFolderPassesAndReadsVersionLine)
{
    ReportFixture f;
    f.add({.id = 1, .nomib = "101", .family = "Иванов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
    f.registerColumn = {"", "Итого", "Версия Медикорт 5.1", "Версия старая"};
    ReportFileChecks checks(f.act, f.folder(), context());
    // A value already there must give way to the line read from the register.
    checks.registerVersionLine = "previous";
    EXPECT_EQ(runUntilStop(checks, true), QString());
    EXPECT_EQ(checks.registerVersionLine, "Версия Медикорт 5.1");
    EXPECT_TRUE(checks.registerVersionRead);
    // A run with nothing to report leaves the act empty, without even the signature line.
    EXPECT_TRUE(f.actLines().isEmpty());
}

// A big hospital's register runs past row 9,999; its version line after the last row is found.
TEST(ReportFileChecks, TheVersionLineBelowRow9999IsFound)
{
    ReportFixture f;
    f.add({.id = 1, .nomib = "101", .family = "Иванов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
    // The case rows fill 7 to 10016, so the total lands in row 10017 and the version line in
    // 10018.
    f.registerColumn = QStringList(10010, QStringLiteral("101"));
    f.registerColumn << "Итого" << "Версия Медикорт 5.1";
    ReportFileChecks checks(f.act, f.folder(), context());
    EXPECT_EQ(runUntilStop(checks, true), QString());
    EXPECT_EQ(checks.registerVersionLine, "Версия Медикорт 5.1");
}

TEST(ReportFileChecks, FormingModeNeedsNoRegister)
{
    ReportFixture f;
    f.skip("sreestr1.xls");
    // The mode is given twice, to the context and to runUntilStop, and must be false in both.
    ReportFileChecks checks(f.act, f.folder(), context(false));
    EXPECT_EQ(runUntilStop(checks, false), QString());
    EXPECT_FALSE(checks.filesMissing());
}

// parents.dbf is required from April 2009 on, mtlusl.dbf in the periods tried from January to May
// 2010 and no longer in June. The fixture has no mtlusl.dbf to write and parents.dbf is skipped,
// so whichever is required is also absent and must be named.
TEST(ReportFileChecks, RequiredTablesFollowThePeriod)
{
    struct Case {
        QDate periodBeg;
        bool parentsRequired;
        bool mtluslRequired;
    } cases[] = {
        {QDate(2009, 3, 1), false, false},
        {QDate(2009, 4, 1), true, false},
        {QDate(2010, 1, 1), true, true},
        {QDate(2010, 5, 1), true, true},
        {QDate(2010, 6, 1), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periodBeg.toString(Qt::ISODate).toStdString());
        ReportFixture f;
        f.skip("parents.dbf");
        FileCheckContext ctx = context();
        // The end of the period stays at 28 February 2014, so the cases differ by its beginning
        // alone.
        ctx.periodBeg = c.periodBeg;
        ReportFileChecks checks(f.act, f.folder(), ctx);
        EXPECT_EQ(checks.checkRequiredTables(), c.parentsRequired || c.mtluslRequired);
        const QStringList lines = f.actLines();
        EXPECT_EQ(lines.contains("Отсутствует файл parents.dbf."), c.parentsRequired);
        EXPECT_EQ(lines.contains("Отсутствует файл mtlusl.dbf."), c.mtluslRequired);
    }
}

// Regression: a named pipe under stacion.dbf was told "Отсутствует файл stacion.dbf.", and a link
// to one "Не является файлом таблицы". What stands under a table's name and is no file the run
// reads is told as what it is, by its name, and stops the run; a link is refused whatever it
// leads to (a report folder's links are never followed), a hospital's table elsewhere included.
TEST(ReportFileChecks, ALinkOrANonFileUnderATablesNameIsToldAsWhatItIs)
{
    // Chooses which of three messages the act must hold. A link to a pipe is told as a link, not
    // by what it leads to.
    enum class Told { Link, NotAFile, Folder };
    const struct {
        const char* what;
        std::function<void(const QString& path, const QString& elsewhere)> plant;
        Told told;
    } plants[] = {
        {"a named pipe", [](const QString& p, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); },
         Told::NotAFile},
        {"a folder", [](const QString& p, const QString&) { ASSERT_TRUE(QDir().mkpath(p)); }, Told::Folder},
        {"a link to a named pipe",
         [](const QString& p, const QString& elsewhere) {
             // The pipe is made in the other fixture's folder, so the report folder itself holds
             // just the link.
             const QString pipe = QDir(elsewhere).filePath(QStringLiteral("pipe"));
             ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
             ASSERT_TRUE(QFile::link(pipe, p));
         },
         Told::Link},
        {"a link to another hospital's table",
         [](const QString& p, const QString& elsewhere) {
             ASSERT_TRUE(QFile::link(QDir(elsewhere).filePath(QStringLiteral("stacion.dbf")), p));
         },
         Told::Link},
    };
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.what);
        ReportFixture other;
        other.add({.id = 1, .nomib = "101", .family = "Иванов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
        // Called for its effect: it writes the other hospital's stacion.dbf, so the last plant
        // links to a real table.
        other.folder();
        ReportFixture f;
        f.add({.id = 1, .nomib = "101", .family = "Иванов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
        // Keeps the fixture from writing the table, which leaves its name free for the plant.
        f.skip("stacion.dbf");
        const QString path = f.dir.file(QStringLiteral("stacion.dbf"));
        plant.plant(path, other.dir.path());
        ReportFileChecks checks(f.act, f.folder(), context());
        EXPECT_TRUE(checks.checkRequiredTables());
        const QString told = plant.told == Told::Link
            ? QStringLiteral("Файл %1 является ссылкой на другой файл или папку").arg(path)
            : plant.told == Told::Folder ? QStringLiteral("%1 является папкой, а не файлом.").arg(path)
                                         : QStringLiteral("%1 не является обычным файлом (именованный канал, устройство или "
                                                          "сокет)").arg(path);
        // The plants are looked for as phrases in the joined text, because the act also holds the
        // closing lines of the stop.
        const QString lines = f.actLines().join(u'\n');
        EXPECT_TRUE(lines.contains(told)) << lines.toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral("Отсутствует файл stacion.dbf"))) << lines.toStdString();
    }
    // Beside the table itself, what stands under another letter case of its name is no table and
    // is left alone: the table is read.
    ReportFixture f;
    f.add({.id = 1, .nomib = "101", .family = "Иванов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
    // Writes the real stacion.dbf before the pipe is planted beside it; the later folder() call
    // returns the same folder and writes nothing again. The two names can stand together only
    // where the file system tells letter case apart.
    f.folder();
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.dir.file(QStringLiteral("STACION.DBF"))).constData(), 0644), 0);
    ReportFileChecks checks(f.act, f.folder(), context());
    EXPECT_FALSE(checks.checkRequiredTables()) << f.actLines().join(u'\n').toStdString();
}

// ID 1 is used twice, and the numbers 101 and 105 each belong to two stays of the period. The
// number 107 also occurs twice, but one of its stays ended on 9 January, so it is not listed.
TEST(ReportFileChecks, DuplicateIdsAndCaseNumbersWarnWithoutStop)
{
    for (bool intake : {true, false}) {
        ReportFixture f;
        f.add({.id = 1, .nomib = "101", .family = "Иванов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
        f.add({.id = 1, .nomib = "102", .family = "Петров", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
        f.add({.id = 3, .nomib = "101", .family = "Сидоров", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
        f.add({.id = 4, .nomib = "105", .family = "А", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
        f.add({.id = 5, .nomib = "105", .family = "Б", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
        // outside the period: its number is not counted
        f.add({.id = 6, .nomib = "107", .family = "В", .in = QDate(2014, 1, 2), .out = QDate(2014, 1, 9)});
        f.add({.id = 7, .nomib = "107", .family = "Г", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
        ReportFileChecks checks(f.act, f.folder(), context(intake));
        EXPECT_EQ(runUntilStop(checks, intake), QString());
        // The mode changes this one line: at intake the report cannot be accepted, while forming
        // it warns that it will not be.
        const QString second = intake
            ? "В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. Прием отчета Н Е В О З М О Ж Е Н."
            : "В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. Прием отчета будет Н Е В О З М О Ж Е Н.";
        EXPECT_LINES(f.actLines(),
                  (QStringList{"В Н И М А Н И Е !", "Обнаружены двойные ID.",
                               "Прием отчета Н Е В О З М О Ж Е Н даже если ошибки будут не найдены и суммы "
                               "предоставленные ЛПУ и посчитанные в ТФ ОМС сойдутся.",
                               second, "Номера историй болезни: 101, 105."}));
    }
}
