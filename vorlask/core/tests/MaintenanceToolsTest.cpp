// The maintenance tools on fixture acts and report databases.

#include "CommonU.h"
#include "MainFormU.h"
#include "MainMenuU.h"
#include "MaintenanceTools.h"
#include "PrintTools.h"
#include "SanctionCleanup.h"
#include "EarlierDatabases.h"
#include "ForeignSanctions.h"
#include "ReportFixture.h"
#include "StartFixture.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"
#include "uDelLpu.h"

#include "platform/db/DatabaseTemplates.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/HistoricSchemas.h"
#include "platform/testing/TestDatabase.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include "platform/sourcedir/SourceDir.h"

// Readable texts in the failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        report = TestDatabase::create(QStringLiteral("report"));
        acts = TestDatabase::create(QStringLiteral("acts"));
        fixture::lpu(r(), 1, 1, QStringLiteral("Больница 1"), QStringLiteral("100001"));
    }
    db::Connection& r() { return report->connection(); }
    db::Connection& a() { return acts->connection(); }
    void sank(int uslOk, int repn, const QDate& date, int idcase, int tip, const QString& sum, const QVariant& akt,
              int ist = 1)
    {
        a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, S_IST, ID_AKT) "
                                   "values (:u, :r, :d, :c, :t, cast(:s as numeric(15,2)), :i, :a)"),
                    {{"u", uslOk}, {"r", repn}, {"d", date}, {"c", idcase}, {"t", tip}, {"s", sum}, {"i", ist}, {"a", akt}});
    }
    QString list(db::Connection& c, const QString& sql) { return c.scalar(sql).toString(); }
    std::unique_ptr<TestDatabase> report;
    std::unique_ptr<TestDatabase> acts;
};

const QDate March31(2024, 3, 31);

// "Исправления для соответствия базе _514" on the report and acts databases of args[0], args[1],
// in a child process.
ZARED_CHILD_TASK(CaseNumbersInTools)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    FixActsCaseNumbers(dbs.report, dbs.acts, {34, QStringLiteral("F2778"), QStringLiteral("F2779")});
    return 0;
}

// "Удалить все РеЭкспертизы!" on the report and acts databases of args[0], args[1], in a child
// process.
ZARED_CHILD_TASK(ReExpertisesInTools)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    try {
        std::printf("deleted: %d\n", DeleteReExpertises(dbs.report, dbs.acts));
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

// A start of the program on the report and acts databases of args[0], args[1] that writes its log
// to args[2], released together with another (runReleasedTogether).
ZARED_CHILD_TASK(StartReleasedTogether)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    log::ScopedFile scoped(args.value(2));
    zared::testing::waitForRelease(args);
    CleanUpSanctionsAtStart(dbs.report, dbs.acts);
    return 0;
}

// Vorlask's start as the administrator on the report and acts databases of args[0], args[1],
// writing its log to args[2], in a child process.
ZARED_CHILD_TASK(StartOnEarlierDatabases)
{
    zared::vorlask::testing::StartFixture f;
    f.oneDatabase(args.value(0), 2018, QStringLiteral("AKTConStr=%1").arg(args.value(1)));
    log::ScopedFile logged(args.value(2));
    TWxDBase dm;
    return dm.Start(f.env()).outcome == StartResult::Outcome::Connected ? 0 : 1;
}

TEST_F(ToolsTest, SourceCodeSetForTreatedRowsWithoutSource)
{
    fixture::Report rep;
    rep.repn = 1;
    fixture::report(r(), rep);
    sank(1, 1, March31, 1, 2, QStringLiteral("10"), QVariant(), 0);
    sank(24, 1, March31, 2, 2, QStringLiteral("10"), QVariant(), 0);
    sank(5, 1, March31, 3, 2, QStringLiteral("10"), QVariant(), 0);  // other care
    sank(1, 1, March31, 4, 2, QStringLiteral("10"), QVariant(), 3);  // has a source
    sank(1, 2, March31, 5, 2, QStringLiteral("10"), QVariant(), 0);  // no report of this database
    EXPECT_EQ(FixActsSourceCode(r(), a(), 2), 2);
    EXPECT_EQ(list(a(), QStringLiteral("select list(S_IST) from (select S_IST from sank order by IDCASE)")),
              QStringLiteral("2,2,0,3,0"));
    EXPECT_EQ(FixActsSourceCode(r(), a(), 1), 0);
}

TEST_F(ToolsTest, ReportStatusHoldsBackAndFreesButNeverTouchesActs)
{
    fixture::Report accepted;
    accepted.repn = 10;
    fixture::report(r(), accepted);
    fixture::Report open = accepted;
    open.repn = 11;
    open.accepted = false;
    fixture::report(r(), open);
    sank(1, 10, March31, 1, 2, QStringLiteral("5"), -1);        // accepted again: freed
    sank(1, 11, March31, 2, 2, QStringLiteral("5"), 0);         // not accepted: held back
    sank(1, 11, March31, 3, 2, QStringLiteral("5"), 7);         // in act 7: stays
    sank(1, 12, March31, 4, 2, QStringLiteral("5"), -1);        // unknown report: stays
    EXPECT_EQ(FixActsReportStatus(r(), a()), 2);
    EXPECT_EQ(list(a(), QStringLiteral("select list(coalesce(ID_AKT, 99)) from (select ID_AKT from sank order by IDCASE)")),
              QStringLiteral("99,-1,7,-1"));
    EXPECT_EQ(FixActsReportStatus(r(), a()), 0) << "nothing left to change";
}

TEST_F(ToolsTest, ReExpertisesOfAcceptedLocalReportsDeleted)
{
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    fixture::stage(r(), {.id = 1, .idIll = 1, .repn = 10});
    sank(1, 10, March31, 1, 3, QStringLiteral("5"), QVariant(), 2); // repeated expertise: deleted
    sank(1, 10, March31, 1, 2, QStringLiteral("5"), QVariant(), 2); // МЭЭ: kept
    sank(1, 10, March31, 1, 3, QStringLiteral("5"), QVariant(), 1); // fund's own ЭКМП: kept
    sank(1, 11, March31, 1, 3, QStringLiteral("5"), QVariant(), 2); // another report: kept
    EXPECT_EQ(DeleteReExpertises(r(), a()), 1);
    EXPECT_EQ(a().scalar(QStringLiteral("select count(*) from sank")).toInt(), 3);
    EXPECT_EQ(a().scalar(QStringLiteral("select count(*) from sank where ID_REPORT=10 and S_TIP=3 and S_IST=2")).toInt(), 0);
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 0) << "nothing is owed";
}

TEST_F(ToolsTest, ReExpertisesTheActsDatabaseStillOwesGoAtTheNextStart)
{
    // The cases' sums were committed with the record of the row the acts database owes; its own
    // commit never came, and another workplace added a repeated expertise of the same report and
    // day since. The next start removes the row the record names and the record, nothing else.
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    sank(1, 10, March31, 1, 3, QStringLiteral("5"), QVariant(), 2);              // owed: removed
    const qint64 owedCode = a().scalar(QStringLiteral("select max(S_CODE) from sank")).toLongLong();
    r().execute(QStringLiteral("insert into SANK_REEXP_PENDING (ID_REPORT, DATE_REPORT, S_CODE, IDCASE, S_SUM) "
                               "values (10, :d, :c, 1, 5)"),
                {{"d", March31}, {"c", owedCode}});
    sank(1, 10, March31, 1, 3, QStringLiteral("6"), 7, 2);                       // an act holds it
    sank(1, 10, March31, 1, 2, QStringLiteral("7"), QVariant(), 2);              // МЭЭ
    sank(1, 10, March31.addYears(-1), 1, 3, QStringLiteral("8"), QVariant(), 2); // another year's report 10
    sank(1, 10, March31, 1, 3, QStringLiteral("9"), QVariant(), 2);              // added since: not owed
    TempDir dir;
    {
        log::ScopedFile scoped(dir.file(QStringLiteral("vorlask.log")));
        CleanUpSanctionsAtStart(r(), a());
    }
    EXPECT_EQ(list(a(), QStringLiteral("select list(S_SUM) from (select S_SUM from sank order by S_SUM)")),
              QStringLiteral("6.00,7.00,8.00,9.00"));
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 0);
    QFile logFile(dir.file(QStringLiteral("vorlask.log")));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(logFile.readAll())
                    .contains(QStringLiteral("Завершено удаление повторных экспертиз: 1 санкций отчета 10 от 31.03.2024")));
}

