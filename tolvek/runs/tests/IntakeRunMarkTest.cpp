// The start of Tolvek after an intake run was killed: the report it left marked is removed
// and the user is told which hospital and period to take in again.

#include "ActJournal.h"
#include "IntakeRunMark.h"

#include "common/ProgramStart.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "vorlask/core/tests/ForeignSanctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace zared;

TEST(IntakeRunMark, StartAfterAKilledRunRemovesItsReportAndSaysSo)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    db::Connection& c = db->connection();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    c.execute(QStringLiteral("insert into lpu (id, name) values (7, 'ГБУЗ Больница №1')"));
    const struct {
        int repn;
        QString holder;
        bool forming;
    } rows[] = {{501, QStringLiteral("ws-12.example.org:%1").arg(child), false},
                {502, QStringLiteral("WS-12.EXAMPLE.ORG:%1").arg(::getpid()), false},
                {503, {}, false},
                {504, QStringLiteral("ws-12.example.org:%1").arg(child), true}};
    for (const auto& r : rows) {
        c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, intake_run, "
                                 "intake_marked, intake_forming) values (:repn, 7, 1, 1, '2014-02-01', '2014-02-28', "
                                 ":holder, current_timestamp, :forming)"),
                  {{"repn", r.repn},
                   {"holder", r.holder.isEmpty() ? QVariant() : QVariant(r.holder)},
                   {"forming", r.forming ? QVariant(1) : QVariant()}});
        c.execute(QStringLiteral("insert into stacion (id_ill, repn) values (:id, :repn)"), {{"id", r.repn * 10}, {"repn", r.repn}});
    }

    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12.example.org");
    os::ScopedHostFacts scopedFacts(facts);
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    zared::testing::TempDir logFolder;
    tolvek::CleanUpAtStart(c, nullptr, false, {}, logFolder.path(), QDateTime::currentDateTime());

    // The killed runs' reports are gone, each told as what its run was (regression: a forming's
    // was told as an intake's, "Примите эти отчеты заново"); a live run's and a finished report stay.
    EXPECT_EQ(c.scalar(QStringLiteral("select list(repn) from (select repn from reports order by repn)")).toString(),
              QStringLiteral("502,503"));
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion where repn in (501, 504)")).toInt(), 0);
    EXPECT_EQ(dialogs.texts(dialogs::DialogKind::Information),
              (QStringList{"Прием отчета был прерван, отчет не принят, его данные удалены из базы:\n"
                           "ГБУЗ Больница №1, период 01.02.2014 - 28.02.2014 (отчет 501)\n"
                           "Примите эти отчеты заново.",
                           "Формирование отчета было прервано, сохраненные им данные удалены из базы:\n"
                           "ГБУЗ Больница №1, период 01.02.2014 - 28.02.2014 (отчет 504)\n"
                           "Сформируйте эти отчеты заново."}));
    QFile log(logFolder.file(QStringLiteral("tolvek.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(line.contains(QStringLiteral(" удален не завершенный прием отчета: ГБУЗ Больница №1, период 01.02.2014 - "
                                             "28.02.2014 (отчет 501), прием ws-12.example.org:%1").arg(child)))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" удален отчет не завершенного формирования: ГБУЗ Больница №1, период "
                                             "01.02.2014 - 28.02.2014 (отчет 504), формирование ws-12.example.org:%1")
                                  .arg(child)))
        << line.toStdString();

    // Nothing marked: nothing said, not even the acts database is asked for.
    dialogs.clear();
    bool asked = false;
    c.execute(QStringLiteral("update reports set intake_run=null"));
    tolvek::CleanUpAtStart(c, nullptr, true, [&] { asked = true; }, logFolder.path(), QDateTime::currentDateTime());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST(IntakeRunMark, YearDatabaseWithoutTheMarkGetsItsColumnsAtStart)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    db::Connection& c = db->connection();
    c.execute(QStringLiteral("alter table reports drop constraint chk_reports_in_progress"));
    c.execute(QStringLiteral("alter table reports drop intake_run, drop intake_marked"));
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    zared::testing::TempDir logFolder;
    tolvek::CleanUpAtStart(c, nullptr, false, {}, logFolder.path(), QDateTime::currentDateTime());

    EXPECT_TRUE(dialogs.messages().isEmpty());
    // A run can mark its report now.
    c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, intake_run, intake_marked) "
                             "values (1, 1, 1, 1, 'WS:1', current_timestamp)"));
    EXPECT_EQ(c.scalar(QStringLiteral("select intake_run from reports where repn=1")).toString(), QStringLiteral("WS:1"));
    // ...and no report in progress can be an accepted one there either.
    EXPECT_THROW(c.execute(QStringLiteral("update reports set see1=1, see2=1 where repn=1")), std::exception);
}

