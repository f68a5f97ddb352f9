// A hospital deleted in Vorlask while Tolvek takes in a report of it, on the suite's server with
// the engine's own lock settings: at the intake's start, in its middle and between its commit and
// the clearing of its mark. One of the two is refused by name each time, and no report ever
// stands for a hospital that is not there.

#include "OrgBooks.h"

#include "CommonU.h"
#include "ReportEvents.h"

#include "tolvek/intake/AcceptOmsReport.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/PricingPhases.h"
#include "tolvek/intake/ReportPhases.h"
#include "tolvek/intake/tests/ActFile.h"
#include "tolvek/intake/tests/LoadFixture.h"
#include "tolvek/intake/tests/MarchIntake.h"
#include "tolvek/intake/tests/PhaseHook.h"
#include "vorlask/core/tests/ForeignSanctions.h"

#include "bench/reportgen/ReportGenerator.h"
#include "common/ReportsInProgress.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/os/ProcessIdentity.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

#include <unistd.h>

using namespace zared;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;

namespace {

int count(db::Connection& c, const QString& sql)
{
    return c.scalar(sql).toInt();
}

// Reports that name a hospital the book does not hold.
const QString kOrphans =
    QStringLiteral("select count(*) from reports r where not exists (select 1 from lpu l where l.id = r.lpu)");

// Hospital 1's March report of six cases, every third of another territory, two with a finding.
void MakeMarchReport(const QString& folder)
{
    reportgen::GeneratorOptions o;
    o.cases = 6;
    o.inogEvery = 3;
    o.faults = {QStringLiteral("sex")};
    o.faultCases = {1, 4};
    reportgen::GenerateReport(folder, o);
}

// Tolvek takes in hospital 1's March report (folder args[2]) on the report and acts databases of
// args[0] and args[1] at the fund's workstation FUND-WS, in this process, which a test kills.
ZARED_CHILD_TASK(IntakeOnFundWorkstation)
{
    vorlask::testing::ChildDatabases dbs(args);
    tolvek::TolvekRunState state;
    intake::IntakeSelection s;
    intake::testing::marchIntake(state, s, args.value(2), 2);
    intake::ReportPhases front;
    front.ComputerName = QStringLiteral("FUND-WS");
    auto pricing = intake::PricingPhases::Attach(front);
    intake::DatabaseSource actsSource(dbs.acts);
    intake::IntakeEnvironment env;
    env.reportDb = &dbs.report;
    env.actsDb = &actsSource;
    env.phases = &front;
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
    env.runHost = QStringLiteral("FUND-WS");
    dialogs::ScriptedDialogs told;
    dialogs::ScopedDialogs scoped(told);
    intake::IntakeRun run(state, s, env);
    return run.AcceptOmsReport() == intake::RunOutcome::Finished ? 0 : 1;
}

// Tolvek takes in hospital 1's March report (folder args[2]) on the server's report and acts
// databases args[0] and args[1] at the fund's workstation FUND-WS, on the attachments the programs
// use; it stops where the test says (ZARED_STOP_AT). Exits 0 when the report was taken in.
ZARED_CHILD_TASK(IntakeOnTheServerAtFundWorkstation)
{
    const auto server = zared::testing::TestServer::fromEnvironment();
    if (!server)
        return 2;
    db::Connection report{db::StatementPath::Direct}, acts{db::StatementPath::Direct};
    report.open(server->sysdba(args.value(0)));
    acts.open(server->sysdba(args.value(1)));
    tolvek::TolvekRunState state;
    intake::IntakeSelection s;
    intake::testing::marchIntake(state, s, args.value(2), 2);
    intake::ReportPhases front;
    front.ComputerName = QStringLiteral("FUND-WS");
    auto pricing = intake::PricingPhases::Attach(front);
    intake::DatabaseSource actsSource(acts);
    intake::IntakeEnvironment env;
    env.reportDb = &report;
    env.actsDb = &actsSource;
    env.phases = &front;
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
    env.runHost = QStringLiteral("FUND-WS");
    dialogs::ScriptedDialogs told;
    dialogs::ScopedDialogs scoped(told);
    intake::IntakeRun run(state, s, env);
    return run.AcceptOmsReport() == intake::RunOutcome::Finished ? 0 : 1;
}

// Whether the process stands stopped (state "T" in /proc), waiting at most a minute.
bool standsStopped(qint64 pid)
{
    for (int i = 0; i < 6000; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const qsizetype end = text.lastIndexOf(')');
            if (end > 0 && text.mid(end + 2, 1) == "T")
                return true;
        }
        QThread::msleep(10);
    }
    return false;
}