TEST_F(ToolsTest, ReExpertisesKilledBetweenTheDatabasesAreRemovedByTheNextStart)
{
    // Killed after the report database's commit (the case's ЭКМП sum lowered, the record of what
    // the acts database owes), before the acts database's: the next start removes exactly the
    // repeated expertises of that report, and the sum is not lowered twice.
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    fixture::stage(r(), {.id = 1, .idIll = 1, .repn = 10});
    r().execute(QStringLiteral("update stacion set sum_ekmp = 15 where id_ill = 1"));
    sank(1, 10, March31, 1, 3, QStringLiteral("5"), QVariant(), 2);  // repeated expertise: owed
    sank(1, 10, March31, 1, 3, QStringLiteral("10"), QVariant(), 1); // fund's own ЭКМП: kept
    sank(1, 11, March31, 1, 3, QStringLiteral("7"), QVariant(), 2);  // another report's
    const QString sums = QStringLiteral("select list(S_SUM) from (select S_SUM from sank order by S_SUM)");
    const QString sumEkmp = QStringLiteral("select sum_ekmp || '' from stacion where id_ill = 1");
    const QString owed = QStringLiteral("select list(ID_REPORT || ':' || DATE_REPORT) from SANK_REEXP_PENDING");

    r().execute(QStringLiteral("update stacion set expert = '2' where id_ill = 1"));
    const QString mark = QStringLiteral("select coalesce(expert, '-') from stacion where id_ill = 1");

    const auto end = zared::testing::runChildTask("ReExpertisesInTools", {report->path(), acts->path()},
                                                  "reExpertises.betweenDatabases");
    ASSERT_TRUE(end.killed) << end.exitCode << end.output.constData();
    EXPECT_EQ(list(r(), sumEkmp), QStringLiteral("10.00"));
    EXPECT_EQ(list(r(), mark), QStringLiteral("2")) << "the fund's own ЭКМП is left";
    EXPECT_EQ(list(r(), owed), QStringLiteral("10:2024-03-31"));
    EXPECT_EQ(list(a(), sums), QStringLiteral("5.00,7.00,10.00"));

    TempDir dir;
    {
        log::ScopedFile scoped(dir.file(QStringLiteral("vorlask.log")));
        CleanUpSanctionsAtStart(r(), a());
        CleanUpSanctionsAtStart(r(), a()); // a second start finds nothing left
    }
    EXPECT_EQ(list(a(), sums), QStringLiteral("7.00,10.00"));
    EXPECT_EQ(list(r(), sumEkmp), QStringLiteral("10.00"));
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 0);
    // Treated again, the report has nothing left to delete.
    EXPECT_EQ(DeleteReExpertises(r(), a()), 1);
    EXPECT_EQ(list(a(), sums), QStringLiteral("7.00,10.00"));
    EXPECT_EQ(list(r(), sumEkmp), QStringLiteral("10.00"));
}

TEST_F(ToolsTest, ReExpertisesLeaveTheExpertMarkOfWhatTheCaseHasLeft)
{
    // The mark follows the kinds the case has once its repeated expertises are gone, as the
    // sanctions window sets it: its acts rows, and a sum column no row stands for.
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    const struct {
        const char* what;
        int idIll;
        QList<std::pair<int, int>> others; // kind and source of the case's other sanctions (10.00 each)
        const char* columns;               // the case's sums besides the repeated expertise's
        const char* expertBefore;
        const char* sumEkmpAfter;
        const char* expertAfter;
    } cases[] = {
        {"a МЭЭ is left", 1, {{2, 2}}, "sum_mee = 10", "3", "-", "1"},
        {"the fund's own ЭКМП is left", 2, {{3, 1}}, "sum_ekmp = sum_ekmp + 10", "2", "10.00", "2"},
        {"a МЭК is left", 3, {{1, 2}}, "sum_mek = 10", "6", "-", "4"},
        {"nothing is left", 4, {}, "sum_mek = null", "2", "-", "-"},
        {"an insurer's ЭКМП sum no row stands for", 5, {}, "smo_ekmp = 15", "2", "-", "2"},
    };
    for (const auto& c : cases) {
        fixture::stage(r(), {.id = c.idIll, .idIll = c.idIll, .repn = 10});
        r().execute(QStringLiteral("update stacion set sum_ekmp = 30, expert = :e where id_ill = :id"),
                    {{"e", QString::fromLatin1(c.expertBefore)}, {"id", c.idIll}});
        r().execute(QStringLiteral("update stacion set %1 where id_ill = :id").arg(QLatin1String(c.columns)), {{"id", c.idIll}});
        sank(1, 10, March31, c.idIll, 3, QStringLiteral("30"), QVariant(), 2);
        for (const auto& [kind, source] : c.others)
            sank(1, 10, March31, c.idIll, kind, QStringLiteral("10"), QVariant(), source);
    }
    // A case the tool does not change keeps its mark, whatever it says.
    fixture::stage(r(), {.id = 9, .idIll = 9, .repn = 10});
    r().execute(QStringLiteral("update stacion set expert = '6' where id_ill = 9"));

    EXPECT_EQ(DeleteReExpertises(r(), a()), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(list(r(), QStringLiteral("select coalesce(sum_ekmp || '', '-') || ' ' || coalesce(expert, '-') from stacion "
                                           "where id_ill = %1")
                                .arg(c.idIll)),
                  QStringLiteral("%1 %2").arg(QLatin1String(c.sumEkmpAfter), QLatin1String(c.expertAfter)));
    }
    EXPECT_EQ(list(r(), QStringLiteral("select expert from stacion where id_ill = 9")), QStringLiteral("6"));
}

TEST_F(ToolsTest, TwoStartsAfterACutRemovalFinishItOnceAndNeitherCallsItAFailure)
{
    // The removal was killed between its commits with three cases' rows owed; two workstations
    // start at once. Each case is finished by one of them; the other finds it held or done, and
    // neither logs a failure.
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    for (int id : {1, 2, 3}) {
        fixture::stage(r(), {.id = id, .idIll = id, .repn = 10});
        r().execute(QStringLiteral("update stacion set sum_ekmp = 30 where id_ill = :id"), {{"id", id}});
        sank(1, 10, March31, id, 3, QStringLiteral("30"), QVariant(), 2);
    }
    sank(1, 10, March31, 2, 3, QStringLiteral("40"), QVariant(), 1); // the fund's own ЭКМП: kept
    r().execute(QStringLiteral("update stacion set sum_ekmp = 70 where id_ill = 2"));
    const auto cut = zared::testing::runChildTask("ReExpertisesInTools", {report->path(), acts->path()},
                                                  "reExpertises.betweenDatabases");
    ASSERT_TRUE(cut.killed) << cut.output.constData();
    ASSERT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 3);

    TempDir dir;
    const QStringList logs{dir.file(QStringLiteral("first.log")), dir.file(QStringLiteral("second.log"))};
    const auto ends = zared::testing::runReleasedTogether(
        {{QStringLiteral("StartReleasedTogether"), {report->path(), acts->path(), logs[0]}},
         {QStringLiteral("StartReleasedTogether"), {report->path(), acts->path(), logs[1]}}});
    int finished = 0;
    const QRegularExpression line(QStringLiteral("Завершено удаление повторных экспертиз: (\\d+) санкций отчета 10 от 31.03.2024"));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ends[size_t(i)].exitCode, 0) << ends[size_t(i)].output.constData();
        QFile f(logs[i]);
        const QString log = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        EXPECT_FALSE(log.contains(QStringLiteral("Не удалось"))) << log.toStdString();
        for (auto it = line.globalMatch(log); it.hasNext();)
            finished += it.next().captured(1).toInt();
    }
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(list(a(), QStringLiteral("select list(IDCASE || ':' || S_SUM) from (select * from sank order by S_CODE)")),
              QStringLiteral("2:40.00"));
    EXPECT_EQ(list(r(), QStringLiteral("select list(id_ill || ':' || coalesce(sum_ekmp || '', '-') || ':' || "
                                       "coalesce(expert, '-')) from (select * from stacion order by id_ill)")),
              QStringLiteral("1:-:-,2:40.00:2,3:-:-"));
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 0);
}