// A year database that lacked the check kept a dead run's mark on an accepted report. The start
// that adds the check takes nothing of that report away and does not fail on it: the report stays
// accepted with its cases, its mark goes, and the user is told which to check; another dead run's
// report goes as ever.
TEST(IntakeRunMark, AnAcceptedReportMarkedBeforeTheCheckHeldStaysAndIsTold)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    db::Connection& c = db->connection();
    c.execute(QStringLiteral("alter table reports drop constraint chk_reports_in_progress"));
    c.execute(QStringLiteral("insert into lpu (id, name) values (7, 'ГБУЗ Больница №1')"));
    const struct {
        int repn;
        int accepted;
    } rows[] = {{701, 1}, {702, 0}};
    for (const auto& r : rows) {
        c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, see1, see2, "
                                 "intake_run, intake_marked) values (:repn, 7, 1, 1, '2014-02-01', '2014-02-28', :a, :a, "
                                 "'WS-77:4242', dateadd(-60 minute to current_timestamp))"),
                  {{"repn", r.repn}, {"a", r.accepted}});
        c.execute(QStringLiteral("insert into stacion (id_ill, repn) values (:id, :repn)"), {{"id", r.repn * 10}, {"repn", r.repn}});
    }
    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12");
    os::ScopedHostFacts scopedFacts(facts);
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    zared::testing::TempDir logFolder;
    tolvek::CleanUpAtStart(c, nullptr, false, {}, logFolder.path(), QDateTime::currentDateTime());

    EXPECT_TRUE(dialogs.texts(dialogs::DialogKind::Error).isEmpty()) << dialogs.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
    EXPECT_EQ(c.scalar(QStringLiteral("select list(repn || ':' || see1 || see2 || ':' || coalesce(intake_run, '-')) "
                                      "from (select * from reports order by repn)"))
                  .toString(),
              QStringLiteral("701:11:-"));
    EXPECT_EQ(c.scalar(QStringLiteral("select list(repn) from stacion")).toString(), QStringLiteral("701"));
    const QStringList warnings = dialogs.texts(dialogs::DialogKind::Warning);
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("(отчет 701)"))) << warnings.first().toStdString();
    const QStringList information = dialogs.texts(dialogs::DialogKind::Information);
    ASSERT_EQ(information.size(), 1) << information.join(u'\n').toStdString();
    EXPECT_TRUE(information.first().contains(QStringLiteral("(отчет 702)")));
    // The check holds from now on, and a second start finds nothing to tell.
    EXPECT_THROW(c.execute(QStringLiteral("update reports set intake_run='WS:1' where repn=701")), std::exception);
    dialogs.clear();
    tolvek::CleanUpAtStart(c, nullptr, false, {}, logFolder.path(), QDateTime::currentDateTime());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// A run refreshes its mark while it works, so a mark left unrefreshed for minutes is a dead
// run's whichever workstation left it; a fresh one is a run at work elsewhere. Its age is told
// by the database's clock, which stamps the marks.
TEST(IntakeRunMark, StaleMarkOfAnotherWorkstationIsCleanedAtStartAFreshOneLeft)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    db::Connection& c = db->connection();
    c.execute(QStringLiteral("insert into lpu (id, name) values (7, 'ГБУЗ Больница №1')"));
    const struct {
        int repn;
        int minutesAgo;
        bool removed;
    } rows[] = {{601, 11, true}, {602, 2, false}, {603, 9, false}, {604, 60 * 30, true}};
    for (const auto& r : rows) {
        c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, intake_run, "
                                 "intake_marked) values (:repn, 7, 1, 1, '2014-02-01', '2014-02-28', 'WS-77:4242', "
                                 "dateadd(:m minute to current_timestamp))"),
                  {{"repn", r.repn}, {"m", -r.minutesAgo}});
        c.execute(QStringLiteral("insert into stacion (id_ill, repn) values (:id, :repn)"), {{"id", r.repn * 10}, {"repn", r.repn}});
    }
    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12");
    os::ScopedHostFacts scopedFacts(facts);
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    zared::testing::TempDir logFolder;
    // The workstation's own clock is a day off: it does not matter.
    tolvek::CleanUpAtStart(c, nullptr, false, {}, logFolder.path(), QDateTime::currentDateTime().addDays(1));

    for (const auto& r : rows)
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from reports where repn=:repn"), {{"repn", r.repn}}).toInt(),
                  r.removed ? 0 : 1)
            << r.repn;
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion where repn in (601, 604)")).toInt(), 0);
    ASSERT_EQ(dialogs.texts(dialogs::DialogKind::Information).size(), 1);
    EXPECT_TRUE(dialogs.texts(dialogs::DialogKind::Information).first().contains(QStringLiteral("(отчет 601)")));
}

