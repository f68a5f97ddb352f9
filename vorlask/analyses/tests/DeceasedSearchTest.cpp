// Report 54, the deceased patients search: re-insured and later-archived persons skipped, a
// birth date that is no date matched through the identity document, a discharge on the day of
// death not listed, the processed count, and the register files left as they were; through the
// driver on a seeded report database and a register written by the test.

#include "DeceasedSearch.h"
#include "DriverRun.h"
#include "ReportFixture.h"

#include "platform/dbf/DbfTable.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Drives report 54 from end to end: the fixture seeds hospital cases into one report database for
// the whole suite, while each test that needs it writes its own register of insured and archived
// persons into a temporary folder. The driver then joins the two, and the tests read the rows back
// from the saved DPac.xlsx. Cases and archive rows are paired by hand, so a change to one list
// usually needs a change to the other and to the expected rows. Two plain tests after the fixture
// check the archive reader alone and the workbook template.
struct Archived {
    const char* personal;
    const char* family;
    const char* birthday;
    const char* passport; // series and number, blank separated
    const char* typePolis;
    const char* personal1;
    QDate dateDel;
    const char* cause;
    const char* seria = nullptr; // old-style policy or temporary certificate
    const char* number = nullptr;
};

// A test has to call writeRegister() before run(), since run() only names the folder in the
// settings and does not fill it.
class DeceasedSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "Первая"}, {2, "Вторая"}});
        // The arguments begin with report number, hospital, year and month. Reports must stand
        // before their cases, because addCase() reads the payment kind back from the report row.
        fx->report(1, 1, 2018, 2);
        fx->report(2, 1, 2018, 2, 1, 1, true); // out of territory
        fx->report(3, 2, 2018, 5);             // after the period
        fx->report(4, 2, 2018, 3, 2, 6);       // day hospital, high-tech
        // id, repn, family, birth date, passport, policy series and number, discharge
        addCase(10, 1, "АЛЕКСЕЕВ", {1940, 1, 1}, "", "", "", {2018, 2, 15}, 12.5);
        // Agrees with archive row P2 in name and birth date and is discharged five days after the
        // death, so only the entry of P2 in polis.dbf keeps it off the list.
        addCase(11, 1, "БОРИСОВ", {1941, 1, 1}, "", "", "", {2018, 2, 15});
        // Would match the first P3 row (1 February). The second P3 row, dated 1 March, is what
        // rules the person out.
        addCase(12, 1, "ВИКТОРОВ", {1942, 1, 1}, "", "", "", {2018, 2, 15});
        // The birth date differs from the register's unreadable 31.02.1960. The match comes from
        // series 4501 with the number 123456 that addCase() supplies, against "4501 123456" in the
        // archive.
        addCase(13, 4, "ГЛЕБОВ", {1960, 6, 6}, "4501", "", "", {2018, 3, 20});
        // The boundary of the date rule: discharge and death both fall on 10 February, and the
        // case must stay out.
        addCase(14, 1, "ДЕНИСОВ", {1944, 1, 1}, "", "", "", {2018, 2, 10});
        // Neither name nor birth date agrees with archive row P6. The number equals its PERSONAL1,
        // which is enough for a match.
        addCase(15, 1, "НЕ ТОТ", {1990, 1, 1}, "", "", "7700000000000001", {2018, 2, 20});
        addCase(16, 2, "ЖУКОВ", {1946, 1, 1}, "", "", "", {2018, 2, 20});
        addCase(17, 3, "АЛЕКСЕЕВ", {1940, 1, 1}, "", "", "", {2018, 5, 20});
        // Policies as the intake stores them, right-aligned in their columns (series in 9,
        // number in 16 characters), under names the register spells otherwise: an old-style
        // policy of a 6-character series and a 10-character number, and a temporary
        // certificate of 9 digits without a series.
        addCase(18, 1, "КАЗЛОВ", {1950, 1, 1}, "", "   АБ1234", "      0123456789", {2018, 2, 20});
        // Nine digits padded on the left to 16 characters and a series of blanks only. The match
        // with P10 holds only if the padding is dropped before comparing.
        addCase(19, 1, "МИХАЙЛОФФ", {1951, 1, 1}, "", "         ", "       123456789", {2018, 2, 21});
        // The same certificate number under another series is another policy.
        addCase(20, 1, "НИКИТИН", {1952, 1, 1}, "", "       ВС", "       123456789", {2018, 2, 22});
        // A number of 16 digits is not a longer number of the register cut to the column.
        addCase(21, 1, "ОРЛОВ", {1953, 1, 1}, "", "         ", "1234567890123456", {2018, 2, 23});
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Adds one hospital case with a single treatment stage. An empty passport series leaves the
    // passport number empty too, and an empty policy number becomes "N" plus the id, such as N10,
    // so that cases do not meet on a blank policy. A sumMek of 0 stores NULL in both SUM_MEK and
    // EXPERT.
    static void addCase(int id, int repn, const char* family, QDate dr, const char* dSeria, const char* seria,
                        const char* number, QDate out, double sumMek = 0)
    {
        // Taken from the report so that report, case and stage carry the same payment kind.
        const int oplat = fx->connection().scalar("select OPLAT from REPORTS where REPN = :r", {{"r", repn}}).toInt();
        fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "D_SERIA", "D_NOMBER", "SERIA",
                             "NUMBER", "IN_STAC", "OUT_STAC", "OPLAT", "SUM_MEK", "EXPERT"},
                 {{id, repn, family, "ИВАН", "ИВАНОВИЧ", dr, dSeria, QString::fromUtf8(dSeria).isEmpty() ? "" : "123456",
                   seria, QString::fromUtf8(number).isEmpty() ? "N" + QString::number(id) : QString::fromUtf8(number),
                   QDateTime(QDate(2018, 2, 1), QTime()), QDateTime(out, QTime(10, 0)), oplat,
                   sumMek ? QVariant(sumMek) : QVariant(), sumMek ? QVariant("4") : QVariant()}});
        // The stage id is derived from the case id, 1001 for case 10, and stays unique as long as
        // case ids do. The cost 800.4 is what the first test expects in column 11.
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "OCNCOST"}, {{id * 100 + 1, id, 1, repn, oplat, 800.4}});
    }

    // Writes the two register tables: polis.dbf with the persons insured now and ARCHIVE.DBF with
    // those taken off, linked by PERSONAL.
    void writeRegister()
    {
        const QString folder = dir.file("polis");
        QDir().mkpath(folder);
        using dbf::FieldDef;
        {
            auto polis = dbf::DbfTable::create(QDir(folder).filePath("polis.dbf"),
                                               {FieldDef::character("PERSONAL", 10), FieldDef::character("FAMILY", 40)});
            // P2 stands here and in the archive as well. None of the other archived persons has an
            // entry here.
            polis.append({{"PERSONAL", "P2"}, {"FAMILY", "БОРИСОВ"}});
        }
        auto archive = dbf::DbfTable::create(
            QDir(folder).filePath("ARCHIVE.DBF"),
            {FieldDef::character("PERSONAL", 10), FieldDef::character("SERIA", 10), FieldDef::character("NUMBER", 20),
             FieldDef::character("PERSONAL1", 16), FieldDef::character("TYPE_POLIS", 1),
             FieldDef::character("FAMILY", 40), FieldDef::character("NAME", 40), FieldDef::character("FATHER", 40),
             FieldDef::character("BIRTHDAY", 10), FieldDef::character("SERIAPASP", 10),
             FieldDef::character("NUMBERPASP", 10), FieldDef::date("DATEDEL"), FieldDef::character("CAUSE", 20)});
        // Ten of the twelve rows give "Смерть" or "Умерший" as the cause, and that is the
        // processed count the first test expects. P9 holds its series in lower case against the
        // upper-case one of the case. P11 has 17 digits, of which the first 16 equal the policy
        // number of case 21.
        const Archived rows[] = {
            {"P1", "АЛЕКСЕЕВ", "01.01.1940", "", "П", "", {2018, 2, 10}, "Смерть"},
            {"P2", "БОРИСОВ", "01.01.1941", "", "П", "", {2018, 2, 10}, "Умерший"},          // insured again
            {"P3", "ВИКТОРОВ", "01.01.1942", "", "П", "", {2018, 2, 1}, "Смерть"},           // archived later
            {"P3", "ВИКТОРОВ", "01.01.1942", "", "П", "", {2018, 3, 1}, "Переезд"},
            {"P4", "ГЛЕБОВ", "31.02.1960", "4501 123456", "П", "", {2018, 3, 1}, "Смерть"}, // no date
            {"P5", "ДЕНИСОВ", "01.01.1944", "", "П", "", {2018, 2, 10}, "Смерть"},          // discharged that day
            {"P6", "ЕГОРОВ", "01.01.1945", "", "П", "7700000000000001", {2018, 2, 10}, "Смерть"}, // by policy
            {"P7", "ЖУКОВ", "01.01.1946", "", "П", "", {2018, 2, 10}, "Смерть"},            // out of territory
            {"P8", "ЗАЙЦЕВ", "01.01.1947", "", "П", "", {2018, 2, 10}, "Выезд"},
            {"P9", "КОЗЛОВ", "01.01.1950", "", "С", "", {2018, 2, 10}, "Смерть", "аб1234", "0123456789"},
            {"P10", "МИХАЙЛОВ", "01.01.1951", "", "В", "", {2018, 2, 10}, "Умерший", "", "123456789"},
            {"P11", "ОРЛОВА", "01.01.1953", "", "В", "", {2018, 2, 10}, "Умерший", "", "12345678901234567"},
        };
        for (const Archived& a : rows) {
            // An empty passport splits into one empty part. value(1) then gives an empty string,
            // where indexing would run past the end of the list.
            const QStringList passport = QString::fromUtf8(a.passport).split(u' ');
            // seria and number are null pointers in most rows. fromUtf8 turns null into a null
            // string, so these columns are stored blank.
            archive.append({{"PERSONAL", a.personal}, {"TYPE_POLIS", a.typePolis}, {"PERSONAL1", a.personal1},
                            {"SERIA", QString::fromUtf8(a.seria)}, {"NUMBER", QString::fromUtf8(a.number)},
                            {"FAMILY", a.family}, {"NAME", "ИВАН"}, {"FATHER", "ИВАНОВИЧ"}, {"BIRTHDAY", a.birthday},
                            {"SERIAPASP", passport.value(0)}, {"NUMBERPASP", passport.value(1)},
                            {"DATEDEL", a.dateDel}, {"CAUSE", a.cause}});
        }
    }

    // Writes the settings afresh and runs the report for January to March 2018, with the inputs
    // appended after the period. Returns the driver's exit status and leaves its text in out. With
    // withRegister false the settings name no register folder, even if the files exist.
    int run(const QStringList& inputs, QString* out, bool withRegister = true)
    {
        QString ini = QStringLiteral("[Params]\nWho_Detail=3\n");
        if (withRegister)
            ini += "PolPath=" + dir.file("polis") + "\n";
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // int, so a failed write is recorded and the run goes on.
        EXPECT_TRUE(WriteSettings(dir, ini));
        return RunAnalysisDriver(*fx, dir, QStringLiteral("report-54"), 2018, QStringList{"--from", "1", "--to", "3"} + inputs, out);
    }

    // Maps each file name to the SHA-256 of its contents. Comparing two such maps shows a changed
    // file as well as one added or removed, hidden files included.
    static QMap<QString, QByteArray> folderHashes(const QString& folder)
    {
        QMap<QString, QByteArray> out;
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(QDir(folder).filePath(f));
            file.open(QIODevice::ReadOnly);
            out[f] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        }
        return out;
    }

    // Shared by all tests of the suite, which therefore must not change the database.
    static inline std::unique_ptr<ReportFixture> fx;
    // GoogleTest builds a new fixture object for each test, so register, settings and output
    // folder start empty every time.
    zared::testing::TempDir dir;
};