TEST_F(ToolsTest, CaseNumbersLeaveASanctionAnotherWorkplaceHoldsAndGoOnWithTheOtherReports)
{
    // Report 10's sanction is held by another workplace (a window writing it) when the tool comes
    // to it: the tool does not wait, names it, moves report 11's, and says what the next start
    // does. The start while the row is still held leaves it again and says so; once it is free, a
    // start moves it.
    const InsurerCodes codes{34, QStringLiteral("F2778"), QStringLiteral("F2779")};
    for (int repn : {10, 11}) {
        fixture::Report rep;
        rep.repn = repn;
        fixture::report(r(), rep);
        const int idIll = repn * 50, idcase = repn - 5;
        fixture::stage(r(), {.id = repn, .idIll = idIll, .repn = repn});
        r().execute(QStringLiteral("update stacion set idcase = :c, polis = '1234', sum_mek = 10 where id_ill = :id"),
                    {{"c", idcase}, {"id", idIll}});
        sank(1, repn, March31, idcase, 1, QStringLiteral("10"), QVariant());
    }
    const qint64 heldCode = a().scalar(QStringLiteral("select S_CODE from sank where ID_REPORT = 10")).toLongLong();
    const QString numbers = QStringLiteral("select list(ID_REPORT || ':' || IDCASE) from (select * from sank order by ID_REPORT)");
    auto other = acts->connect();
    TempDir dir;
    const QString logPath = dir.file(QStringLiteral("vorlask.log"));
    log::ScopedFile scoped(logPath);
    {
        db::Transaction held(*other);
        other->execute(QStringLiteral("update sank set S_COM = 'в работе' where S_CODE = :c"), {{"c", heldCode}});

        const CaseNumbersResult result = FixActsCaseNumbers(r(), a(), codes);
        EXPECT_EQ(result.rows, 1);
        EXPECT_EQ(result.cases, 1);
        EXPECT_EQ(CaseNumbersMessage(result),
                  QStringLiteral("Исправлено 1 записей\nНе исправлено 1 записей: с ними сейчас работают на другом рабочем "
                                 "месте. Исправление этих записей сохранено и будет завершено при следующем запуске "
                                 "программы (или повторным исправлением):\nотчет 10 от 31.03.2024, санкция %1: номер "
                                 "случая 5 на 500")
                      .arg(heldCode));
        EXPECT_EQ(list(a(), numbers), QStringLiteral("10:5,11:550"));
        EXPECT_EQ(list(r(), QStringLiteral("select list(ID_REPORT || ':' || DONE) from (select * from SANK_RENUMBERED "
                                           "order by ID_REPORT)")),
                  QStringLiteral("10:0,11:1"));

        EXPECT_EQ(FinishCaseNumbers(r(), a()), 0);
        EXPECT_EQ(list(a(), numbers), QStringLiteral("10:5,11:550"));
        held.commit();
    }
    EXPECT_EQ(FinishCaseNumbers(r(), a()), 1);
    EXPECT_EQ(list(a(), numbers), QStringLiteral("10:500,11:550"));
    EXPECT_EQ(FixActsCaseNumbers(r(), a(), codes).rows, 0) << "nothing left to move";
    const QString log = [&] {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    EXPECT_TRUE(log.contains(QStringLiteral("Прерванное исправление для соответствия базе _514 отчета 10 не завершено для 1 "
                                            "санкций: с ними сейчас работают на другом рабочем месте")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Завершено прерванное исправление для соответствия базе _514: исправлено 1 "
                                            "санкций отчета 10")))
        << log.toStdString();
}

// A sanction an act holds moves with its case as a free one does, and the act's row of the case
// (Expertises) follows it: the act names the case by the number its sanction now carries. Act 5
// also holds sanctions of other owners (other kinds of care, the years before and after, a second
// database of the year) under the same case numbers: they, and the act's rows of their numbers,
// stay as they were. A second run changes nothing.
TEST_F(ToolsTest, CaseNumbersMoveASanctionAnActHoldsWithTheActsRowOfItsCase)
{
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    const struct {
        int idIll, number;
        const char* polis;
    } cases[] = {{500, 5, "2778"}, {600, 6, "1234"}, {700, 7, "1234"}};
    for (const auto& c : cases) {
        fixture::stage(r(), {.id = c.idIll, .idIll = c.idIll, .repn = 10});
        r().execute(QStringLiteral("update stacion set idcase = :n, polis = :p, sum_mee = 10 where id_ill = :id"),
                    {{"n", c.number}, {"p", QString::fromLatin1(c.polis)}, {"id", c.idIll}});
    }
    // Other owners' rows under the same numbers; those an act holds are held by act 5.
    const zared::vorlask::testing::ForeignSanctions foreign(a(), {{10, March31, {5, 6, 500, 600}}}, {30});
    sank(1, 10, March31, 5, 1, QStringLiteral("11"), 9);          // act 9 holds it
    sank(1, 10, March31, 5, 2, QStringLiteral("12"), QVariant()); // free
    sank(1, 10, March31, 6, 2, QStringLiteral("13"), 5);          // act 5, beside other owners' 6 and 600
    sank(1, 10, March31, 7, 2, QStringLiteral("14"), 5);          // act 5, no other owner's 7
    // Every act's row of every case it holds a sanction of, as the acts write them.
    a().execute(QStringLiteral("insert into Expertises (ForeignId, ActId) select distinct IDCASE, ID_AKT from sank where ID_AKT > 0"));
    const QString expertises = QStringLiteral("select list(ForeignId || ':' || ActId, ',') from "
                                              "(select * from Expertises order by ActId, ForeignId)");
    ASSERT_EQ(list(a(), expertises), QStringLiteral("5:5,6:5,7:5,500:5,600:5,5:9"));
    const QString own = QStringLiteral("select list(S_SUM || ':' || IDCASE || ':' || coalesce(SMO, '-') || ':' || "
                                       "coalesce(ID_AKT, 0), ',') from (select * from sank where S_SUM between 11 and 14 "
                                       "order by S_SUM)");
    const InsurerCodes codes{34, QStringLiteral("F2778"), QStringLiteral("F2779")};

    const CaseNumbersResult result = FixActsCaseNumbers(r(), a(), codes);
    EXPECT_EQ(result.cases, 3);
    EXPECT_EQ(result.rows, 4);
    EXPECT_EQ(CaseNumbersMessage(result), QStringLiteral("Исправлено 3 записей"));
    EXPECT_EQ(list(a(), own), QStringLiteral("11.00:500:F2778:9,12.00:500:F2778:0,13.00:600:34:5,14.00:700:34:5"));
    // Act 9 names case 500 alone; act 5 keeps 5 and 6 for the other owners' sanctions it holds, and
    // names 700 where it named 7.
    EXPECT_EQ(list(a(), expertises), QStringLiteral("5:5,6:5,500:5,600:5,700:5,500:9"));
    EXPECT_EQ(foreign.changed(), QStringList());

    const QMap<int, QString> rows = zared::vorlask::testing::sankRows(a());
    const CaseNumbersResult again = FixActsCaseNumbers(r(), a(), codes);
    EXPECT_EQ(again.rows, 0);
    EXPECT_EQ(zared::vorlask::testing::sankRows(a()), rows);
    EXPECT_EQ(list(a(), expertises), QStringLiteral("5:5,6:5,500:5,600:5,700:5,500:9"));
}

// A sanction an act holds that another workplace holds when the tool comes to it: the sanction and
// the act's row both stay as they were, the sanction is named, and the next start moves both.
TEST_F(ToolsTest, CaseNumbersLeaveAnActsSanctionAnotherWorkplaceHoldsWithItsActsRow)
{
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    fixture::stage(r(), {.id = 1, .idIll = 500, .repn = 10});
    r().execute(QStringLiteral("update stacion set idcase = 5, polis = '1234', sum_mek = 10 where id_ill = 500"));
    sank(1, 10, March31, 5, 1, QStringLiteral("10"), 9);
    a().execute(QStringLiteral("insert into Expertises (ForeignId, ActId) values (5, 9)"));
    const QString state = QStringLiteral("select (select list(IDCASE) from sank) || '/' || (select list(ForeignId || ':' || "
                                         "ActId) from Expertises) from rdb$database");
    auto other = acts->connect();
    {
        // Another workplace's act holds its row of the case.
        db::Transaction held(*other);
        other->execute(QStringLiteral("update Expertises set ActId = ActId where ForeignId = 5"));
        const CaseNumbersResult result = FixActsCaseNumbers(r(), a(), {34, QStringLiteral("F2778"), QStringLiteral("F2779")});
        EXPECT_EQ(result.rows, 0);
        EXPECT_EQ(result.held.size(), 1);
        EXPECT_EQ(list(a(), state), QStringLiteral("5/5:9")) << "the sanction and its act's row stay together";
        held.commit();
    }
    EXPECT_EQ(FinishCaseNumbers(r(), a()), 1);
    EXPECT_EQ(list(a(), state), QStringLiteral("500/500:9"));
}