// The acts database is shared: a report left by a killed run takes only its own sanctions with
// it (the kinds of care its intake wrote them under, its number, its period), and an act that holds another
// owner's row of the same number refuses nothing.
TEST(IntakeRunMark, AnInterruptedReportTakesOnlyItsOwnSanctionsWithIt)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    auto acts = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    db::Connection& c = db->connection();
    db::Connection& a = acts->connection();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    c.execute(QStringLiteral("insert into lpu (id, name) values (7, 'ГБУЗ Больница №1')"));
    c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, intake_run, intake_marked) "
                             "values (501, 7, 1, 1, '2014-02-01', '2014-02-28', :holder, current_timestamp)"),
              {{"holder", QStringLiteral("WS-12:%1").arg(child)}});
    c.execute(QStringLiteral("insert into stacion (id_ill, repn) values (5010, 501)"));
    // A round-the-clock report of another payment kind (ДМС): the intake writes its sanctions
    // under kind of care 10.
    c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, intake_run, intake_marked) "
                             "values (503, 7, 1, 4, '2014-02-01', '2014-02-28', :holder, current_timestamp)"),
              {{"holder", QStringLiteral("WS-12:%1").arg(child)}});
    c.execute(QStringLiteral("insert into stacion (id_ill, repn) values (5030, 503)"));
    // The run's own sanctions: one on the report's last day, one of a package on another day.
    for (const char* day : {"2014-02-28", "2014-02-15"})
        a.execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, ID_AKT) "
                                 "values (1, 501, :d, 5010, 1, 100, -1)"),
                  {{"d", QDate::fromString(QString::fromLatin1(day), Qt::ISODate)}});
    a.execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, ID_AKT) "
                             "values (10, 503, '2014-02-28', 5030, 1, 100, -1)"));
    const zared::vorlask::testing::ForeignSanctions foreign(a, {{501, QDate(2014, 2, 28), {5010}}, {503, QDate(2014, 2, 28), {5030}}},
                                                            {502});

    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12");
    os::ScopedHostFacts scopedFacts(facts);
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    zared::testing::TempDir logFolder;
    tolvek::CleanUpAtStart(c, &a, true, {}, logFolder.path(), QDateTime::currentDateTime());

    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from reports where repn in (501, 503)")).toInt(), 0);
    EXPECT_EQ(a.scalar(QStringLiteral("select list(USL_OK || ':' || ID_REPORT) from sank where S_COM is null")).toString(), "");
    EXPECT_EQ(foreign.changed(), QStringList());
    EXPECT_TRUE(dialogs.texts(dialogs::DialogKind::Error).isEmpty()) << dialogs.texts(dialogs::DialogKind::Error).join("\n").toStdString();
}

