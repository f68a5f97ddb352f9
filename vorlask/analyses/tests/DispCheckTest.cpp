// Report 129, the dispensarisation cross-check: check-up cards matched with hospital cases by
// name, birth date, diagnosis category and date; a typed code with a dot; the connection error;
// on seeded report and dispensarisation databases through the driver.

#include "DispCheck.h"
#include "DriverRun.h"
#include "ReportFixture.h"

#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <thread>

using namespace zared;
using namespace zared::vorlask;

namespace {

// A program with a lock folder of its own (FIREBIRD_LOCK in its environment) holds the database
// args[0]: it makes the file args[1] once it does and holds on until the file args[2] appears.
ZARED_CHILD_TASK(HoldDispUnderItsOwnLockFolder)
{
    db::Connection c;
    c.open({args.value(0), QStringLiteral("SYSDBA")});
    c.scalar(QStringLiteral("select count(*) from rdb$relations"));
    QFile(args.value(1)).open(QIODevice::WriteOnly);
    return zared::testing::waitForFile(args.value(2), 120000) ? 0 : 1;
}

class DispCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        disp = zared::testing::TestDatabase::create("disp");
        db::Connection& d = disp->connection();
        d.execute("insert into REPORT (ID_REP) values (1)");
        const struct {
            int idk;
            const char* fam;
            const char* td;
        } cards[] = {{1, "Петров", "0"}, {2, "СИДОРОВ", "1"}, {3, "КУЗНЕЦОВ", "0"}, {4, "Okey", "0"}};
        for (const auto& c : cards)
            d.execute("insert into KARTA (IDK, ID_REP, FAM, IM, OT, DR, TD) values (:k, 1, :f, 'ИВАН', 'ИВАНОВИЧ', :dr, :td)",
                      {{"k", c.idk}, {"f", c.fam}, {"dr", QDate(1960, 1, 1)}, {"td", c.td}});
        const struct {
            int card;
            const char* code;
            QDate date;
            int inDd;
        } ds[] = {{1, "I11.9", {2016, 5, 1}, 1}, {1, "I11.0", {2016, 5, 1}, 1}, {1, "J45", {2016, 5, 1}, 1},
                  {1, "I11", {2016, 5, 1}, 0},   {2, "I11", {2016, 5, 1}, 1},   {3, "I11", {2016, 3, 1}, 1},
                  {4, "I11", {2016, 5, 1}, 1}};
        for (const auto& x : ds)
            d.execute("insert into DS (ID_KARTA, DS_COD, DISP_DATE, IS_IN_DD) values (:k, :c, :d, :i)",
                      {{"k", x.card}, {"c", x.code}, {"d", x.date}, {"i", x.inDd}});

        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "Первая"}, {2, "Вторая"}});
        fx->report(1, 2, 2016, 6);
        fx->report(2, 1, 2016, 7, 2);
        fx->report(3, 1, 2016, 4);
        addCase(10, 1, "ПЕТРОВ", "I11.0", "I11.0", {2016, 6, 1});
        addCase(11, 3, "ПЕТРОВ", "I11.0", "I11.0", {2016, 4, 30}); // before the check-up
        addCase(12, 2, "ПЕТРОВ", "J18", "I11.9", {2016, 7, 20});    // by its stage's diagnosis
        addCase(13, 1, "ПЕТРОВ", "I11.0", "I11.0", {2016, 6, 1}, 50.0); // sanctioned by МЭК
        addCase(14, 1, "КУЗНЕЦОВ", "I11.0", "I11.0", {2016, 6, 1});   // his check-up is too early
        addCase(15, 1, "OKEY", "I11.0", "I11.0", {2016, 6, 1});       // Latin name
    }
    static void TearDownTestSuite()
    {
        fx.reset();
        disp.reset();
    }
    static void addCase(int id, int repn, const char* family, const char* diags, const char* stageDiag, QDate out,
                        double sumMek = 0)
    {
        const int oplat = fx->connection().scalar("select OPLAT from REPORTS where REPN = :r", {{"r", repn}}).toInt();
        fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "STAC_DIAGS", "POLIS", "IN_STAC",
                             "OUT_STAC", "OPLAT", "SUM_MEK"},
                 {{id, repn, family, "ИВАН", "ИВАНОВИЧ", QDate(1960, 1, 1), diags, "2778",
                   QDateTime(out.addDays(-5), QTime()), QDateTime(out, QTime(12, 0)), oplat,
                   sumMek ? QVariant(sumMek) : QVariant()}});
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "STAC_DIAG"}, {{id * 100 + 1, id, 1, repn, oplat, stageDiag}});
    }

    int run(const QStringList& inputs, QString* out, const QString& dispPath)
    {
        EXPECT_TRUE(WriteSettings(dir, "[Params]\nMainDisp=" + dispPath + "\n"));
        return RunAnalysisDriver(*fx, dir, QStringLiteral("report-129"), 2016, inputs, out);
    }
    std::unique_ptr<xlsx::Workbook> lastBook() const
    {
        const QStringList files = QDir(dir.file("out")).entryList({"*.xlsx"}, QDir::Files, QDir::Time);
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath(files.first()));
    }
    static QStringList listed(xlsx::Worksheet& s)
    {
        QStringList out;
        for (int r = 2; !s.valueText(r, 1).isEmpty(); ++r)
            out << s.valueText(r, 5) + u'/' + s.valueText(r, 10).left(10);
        return out;
    }

    static inline std::unique_ptr<ReportFixture> fx;
    static inline std::unique_ptr<zared::testing::TestDatabase> disp;
    zared::testing::TempDir dir;
};