TEST_F(ToolsTest, CaseNumbersTouchOnlyThisYearsReportAndApplyTheMappingOnce)
{
    // Report 10 of this year's database; the acts database also keeps sanctions of reports
    // numbered 10 in the databases of the years before and after, with the same case numbers.
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    // A chain: case 700's ID_ILL is case 800's number in the register, and case 800's ID_ILL
    // is 900. Rewritten one after the other, 700's sanctions would end as 900's.
    fixture::stage(r(), {.id = 1, .idIll = 800, .repn = 10});
    fixture::stage(r(), {.id = 2, .idIll = 900, .repn = 10});
    r().execute(QStringLiteral("update stacion set idcase=700, polis='1234', sum_mek=10 where id_ill=800"));
    r().execute(QStringLiteral("update stacion set idcase=800, polis='2779', sum_mek=10 where id_ill=900"));
    sank(1, 10, March31, 700, 1, QStringLiteral("10"), QVariant());
    sank(1, 10, March31.addDays(-3), 800, 1, QStringLiteral("20"), -1);
    sank(1, 10, March31.addYears(-1), 700, 1, QStringLiteral("30"), QVariant());
    sank(1, 10, March31.addYears(-1), 800, 1, QStringLiteral("40"), QVariant());
    sank(1, 10, March31.addYears(1), 700, 1, QStringLiteral("50"), QVariant());
    sank(1, 10, QDate(2024, 4, 1), 800, 1, QStringLiteral("60"), QVariant()); // after the period
    // Each of the report's sanctions is moved by the number it carried, once. The one under 800
    // may be case 900's under the register's number or case 800's under its ID_ILL: it stays,
    // listed. (This test once expected it moved to 900.)
    const CaseNumbersResult result = FixActsCaseNumbers(r(), a(), {34, QStringLiteral("F2778"), QStringLiteral("F2779")});
    EXPECT_EQ(result.cases, 1);
    EXPECT_EQ(result.rows, 1);
    ASSERT_EQ(result.unclear.size(), 1);
    EXPECT_TRUE(result.unclear.first().endsWith(QStringLiteral(": номер случая 800 в реестре у случая 900 и ID_ILL другого случая")))
        << result.unclear.first().toStdString();
    const QString once = QStringLiteral("10.00:800:34,20.00:800:-,30.00:700:-,40.00:800:-,50.00:700:-,60.00:800:-");
    const QString rows = QStringLiteral("select list(S_SUM || ':' || IDCASE || ':' || coalesce(SMO, '-')) from "
                                        "(select S_SUM, IDCASE, SMO from sank order by S_SUM)");
    EXPECT_EQ(list(a(), rows), once);
    // Run again: nothing left to rewrite.
    const CaseNumbersResult again = FixActsCaseNumbers(r(), a(), {34, QStringLiteral("F2778"), QStringLiteral("F2779")});
    EXPECT_EQ(again.cases, 0);
    EXPECT_EQ(again.rows, 0);
    EXPECT_EQ(again.unclear, result.unclear);
    EXPECT_EQ(list(a(), rows), once);
}

TEST_F(ToolsTest, CaseNumbersMoveOnlyWhatTheyTellApartAndACutRunIsFinishedAtTheStart)
{
    // Report 8: the register numbered case 301 as 302 and case 302 as 301; cases 303 and 304 by
    // numbers no case has as ID_ILL. The window wrote case 301's МЭК 250 under its ID_ILL, an old
    // row of case 301 carries 302: neither number tells whose it is. Report 9 has no sanction yet.
    fixture::Report rep;
    rep.repn = 8;
    fixture::report(r(), rep);
    rep.repn = 9;
    rep.dateBeg = QDate(2024, 4, 1);
    fixture::report(r(), rep);
    const struct {
        int idIll, number, repn;
    } cases[] = {{301, 302, 8}, {302, 301, 8}, {303, 503, 8}, {304, 504, 8}, {401, 601, 9}};
    for (const auto& c : cases) {
        fixture::stage(r(), {.id = c.idIll, .idIll = c.idIll, .repn = c.repn});
        r().execute(QStringLiteral("update stacion set idcase=:n, polis='1234', sum_mek=10 where id_ill=:id"),
                    {{"n", c.number}, {"id", c.idIll}});
    }
    sank(1, 8, March31, 301, 1, QStringLiteral("250"), QVariant());
    sank(1, 8, March31, 302, 1, QStringLiteral("100"), QVariant());
    sank(1, 8, March31, 503, 1, QStringLiteral("303"), QVariant());
    sank(1, 8, March31, 504, 1, QStringLiteral("304"), QVariant());
    const QString rows = QStringLiteral("select list(S_SUM || ':' || IDCASE, ',') from (select S_SUM, IDCASE from sank order by S_SUM)");
    const auto code = [&](const char* sum) { return a().scalar(QStringLiteral("select S_CODE from sank where S_SUM = %1").arg(QLatin1String(sum))).toInt(); };
    const QStringList unclear{
        QStringLiteral("отчет 8 от 31.03.2024, санкция %1: номер случая 301 в реестре у случая 302 и ID_ILL другого случая").arg(code("250")),
        QStringLiteral("отчет 8 от 31.03.2024, санкция %1: номер случая 302 в реестре у случая 301 и ID_ILL другого случая").arg(code("100"))};
    const InsurerCodes codes{34, QStringLiteral("F2778"), QStringLiteral("F2779")};

    // The first run killed between its two databases: its records are written, the acts
    // database not; report 9, without sanctions, is not taken as looked at.
    const auto end = zared::testing::runChildTask("CaseNumbersInTools", {report->path(), acts->path()}, "caseNumbers.betweenDatabases");
    ASSERT_TRUE(end.killed) << end.output.constData();
    EXPECT_EQ(list(a(), rows), QStringLiteral("100.00:302,250.00:301,303.00:503,304.00:504"));
    EXPECT_EQ(list(r(), QStringLiteral("select list(IDCASE_OLD || '>' || IDCASE_NEW || ':' || DONE) from "
                                       "(select * from SANK_RENUMBERED order by S_CODE)")),
              QStringLiteral("503>303:0,504>304:0"));
    EXPECT_EQ(list(r(), QStringLiteral("select list(ID_REPORT) from SANK_RENUMBERED_REPORTS")), QStringLiteral("8"));

    // Meanwhile an act takes one of them, with its row of the case; the next start finishes both,
    // the act's row following its sanction, and says so.
    a().execute(QStringLiteral("update sank set ID_AKT = 7 where S_SUM = 304"));
    a().execute(QStringLiteral("insert into Expertises (ForeignId, ActId) values (504, 7)"));
    TempDir dir;
    const QString logPath = dir.file(QStringLiteral("vorlask.log"));
    {
        log::ScopedFile scoped(logPath);
        CleanUpSanctionsAtStart(r(), a());
        CleanUpSanctionsAtStart(r(), a()); // a second start finds nothing left
    }
    EXPECT_EQ(list(a(), rows), QStringLiteral("100.00:302,250.00:301,303.00:303,304.00:304"));
    EXPECT_EQ(list(a(), QStringLiteral("select list(ForeignId || ':' || ActId) from Expertises")), QStringLiteral("304:7"));
    EXPECT_EQ(list(r(), QStringLiteral("select list(IDCASE_OLD || '>' || IDCASE_NEW || ':' || DONE) from "
                                       "(select * from SANK_RENUMBERED order by S_CODE)")),
              QStringLiteral("503>303:1,504>304:1"));
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());
    EXPECT_EQ(log.count(QStringLiteral("Завершено прерванное исправление для соответствия базе _514: исправлено 2 санкций отчета 8")), 1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Прерванное исправление для соответствия базе _514 не завершено")), 0)
        << log.toStdString();

    // The tool again: nothing moved twice; the unclear ones listed.
    const CaseNumbersResult again = FixActsCaseNumbers(r(), a(), codes);
    EXPECT_EQ(again.rows, 0);
    EXPECT_EQ(again.unclear, unclear);
    EXPECT_EQ(CaseNumbersMessage(again),
              QStringLiteral("Исправлено 0 записей\nНе исправлено 2 записей: по номеру случая нельзя определить, чья это "
                             "санкция (исправьте их вручную; весь список в журнале программы):\n")
                  + unclear.join(QLatin1Char('\n')));
    EXPECT_EQ(list(a(), rows), QStringLiteral("100.00:302,250.00:301,303.00:303,304.00:304"));

    // Report 9's first sanction comes under the register's number after all: it is moved.
    sank(1, 9, QDate(2024, 4, 30), 601, 1, QStringLiteral("401"), QVariant());
    EXPECT_EQ(FixActsCaseNumbers(r(), a(), codes).rows, 1);
    EXPECT_EQ(FixActsCaseNumbers(r(), a(), codes).rows, 0);
    EXPECT_EQ(a().scalar(QStringLiteral("select IDCASE from sank where S_SUM = 401")).toInt(), 401);
}