// Regression: a dead forming's journal entry named the reports it had stored, and the start
// removed every one of them whose act path (FILE_OSH) was one the entry named, whatever mark it
// carried: an accepted report (no mark) went with its sanctions, and so did another dead run's,
// told as this forming's. The entry only points at reports: one goes while it carries the
// entry's run's mark and that run is dead, and is told as a forming's.
TEST(IntakeRunMark, AJournalEntryRemovesOnlyTheReportsThatStillCarryItsRunsMark)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    auto actsDb = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    db::Connection& c = db->connection();
    db::Connection& a = actsDb->connection();
    const qint64 dead = zared::testing::goneProcess(), otherDead = zared::testing::goneProcess();
    zared::testing::TempDir start, reportFolder;
    const QString act = reportFolder.file(QStringLiteral("Кр0504_0907.txt"));
    {
        QFile f(act);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("act\r\n");
    }
    const QString mark = QStringLiteral("WS-12:%1").arg(dead);
    c.execute(QStringLiteral("insert into lpu (id, name) values (7, 'ГБУЗ Больница №1')"));
    const struct {
        int repn;
        QString holder;
        bool removed;
    } rows[] = {
        {501, {}, false},                                      // taken in
        {502, mark, true},                                     // the dead forming's own
        {503, QStringLiteral("WS-12:%1").arg(otherDead), false}, // another dead run's
    };
    QList<zared::vorlask::testing::OwnReport> own;
    for (const auto& r : rows) {
        c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, file_osh, "
                                 "intake_run, intake_marked, intake_forming) values (:repn, 7, 1, 1, '2014-02-01', "
                                 "'2014-02-28', :act, :holder, current_timestamp, :forming)"),
                  {{"repn", r.repn},
                   {"act", act},
                   {"holder", r.holder.isEmpty() ? QVariant() : QVariant(r.holder)},
                   {"forming", r.holder.isEmpty() ? QVariant() : QVariant(1)}});
        c.execute(QStringLiteral("insert into stacion (id_ill, repn) values (:id, :repn)"), {{"id", r.repn * 10}, {"repn", r.repn}});
        a.execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, ID_AKT) "
                                 "values (1, :repn, '2014-02-28', :id, 1, 100, -1)"),
                  {{"repn", r.repn}, {"id", r.repn * 10}});
        own.append({r.repn, QDate(2014, 2, 28), {r.repn * 10}});
    }
    const zared::vorlask::testing::ForeignSanctions foreign(a, own, {});
    // The dead forming's entry in this start folder's journal, naming all three.
    const QString journal = tolvek::ActJournalFolder(start.path());
    ASSERT_TRUE(QDir().mkpath(journal));
    {
        QFile entry(QDir(journal).filePath(QStringLiteral("ws-12-%1-1000-0.act").arg(dead)));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringList{QStringLiteral("ws-12"), QString::number(dead), act + QStringLiteral(".part"), act,
                                QStringLiteral("forming"), QStringLiteral("closed"), QStringLiteral("report 501"),
                                QStringLiteral("report 502"), QStringLiteral("report 503"),
                                QStringLiteral("database ") + db->path(), QStringLiteral("mark ") + mark,
                                QStringLiteral("report-folder ") + reportFolder.path(),
                                QStringLiteral("process 00000000000000000000000000000000.1"), QString()}
                        .join(u'\n')
                        .toUtf8());
    }

    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12");
    os::ScopedHostFacts scopedFacts(facts);
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    EXPECT_EQ(tolvek::FinishDeadRunsIn(c, &a, true, journal, reportFolder.path()), QString());

    for (const auto& r : rows) {
        SCOPED_TRACE(r.repn);
        const QVariantMap repn{{"r", r.repn}};
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from reports where repn = :r"), repn).toInt(), r.removed ? 0 : 1);
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion where repn = :r"), repn).toInt(), r.removed ? 0 : 1);
        EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from sank where id_report = :r and s_com is null"), repn).toInt(),
                  r.removed ? 0 : 1);
    }
    EXPECT_EQ(foreign.changed(), QStringList());
    const QStringList told = dialogs.texts(dialogs::DialogKind::Information);
    EXPECT_TRUE(told.contains(QStringLiteral("Формирование отчета было прервано, сохраненные им данные удалены из базы:\n"
                                             "ГБУЗ Больница №1, период 01.02.2014 - 28.02.2014 (отчет 502)\n"
                                             "Сформируйте эти отчеты заново.")))
        << told.join(u'\n').toStdString();
    // The act ends saying the forming did not end; the entry is done.
    QFile ended(act);
    ASSERT_TRUE(ended.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString(QStringDecoder("windows-1251").decode(ended.readAll())).trimmed().section(QStringLiteral("\r\n"), -1),
              tolvek::kRunAfterActInterrupted);
    EXPECT_TRUE(QDir(journal).entryList({QStringLiteral("*.act")}, QDir::Files).isEmpty());
}

