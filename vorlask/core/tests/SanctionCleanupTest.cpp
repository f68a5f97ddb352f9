// Sanctions of deleted reports removed at the next start, and nothing else of the shared acts
// database.

#include "SanctionCleanup.h"
#include "ReportFixture.h"
#include "StartFixture.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/log/Log.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

class SanctionCleanupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        report = TestDatabase::create(QStringLiteral("report"));
        acts = TestDatabase::create(QStringLiteral("acts"));
        fixture::lpu(r(), 1, 1, QStringLiteral("Больница 1"), QStringLiteral("100001"));
    }
    db::Connection& r() { return report->connection(); }
    db::Connection& a() { return acts->connection(); }
    void sank(int repn, const QDate& date, const QVariant& akt, const char* sum)
    {
        a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, ID_AKT) "
                                   "values (1, :r, :d, 1, 1, cast(:s as numeric(15,2)), :a)"),
                    {{"r", repn}, {"d", date}, {"a", akt}, {"s", QString::fromLatin1(sum)}});
    }
    QString left()
    {
        return a().scalar(QStringLiteral("select list(S_SUM) from (select S_SUM from sank order by S_SUM)")).toString();
    }
    std::unique_ptr<TestDatabase> report;
    std::unique_ptr<TestDatabase> acts;
};

} // namespace

TEST_F(SanctionCleanupTest, SanctionsOfADeletedReportGoAtTheNextStartAndNothingElse)
{
    // This is the 2024 database; reports 10 and 11 were taken in (numbers up to 20 given out),
    // then report 11 was deleted here while the acts commit failed.
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    rep.repn = 11;
    rep.dateBeg = QDate(2024, 4, 1);
    fixture::report(r(), rep);
    r().execute(QStringLiteral("set generator GEN_REPN to 20"));
    r().execute(QStringLiteral("delete from reports where repn = 11"));

    sank(10, QDate(2024, 3, 31), QVariant(), "1");   // its report is here
    sank(11, QDate(2024, 4, 30), QVariant(), "2");   // report gone: removed
    sank(11, QDate(2024, 4, 15), -1, "3");           // held back, no act: removed
    sank(11, QDate(2024, 4, 30), 7, "4");            // in act 7: left, logged
    sank(11, QDate(2023, 4, 30), QVariant(), "5");   // number 11 of the 2023 database
    sank(11, QDate(2025, 1, 31), QVariant(), "6");   // number 11 of the 2025 database
    sank(30, QDate(2024, 5, 31), QVariant(), "7");   // a number not given out here

    TempDir dir;
    const QString logPath = QDir(dir.path()).filePath(QStringLiteral("vorlask.log"));
    {
        log::ScopedFile scoped(logPath);
        CleanUpSanctionsAtStart(r(), a(), 2024);
    }
    EXPECT_EQ(left(), QStringLiteral("1.00,4.00,5.00,6.00,7.00"));
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("Удалены санкции удаленного отчета: 1 санкций отчета 11 от 30.04.2024")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Удалены санкции удаленного отчета: 1 санкций отчета 11 от 15.04.2024")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Санкции удаленного отчета включены в акт и оставлены: 1 санкций отчета 11 от 30.04.2024")));

    // The next start finds nothing more to remove.
    const QList<OrphanSanctions> again = RemoveSanctionsOfDeletedReports(r(), a(), 2024);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].removed, 0);
    EXPECT_EQ(again[0].held, 1);
    EXPECT_EQ(left(), QStringLiteral("1.00,4.00,5.00,6.00,7.00"));
}

TEST_F(SanctionCleanupTest, ADatabaseWithoutReportsRemovesNothing)
{
    // A fresh database of the year (or one opened by mistake) names none of the year's
    // sanctions: it must not take them for sanctions of deleted reports.
    r().execute(QStringLiteral("set generator GEN_REPN to 50"));
    sank(11, QDate(2024, 4, 30), QVariant(), "2");
    EXPECT_TRUE(RemoveSanctionsOfDeletedReports(r(), a(), 2024).isEmpty());
    EXPECT_EQ(left(), QStringLiteral("2.00"));
}

TEST_F(SanctionCleanupTest, TheProgramsStartRemovesThemAndSaysSoInItsLog)
{
    // Report 11 was deleted while the acts database could not follow; Vorlask starts again on
    // this database with the acts database configured.
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    r().execute(QStringLiteral("set generator GEN_REPN to 11"));
    sank(10, QDate(2024, 3, 31), QVariant(), "1");
    sank(11, QDate(2024, 4, 30), QVariant(), "2");
    sank(11, QDate(2024, 4, 30), 9, "3");

    vorlask::testing::StartFixture f;
    f.oneDatabase(report->path(), 2024, QStringLiteral("AKTConStr=%1").arg(acts->path()));
    const QString logPath = f.dir.file(QStringLiteral("vorlask.log"));
    log::ScopedFile scoped(logPath);
    TWxDBase dm;
    ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected) << f.dlg.messages().size();
    ASSERT_TRUE(dm.con1.isOpen());
    EXPECT_EQ(left(), QStringLiteral("1.00,3.00"));
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("Удалены санкции удаленного отчета: 1 санкций отчета 11 от 30.04.2024")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Санкции удаленного отчета включены в акт и оставлены: 1 санкций отчета 11 от 30.04.2024")));
}