// A database brought up to date from the version that recorded the moves of "Исправления для
// соответствия базе _514" without marking them done: its records are of runs that ended whole,
// but for one report whose run was cut between the databases. The first start marks what the
// acts database holds, finishes the cut run, and writes to the log only what happened to it.
TEST(EarlierVersionCaseNumbers, FinishedRecordsAreNoCutRunsInTheLog)
{
    TempDir dir;
    QStringList missing;
    const auto report = zared::testing::extractHistoricSchemas({"8832200"}, "report", dir.file("report"), &missing);
    const auto acts = zared::testing::extractHistoricSchemas({"8832200"}, "acts", dir.file("acts"), &missing);
    if (report.size() != 1 || acts.size() != 1)
        GTEST_SKIP() << "that version's scripts could not be taken from git: " << missing.join("; ").toStdString();
    vorlask::testing::EarlierDatabases dbs(dir.path(), report.front().folder, acts.front().folder);
    db::Connection& r = dbs.report;
    db::Connection& a = dbs.acts;

    const QDate march31(2018, 3, 31);
    fixture::lpu(r, 1, 1, QStringLiteral("Больница 1"), QStringLiteral("340001"));
    for (int repn : {8, 9}) {
        fixture::Report rep;
        rep.repn = repn;
        rep.dateBeg = QDate(2018, 3, 1);
        fixture::report(r, rep);
    }
    // What that version left: the sanction as it stands now and the record its run wrote.
    const struct {
        const char* name;
        int repn;
        int oldCase, newCase;
        const char* smo;
        QVariant now;    // IDCASE in the acts database now; null: the sanction is gone
        QVariant akt;
        QVariant after;  // IDCASE after the start
    } rows[] = {
        {"moved", 8, 501, 301, "34", 301, QVariant(), 301},
        {"moved, then deleted", 8, 502, 302, "34", QVariant(), QVariant(), QVariant()},
        {"moved, then to another case", 8, 503, 303, "34", 304, QVariant(), 304},
        {"moved, then taken by an act", 8, 504, 304, "34", 304, 7, 304},
        {"only its addressee changed", 8, 305, 305, "F2778", 305, QVariant(), 305},
        {"cut before the acts database", 9, 601, 401, "34", 601, QVariant(), 401},
        {"cut, then taken by an act", 9, 602, 402, "34", 602, 7, 402},
    };
    QMap<QString, int> codes;
    for (const auto& row : rows) {
        a.execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, SMO, S_TIP, S_IST, S_SUM, "
                                 "S_PENALTY, PARAM_GROUP, ID_AKT) values (1, :r, :d, :c, :smo, 1, 1, 100, 0, 0, :a)"),
                  {{"r", row.repn}, {"d", march31}, {"c", row.now.isNull() ? row.oldCase : row.now},
                   {"smo", row.now.toInt() == row.newCase ? QString::fromLatin1(row.smo) : QString()}, {"a", row.akt}});
        const int code = a.scalar(QStringLiteral("select max(S_CODE) from sank")).toInt();
        codes.insert(QString::fromLatin1(row.name), code);
        if (row.now.isNull())
            a.execute(QStringLiteral("delete from sank where S_CODE = :c"), {{"c", code}});
        r.execute(QStringLiteral("insert into SANK_RENUMBERED (S_CODE, ID_REPORT, DATE_REPORT, IDCASE_OLD, IDCASE_NEW, "
                                 "SMO_NEW) values (:code, :r, :d, :old, :new, :smo)"),
                  {{"code", code}, {"r", row.repn}, {"d", march31}, {"old", row.oldCase}, {"new", row.newCase},
                   {"smo", QString::fromLatin1(row.smo)}});
    }
    const vorlask::testing::ForeignSanctions foreign(a, {{8, march31, {301, 304, 305, 501, 503}}, {9, march31, {401, 601}}},
                                                     {10});

    vorlask::testing::StartFixture f;
    f.oneDatabase(dbs.reportPath, 2018, QStringLiteral("AKTConStr=%1").arg(dbs.actsPath));
    const QString logPath = f.dir.file(QStringLiteral("vorlask.log"));
    {
        log::ScopedFile logged(logPath);
        for (int start = 1; start <= 2; ++start) {
            TWxDBase dm;
            ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected);
            ASSERT_TRUE(dm.con1.isOpen());
        }
    }
    EXPECT_EQ(f.dlg.texts(dialogs::DialogKind::Error), QStringList());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(a.scalar(QStringLiteral("select IDCASE from sank where S_CODE = :c"), {{"c", codes.value(row.name)}}).toString(),
                  row.after.toString());
    }
    EXPECT_EQ(foreign.changed(), QStringList());
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    QStringList told;
    for (const QString& line : QString::fromUtf8(logFile.readAll()).split(u'\n'))
        if (line.contains(QStringLiteral("_514")))
            told << line.mid(line.indexOf(u' ', 11) + 1).trimmed(); // without the date and time
    EXPECT_EQ(told, (QStringList{
                        "Завершено прерванное исправление для соответствия базе _514: исправлено 2 санкций отчета 9"}));
}

// A database of the last version before the removal of repeated expertises recorded its rows:
// a run of that version cut between the databases left a record of the report and its day only,
// and another workplace added a repeated expertise of the report afterwards. The first start
// brings the database up to date, removes none of the report's repeated expertises (which of
// them the cut run owed cannot be told), names them in the log for a person to check, and takes
// the record away. The line is the record's only trace: a start killed (for real, in a child
// process) before or after the record goes has written it already; the next start tells it again
// only when the record is still there.
TEST(EarlierVersionReExpertises, ARecordNamingNoRowsRemovesNothingAndIsToldBeforeItGoes)
{
    const struct {
        const char* killAt; // empty: no start is killed
        int recordsAfterKill;
        int told;           // times the line is in the log after the starts
    } rounds[] = {
        {"", 0, 1},
        {"reExpertises.earlierRecordTold", 1, 2},
        {"reExpertises.earlierRecordRemoved", 0, 1},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.killAt);
        TempDir dir;
        QStringList missing;
        const auto report = zared::testing::extractHistoricSchemas({"b2f1099"}, "report", dir.file("report"), &missing);
        const auto acts = zared::testing::extractHistoricSchemas({"b2f1099"}, "acts", dir.file("acts"), &missing);
        if (report.size() != 1 || acts.size() != 1)
            GTEST_SKIP() << "that version's scripts could not be taken from git: " << missing.join("; ").toStdString();
        vorlask::testing::EarlierDatabases dbs(dir.path(), report.front().folder, acts.front().folder);
        db::Connection& r = dbs.report;
        db::Connection& a = dbs.acts;

        const QDate march31(2018, 3, 31);
        fixture::lpu(r, 1, 1, QStringLiteral("Больница 1"), QStringLiteral("340001"));
        fixture::Report rep;
        rep.repn = 10;
        rep.dateBeg = QDate(2018, 3, 1);
        fixture::report(r, rep);
        fixture::stage(r, {.id = 1, .idIll = 1, .repn = 10});
        // The cut run lowered the case's ЭКМП sum by its 30.00; 50.00 was added since, and an act
        // took 40.00.
        r.execute(QStringLiteral("update stacion set sum_ekmp = 90, expert = '2' where id_ill = 1"));
        for (const auto& [sum, akt] : {std::pair{"30", QVariant()}, std::pair{"50", QVariant()}, std::pair{"40", QVariant(7)}})
            a.execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, S_PENALTY, "
                                     "PARAM_GROUP, ID_AKT) values (1, 10, :d, 1, 3, 2, cast(:s as numeric(15,2)), 0, 0, :a)"),
                      {{"d", march31}, {"s", QString::fromLatin1(sum)}, {"a", akt}});
        r.execute(QStringLiteral("insert into SANK_REEXP_PENDING (ID_REPORT, DATE_REPORT) values (10, :d)"), {{"d", march31}});
        const QMap<int, QString> rowsBefore = vorlask::testing::sankRows(a);
        const QList<int> codes = rowsBefore.keys();
        ASSERT_EQ(codes.size(), 3);

        vorlask::testing::StartFixture f;
        const QString logPath = f.dir.file(QStringLiteral("vorlask.log"));
        if (*round.killAt) {
            const auto end = zared::testing::runChildTask(QStringLiteral("StartOnEarlierDatabases"),
                                                          {dbs.reportPath, dbs.actsPath, logPath}, QString::fromLatin1(round.killAt));
            ASSERT_TRUE(end.killed) << end.output.constData();
            EXPECT_EQ(r.scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), round.recordsAfterKill);
        }
        f.oneDatabase(dbs.reportPath, 2018, QStringLiteral("AKTConStr=%1").arg(dbs.actsPath));
        {
            log::ScopedFile logged(logPath);
            for (int start = 1; start <= 2; ++start) {
                TWxDBase dm;
                ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected);
                ASSERT_TRUE(dm.con1.isOpen());
            }
        }
        EXPECT_EQ(vorlask::testing::sankRows(a), rowsBefore);
        EXPECT_EQ(r.scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 0);
        EXPECT_EQ(r.scalar(QStringLiteral("select sum_ekmp || ' ' || expert from stacion where id_ill = 1")).toString(),
                  QStringLiteral("90.00 2"));
        QFile logFile(logPath);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(logFile.readAll());
        const QString told = QStringLiteral("Удаление повторных экспертиз отчета 10 от 31.03.2018 прервано в предыдущей версии "
                                            "программы, и его запись не называет удаляемых санкций: санкции не удалены, потому "
                                            "что нельзя отличить оставшиеся от добавленных позже. Суммы ЭКМП случаев уже "
                                            "уменьшены на удалявшиеся санкции; сверьте их с повторными экспертизами отчета в "
                                            "базе актов: санкция %1 случая 1 на 30.00; санкция %2 случая 1 на 50.00; санкция %3 "
                                            "случая 1 на 40.00 (в акте).")
                                 .arg(codes[0])
                                 .arg(codes[1])
                                 .arg(codes[2]);
        EXPECT_EQ(log.count(told), round.told) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Завершено удаление повторных экспертиз"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Не удалось"))) << log.toStdString();
    }
}

