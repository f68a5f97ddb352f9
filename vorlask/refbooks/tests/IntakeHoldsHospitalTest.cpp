// While Tolvek takes in a report of a hospital on one workplace (a process of its own, holding the
// hospital's row from its first write to its commit), another intake of the hospital and the
// editors of its rows on other workplaces are refused after the lock timeout with a text that
// says an intake of the hospital runs: which report, on which workplace; never "in a few
// seconds". A run killed while it held the hospital tells nothing afterwards. On the suite's
// server with the engine's own lock settings.

#include "LicenceBook.h"
#include "PlanBook.h"
#include "RecordForm.h"
#include "RefBooksU.h"

#include "CommonU.h"

#include "tolvek/budget/AcceptBudgetReport.h"
#include "tolvek/intake/AcceptOmsReport.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/PricingPhases.h"
#include "tolvek/intake/ReportPhases.h"
#include "tolvek/intake/tests/ActFile.h"
#include "tolvek/intake/tests/LoadFixture.h"
#include "tolvek/intake/tests/PhaseHook.h"
#include "tolvek/intake/tests/MarchIntake.h"

#include "bench/reportgen/ReportGenerator.h"
#include "common/HospitalIntakes.h"
#include "common/LockOrder.h"
#include "common/ReportsInProgress.h"
#include "common/tests/TypeKeys.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/HostFacts.h"
#include "platform/os/ProcessIdentity.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

using namespace zared;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::ChildEnd;

namespace {

// A hang of the engine's own making would last 10 s at least; a refusal comes after the lock
// timeout (3 s) and the rounds' pauses.
constexpr qint64 kFewSeconds = 8000;

const QString kHolding = QStringLiteral("Проверка ошибок (мест.). Подготовка");

int count(db::Connection& c, const QString& sql)
{
    return c.scalar(sql).toInt();
}

db::ConnectionParams engineLocks(const QString& file)
{
    return zared::testing::TestServer::fromEnvironment(nullptr, zared::testing::ServerLocks::Engine)->sysdba(file);
}

// The compulsory-insurance intake of hospital 1 on workplace `host`, of `month` and type of stay
// `tipStac`: what it told, and the act's lines. `hook` sees each phase.
struct IntakeEnd {
    intake::RunOutcome outcome;
    QStringList errors;
    QStringList act;
};
IntakeEnd omsIntake(db::Connection& report, const QDate& month, int tipStac, const QString& host,
                    std::function<void(const QString&)> hook = {})
{
    zared::testing::TempDir folder;
    reportgen::GeneratorOptions o;
    o.cases = 6;
    o.inogEvery = 3;
    o.month = month;
    o.tipStac = tipStac;
    reportgen::GenerateReport(folder.path(), o);
    tolvek::TolvekRunState state;
    intake::IntakeSelection s;
    intake::testing::marchIntake(state, s, folder.path(), 2);
    state.PeriodBeg = month;
    state.PeriodEnd = month.addMonths(1).addDays(-1);
    s.TipStac = tipStac;
    intake::ReportPhases front;
    front.ComputerName = host;
    auto pricing = intake::PricingPhases::Attach(front);
    intake::testing::PhaseHook progress;
    progress.at = std::move(hook);
    intake::IntakeEnvironment env;
    env.reportDb = &report;
    env.phases = &front;
    env.progress = &progress;
    env.now = [] { return QDateTime(QDate(2018, 5, 5), QTime(9, 7, 30)); };
    env.runHost = host;
    env.runPid = 4242;
    dialogs::ScriptedDialogs told;
    dialogs::ScopedDialogs scoped(told);
    IntakeEnd end;
    {
        intake::IntakeRun run(state, s, env);
        end.outcome = run.AcceptOmsReport();
    }
    end.errors = told.texts(DialogKind::Error);
    end.act = intake::testing::readActLines(state.ActFileName);
    return end;
}

// What an intake told: its messages, and the act's line that says why the work stopped.
QStringList toldBy(const IntakeEnd& end)
{
    QStringList told = end.errors;
    const QString stopped = QStringLiteral("Работа с отчетом прервана из-за ошибки: ");
    for (const QString& line : end.act)
        if (line.startsWith(stopped))
            told << line.mid(stopped.size());
    return told;
}

// What the refusals say while the holding intake of hospital 1 runs.
const QString kRunning = QStringLiteral(
    "Идет прием отчета ЛПУ 1 «Областная больница»: отчет за период 01.03.2018 - 31.03.2018 "
    "(круглосуточный стационар, ОМС) принимается на рабочем месте FUND-WS:4242. Операция не выполнена; повторите ее, когда "
    "прием закончится.");

// A new bed period of hospital 1 stored on a workplace of Vorlask: what it is told.
QStringList newBedPeriod(db::Connection& c)
{
    try {
        const QString refusal = vorlask::PlanBook(c).storeNewBedPeriod(
            1, 1, 1, {{"KOLVO", 35}, {"DATEBEG", QDateTime(QDate(2018, 6, 1), QTime())}}, QDateTime(QDate(2018, 6, 2), QTime(9, 0)));
        return refusal.isEmpty() ? QStringList() : QStringList{refusal};
    } catch (const std::exception& e) {
        return {dialogs::failureText(e)};
    }
}

// Prints what a child was told, a line each, for the test to read back.
void printTold(const QStringList& told)
{
    for (const QString& line : told)
        std::printf("told: %s\n", line.toUtf8().constData());
}
QStringList toldInOutput(const QByteArray& output)
{
    QStringList told;
    for (const QString& line : QString::fromUtf8(output).split(u'\n'))
        if (line.startsWith(QStringLiteral("told: ")))
            told << line.mid(6);
    return told;
}

} // namespace