// The deletion of hospital `lpu` in Vorlask's reference books on the attachments `books` and
// `booksActs`: whether it went, and what it told.
bool DeleteInBooks(db::Connection& books, db::Connection& booksActs, int lpu, QStringList& refusals)
{
    dialogs::ScriptedDialogs vorlask;
    dialogs::ScopedDialogs scoped(vorlask);
    vorlask.answer(Answer::Yes);
    vorlask::ReportEvents events(books, &booksActs, true);
    const bool deleted = vorlask::OrgBooks(books).deleteHospital(lpu, events);
    refusals = vorlask.texts(DialogKind::Error);
    return deleted;
}

} // namespace

// Regression: a hospital deleted while an intake sent its report's sanctions to the acts database
// (for a minute or two, or as long as the run stood still) was refused "Запись занята другим
// пользователем: отчет …": the deletion took the reports' rows, which the run holds while it sends,
// before it read the marks that name the run. It names the intake and its workplace now, and goes
// through once the run has ended.
TEST(HospitalDeletionBesideIntake, ADeletionWhileTheIntakeSendsItsSanctionsNamesTheIntake)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    vorlask::LicenseEditor = true;
    const struct Right {
        ~Right() { vorlask::LicenseEditor = false; }
    } right;
    const QString reportFile = server.fromTemplate(QStringLiteral("lpu-send-report"), QStringLiteral("report"), true);
    const QString actsFile = server.fromTemplate(QStringLiteral("lpu-send-acts"), QStringLiteral("acts"), false);
    db::Connection books{db::StatementPath::Direct}, booksActs{db::StatementPath::Direct};
    books.open(server.sysdba(reportFile));
    booksActs.open(server.sysdba(actsFile));
    intake::testing::skipSeededNumbers(books);
    reportgen::FillSampleReferences(books, reportgen::GeneratorOptions{});
    zared::testing::TempDir folder;
    MakeMarchReport(folder.path());

    // The run stands still inside the send, after its first sanction, holding its reports.
    const QString note = folder.file(QStringLiteral("stopped"));
    zared::testing::ChildEnd end;
    std::thread run([&] {
        end = zared::testing::runChildTask(QStringLiteral("IntakeOnTheServerAtFundWorkstation"),
                                           {reportFile, actsFile, folder.path()}, QString(),
                                           {QStringLiteral("ZARED_STOP_AT=intake.sanction:1"),
                                            QStringLiteral("ZARED_STOP_NOTE=") + note},
                                           180000);
    });
    qint64 pid = 0;
    if (zared::testing::waitForFile(note, 120000)) {
        QFile f(note);
        if (f.open(QIODevice::ReadOnly))
            pid = f.readAll().trimmed().toLongLong();
    }
    const bool stopped = pid > 0 && standsStopped(pid);
    QStringList refusals;
    bool deleted = false;
    QList<int> repns;
    if (stopped) {
        for (int repn : {1001, 1002})
            if (count(books, QStringLiteral("select count(*) from reports where repn = %1 and intake_run is not null").arg(repn)))
                repns << repn;
        deleted = DeleteInBooks(books, booksActs, 1, refusals);
        ::kill(pid_t(pid), SIGCONT);
    } else if (pid > 0) {
        ::kill(pid_t(pid), SIGKILL); // never left standing until the child's time runs out
    }
    run.join();
    ASSERT_TRUE(stopped) << "the run never stood still inside its send; it said: " << end.output.constData();
    EXPECT_EQ(repns, (QList<int>{1001, 1002}));
    EXPECT_FALSE(deleted);
    EXPECT_EQ(refusals,
              QStringList{QStringLiteral("Невозможно удалить выбранное ЛПУ\nИдет прием отчета этого ЛПУ: отчет 1001 за период "
                                         "01.03.2018 - 31.03.2018 принимается на рабочем месте FUND-WS:%1; отчет 1002 за "
                                         "период 01.03.2018 - 31.03.2018 принимается на рабочем месте FUND-WS:%1. Удалите "
                                         "ЛПУ, когда прием закончится.")
                              .arg(pid)});
    EXPECT_EQ(end.exitCode, 0) << "resumed, the run ends taking the report in: " << end.output.constData();
    EXPECT_EQ(count(books, QStringLiteral("select count(*) from reports where lpu = 1 and intake_run is null and repn >= 1000")), 2);

    // The run over, the deletion goes through with its reports and their sanctions.
    EXPECT_TRUE(DeleteInBooks(books, booksActs, 1, refusals)) << refusals.join('\n').toStdString();
    EXPECT_EQ(count(books, kOrphans), 0);
    EXPECT_EQ(count(booksActs, QStringLiteral("select count(*) from sank where ID_REPORT in (1001, 1002)")), 0);
}