TEST_F(ToolsTest, SanctionSumsCheckedBothWaysIntoAktErr)
{
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    for (int id : {1, 2, 3})
        fixture::stage(r(), {.id = id, .idIll = id, .repn = 10});
    fixture::stage(r(), {.id = 4, .idIll = 2, .repn = 10}); // a second stage: the case is listed once
    r().execute(QStringLiteral("update stacion set sum_mek=100 where id_ill=1"));
    r().execute(QStringLiteral("update stacion set sum_mek=50 where id_ill=2"));
    r().execute(QStringLiteral("update stacion set sum_mee=20 where id_ill=3"));
    sank(1, 10, March31, 1, 1, QStringLiteral("100"), QVariant()); // matches
    sank(1, 10, March31, 2, 1, QStringLiteral("30"), QVariant());  // МЭК differs
    sank(1, 10, March31, 2, 3, QStringLiteral("10"), QVariant());  // ЭКМП not stored; МЭЭ expected before it
    sank(1, 10, March31, 99, 2, QStringLiteral("7"), QVariant());  // a case the database does not have
    sank(1, 10, QDate(2015, 12, 31), 1, 2, QStringLiteral("7"), QVariant()); // before 2016
    TempDir out;
    const SanctionCheck c = CheckSanctionSums(r(), a(), out.path());
    EXPECT_EQ(c.total, 4);
    EXPECT_EQ(c.toAdd, 3);
    EXPECT_EQ(c.unlinked, 2);
    QFile f(c.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QStringDecoder("windows-1251").decode(f.readAll()),
              QStringLiteral("2 - несвязанные санкции в экспертизе\r\n3 - несвязанные санкции в экспертизе\r\n"));
    EXPECT_EQ(SanctionCheckMessage(c),
              QStringLiteral("Всего карт с санкциями - 4\nИз них нужно добавить в экспертизу - 3\n"
                             "Карт с несвязанными санкциями в экспертизе - 2\nФайл с ошибками - ") + c.path);
    EXPECT_TRUE(c.path.endsWith(QStringLiteral("/Akt_Err.txt")));
}

TEST_F(ToolsTest, SanctionSumsOfOneSingleCaseCountIt)
{
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    sank(1, 10, March31, 7, 1, QStringLiteral("1"), QVariant());
    sank(1, 10, March31, 7, 1, QStringLiteral("2"), QVariant());
    TempDir out;
    const SanctionCheck c = CheckSanctionSums(r(), a(), out.path());
    EXPECT_EQ(c.total, 1);
    EXPECT_EQ(c.toAdd, 1);
}

// ---- the address codes ------------------------------------------------------------------------

void registerTables(const QString& folder)
{
    using dbf::FieldDef;
    const QList<FieldDef> person = {FieldDef::character("FAMILY", 30), FieldDef::character("NAME", 20),
                                    FieldDef::character("FATHER", 20), FieldDef::character("BIRTHDAY", 10),
                                    FieldDef::character("NUMRAZR", 10)};
    auto polis = dbf::DbfTable::create(folder + "/POLIS.DBF",
                                       person + QList<FieldDef>{FieldDef::character("CC_F", 2), FieldDef::character("RRR_F", 3),
                                                                FieldDef::character("GGG_F", 3), FieldDef::character("PPP_F", 3),
                                                                FieldDef::character("YYYY_F", 4)});
    polis.append({{"FAMILY", "Иванов"}, {"NAME", "Иван"}, {"FATHER", "Иванович"}, {"BIRTHDAY", "02.01.1980"},
                  {"NUMRAZR", "С"}, {"CC_F", "34"}, {"RRR_F", "001"}, {"GGG_F", "002"}, {"PPP_F", "003"}, {"YYYY_F", "0004"}});
    polis.close();
    auto archive = dbf::DbfTable::create(folder + "/archive.dbf", person);
    archive.append({{"FAMILY", "Петрова-Водкина"}, {"NAME", "Анна"}, {"FATHER", "Петровна"}, {"BIRTHDAY", "03.04.1990"},
                    {"NUMRAZR", "Г"}});
    archive.close();
}

TEST_F(ToolsTest, AddressCodesFromKladrThenTheRegisterThenTheArchive)
{
    TempDir folder;
    registerTables(folder.path());
    fixture::Report rep;
    rep.repn = 10;
    fixture::report(r(), rep);
    struct Person {
        int id;
        const char *family, *name, *father;
        QDate dr;
        const char* okato;
    };
    const Person people[] = {
        {1, "ИВАНОВ ", "иван", "ИВАНОВИЧ", QDate(1980, 1, 2), ""},           // in the register
        {2, "петрова-водкина", "АННА", "петровна", QDate(1990, 4, 3), ""},   // only in the archive
        {3, "Сидоров", "Сидор", "Сидорович", QDate(1970, 5, 6), ""},         // nowhere
        {4, "Иванов", "Иван", "Иванович", QDate(1980, 1, 2), "12345"},       // by the settlement code
    };
    for (const Person& p : people) {
        fixture::stage(r(), {.id = p.id, .idIll = p.id, .repn = 10});
        r().execute(QStringLiteral("update stacion set family=:f, name=:n, father=:o, dr=:dr, okatog=:ok, g_s=null "
                                   "where id_ill=:id"),
                    {{"f", p.family}, {"n", p.name}, {"o", p.father}, {"dr", p.dr}, {"ok", p.okato}, {"id", p.id}});
    }
    r().execute(QStringLiteral("insert into kladr (okatd, c_reg, c_rayon, c_gorod, c_punkt, c_street) "
                               "values ('12345', '77', '100', '200', '300', '4000')"));
    const AddressResult res = FillAddressCodes(r(), folder.path(), QStringLiteral("Версия 0470"));
    EXPECT_EQ(res.bySettlement, 1);
    EXPECT_EQ(res.byRegister, 1);
    EXPECT_EQ(res.byArchive, 1);
    auto row = [&](int id) {
        return list(r(), QStringLiteral("select coalesce(g_s, -1) || '|' || coalesce(kl_reg, '') || '|' || coalesce(kl_ray, '') "
                                        "|| '|' || coalesce(kl_street, '') from stacion where id_ill=") + QString::number(id));
    };
    EXPECT_EQ(row(1), QStringLiteral("2|34|001|0004"));
    EXPECT_EQ(row(2), QStringLiteral("1|||"));
    EXPECT_EQ(row(3), QStringLiteral("-1|||"));
    EXPECT_EQ(row(4), QStringLiteral("-1|77|100|4000"));
    // Committed: another connection sees it.
    auto other = report->connect();
    EXPECT_EQ(other->scalar(QStringLiteral("select kl_reg from stacion where id_ill=1")).toString(), QStringLiteral("34"));
}

TEST_F(ToolsTest, AddressToolStopsWithItsMessages)
{
    TempDir folder;
    registerTables(folder.path());
    const struct {
        QString folder, version, message;
    } cases[] = {
        {QString(), QStringLiteral("0470"), QStringLiteral("Не указан путь к базе застрахованных")},
        {folder.path(), QStringLiteral("Версия 0468"), QStringLiteral("Необходимо обновить базу до версии _469 или выше")},
        {folder.path(), QStringLiteral("<не установлена>"), QStringLiteral("\"ена>\" не является номером версии базы")},
        {folder.path() + "/none", QStringLiteral("0470"), QString()},
    };
    for (const auto& c : cases) {
        try {
            FillAddressCodes(r(), c.folder, c.version);
            ADD_FAILURE() << "no stop for " << c.version.toStdString();
        } catch (const std::runtime_error& e) {
            if (!c.message.isEmpty())
                EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
            else
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("polis.dbf"))) << e.what();
        }
    }
}