// Hospital 1's March report taken in on workplace FUND-WS of the report database args[0]: once the
// run holds the hospital (its cases loaded, its control checks begun) it says so by the file
// "holding" in folder args[1] and goes on when "go" appears there; with args[2] "kill" it dies
// there by SIGKILL instead. Exits 0 when the report was taken in.
ZARED_CHILD_TASK(IntakeHoldingTheHospital)
{
    db::Connection report{db::StatementPath::Direct};
    report.open(engineLocks(args.value(0)));
    const QDir signs(args.value(1));
    bool said = false;
    const IntakeEnd end = omsIntake(report, QDate(2018, 3, 1), 1, QStringLiteral("FUND-WS"), [&](const QString& phase) {
        if (said || phase != kHolding)
            return;
        said = true;
        QFile holding(signs.filePath(QStringLiteral("holding")));
        holding.open(QIODevice::WriteOnly);
        holding.close();
        if (args.value(2) == QLatin1String("kill"))
            std::raise(SIGKILL);
        zared::testing::waitForFile(signs.filePath(QStringLiteral("go")), 120000);
    });
    std::printf("told: %s\n", end.errors.join('\n').toUtf8().constData());
    return end.outcome == intake::RunOutcome::Finished ? 0 : 1;
}

// A second intake of hospital 1 (its April report, on workplace WS-2) of the report database
// args[0], on a workplace whose settings let a unit wait args[1] seconds for a row: it writes its
// notice, waits for the hospital and is refused. Prints what it was told.
ZARED_CHILD_TASK(SecondIntakeOfTheHospital)
{
    db::setLockTimeout(args.value(1).toInt());
    db::Connection report{db::StatementPath::Direct};
    report.open(engineLocks(args.value(0)));
    printTold(toldBy(omsIntake(report, QDate(2018, 4, 1), 1, QStringLiteral("WS-2"))));
    return 0;
}

// A workplace of Vorlask on the report database args[0] that stores a new bed period of hospital 1
// once the file "go" appears in folder args[1] (it says it is ready by the file "ready-" args[2]).
// Prints what it was told.
ZARED_CHILD_TASK(BedPeriodOfTheHospital)
{
    db::Connection report{db::StatementPath::Direct};
    report.open(engineLocks(args.value(0)));
    const QDir signs(args.value(1));
    QFile ready(signs.filePath(QStringLiteral("ready-") + args.value(2)));
    ready.open(QIODevice::WriteOnly);
    ready.close();
    if (!zared::testing::waitForFile(signs.filePath(QStringLiteral("go")), 120000))
        return 2;
    printTold(newBedPeriod(report));
    return 0;
}