// Regression: a start judged another workstation's run dead by its mark's age, and took its report
// over even when the run had refreshed its mark meanwhile (it had been stopped, and went on): the
// live run's report was removed under it. The taking over now holds only while the mark is still
// as old as it was judged: a run that refreshed it since lives.
TEST(IntakeRunMark, AMarkRefreshedWhileAStartWaitsForItsRowKeepsItsReport)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    db::Connection& c = db->connection();
    c.execute(QStringLiteral("insert into lpu (id, name) values (7, 'ГБУЗ Больница №1')"));
    c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, intake_run, intake_marked) "
                             "values (701, 7, 1, 1, '2014-02-01', '2014-02-28', 'WS-77:4242', "
                             "dateadd(-11 minute to current_timestamp))"));
    // The run goes on: it refreshes its mark, holding the row for a moment.
    auto run = db->connect();
    db::Transaction refreshing(*run);
    ASSERT_EQ(run->execute(QStringLiteral("update reports set intake_marked = current_timestamp "
                                          "where repn = 701 and intake_run = 'WS-77:4242'")),
              1);

    // Another workstation's start, which read the mark before the refresh, waits for the row.
    const int lockTimeout = db::lockTimeout();
    db::setLockTimeout(20);
    tolvek::CleanupResult result;
    std::thread start([&] {
        auto own = db->connect();
        result = tolvek::RemoveInterruptedIntakes(*own, nullptr, false, QStringLiteral("WS-12"),
                                                  own->scalar(QStringLiteral("select current_timestamp from rdb$database"))
                                                      .toDateTime());
    });
    // The run commits its refresh once the start is seen waiting for the row (or a minute has passed).
    for (int i = 0; i < 3000; ++i) {
        if (c.scalar(QStringLiteral("select count(*) from MON$STATEMENTS s where s.MON$STATE = 1 and "
                                    "s.MON$ATTACHMENT_ID <> current_connection and s.MON$SQL_TEXT containing 'set intake_run'"))
                .toInt()
            > 0)
            break;
        QThread::msleep(20);
    }
    refreshing.commit();
    start.join();
    db::setLockTimeout(lockTimeout);

    EXPECT_TRUE(result.removed.isEmpty());
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join(u'\n').toStdString();
    EXPECT_EQ(c.scalar(QStringLiteral("select intake_run from reports where repn = 701")).toString(),
              QStringLiteral("WS-77:4242"));
}

// Regression: two starts at once shared out a dead run's two reports: each start took a report
// over in a unit of its own, so while the first went on to the next report the second took that
// one, and each removed and told only its part. A start now takes over all of a dead run's
// reports in one unit: while one of them is held by another workplace none is taken, and both are
// named; once it is free one start takes, removes and tells them all.
TEST(IntakeRunMark, ADeadRunsReportsAreTakenOverTogether)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    db::Connection& c = db->connection();
    c.execute(QStringLiteral("insert into lpu (id, name) values (7, 'ГБУЗ Больница №1')"));
    for (int repn : {801, 802})
        c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, intake_run, "
                                 "intake_marked, intake_forming) values (:r, 7, 1, 1, '2014-02-01', '2014-02-28', "
                                 "'WS-77:4242', dateadd(-11 minute to current_timestamp), 1)"),
                  {{"r", repn}});
    const auto now = [&] { return c.scalar(QStringLiteral("select current_timestamp from rdb$database")).toDateTime(); };
    // The start's own attachment, its waits for a row bounded as the program's are.
    db::Connection start{db::StatementPath::Direct};
    db::ConnectionParams params;
    params.database = db->path();
    params.user = QStringLiteral("SYSDBA");
    start.open(params);

    auto other = db->connect();
    db::Transaction holding(*other);
    ASSERT_EQ(other->execute(QStringLiteral("update reports set intake_marked = intake_marked where repn = 802")), 1);
    const int lockTimeout = db::lockTimeout();
    db::setLockTimeout(1);
    const tolvek::CleanupResult whileHeld = tolvek::RemoveInterruptedIntakes(start, nullptr, false, QStringLiteral("WS-12"), now());
    EXPECT_TRUE(whileHeld.removed.isEmpty());
    ASSERT_EQ(whileHeld.failed.size(), 2) << whileHeld.failures.join(u'\n').toStdString();
    for (const tolvek::InterruptedReport& r : whileHeld.failed)
        EXPECT_TRUE(r.held) << r.repn;
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from reports where intake_run = 'WS-77:4242'")).toInt(), 2)
        << "a report taken over while the other stayed the dead run's";
    // Regression: a start that met them so told them as interrupted runs whose removal had failed
    // ("Не удалось удалить данные прерванного ... повторено при следующем запуске"), though the
    // unit of work holding them may be the run itself, stood still and at work again. Told as
    // held, and as what may still be going on.
    {
        dialogs::ScriptedDialogs dialogs;
        dialogs::ScopedDialogs scoped(dialogs);
        zared::testing::TempDir logFolder;
        tolvek::CleanUpAtStart(start, nullptr, false, {}, logFolder.path(), QDateTime::currentDateTime());
        EXPECT_TRUE(dialogs.texts(dialogs::DialogKind::Error).isEmpty())
            << dialogs.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        const QString told = dialogs.texts(dialogs::DialogKind::Information).join(u'\n');
        EXPECT_TRUE(told.startsWith(QStringLiteral("Отметка работы с отчетом давно не обновлялась, но его данные заняты: "
                                                   "возможно, эта работа еще идет. Отчет не удален:\n")))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral(", формирование WS-77:4242"))) << told.toStdString();
    }
    db::setLockTimeout(lockTimeout);

    holding.rollback();
    const tolvek::CleanupResult freed = tolvek::RemoveInterruptedIntakes(start, nullptr, false, QStringLiteral("WS-12"), now());
    EXPECT_TRUE(freed.failures.isEmpty()) << freed.failures.join(u'\n').toStdString();
    ASSERT_EQ(freed.removed.size(), 2);
    EXPECT_EQ(freed.removed.at(0).repn, 801);
    EXPECT_EQ(freed.removed.at(1).repn, 802);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from reports")).toInt(), 0);
}