TEST_F(DeceasedSearchTest, ListsCasesDischargedAfterDeathAndLeavesTheRegisterAlone)
{
    writeRegister();
    // Has to be taken between writing the register and the run, otherwise the comparison below
    // would prove nothing.
    const auto before = folderHashes(dir.file("polis"));
    QString out;
    ASSERT_EQ(run({}, &out), 0) << out.toStdString();
    // Counts archive rows with a cause of death, including the skipped ones and those without a
    // case, not the five cases listed.
    EXPECT_TRUE(out.contains("Обработано 10 записей")) << out.toStdString();
    EXPECT_EQ(folderHashes(dir.file("polis")), before);
    auto b = xlsx::Workbook::open(QDir(dir.file("out")).filePath("DPac.xlsx"));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Случаи лечения, выписанные после даты смерти, за период январь-март 2018");
    const QStringList first = {"Первая", "АЛЕКСЕЕВ", "ИВАН", "ИВАНОВИЧ", "01.01.1940", "10.02.2018", "01.02.2018",
                               "15.02.2018", "Круглосуточный", "ОМС", "800.4", "МЭК", "12.5"};
    // Data begins in row 4, under the title and the heads. The listed cases follow the order of
    // the archive rows: P1, P4, P6, P9, P10.
    for (int c = 0; c < first.size(); ++c)
        EXPECT_EQ(s.valueText(4, c + 1), first[c]) << "column " << c + 1;
    // The identity document in place of a birth date that is no date.
    EXPECT_EQ(s.valueText(5, 2), "ГЛЕБОВ");
    EXPECT_EQ(s.valueText(5, 9), "Дн.при Пол.");
    EXPECT_EQ(s.valueText(5, 10), "ВМП");
    // The case has NULL for the sanctioned sum, and the book shows it as 0.
    EXPECT_EQ(s.valueText(5, 13), "0");
    // Matched by the new-style policy under another name.
    EXPECT_EQ(s.valueText(6, 2), "НЕ ТОТ");
    // Matched by the old-style policy and by the temporary certificate as the intake stored
    // them (the certificate's number under a series is not it).
    EXPECT_EQ(s.valueText(7, 2), "КАЗЛОВ");
    // Column 6 is the date of death from the register and column 8 the discharge from the case.
    EXPECT_EQ(s.valueText(7, 6), "10.02.2018");
    EXPECT_EQ(s.valueText(8, 2), "МИХАЙЛОФФ");
    EXPECT_EQ(s.valueText(8, 8), "21.02.2018");
    // The end of the list, which also proves that none of the cases meant to be left out was added
    // after the matches.
    EXPECT_EQ(s.valueText(9, 2), "");
}