namespace {

class IntakeHoldsHospital : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZARED_REQUIRE_ENGINE_LOCKS_SERVER(server);
        file_ = server.fromTemplate(QStringLiteral("lpu-held-report"), QStringLiteral("report"), true);
        look_.open(engineLocks(file_));
        intake::testing::skipSeededNumbers(look_);
        reportgen::FillSampleReferences(look_, reportgen::GeneratorOptions{});
        vorlask::WorkYear = 2018;
        vorlask::TipStac = 1;
        vorlask::CurOplat = 1;
        vorlask::LicenseEditor = true;
    }
    void TearDown() override { vorlask::LicenseEditor = false; }

    // Starts the holding intake in its process and waits until it holds the hospital.
    std::future<ChildEnd> startHolder(const QString& how)
    {
        auto end = std::async(std::launch::async, [this, how] {
            return zared::testing::runChildTask(QStringLiteral("IntakeHoldingTheHospital"), {file_, signs_.path(), how}, {},
                                                {}, 180000);
        });
        holding_ = zared::testing::waitForFile(signs_.file(QStringLiteral("holding")), 120000);
        return end;
    }
    void releaseHolder()
    {
        QFile go(signs_.file(QStringLiteral("go")));
        go.open(QIODevice::WriteOnly);
    }

    // What a workplace's attachment to the report database, on the path the programs use, stores.
    std::unique_ptr<db::Connection> workplace()
    {
        auto c = std::make_unique<db::Connection>(db::StatementPath::Direct);
        c->open(engineLocks(file_));
        return c;
    }

    // What a new bed period of hospital 1 is told while another workplace's edit holds the hospital.
    QString refusedBesideAnEdit()
    {
        const auto editor = workplace();
        db::Transaction held(*editor);
        editor->scalar(QStringLiteral("select id from lpu where id = 1 with lock"));
        const auto c = workplace();
        return newBedPeriod(*c).join('\n');
    }

    QString file_;
    db::Connection look_{db::StatementPath::Direct};
    zared::testing::TempDir signs_;
    bool holding_ = false;
};

} // namespace