// ---- the questionnaire --------------------------------------------------------------------------

TEST(QuestionnaireCatalogue, ConnectionStringCopy)
{
    EXPECT_EQ(AnketaConnectionString(QStringLiteral("Database=srv:/data;Initial Catalog=Acts;User=SYSDBA")),
              QStringLiteral("Database=srv:/data;Initial Catalog=Anketa;User=SYSDBA"));
    EXPECT_EQ(AnketaConnectionString(QStringLiteral("Database=/data;Initial Catalog=Acts")),
              QStringLiteral("Database=/data;Initial Catalog=Anketa")) << "the name runs to the end";
    EXPECT_EQ(AnketaConnectionString(QStringLiteral("Database=/data/acts.fdb")), QString());
}

class QuestionnaireTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        db::ensureFirebirdEnvironment();
        const QString acts = (zared::sourceDir() + QStringLiteral("/db/acts"));
        db::createThrowawayDatabase(folder.file("Acts.fdb"), acts, false);
        if (withCatalogue)
            db::createThrowawayDatabase(folder.file("Anketa.fdb"), acts, false);
        QFile::remove(folder.file("vorlask.ini"));
        data.Settings = std::make_unique<ini::IniFile>(folder.file("vorlask.ini"));
        data.Settings->writeString(QStringLiteral("Params"), QStringLiteral("AKTConStr"),
                                   QStringLiteral("Database=") + folder.path() + QStringLiteral(";Initial Catalog=Acts"));
        data.AdoEnabled = true;
        ASSERT_TRUE(data.ConnectActs());
        data.MainSDB.open(report->params());
    }
    bool withCatalogue = true;
    TempDir folder;
    TWxDBase data;
};

TEST_F(QuestionnaireTest, AgeGroupsFilledAndTheActsConnectionRestored)
{
    r().execute(QStringLiteral("insert into smo (o_cod, smocod) values ('2778', '34001')"));
    fixture::Report rep;
    rep.repn = 10;
    rep.dateBeg = QDate(2023, 5, 1);
    fixture::report(r(), rep);
    const struct {
        int id, age, pol;
    } people[] = {{1, 10, 1}, {2, 15, 2}, {3, 50, 1}, {4, 61, 1}, {5, 56, 2}, {6, 54, 2}, {7, 62, 1}};
    for (const auto& p : people) {
        fixture::stage(r(), {.id = p.id, .idIll = p.id, .repn = 10});
        r().execute(QStringLiteral("update stacion set family=:f, polis='2778', vozrast=:age, pol=:pol where id_ill=:id"),
                    {{"f", QStringLiteral("Фамилия%1").arg(p.id)}, {"age", p.age}, {"pol", p.pol}, {"id", p.id}});
    }
    {
        auto anketa = std::make_unique<db::Connection>();
        anketa->open({folder.file("Anketa.fdb"), {}, {}, {}});
        anketa->execute(QStringLiteral("insert into Selections (Age, \"COUNT\", Sex, MOcode, SMOcode, Usl_ok, \"YEAR\") values (0, 9, 0, '1', '1', 1, 2023)"));
        anketa->execute(QStringLiteral("insert into Selections (Age, \"COUNT\", Sex, MOcode, SMOcode, Usl_ok, \"YEAR\") values (0, 9, 0, '1', '1', 3, 2023)"));
    }
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    RunQuestionnaire(data, [](int shown) -> std::optional<int> {
        EXPECT_EQ(shown, 2016);
        return 2023;
    });
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information),
              QStringList{QStringLiteral("Заполнение таблицы за 2023 успешно завершено")});
    ASSERT_TRUE(data.con1.isOpen());
    EXPECT_TRUE(data.con1.params().database.endsWith(QStringLiteral("/Acts.fdb")));
    db::Connection anketa;
    anketa.open({folder.file("Anketa.fdb"), {}, {}, {}});
    EXPECT_EQ(anketa.scalar(QStringLiteral(
                  "select list(Usl_ok || ':' || Sex || ':' || Age || ':' || \"COUNT\" || ':' || coalesce(MOcode, '') || ':' || coalesce(SMOcode, '')) "
                  "from (select * from Selections order by Usl_ok, Sex, Age)")).toString().toStdString(),
              QStringLiteral("1:0:0:1:100001:34001,1:0:18:1:100001:34001,1:0:60:2:100001:34001,"
                             "1:1:14:1:100001:34001,1:1:18:1:100001:34001,1:1:55:1:100001:34001,3:0:0:9:1:1").toStdString());
}

TEST_F(QuestionnaireTest, EmptyPeriodSaysSoAndCancelledYearDoesNothing)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    RunQuestionnaire(data, [](int) { return std::optional<int>(); });
    EXPECT_TRUE(script.messages().isEmpty());
    RunQuestionnaire(data, [](int) { return std::optional<int>(2020); });
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information),
              (QStringList{QStringLiteral("За указанный период данных не найдено"),
                           QStringLiteral("Заполнение таблицы за 2020 успешно завершено")}));
    data.AdoEnabled = false;
    script.clear();
    RunQuestionnaire(data, [](int) -> std::optional<int> {
        ADD_FAILURE() << "no year asked without the acts database";
        return 2020;
    });
    EXPECT_TRUE(script.messages().isEmpty());
}

// Regression: a questionnaire catalogue that another program holds under another lock folder was
// told only as "Не удалось подключиться к базе анкетирования!"; now that program is named too, and
// the acts connection is given back.
TEST_F(QuestionnaireTest, ACatalogueHeldUnderAnotherLockFolderNamesItsHolder)
{
    const QString lock = folder.file("other-lock"), held = folder.file("held"), release = folder.file("release");
    ASSERT_TRUE(QDir().mkpath(lock));
    zared::testing::ChildEnd end;
    std::thread holder([&] {
        end = zared::testing::runChildTask(QStringLiteral("HoldUnderItsOwnLockFolder"), {folder.file("Anketa.fdb"), held, release},
                                           {}, {QStringLiteral("FIREBIRD_LOCK=") + lock});
    });
    const bool holds = zared::testing::waitForFile(held, 60000);
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    if (holds)
        RunQuestionnaire(data, [](int) { return std::optional<int>(2023); });
    QFile(release).open(QIODevice::WriteOnly);
    holder.join();
    ASSERT_TRUE(holds) << end.output.constData();
    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Не удалось подключиться к базе анкетирования!\nНе удалось открыть базу данных ")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("с папкой блокировок Firebird ") + lock)) << errors[0].toStdString();
    ASSERT_TRUE(data.con1.isOpen());
    EXPECT_TRUE(data.con1.params().database.endsWith(QStringLiteral("/Acts.fdb")));
}

class QuestionnaireWithoutCatalogueTest : public QuestionnaireTest {
protected:
    void SetUp() override
    {
        withCatalogue = false;
        QuestionnaireTest::SetUp();
    }
};

TEST_F(QuestionnaireWithoutCatalogueTest, FailedSwitchGivesTheActsConnectionBack)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    RunQuestionnaire(data, [](int) { return std::optional<int>(2023); });
    EXPECT_EQ(script.texts(dialogs::DialogKind::Error),
              QStringList{QStringLiteral("Не удалось подключиться к базе анкетирования!")});
    EXPECT_TRUE(script.texts(dialogs::DialogKind::Information).isEmpty());
    ASSERT_TRUE(data.con1.isOpen());
    EXPECT_TRUE(data.con1.params().database.endsWith(QStringLiteral("/Acts.fdb")));
    EXPECT_EQ(data.con1.scalar(QStringLiteral("select count(*) from sank")).toInt(), 0);
}

// ---- hospitals and the menu ---------------------------------------------------------------------