// A run that stands still for longer than its mark is taken to live (a workstation put to sleep
// while it held its report) still holds its report's row: a deletion that finds the row held names
// the run by its mark rather than the row.
TEST(HospitalDeletionBesideIntake, AReportHeldUnderAMarkOlderThanALiveRunsIsNamedByItsRun)
{
    vorlask::LicenseEditor = true;
    const struct Right {
        ~Right() { vorlask::LicenseEditor = false; }
    } right;
    const auto report = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    const auto acts = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    db::Connection& c = report->connection();
    c.execute(QStringLiteral("insert into LPU (ID, NAME) values (77, 'Больница 77')"));
    c.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1, SEE2, "
                             "INTAKE_RUN, INTAKE_MARKED) values (7701, 77, 1, 1, '0', '2018-03-01', '2018-03-31', 0, 0, "
                             "'FUND-WS:4242', dateadd(-11 minute to current_timestamp))"));
    // The run's unit, holding its report as it does while it sends the sanctions.
    auto run = report->connect(db::StatementPath::Direct);
    db::Transaction holding(*run);
    ASSERT_EQ(run->execute(QStringLiteral("update REPORTS set INTAKE_RUN = INTAKE_RUN where REPN = 7701")), 1);

    db::Connection books{db::StatementPath::Direct}, booksActs{db::StatementPath::Direct};
    books.open(report->params());
    booksActs.open(acts->params());
    QStringList refusals;
    EXPECT_FALSE(DeleteInBooks(books, booksActs, 77, refusals));
    EXPECT_EQ(refusals, QStringList{QStringLiteral("Невозможно удалить выбранное ЛПУ\nИдет прием отчета этого ЛПУ: отчет 7701 "
                                                   "за период 01.03.2018 - 31.03.2018 принимается на рабочем месте "
                                                   "FUND-WS:4242. Удалите ЛПУ, когда прием закончится.")});
    holding.rollback();
    EXPECT_EQ(count(c, QStringLiteral("select count(*) from LPU where ID = 77")), 1);
}

// A case another workplace holds, of a report no run marks, is told as the case that is held, even
// while another report of the hospital still carries the mark of a run that no longer shows it lives
// (on another workstation, older than a live run's): that run holds nothing the deletion waited
// for, and is not named.
TEST(HospitalDeletionBesideIntake, ACaseHeldBesideAnOldMarkOnAnotherReportIsToldAsTheCase)
{
    vorlask::LicenseEditor = true;
    const struct Right {
        ~Right() { vorlask::LicenseEditor = false; }
    } right;
    const auto report = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    const auto acts = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    db::Connection& c = report->connection();
    c.execute(QStringLiteral("insert into LPU (ID, NAME) values (77, 'Больница 77')"));
    c.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1, SEE2, "
                             "INTAKE_RUN, INTAKE_MARKED) values (7701, 77, 1, 1, '0', '2018-03-01', '2018-03-31', 0, 0, "
                             "'FUND-WS:4242', dateadd(-11 minute to current_timestamp))"));
    c.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1, SEE2) "
                             "values (7702, 77, 1, 1, '1', '2018-03-01', '2018-03-31', 1, 1)"));
    c.execute(QStringLiteral("insert into STACION (ID_ILL, REPN) values (770201, 7702)"));
    // An expert's unit, holding the case as an edit of it does.
    auto expert = report->connect(db::StatementPath::Direct);
    db::Transaction holding(*expert);
    ASSERT_EQ(expert->execute(QStringLiteral("update STACION set NOMIB = NOMIB where ID_ILL = 770201")), 1);

    db::Connection books{db::StatementPath::Direct}, booksActs{db::StatementPath::Direct};
    books.open(report->params());
    booksActs.open(acts->params());
    QStringList refusals;
    EXPECT_FALSE(DeleteInBooks(books, booksActs, 77, refusals));
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals.first().contains(QStringLiteral("случай 770201 отчета 7702"))) << refusals.first().toStdString();
    EXPECT_FALSE(refusals.first().contains(QStringLiteral("FUND-WS"))) << refusals.first().toStdString();
    holding.rollback();
    EXPECT_EQ(count(c, QStringLiteral("select count(*) from LPU where ID = 77")), 1);
}