TEST_F(IntakeHoldsHospital, AnotherIntakeAndTheEditorsAreToldThatItRunsAndStoreNothing)
{
    const int reportsBefore = count(look_, QStringLiteral("select count(*) from reports"));
    const QString hospitalRows = QStringLiteral(
        "select (select count(*) from plan_koek where lpu = 1) || '/' || (select count(*) from pass_lpu where lpu_code = 1) || "
        "'/' || (select gl_vr from lpu where id = 1) from rdb$database");
    const QString rowsBefore = look_.scalar(hospitalRows).toString();
    std::future<ChildEnd> holder = startHolder(QStringLiteral("hold"));
    const struct Releaser {
        std::function<void()> release;
        ~Releaser() { release(); }
    } releaser{[this] { releaseHolder(); }};
    ASSERT_TRUE(holding_) << "the intake never came to hold its hospital";

    const QString& running = kRunning;
    // What the intake told, and what its act says why (an intake of compulsory insurance says
    // besides that nothing was taken in).
    const auto intakeTold = [](const IntakeEnd& end, bool notTakenInLine = true) {
        if (notTakenInLine)
            EXPECT_TRUE(end.act.contains(QStringLiteral("Данные отчета в базу не записаны, отчет не принят.")))
                << end.act.join('\n').toStdString();
        return toldBy(end);
    };
    const struct Case {
        const char* who;
        std::function<QStringList()> tries;
        QStringList told;
    } cases[] = {
        {"an intake of the hospital's April report",
         [&] {
             const auto c = workplace();
             return intakeTold(omsIntake(*c, QDate(2018, 4, 1), 1, QStringLiteral("WS-2")));
         },
         {running, running}},
        {"an intake of the hospital's March report of the day hospital",
         [&] {
             const auto c = workplace();
             return intakeTold(omsIntake(*c, QDate(2018, 3, 1), 2, QStringLiteral("WS-2")));
         },
         {running, running}},
        {"the budget intake of the hospital's March report",
         [&] {
             zared::testing::TempDir folder;
             reportgen::GeneratorOptions o;
             o.oplat = 2;
             o.cases = 6;
             o.kodMes = 3111001;
             reportgen::GenerateReport(folder.path(), o);
             const auto c = workplace();
             tolvek::TolvekRunState state;
             state.CurLpuId = 1;
             state.CurOplat = 2;
             state.PeriodBeg = QDate(2018, 3, 1);
             state.PeriodEnd = QDate(2018, 3, 31);
             budget::BudgetSelection s;
             s.TipStac = 1;
             s.IntakeDateText = QStringLiteral("05.04.2018");
             s.ReportFolder = folder.path();
             s.LpuFullName = QStringLiteral("Областная клиническая больница");
             s.LpuUrov = QStringLiteral("Р");
             s.DatabaseName = QStringLiteral("report.fdb");
             budget::BudgetEnvironment env;
             env.reportDb = c.get();
             env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
             env.computerName = QStringLiteral("WS-3");
             env.runHost = QStringLiteral("WS-3");
             dialogs::ScriptedDialogs told;
             dialogs::ScopedDialogs scoped(told);
             IntakeEnd end;
             {
                 budget::BudgetRun run(state, s, std::move(env));
                 run.AcceptBudgetReport();
             }
             end.errors = told.texts(DialogKind::Error);
             end.act = intake::testing::readActLines(state.ActFileName);
             return intakeTold(end, false);
         },
         {running, running}},
        {"a new bed period on a workplace of Vorlask",
         [&] {
             const auto c = workplace();
             return newBedPeriod(*c);
         },
         {running}},
        {"a new licence on a workplace of Vorlask",
         [&] {
             const auto c = workplace();
             dialogs::ScriptedDialogs told;
             dialogs::ScopedDialogs scoped(told);
             vorlask::LicenceRow r;
             r.lpuCode = 1;
             r.profCode = 2;
             r.tipStac = 1;
             r.dateBeg = QDate(2019, 1, 1);
             r.dateEnd = QDate(2019, 12, 31);
             r.mz = 1;
             r.vozrast = QStringLiteral("В");
             vorlask::LicenceBook(*c, 1).post(false, r, std::nullopt, QDateTime(QDate(2018, 6, 2), QTime(9, 0)));
             return told.texts(DialogKind::Error);
         },
         {running}},
        {"the hospital's requisites saved on a workplace of Vorlask",
         [&] {
             const auto c = workplace();
             dialogs::ScriptedDialogs told;
             dialogs::ScopedDialogs scoped(told);
             vorlask::TRefBooksForm books(*c, [] { return vorlask::ChosenHospital{1, QStringLiteral("Областная клиническая больница")}; });
             EXPECT_TRUE(books.Prepare(6, QString(), QDate(), 0));
             auto* edit = books.form(QStringLiteral("LPU"))->findChild<QLineEdit*>(QStringLiteral("GL_VR"));
             EXPECT_NE(edit, nullptr);
             if (edit) {
                 edit->setFocus();
                 edit->selectAll();
                 typeKeys(edit, QStringLiteral("Петров П. П."));
             }
             books.SBSave->click();
             return told.texts(DialogKind::Error);
         },
         {QStringLiteral("Не возможно записать данные о ЛПУ: ") + running}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.who);
        QElapsedTimer clock;
        clock.start();
        const QStringList told = k.tries();
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(told.join('\n').toStdString(), k.told.join('\n').toStdString());
        EXPECT_FALSE(told.join('\n').contains(QStringLiteral("через несколько секунд")));
        EXPECT_LT(ms, kFewSeconds) << "a refusal waits no longer than the lock timeout allows";
        EXPECT_EQ(look_.scalar(hospitalRows).toString(), rowsBefore) << "nothing of the hospital stored";
        EXPECT_EQ(count(look_, QStringLiteral("select count(*) from reports")), reportsBefore) << "no report of the refused";
    }

    releaseHolder();
    const ChildEnd end = holder.get();
    EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
    EXPECT_EQ(count(look_, QStringLiteral("select count(*) from reports")), reportsBefore + 2) << "the holder's report stands";
    EXPECT_EQ(count(look_, QStringLiteral("select count(*) from hospital_intakes")), 0) << "its notice went with it";
    // The hospital free again, an editor stores what it was refused.
    const auto c = workplace();
    EXPECT_EQ(newBedPeriod(*c).join('\n').toStdString(), "");
}