TEST_F(DispCheckTest, CardsMatchCasesByNameBirthCategoryAndDate)
{
    QString out;
    ASSERT_EQ(run({"--date", "01.04.2016", "--mkb", "I11"}, &out, disp->path()), 0) << out.toStdString();
    auto b = lastBook();
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Лечебное учреждение");
    EXPECT_EQ(s.valueText(1, 11), "Страховая");
    // Two diagnoses of one card: each case twice. The Latin name matches in upper case.
    EXPECT_EQ(listed(s), QStringList({"OKEY/01.06.2016", "ПЕТРОВ/20.07.2016", "ПЕТРОВ/01.06.2016",
                                      "ПЕТРОВ/20.07.2016", "ПЕТРОВ/01.06.2016"}));
    // By hospital: the day-hospital case of the first hospital, then the second hospital's.
    const QStringList row = {"Первая", "7", "2", "1", "ПЕТРОВ", "ИВАН", "ИВАНОВИЧ", "01.01.1960"};
    for (int c = 0; c < row.size(); ++c)
        EXPECT_EQ(s.valueText(3, c + 1), row[c]) << "column " << c + 1;
    // Admission at midnight prints as its date; a discharge with a time keeps it.
    EXPECT_EQ(s.valueText(3, 9), "15.07.2016");
    EXPECT_EQ(s.valueText(3, 10), "20.07.2016 12:00:00");
    EXPECT_EQ(s.valueText(3, 11), "2778");
    EXPECT_EQ(s.valueText(4, 1), "Вторая");
    EXPECT_EQ(s.valueText(4, 2), "6");
}

TEST_F(DispCheckTest, ACodeWithADotTakesItsCategoryAndALaterDateNarrows)
{
    QString out;
    ASSERT_EQ(run({"--date", "01.04.2016", "--mkb", "I11.0"}, &out, disp->path()), 0) << out.toStdString();
    auto b = lastBook();
    EXPECT_EQ(listed(b->sheet(1)).size(), 5);
    ASSERT_EQ(run({"--date", "02.05.2016", "--mkb", "I11"}, &out, disp->path()), 0) << out.toStdString();
    EXPECT_EQ(lastBook()->sheet(1).valueText(2, 1), "");
}

TEST_F(DispCheckTest, AnUnreachableDatabaseIsTold)
{
    QString out;
    const QString missing = dir.file("none/disp.fdb");
    EXPECT_EQ(run({"--date", "01.04.2016", "--mkb", "I11"}, &out, missing), 1);
    EXPECT_TRUE(out.contains("Ошибка при подключении к базе диспансеризации по пути:\rMainDisp=" + missing))
        << out.toStdString();
    EXPECT_TRUE(QDir(dir.file("out")).entryList({"*.xlsx"}, QDir::Files).isEmpty());
}

// Regression: a dispensarisation database that another program holds under another lock folder
// (the dispensarisation's own program, with the engine's lock folder) was told only as a failed
// connection to its path; now the holder is named too, and nothing is written.
TEST_F(DispCheckTest, ADatabaseHeldUnderAnotherLockFolderNamesItsHolder)
{
    auto held = zared::testing::TestDatabase::create("disp");
    held->connection().close(); // the other program is to hold it alone
    const QString lock = dir.file("other-lock"), holds = dir.file("holds"), release = dir.file("release");
    ASSERT_TRUE(QDir().mkpath(lock));
    zared::testing::ChildEnd end;
    std::thread holder([&] {
        end = zared::testing::runChildTask(QStringLiteral("HoldDispUnderItsOwnLockFolder"), {held->path(), holds, release}, {},
                                           {QStringLiteral("FIREBIRD_LOCK=") + lock});
    });
    const bool holding = zared::testing::waitForFile(holds, 60000);
    QString out;
    const int status = holding ? run({"--date", "01.04.2016", "--mkb", "I11"}, &out, held->path()) : -1;
    QFile(release).open(QIODevice::WriteOnly);
    holder.join();
    ASSERT_TRUE(holding) << end.output.constData();
    EXPECT_EQ(status, 1) << out.toStdString();
    EXPECT_TRUE(out.contains("Ошибка при подключении к базе диспансеризации по пути:\rMainDisp=" + held->path())) << out.toStdString();
    EXPECT_TRUE(out.contains("с папкой блокировок Firebird " + lock)) << out.toStdString();
    EXPECT_TRUE(QDir(dir.file("out")).entryList({"*.xlsx"}, QDir::Files).isEmpty());
}

} // namespace