// Regression: a hospital was refused deletion ("Идет прием отчета этого ЛПУ … на рабочем месте
// FUND-WS:…") for ten minutes after the intake's process had been killed, and only once every case
// of the hospital had been taken. On the intake's own workstation its run is known by its process
// whole, dead at once: the deletion goes through, the dead run's report with the hospital. A run
// that lives is told before any case is taken: a case another workplace holds keeps nobody waiting.
TEST(HospitalDeletionBesideIntake, AKilledIntakeRefusesNothingAndALiveOneIsToldBeforeItsCases)
{
    vorlask::LicenseEditor = true;
    const struct Right {
        ~Right() { vorlask::LicenseEditor = false; }
    } right;
    const auto report = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    const auto acts = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    db::Connection& c = report->connection();
    intake::testing::skipSeededNumbers(c);
    reportgen::FillSampleReferences(c, reportgen::GeneratorOptions{});
    zared::testing::TempDir folder;
    MakeMarchReport(folder.path());

    const zared::testing::ChildEnd killed = zared::testing::runChildTask(
        "IntakeOnFundWorkstation", {report->path(), acts->path(), folder.path()}, "intake.committed");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    ASSERT_EQ(count(c, QStringLiteral("select count(*) from reports where lpu = 1 and intake_run is not null")), 2);
    const QString deadMark =
        c.scalar(QStringLiteral("select max(intake_run) from reports where intake_run is not null")).toString().trimmed();
    // The run named its process whole.
    EXPECT_TRUE(deadMark.startsWith(QStringLiteral("FUND-WS:"))) << deadMark.toStdString();
    EXPECT_TRUE(ReadRunMark(deadMark).process.known()) << deadMark.toStdString();

    // Vorlask on the same workstation.
    os::FixedHostFacts facts;
    facts.host = QStringLiteral("fund-ws");
    os::ScopedHostFacts onTheSameWorkstation(facts);
    const auto deleteHospital = [&](QStringList& refusals) {
        dialogs::ScriptedDialogs vorlask;
        dialogs::ScopedDialogs scoped(vorlask);
        vorlask.answer(Answer::Yes);
        db::Connection books;
        books.open(report->connection().params());
        vorlask::ReportEvents events(books, &acts->connection(), true);
        const bool deleted = vorlask::OrgBooks(books).deleteHospital(1, events);
        refusals = vorlask.texts(DialogKind::Error);
        return deleted;
    };

    // A run that lives (this process, on this workstation) is told, though a case of its report is
    // held elsewhere: nothing waited for the case.
    ASSERT_EQ(c.execute(QStringLiteral("update reports set intake_run = :live where intake_run is not null"),
                        {{"live", RunMarkText(QStringLiteral("FUND-WS"), os::thisProcess(), 120)}}),
              2);
    {
        db::Connection holder;
        holder.open(report->connection().params());
        db::Transaction holding(holder);
        ASSERT_EQ(holder.execute(QStringLiteral("update stacion set nomib = nomib where id_ill = (select min(id_ill) "
                                                "from stacion s join reports r on r.repn = s.repn where r.lpu = 1)")),
                  1);
        QStringList refusals;
        EXPECT_FALSE(deleteHospital(refusals));
        ASSERT_EQ(refusals.size(), 1);
        EXPECT_TRUE(refusals.first().contains(QStringLiteral("Идет прием отчета этого ЛПУ")))
            << refusals.first().toStdString();
        EXPECT_TRUE(refusals.first().contains(QStringLiteral("на рабочем месте FUND-WS:%1;").arg(QCoreApplication::applicationPid())))
            << refusals.first().toStdString();
    }

    // The killed run's mark again: its hospital goes, its report with it.
    ASSERT_EQ(c.execute(QStringLiteral("update reports set intake_run = :dead where intake_run is not null"), {{"dead", deadMark}}),
              2);
    QStringList refusals;
    EXPECT_TRUE(deleteHospital(refusals)) << refusals.join('\n').toStdString();
    EXPECT_EQ(count(c, QStringLiteral("select count(*) from lpu where id = 1")), 0);
    EXPECT_EQ(count(c, kOrphans), 0);
}