// Regression: a start cut short after it had set an entry aside (it names a file outside its
// report folder) never told it, and later starts did not look at entries set aside: the user
// never heard of it. An entry set aside is told at every start until its message has been shown.
TEST(IntakeRunMark, AnEntrySetAsideIsToldAtEveryStartUntilTheUserHasSeenIt)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12.example.org");
    os::ScopedHostFacts scopedFacts(facts);
    zared::testing::TempDir logFolder, report, elsewhere;
    const QString journal = tolvek::ActJournalFolder(logFolder.path());
    const qint64 gone = zared::testing::goneProcess();
    tolvek::ActEntry e{facts.host, gone, elsewhere.file(QStringLiteral("Кр0503_0907.txt.part")),
                       elsewhere.file(QStringLiteral("Кр0503_0907.txt")), tolvek::ActRun::Intake, false};
    e.reportFolder = report.path();
    const QString entry = tolvek::OpenActEntry(journal, e);

    // The start that set it aside, cut short before it told anything.
    const QList<tolvek::InterruptedAct> setAside = tolvek::FinishInterruptedActs(
        journal, facts.host, [](const tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); }, os::processLives);
    ASSERT_EQ(setAside.size(), 1);
    ASSERT_EQ(setAside.first().setAside, entry + QStringLiteral(".aside"));

    // Regression: an entry of junk bytes was deleted untold. It is set aside and told as well.
    const QString junk = QDir(journal).filePath(QStringLiteral("ws-12.example.org-1-1700000000000-0.act"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\x00\xff junk\n", 8));
    }

    // Regression: a termination signal while the message was up (which dismisses it unanswered)
    // marked the entry seen, and no later start told it.
    const struct {
        const char* what;
        bool told;
        bool terminated; // the program is ended by a termination signal while the warning is up
    } starts[] = {{"a start ended by a termination signal while it tells", true, true},
                  {"the next start", true, false},
                  {"the start after it", false, false}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        // The warning up on the screen when the signal comes: it goes the program's way out.
        struct Terminated : dialogs::ScriptedDialogs {
            bool terminate = false;
            void message(dialogs::DialogKind kind, const QString& caption, const QString& text) override
            {
                ScriptedDialogs::message(kind, caption, text);
                if (terminate && kind == dialogs::DialogKind::Warning)
                    CloseForTermination({});
            }
        } dialogs;
        dialogs.terminate = start.terminated;
        dialogs::ScopedDialogs scoped(dialogs);
        tolvek::CleanUpAtStart(db->connection(), nullptr, false, {}, logFolder.path(), QDateTime::currentDateTime());
        const QString warned = dialogs.texts(dialogs::DialogKind::Warning).join(u'\n');
        EXPECT_EQ(warned.contains(QDir::toNativeSeparators(entry + QStringLiteral(".aside"))), start.told)
            << warned.toStdString();
        EXPECT_EQ(warned.contains(QStringLiteral("%1:%2").arg(facts.host).arg(gone)), start.told) << warned.toStdString();
        EXPECT_EQ(warned.contains(QDir::toNativeSeparators(junk + QStringLiteral(".aside"))), start.told)
            << warned.toStdString();
        if (start.terminated) // the start that set it aside says why
            EXPECT_TRUE(warned.contains(QDir::toNativeSeparators(junk + QStringLiteral(".aside"))
                                        + QStringLiteral(": запись не читается как запись журнала")))
                << warned.toStdString();
        EXPECT_EQ(QFileInfo::exists(entry + QStringLiteral(".aside.seen")), !start.terminated);
    }
    EXPECT_TRUE(QFileInfo::exists(entry + QStringLiteral(".aside"))) << "kept for the user to check";
}
