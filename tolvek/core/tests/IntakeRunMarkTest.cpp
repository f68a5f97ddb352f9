// The start of Tolvek after an intake run was killed: the report it left marked is removed
// and the user is told which hospital and period to take in again.

#include "IntakeRunMark.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "vorlask/core/tests/ForeignSanctions.h"

#include <QFile>
#include <gtest/gtest.h>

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
    } rows[] = {{501, QStringLiteral("ws-12.example.org:%1").arg(child)},
                {502, QStringLiteral("WS-12.EXAMPLE.ORG:%1").arg(::getpid())},
                {503, {}}};
    for (const auto& r : rows) {
        c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, intake_run, "
                                 "intake_marked) values (:repn, 7, 1, 1, '2014-02-01', '2014-02-28', :holder, "
                                 "current_timestamp)"),
                  {{"repn", r.repn}, {"holder", r.holder.isEmpty() ? QVariant() : QVariant(r.holder)}});
        c.execute(QStringLiteral("insert into stacion (id_ill, repn) values (:id, :repn)"), {{"id", r.repn * 10}, {"repn", r.repn}});
    }

    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12.example.org");
    os::ScopedHostFacts scopedFacts(facts);
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    zared::testing::TempDir logFolder;
    tolvek::CleanUpAtStart(c, nullptr, false, {}, logFolder.path(), QDateTime::currentDateTime());

    // The killed run's report is gone; a live run's and a finished report stay.
    EXPECT_EQ(c.scalar(QStringLiteral("select list(repn) from (select repn from reports order by repn)")).toString(),
              QStringLiteral("502,503"));
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion where repn=501")).toInt(), 0);
    EXPECT_EQ(dialogs.texts(dialogs::DialogKind::Information),
              QStringList{"Прием отчета был прерван, отчет не принят, его данные удалены из базы:\n"
                          "ГБУЗ Больница №1, период 01.02.2014 - 28.02.2014 (отчет 501)\n"
                          "Примите эти отчеты заново."});
    QFile log(logFolder.file(QStringLiteral("tolvek.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(line.contains(QStringLiteral(" удален не завершенный прием отчета: ГБУЗ Больница №1, период 01.02.2014 - "
                                             "28.02.2014 (отчет 501), прием ws-12.example.org:%1").arg(child)))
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