TEST_F(ToolsTest, HospitalDeletionKeepsTheChosenOne)
{
    fixture::lpu(r(), 2, 2, QStringLiteral("Больница 2"), QStringLiteral("100002"));
    fixture::lpu(r(), 3, 3, QStringLiteral("Больница 3"), QStringLiteral("100003"));
    r().execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code) values (1, 3, 1, 1)"));
    // Notices that finished intakes of the hospitals left.
    for (int lpu : {2, 3})
        r().execute(QStringLiteral("insert into HOSPITAL_INTAKES (ID, LPU, INTAKE_RUN) values (:h, :h, 'WS-12:4242')"),
                    {{QStringLiteral("h"), lpu}});
    // A hospital chosen from a list read before another workplace deleted it: nothing goes.
    try {
        DeleteOtherHospitals(r(), 5);
        ADD_FAILURE() << "every hospital was deleted but one the book does not hold";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  QStringLiteral("ЛПУ не удалены: выбранного ЛПУ (код 5) нет в справочнике ЛПУ, оно удалено после того, как был "
                                 "прочитан список ЛПУ. Обновите список и выберите ЛПУ заново.")
                      .toStdString());
    }
    EXPECT_EQ(list(r(), QStringLiteral("select list(id) from (select id from lpu order by id)")), QStringLiteral("1,2,3"));
    EXPECT_EQ(DeleteOtherHospitals(r(), 2), 2);
    EXPECT_EQ(list(r(), QStringLiteral("select list(id) from lpu")), QStringLiteral("2"));
    // Nothing is left naming a hospital that is gone.
    EXPECT_EQ(list(r(), QStringLiteral("select list(lpu_id) from lpu_mcod")), QStringLiteral("2"));
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from pass_lpu")).toInt(), 0);
    EXPECT_EQ(list(r(), QStringLiteral("select list(lpu) from HOSPITAL_INTAKES")), QStringLiteral("2"));
}

TEST_F(ToolsTest, HospitalDeletionRefusesHospitalsWithReportsNamingThem)
{
    fixture::lpu(r(), 2, 2, QStringLiteral("Больница 2"), QStringLiteral("100002"));
    fixture::lpu(r(), 3, 3, QStringLiteral("Больница 3"), QStringLiteral("100003"));
    fixture::Report rep;
    rep.repn = 10;
    rep.lpu = 3;
    fixture::report(r(), rep);
    EXPECT_EQ(HospitalsWithReports(r(), 2), QStringList{QStringLiteral("Больница 3 (код 3, отчетов: 1)")});
    try {
        DeleteOtherHospitals(r(), 2);
        ADD_FAILURE() << "a hospital with reports was deleted";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("Больница 3 (код 3, отчетов: 1)")));
    }
    EXPECT_EQ(list(r(), QStringLiteral("select list(id) from (select id from lpu order by id)")), QStringLiteral("1,2,3"));
    EXPECT_EQ(list(r(), QStringLiteral("select list(lpu_id) from (select lpu_id from lpu_mcod order by lpu_id)")),
              QStringLiteral("1,2,3"));
    // Every report still names a hospital that exists.
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from reports r where not exists "
                                        "(select 1 from lpu l where l.id = r.lpu)")).toInt(),
              0);
    // Keeping the hospital with the reports, the others go with their codes.
    EXPECT_EQ(DeleteOtherHospitals(r(), 3), 2);
    EXPECT_EQ(list(r(), QStringLiteral("select list(lpu_id) from lpu_mcod")), QStringLiteral("3"));
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from reports r where not exists "
                                        "(select 1 from lpu l where l.id = r.lpu)")).toInt(),
              0);
}

// The tools as the main window's menu runs them, on a year of 2018 with its acts database.
class MaintenanceMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        report = TestDatabase::create(QStringLiteral("report"));
        acts = TestDatabase::create(QStringLiteral("acts"));
        // The list the main window starts with shows the hospitals with in-patient beds, by ID; the
        // polyclinic 3 (none) is left out.
        fixture::lpu(r(), 2, 2, QStringLiteral("Больница Б"), QStringLiteral("100002"));
        fixture::lpu(r(), 1, 1, QStringLiteral("Больница В"), QStringLiteral("100001"));
        fixture::lpu(r(), 3, 3, QStringLiteral("Поликлиника А"), QStringLiteral("100003"));
        r().execute(QStringLiteral("update LPU set IS_STAC = iif(ID = 3, 0, 1)"));
        uninstallAllServices();
        host.clock = QDateTime(QDate(2018, 6, 15), QTime(10, 0));
        start.oneDatabase(report->path(), 2018, QStringLiteral("AKTConStr=%1").arg(acts->path()));
    }
    void TearDown() override { uninstallAllServices(); }
    void startProgram()
    {
        ASSERT_EQ(form.FormCreate(start.env()).outcome, StartResult::Outcome::Connected)
            << start.dlg.texts(dialogs::DialogKind::Error).join('\n').toStdString();
        InstallMaintenanceTools();
        form.UpdateCommands();
        form.show();
        form.FormActivate();
    }
    db::Connection& r() { return report->connection(); }
    db::Connection& a() { return acts->connection(); }

    std::unique_ptr<TestDatabase> report;
    std::unique_ptr<TestDatabase> acts;
    os::FixedHostFacts host;
    os::ScopedHostFacts scopedHost{host};
    zared::vorlask::testing::StartFixture start;
    TMainForm form;
};

// "удаление лишних лпу" offers the hospitals of the main window's list, in its order by ID, and
// no hospital the list leaves out.
TEST_F(MaintenanceMenuTest, SurplusHospitalsToolOffersTheMainWindowsListByID)
{
    startProgram();
    QStringList listed;
    for (int row = 0; row < form.DBGridLPU->model()->rowCount(); ++row)
        listed << form.DBGridLPU->model()->index(row, 1).data().toString().trimmed();
    ASSERT_EQ(listed, (QStringList{QStringLiteral("Больница В"), QStringLiteral("Больница Б")}));
    QStringList offered;
    QList<int> ids;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TfmDellpu*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        for (int i = 0; i < dlg->lpucb->count(); ++i) {
            offered << dlg->lpucb->itemText(i);
            ids << dlg->lpucb->itemData(i).toInt();
        }
        dlg->reject();
    });
    form.Item(QStringLiteral("N67"))->trigger();
    EXPECT_EQ(offered, listed);
    EXPECT_EQ(ids, (QList<int>{1, 2}));
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from LPU")).toInt(), 3) << "cancelled: nothing deleted";
}

// "Удалить все РеЭкспертизы!" counts every accepted report of local patients with cases that it
// treats, whether or not one had a repeated expertise to remove.
TEST_F(MaintenanceMenuTest, ReExpertisesToolCountsTheReportsItTreats)
{
    const struct {
        int repn;
        QString inogor;
        bool accepted;
        bool reExpertise;
    } reports[] = {
        {10, QStringLiteral("0"), true, true},   // treated, its repeated expertise removed
        {11, QStringLiteral("0"), true, false},  // treated, nothing to remove
        {12, QStringLiteral("1"), true, true},   // out-of-territory patients: not treated
        {13, QStringLiteral("0"), false, true},  // not accepted: not treated
    };
    for (const auto& k : reports) {
        fixture::Report rep;
        rep.repn = k.repn;
        rep.inogor = k.inogor;
        rep.accepted = k.accepted;
        rep.dateBeg = QDate(2018, 3, 1);
        fixture::report(r(), rep);
        fixture::stage(r(), {.id = k.repn, .idIll = k.repn * 10, .repn = k.repn});
        if (k.reExpertise)
            a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, S_IST) "
                                       "values (1, :r, '2018-03-31', :c, 3, 5, 2)"),
                        {{"r", k.repn}, {"c", k.repn * 10}});
    }
    startProgram();
    start.dlg.clear();
    form.Item(QStringLiteral("N119"))->trigger();
    EXPECT_EQ(start.dlg.texts(dialogs::DialogKind::Error), QStringList());
    EXPECT_EQ(start.dlg.texts(dialogs::DialogKind::Information), QStringList{QStringLiteral("Исправлено 2 записей")});
    EXPECT_EQ(a().scalar(QStringLiteral("select list(ID_REPORT) from (select ID_REPORT from sank order by ID_REPORT)")).toString(),
              QStringLiteral("12,13"));
}

TEST(PrintToolsMenu, EveryCommandEnabledOnceInstalled)
{
    const char* items[] = {"N76", "N90", "N99", "N106", "N59", "N67", "N118", "N117", "N108", "N114", "N119", "N5141", "N1211"};
    MenuContext ctx;
    ctx.ServerAdmin = true;
    uninstallAllServices();
    for (const char* name : items)
        EXPECT_FALSE(DisabledReason(*FindMenuItem(QLatin1String(name)), ctx).isEmpty()) << name;
    EXPECT_EQ(windowCommand(Command::ProfileRegister), nullptr);
    InstallPrintsAndTools(nullptr);
    for (const char* name : items)
        EXPECT_TRUE(DisabledReason(*FindMenuItem(QLatin1String(name)), ctx).isEmpty()) << name;
    EXPECT_NE(windowCommand(Command::ProfileRegister), nullptr);
    EXPECT_NE(invoiceRegister(), nullptr);
    uninstallAllServices();
}

} // namespace