TEST_F(IntakeHoldsHospital, AnIntakeKilledWhileItHeldTheHospitalTellsNothingAfterwards)
{
    std::future<ChildEnd> holder = startHolder(QStringLiteral("kill"));
    const ChildEnd end = holder.get();
    ASSERT_TRUE(holding_) << end.output.toStdString();
    ASSERT_TRUE(end.killed) << end.output.toStdString();
    // Its notice is left behind, held by no one.
    ASSERT_EQ(count(look_, QStringLiteral("select count(*) from hospital_intakes where lpu = 1")), 1);

    // Another workplace's edit holds the hospital: a second edit is told the hospital is held,
    // not that the dead run takes a report in.
    EXPECT_EQ(refusedBesideAnEdit().toStdString(),
              "ЛПУ 1 «Областная больница» занято на другом рабочем месте: принимается его отчет или изменяются его "
              "данные. Операция не выполнена; повторите ее, когда работа с этим ЛПУ закончится.");
    // Nothing held, the dead run's notice stands in no one's way.
    const auto c = workplace();
    EXPECT_EQ(newBedPeriod(*c).join('\n').toStdString(), "");
    EXPECT_EQ(count(look_, QStringLiteral("select count(*) from plan_koek where lpu = 1 and datebeg = '2018-06-01'")), 1);

    // The hospital's next run removes the notices of runs known dead, as their marks tell: one of
    // this workstation whose process is gone (no process has a number above the system's
    // greatest), one of another workstation older than a live run's mark may stand; the killed
    // run's notice, of another workstation and fresh, stays until then.
    os::ProcessIdentity gone;
    gone.pid = 4194305;
    look_.execute(QStringLiteral("insert into HOSPITAL_INTAKES (ID, LPU, INTAKE_RUN) "
                                 "values (next value for GEN_HOSPITAL_INTAKES_ID, 1, :run)"),
                  {{QStringLiteral("run"), RunMarkText(os::workstationName(), gone, 120)}});
    look_.execute(QStringLiteral("insert into HOSPITAL_INTAKES (ID, LPU, INTAKE_RUN, STARTED) values "
                                 "(next value for GEN_HOSPITAL_INTAKES_ID, 1, 'WS-OLD:77', dateadd(-%1 second to current_timestamp))")
                      .arg(kIntakeMarkStaleSeconds + 60));
    const IntakeEnd april = omsIntake(*c, QDate(2018, 4, 1), 1, QStringLiteral("WS-2"));
    EXPECT_EQ(april.outcome, intake::RunOutcome::Finished) << april.errors.join('\n').toStdString();
    EXPECT_EQ(look_.scalar(QStringLiteral("select list(trim(INTAKE_RUN), ' ') from HOSPITAL_INTAKES")).toString(),
              QStringLiteral("FUND-WS:4242"));
}