TEST(HospitalDeletionBesideIntake, OneOfTheTwoIsRefusedByNameAndNoReportStandsWithoutItsHospital)
{
    ZARED_REQUIRE_ENGINE_LOCKS_SERVER(server);
    vorlask::LicenseEditor = true;
    const struct Right {
        ~Right() { vorlask::LicenseEditor = false; }
    } right;
    const struct Case {
        const char* when;
        // Where the deletion comes: a phase the run shows, or a point of the run.
        QString phase;
        const char* point;
        bool deleted;
        QString refusal; // what the deletion's refusal says
        intake::RunOutcome outcome;
        QString intakeError; // the beginning of what the intake tells
    } cases[] = {
        {"at the intake's start", QStringLiteral("Проверка файлов отчета..."), nullptr, true, {},
         intake::RunOutcome::Aborted,
         QStringLiteral("ЛПУ 1 нет в справочнике ЛПУ (оно удалено): отчет этого ЛПУ не может быть записан.")},
        {"in its middle, its cases loaded", QStringLiteral("Проверка ошибок (мест.). Подготовка"), nullptr, false,
         QStringLiteral("Невозможно удалить выбранное ЛПУ\nИдет прием отчета ЛПУ 1 «Областная больница»: отчет за период "
                        "01.03.2018 - 31.03.2018 (круглосуточный стационар, ОМС) принимается на рабочем месте FUND-WS:4242. "
                        "Операция не выполнена; повторите ее, когда прием закончится."),
         intake::RunOutcome::Finished, {}},
        {"between its commit and its mark clear", {}, "after the sanctions", false,
         QStringLiteral("Невозможно удалить выбранное ЛПУ\nИдет прием отчета этого ЛПУ: отчет 1001 за период 01.03.2018 - "
                        "31.03.2018 принимается на рабочем месте FUND-WS:4242; отчет 1002 за период 01.03.2018 - 31.03.2018 "
                        "принимается на рабочем месте FUND-WS:4242. Удалите ЛПУ, когда прием закончится."),
         intake::RunOutcome::Finished, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.when);
        const QString reportFile = server.fromTemplate(QStringLiteral("lpu-del-report"), QStringLiteral("report"), true);
        const QString actsFile = server.fromTemplate(QStringLiteral("lpu-del-acts"), QStringLiteral("acts"), false);
        // Tolvek's attachments and Vorlask's, on the path the programs use: a wait is bounded there.
        db::Connection report{db::StatementPath::Direct}, acts{db::StatementPath::Direct};
        db::Connection books{db::StatementPath::Direct}, booksActs{db::StatementPath::Direct};
        report.open(server.sysdba(reportFile));
        acts.open(server.sysdba(actsFile));
        books.open(server.sysdba(reportFile));
        booksActs.open(server.sysdba(actsFile));
        intake::testing::skipSeededNumbers(report);
        reportgen::FillSampleReferences(report, reportgen::GeneratorOptions{});

        zared::testing::TempDir folder;
        MakeMarchReport(folder.path());
        tolvek::TolvekRunState state;
        state.CurLpuId = 1;
        state.CurOplat = 1;
        state.PeriodBeg = QDate(2018, 3, 1);
        state.PeriodEnd = QDate(2018, 3, 31);
        state.VersionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2018");
        state.VersionLine = QStringLiteral("Версия TOLVEK 5.1");
        intake::IntakeSelection s;
        s.TipStac = 1;
        s.IntakeDateText = QStringLiteral("05.04.2018");
        s.ReportFolder = folder.path();
        s.LpuFullName = QStringLiteral("Областная клиническая больница");
        s.WhoDetail = 2;
        s.YearText = QStringLiteral("2018");
        s.HomeRegionCode = intake::testing::kHome;
        intake::ReportPhases front;
        front.ComputerName = QStringLiteral("FUND-WS");
        auto pricing = intake::PricingPhases::Attach(front);
        intake::DatabaseSource actsSource(acts);

        // The deletion, as Vorlask's reference books make it, on Vorlask's attachments.
        bool tried = false, deleted = false;
        QStringList refusals;
        const auto deleteHospital = [&] {
            tried = true;
            dialogs::ScriptedDialogs vorlask;
            dialogs::ScopedDialogs scoped(vorlask);
            vorlask.answer(Answer::Yes);
            vorlask::ReportEvents events(books, &booksActs, true);
            deleted = vorlask::OrgBooks(books).deleteHospital(1, events);
            refusals = vorlask.texts(DialogKind::Error);
        };
        intake::testing::PhaseHook progress;
        progress.at = [&](const QString& phase) {
            if (!tried && phase == k.phase)
                deleteHospital();
        };
        intake::IntakeEnvironment env;
        env.reportDb = &report;
        env.actsDb = &actsSource;
        env.phases = &front;
        env.progress = &progress;
        env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
        env.runHost = QStringLiteral("FUND-WS");
        env.runPid = 4242;
        env.faultPoint = [&](const char* point) {
            if (!tried && k.point && QLatin1String(point) == QLatin1String(k.point))
                deleteHospital();
        };

        dialogs::ScriptedDialogs tolvekDialogs;
        dialogs::ScopedDialogs scoped(tolvekDialogs);
        intake::RunOutcome outcome;
        QString act;
        {
            intake::IntakeRun run(state, s, env);
            outcome = run.AcceptOmsReport();
            act = state.ActFileName;
        }
        ASSERT_TRUE(tried);
        EXPECT_EQ(deleted, k.deleted) << refusals.join('\n').toStdString();
        if (k.refusal.isEmpty())
            EXPECT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
        else
            EXPECT_EQ(refusals, QStringList{k.refusal});
        EXPECT_EQ(outcome, k.outcome) << tolvekDialogs.texts(DialogKind::Error).join('\n').toStdString();
        const QStringList lines = intake::testing::readActLines(act);
        if (k.intakeError.isEmpty()) {
            EXPECT_TRUE(tolvekDialogs.texts(DialogKind::Error).isEmpty())
                << tolvekDialogs.texts(DialogKind::Error).join('\n').toStdString();
        } else {
            ASSERT_EQ(tolvekDialogs.texts(DialogKind::Error).size(), 1);
            EXPECT_TRUE(tolvekDialogs.texts(DialogKind::Error).first().startsWith(k.intakeError))
                << tolvekDialogs.texts(DialogKind::Error).first().toStdString();
            // The act says so, and that nothing was taken in.
            EXPECT_TRUE(lines.contains(QStringLiteral("Работа с отчетом прервана из-за ошибки: ") + k.intakeError))
                << lines.join('\n').toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("Данные отчета в базу не записаны, отчет не принят.")));
        }

        // As another workplace sees both databases now.
        db::Connection look;
        look.open(server.sysdba(reportFile));
        EXPECT_EQ(count(look, kOrphans), 0);
        EXPECT_EQ(count(look, QStringLiteral("select count(*) from lpu where id = 1")), k.deleted ? 0 : 1);
        EXPECT_EQ(count(look, QStringLiteral("select count(*) from reports where repn >= 1000")), k.deleted ? 0 : 2)
            << "the run's two reports stand exactly when the hospital does";
        EXPECT_EQ(count(look, QStringLiteral("select count(*) from reports where intake_run is not null")), 0);
        if (!k.deleted) {
            // The intake over, the deletion goes through with the reports it took in.
            tried = false;
            deleteHospital();
            EXPECT_TRUE(deleted) << refusals.join('\n').toStdString();
            db::Connection after;
            after.open(server.sysdba(reportFile));
            EXPECT_EQ(count(after, kOrphans), 0);
            EXPECT_EQ(count(after, QStringLiteral("select count(*) from reports where lpu = 1")), 0);
        }
    }
}