TEST_F(DeceasedSearchTest, MarkedHospitalsAndARegisterThatCannotBeOpened)
{
    writeRegister();
    QString out;
    // ГЛЕБОВ belongs to hospital 2 and drops out, so the later rows move up by one against the
    // full list.
    ASSERT_EQ(run({"--lpus", "1"}, &out), 0) << out.toStdString();
    auto b = xlsx::Workbook::open(QDir(dir.file("out")).filePath("DPac.xlsx"));
    EXPECT_EQ(b->sheet(1).valueText(4, 2), "АЛЕКСЕЕВ");
    EXPECT_EQ(b->sheet(1).valueText(5, 2), "НЕ ТОТ");
    EXPECT_EQ(b->sheet(1).valueText(6, 2), "КАЗЛОВ");
    EXPECT_EQ(b->sheet(1).valueText(7, 2), "МИХАЙЛОФФ");
    EXPECT_EQ(b->sheet(1).valueText(8, 2), "");
    // The register files are still in the folder, but the settings no longer name it. The run must
    // end with status 2 and say why.
    EXPECT_EQ(run({}, &out, false), 2);
    EXPECT_TRUE(out.contains(RegisterNotReadyText)) << out.toStdString();
}

TEST(DeceasedRegister, SkipRulesOfTheArchive)
{
    zared::testing::TempDir dir;
    using dbf::FieldDef;
    {
        auto polis = dbf::DbfTable::create(dir.file("polis.dbf"), {FieldDef::character("PERSONAL", 10)});
        polis.append({{"PERSONAL", "B"}});
        // Both tables live in this inner scope, so their objects are gone before ReadDeceased()
        // opens the files by path.
        auto archive = dbf::DbfTable::create(
            dir.file("archive.dbf"),
            {FieldDef::character("PERSONAL", 10), FieldDef::character("TYPE_POLIS", 1), FieldDef::character("SERIA", 10),
             FieldDef::character("NUMBER", 20), FieldDef::character("PERSONAL1", 16), FieldDef::character("FAMILY", 40),
             FieldDef::character("NAME", 40), FieldDef::character("FATHER", 40), FieldDef::character("BIRTHDAY", 10),
             FieldDef::character("SERIAPASP", 10), FieldDef::character("NUMBERPASP", 10), FieldDef::date("DATEDEL"),
             FieldDef::character("CAUSE", 20)});
        // Stored first but expected last, because the cause decides the order. It also carries a
        // lower-case series and a birth date that cannot be read.
        archive.append({{"PERSONAL", "A"}, {"TYPE_POLIS", "С"}, {"SERIA", "ab"}, {"NUMBER", "12"},
                        {"BIRTHDAY", "bad"}, {"DATEDEL", QDate(2018, 1, 1)}, {"CAUSE", "Умерший"}});
        archive.append({{"PERSONAL", "B"}, {"DATEDEL", QDate(2018, 1, 1)}, {"CAUSE", "Смерть"}});
        archive.append({{"PERSONAL", "C"}, {"DATEDEL", QDate(2018, 1, 1)}, {"CAUSE", "Смерть"}});
        archive.append({{"PERSONAL", "C"}, {"DATEDEL", QDate(2017, 1, 1)}, {"CAUSE", "Выезд"}});
    }
    const QList<ArchivedPerson> p = ReadDeceased(dir.file("polis.dbf"), dir.file("archive.dbf"));
    // Four rows give three persons: "Выезд" is no death and yields no entry, it only takes part in
    // the check for a later record.
    ASSERT_EQ(p.size(), 3);
    // "Смерть" first, then "Умерший".
    EXPECT_EQ(p[0].personal, "B");
    // Skipped persons stay in the list with a flag, so a caller has to test it.
    EXPECT_TRUE(p[0].skipped);
    EXPECT_EQ(p[1].personal, "C");
    EXPECT_FALSE(p[1].skipped); // the other record is earlier
    EXPECT_EQ(p[2].personal, "A");
    // The value that stands for an unreadable birth date, here "bad".
    EXPECT_EQ(p[2].dr, QDate(1899, 12, 31));
    EXPECT_EQ(p[2].seria, "AB");
    EXPECT_EQ(p[2].number, "12");
}

TEST(DeceasedTemplate, DPacHoldsTheTitleAndTheHeads)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "DPac.xlt"));
    EXPECT_FALSE(b->sheet(1).valueText(1, 1).isEmpty());
    // The head of column 13, where the first test reads the sanctioned sum 12.5.
    EXPECT_EQ(b->sheet(1).valueText(3, 13), "Санкции");
}

} // namespace