// While the intake of workplace FUND-WS holds hospital 1, a second intake of it waits for it, and
// several workplaces' editors are refused together: each refusal names the intake that runs. A
// refusal reading the second intake's notice takes it for an instant, and another refusal must
// not take that for the second intake holding the hospital.
TEST_F(IntakeHoldsHospital, WorkplacesRefusedTogetherBesideASecondIntakeEachNameTheRunningOne)
{
    std::future<ChildEnd> holder = startHolder(QStringLiteral("hold"));
    const struct Releaser {
        std::function<void()> release;
        ~Releaser() { release(); }
    } releaser{[this] { releaseHolder(); }};
    ASSERT_TRUE(holding_) << "the intake never came to hold its hospital";
    const QString notices = QStringLiteral("select count(*) from HOSPITAL_INTAKES where LPU = 1");

    // The second intake's notice, read by another workplace's refusal at the moment this one asks.
    {
        const auto second = workplace();
        const IntakeNotice waiting(*second, {1}, {QStringLiteral("WS-2:5151"), QStringLiteral("отчет за период 01.04.2018"), false});
        ASSERT_EQ(count(look_, notices), 2);
        const int id = look_.scalar(QStringLiteral("select max(ID) from HOSPITAL_INTAKES where LPU = 1")).toInt();
        std::promise<void> taken;
        std::thread reader([&] {
            const auto c = workplace();
            db::Transaction unit(*c, db::LockWait::Refuse);
            c->scalar(QStringLiteral("select ID from HOSPITAL_INTAKES where ID = :id with lock"), {{QStringLiteral("id"), id}});
            taken.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        taken.get_future().wait();
        const QString told = HospitalBusyText(look_, 1);
        reader.join();
        EXPECT_EQ(told.toStdString(), kRunning.toStdString());
    }

    // Rounds of a second intake, waiting up to ten seconds for the hospital, and six editors
    // released together while it waits.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        zared::testing::TempDir signs;
        constexpr int kEditors = 6;
        std::vector<std::future<ChildEnd>> editors;
        for (int i = 0; i < kEditors; ++i)
            editors.push_back(std::async(std::launch::async, [&, i] {
                return zared::testing::runChildTask(QStringLiteral("BedPeriodOfTheHospital"),
                                                    {file_, signs.path(), QString::number(i)}, {}, {}, 180000);
            }));
        for (int i = 0; i < kEditors; ++i)
            ASSERT_TRUE(zared::testing::waitForFile(signs.file(QStringLiteral("ready-%1").arg(i)), 120000));
        std::future<ChildEnd> second = std::async(std::launch::async, [&] {
            return zared::testing::runChildTask(QStringLiteral("SecondIntakeOfTheHospital"), {file_, QStringLiteral("10")}, {},
                                                {}, 180000);
        });
        QElapsedTimer waited;
        waited.start();
        while (count(look_, notices) < 2 && waited.elapsed() < 120000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The second intake's notice stands: it waits for the hospital now.
        EXPECT_EQ(count(look_, notices), 2) << "the second intake wrote its notice";
        QFile go(signs.file(QStringLiteral("go")));
        go.open(QIODevice::WriteOnly);
        go.close();
        QStringList told;
        for (auto& editor : editors) {
            const ChildEnd end = editor.get();
            EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
            told << toldInOutput(end.output);
        }
        EXPECT_EQ(count(look_, notices), 2) << "the second intake still waited while the editors were refused";
        const ChildEnd secondEnd = second.get();
        EXPECT_EQ(secondEnd.exitCode, 0) << secondEnd.output.toStdString();
        told << toldInOutput(secondEnd.output);
        EXPECT_EQ(told.join('\n').toStdString(), QStringList(kEditors + 2, kRunning).join('\n').toStdString());
        EXPECT_EQ(count(look_, notices), 1) << "the second intake's notice went with it";
    }
}

// The notices cannot be read (here: the table is not there): the refusal says that it could not
// tell whether an intake holds the hospital, rather than what holds it.
TEST_F(IntakeHoldsHospital, ARefusalThatCannotReadTheNoticesSaysSo)
{
    look_.execute(QStringLiteral("drop table HOSPITAL_INTAKES"));
    EXPECT_EQ(refusedBesideAnEdit().toStdString(),
              "ЛПУ 1 «Областная больница» занято на другом рабочем месте; узнать, принимается ли его отчет, не удалось. "
              "Операция не выполнена; повторите ее, когда работа с этим ЛПУ закончится.");
}

// Regression: a refusal made as the run that held the hospital committed said "принимается его
// отчет или изменяются его данные", as though an edit might hold it: the run's unit had ended, its
// notice free or already removed. A holder that lets the hospital go while the refusal asks who
// held it is told as not known, never as an edit.
TEST_F(IntakeHoldsHospital, AHolderThatLetTheHospitalGoWhileTheRefusalAskedIsToldAsNotKnown)
{
    const QString told = QStringLiteral("ЛПУ 1 «Областная больница» было занято на другом рабочем месте и освободилось, пока "
                                        "выяснялось, чем оно занято: узнать, принимался ли его отчет, не удалось. Операция не "
                                        "выполнена; повторите ее.");
    // The run's notice left for an instant after its commit, then removed.
    look_.execute(QStringLiteral("insert into HOSPITAL_INTAKES (ID, LPU, INTAKE_RUN, REPORT, FORMING) values (next value for "
                                 "GEN_HOSPITAL_INTAKES_ID, 1, 'FUND-WS:4242', 'отчет за период 01.03.2018 - 31.03.2018', 0)"));
    for (const char* when : {"its notice still there", "its notice removed"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(RunningIntake(look_, 1).told, HospitalHolder::Told::Freed);
        EXPECT_EQ(HospitalBusyText(look_, 1).toStdString(), told.toStdString());
        look_.execute(QStringLiteral("delete from HOSPITAL_INTAKES where LPU = 1"));
    }
}
