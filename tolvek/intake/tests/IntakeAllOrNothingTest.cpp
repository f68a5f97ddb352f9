// An intake run is one unit across its two halves and its two databases: faults injected at
// every phase leave either no trace of the run or the whole report with all its sanctions; a
// run killed after its commit is cleaned at the next start; a second run on the same folder,
// from another process, is refused.

#include "ActFile.h"
#include "LoadFixture.h"
#include "PricingPhases.h"
#include "ReportFolderLock.h"
#include "ReportPhases.h"

#include "bench/reportgen/ReportGenerator.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/log/Log.h"
#include "platform/os/HostFacts.h"
#include "platform/os/ProcessIdentity.h"
#include "platform/testing/TestDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <limits>

#include <optional>

#include <sys/wait.h>
#include <unistd.h>

using namespace zared;
using namespace zared::intake;

namespace {

// What a kill does to the run: nothing of the run's own handling runs any more.
struct Killed {};

// The real phases with a failure (or a stop) at one point.
class FaultyPhases : public IntakePhases {
public:
    FaultyPhases(IntakePhases& inner, QString point) : inner_(inner), point_(std::move(point)) {}

    bool SelectHalf(IntakeRun& run, int population) override
    {
        fault("select", population);
        return inner_.SelectHalf(run, population);
    }
    bool LoadXmlHalf(IntakeRun& run, int population) override { return inner_.LoadXmlHalf(run, population); }
    bool CheckHospitalDocuments(IntakeRun& run, int population) override
    {
        if (point_ == QStringLiteral("stop %1").arg(population)) {
            run.Act.line(QStringLiteral("Остановка проверки документов"));
            return true;
        }
        return inner_.CheckHospitalDocuments(run, population);
    }
    void LoadHalf(IntakeRun& run, int population) override
    {
        inner_.LoadHalf(run, population);
        fault("load", population);
    }
    void PrepareStoredHalf(IntakeRun& run, int population) override { inner_.PrepareStoredHalf(run, population); }
    void CheckHalf(IntakeRun& run, int population) override
    {
        inner_.CheckHalf(run, population);
        fault("checks", population);
    }
    void CostHalf(IntakeRun& run, int population, bool present) override
    {
        fault("pricing", population);
        inner_.CostHalf(run, population, present);
    }
    void HalfDocuments(IntakeRun& run, int population, int copy) override { inner_.HalfDocuments(run, population, copy); }
    void Summary(IntakeRun& run) override
    {
        inner_.Summary(run);
        fault("summary", 0);
    }
    void FormingSplit(IntakeRun& run) override { inner_.FormingSplit(run); }

private:
    void fault(const char* phase, int population)
    {
        if (point_ == QStringLiteral("%1 %2").arg(QLatin1String(phase)).arg(population))
            throw std::runtime_error(QStringLiteral("сбой: %1").arg(point_).toStdString());
    }
    IntakePhases& inner_;
    QString point_;
};

// The acts database, refusing sanctions or dying after a number of writes.
class FlakyActs : public SqlSource {
public:
    explicit FlakyActs(db::Connection& c) : real_(c) {}
    int writes = 0;
    int sanctionsSent = 0; // sanctions the run tried to write
    int failFrom = -1; // every sanction written from this write on is refused
    int killAt = -1;   // the process dies at this write
    bool down = false; // once a write has failed, every statement fails: the database is gone
    std::function<void(int write)> beforeWrite;
    QList<SqlRow> select(const QString& sql, const QVariantMap& params) override
    {
        if (down && failFrom >= 0 && writes > failFrom)
            throw std::runtime_error("нет связи с базой актов");
        return real_.select(sql, params);
    }
    void execute(const QString& sql, const QVariantMap& params) override
    {
        if (beforeWrite)
            beforeWrite(writes);
        if (writes == killAt)
            throw Killed{};
        if (sql.contains(QLatin1String("sp_set_sank"), Qt::CaseInsensitive))
            ++sanctionsSent;
        // A database that is up refuses the sanctions only; one that is gone takes nothing.
        if (failFrom >= 0 && writes >= failFrom && (down || sql.contains(QLatin1String("sp_set_sank"), Qt::CaseInsensitive))) {
            ++writes;
            throw std::runtime_error("нет связи с базой актов");
        }
        ++writes;
        real_.execute(sql, params);
    }

private:
    DatabaseSource real_;
};

// A process id that is surely gone.
qint64 deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

class IntakeAllOrNothingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        report_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        acts_ = zared::testing::TestDatabase::create(QStringLiteral("acts"));
        intake::testing::skipSeededNumbers(report_->connection());
        reportgen::FillSampleReferences(report_->connection(), reportgen::GeneratorOptions{});
    }
    static void TearDownTestSuite()
    {
        report_.reset();
        acts_.reset();
    }

    struct Counts {
        int reports = 0, cases = 0, stages = 0, sanctions = 0, marked = 0;
        bool operator==(const Counts&) const = default;
    };
    // What is committed, as another workstation sees it.
    static Counts counts()
    {
        const auto r = report_->connect();
        const auto a = acts_->connect();
        const auto n = [](db::Connection& c, const char* sql) { return c.scalar(QString::fromLatin1(sql)).toInt(); };
        return {n(*r, "select count(*) from reports"), n(*r, "select count(*) from stacion"),
                n(*r, "select count(*) from mtl"), n(*a, "select count(*) from sank"),
                n(*r, "select count(*) from reports where intake_run is not null")};
    }
    static Counts delta(const Counts& after, const Counts& before)
    {
        return {after.reports - before.reports, after.cases - before.cases, after.stages - before.stages,
                after.sanctions - before.sanctions, after.marked - before.marked};
    }

    struct Outcome {
        RunOutcome outcome = RunOutcome::Finished;
        QStringList act;
        QStringList errors;
    };

    // One run of a freshly generated report (a local and an out-of-territory case with a
    // sanctioned fault), at the fund's workstation with the acts database.
    Outcome run(const QString& point, FlakyActs& acts, std::function<void(const char*)> faultPoint = {},
                qint64 pid = 0, int markRefreshWrites = 500)
    {
        // The folder stays until the next run: what a killed run left there is looked at.
        folder_.emplace();
        zared::testing::TempDir& dir = *folder_;
        reportgen::GeneratorOptions o;
        o.cases = 10;
        o.faults = {QStringLiteral("sex")};
        o.faultCases = {1, 4};
        reportgen::GenerateReport(dir.path(), o);
        if (prepare_)
            prepare_(dir.path());

        state_ = tolvek::TolvekRunState{};
        state_.CurLpuId = 1;
        state_.CurOplat = 1;
        state_.PeriodBeg = month_;
        state_.PeriodEnd = month_.addMonths(1).addDays(-1);
        state_.VersionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2018");
        state_.VersionLine = QStringLiteral("Версия TOLVEK 5.1");
        IntakeSelection s;
        s.TipStac = 1;
        s.IntakeDateText = QStringLiteral("05.04.2018");
        s.ReportFolder = dir.path();
        s.LpuFullName = QStringLiteral("Областная клиническая больница");
        s.WhoDetail = 2;
        s.YearText = QStringLiteral("2018");
        s.HomeRegionCode = intake::testing::kHome;

        ReportPhases front;
        front.ComputerName = QStringLiteral("ws-12");
        auto pricing = PricingPhases::Attach(front);
        FaultyPhases phases(front, point);
        IntakeEnvironment env;
        env.reportDb = &report_->connection();
        env.actsDb = &acts;
        env.phases = &phases;
        env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
        env.runHost = QStringLiteral("WS-12");
        env.runPid = pid;
        env.faultPoint = std::move(faultPoint);
        env.markRefreshWrites = markRefreshWrites;
        dialogs::ScriptedDialogs dialogs;
        dialogs::ScopedDialogs scoped(dialogs);
        Outcome out;
        {
            IntakeRun r(state_, s, env);
            out.outcome = r.AcceptOmsReport();
        }
        out.act = intake::testing::readActLines(state_.ActFileName);
        out.errors = dialogs.texts(dialogs::DialogKind::Error);
        return out;
    }

    static std::unique_ptr<zared::testing::TestDatabase> report_;
    static std::unique_ptr<zared::testing::TestDatabase> acts_;
    tolvek::TolvekRunState state_;
    std::function<void(const QString& folder)> prepare_; // changes the generated folder
    QDate month_ = QDate(2018, 3, 1);                    // the month chosen for the run (the report's is March)
    std::optional<zared::testing::TempDir> folder_;      // the report folder of the last run
};

std::unique_ptr<zared::testing::TestDatabase> IntakeAllOrNothingTest::report_;
std::unique_ptr<zared::testing::TestDatabase> IntakeAllOrNothingTest::acts_;

} // namespace

TEST_F(IntakeAllOrNothingTest, FaultAtAnyPhaseLeavesNoTraceOrTheWholeReport)
{
    // Slow by need: a whole intake of both populations runs once for every phase a fault can
    // stop, with both databases read around each run.
    // A clean run gives what a whole report is.
    FlakyActs clean(acts_->connection());
    const Counts start = counts();
    ASSERT_EQ(run(QString(), clean).outcome, RunOutcome::Finished);
    const Counts whole = delta(counts(), start);
    ASSERT_EQ(whole.reports, 2);
    ASSERT_GT(whole.cases, 0);
    ASSERT_GE(whole.sanctions, 2) << "both halves sanction their faulty case";
    ASSERT_EQ(whole.marked, 0);

    const Counts none{};
    const struct {
        const char* point;
        RunOutcome outcome;
        bool kept;
    } cases[] = {
        {"select 0", RunOutcome::Aborted, false},  // before the load
        {"load 0", RunOutcome::Aborted, false},
        {"checks 0", RunOutcome::Aborted, false},  // the local sanctions are held, not sent
        {"pricing 0", RunOutcome::Aborted, false},
        {"select 1", RunOutcome::Aborted, false},  // between the halves
        {"stop 1", RunOutcome::Stopped, false},    // a stop of the second half
        {"load 1", RunOutcome::Aborted, false},
        {"checks 1", RunOutcome::Aborted, false},
        {"pricing 1", RunOutcome::Aborted, false},
        {"summary 0", RunOutcome::Aborted, true},  // after the report commit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        FlakyActs acts(acts_->connection());
        const Counts before = counts();
        const Outcome out = run(QString::fromLatin1(c.point), acts);
        EXPECT_EQ(out.outcome, c.outcome);
        EXPECT_EQ(delta(counts(), before), c.kept ? whole : none);
        if (!c.kept)
            EXPECT_TRUE(out.act.contains(QStringLiteral("Данные отчета в базу не записаны, отчет не принят.")))
                << out.act.join('\n').toStdString();
    }

    // A failure after the commit, before the report is finished, takes the report out again
    // with the sanctions already sent.
    for (const char* point : {"after the report commit", "after the sanctions"}) {
        SCOPED_TRACE(point);
        FlakyActs acts(acts_->connection());
        const Counts before = counts();
        const QString at = QString::fromLatin1(point);
        const Outcome out = run(QString(), acts, [&](const char* p) {
            if (at == QLatin1String(p))
                throw std::runtime_error("диск заполнен");
        });
        EXPECT_EQ(out.outcome, RunOutcome::Aborted);
        EXPECT_EQ(delta(counts(), before), none);
        EXPECT_EQ(out.act.mid(out.act.size() - 2),
                  (QStringList{"Работа с отчетом прервана из-за ошибки: диск заполнен",
                               "Данные отчета в базу не записаны, отчет не принят. Примите отчет заново."}));
    }
}

// A statement the engine refuses in the middle of the run: the act's line and the one message
// box tell it in Russian with the database's name; the engine's text and the statement are in
// the log only.
TEST_F(IntakeAllOrNothingTest, AnEngineFailureIsToldOnceInRussianAndLogged)
{
    zared::testing::TempDir logDir;
    const QString logPath = QDir(logDir.path()).filePath(QStringLiteral("tolvek.log"));
    log::ScopedFile logFile(logPath);
    FlakyActs acts(acts_->connection());
    const Outcome out = run(QString(), acts, [&](const char* p) {
        if (QLatin1String(p) == QLatin1String("after the sanctions"))
            report_->connection().scalar(QStringLiteral("select 1/0 from rdb$database"));
    });
    EXPECT_EQ(out.outcome, RunOutcome::Aborted);
    ASSERT_EQ(out.errors.size(), 1) << out.errors.join('\n').toStdString();
    // The failure, then what became of the report.
    const QString sentence = out.errors.first().section(u'\n', 0, 0);
    EXPECT_EQ(out.errors.first().section(u'\n', 1),
              QStringLiteral("Данные отчета в базу не записаны, отчет не принят. Примите отчет заново."));
    EXPECT_TRUE(sentence.startsWith(QStringLiteral("Ошибка при работе с базой данных ") + report_->path()))
        << sentence.toStdString();
    QString bare = sentence;
    bare.remove(report_->path()).remove(logPath);
    EXPECT_FALSE(bare.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << sentence.toStdString();
    EXPECT_TRUE(out.act.contains(QStringLiteral("Работа с отчетом прервана из-за ошибки: ") + sentence))
        << out.act.join('\n').toStdString();
    QFile logged(logPath);
    ASSERT_TRUE(logged.open(QIODevice::ReadOnly));
    const QString entries = QString::fromUtf8(logged.readAll());
    EXPECT_TRUE(entries.contains(QStringLiteral("divide by zero"), Qt::CaseInsensitive)) << entries.toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("select 1/0 from rdb$database"))) << entries.toStdString();
}

// Regression: an unreadable out-of-territory register was taken for an empty one and every
// case passed the comparison with it.
TEST_F(IntakeAllOrNothingTest, DamagedRegisterOfEitherPopulationStopsTheRunWithItsName)
{
    for (const char* name : {"sreestr1.xls", "sreestri1.xls"}) {
        for (const char* damage : {"unreadable", "truncated"}) {
            SCOPED_TRACE(std::string(name) + " " + damage);
            QString path;
            prepare_ = [&](const QString& folder) {
                path = QDir(folder).filePath(QString::fromLatin1(name));
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                if (QLatin1String(damage) == QLatin1String("truncated")) {
                    f.resize(f.size() / 2);
                } else {
                    f.resize(0);
                    f.write("PK\x03\x04 not a workbook at all");
                }
            };
            FlakyActs acts(acts_->connection());
            const Counts before = counts();
            const Outcome out = run(QString(), acts);
            prepare_ = {};
            EXPECT_NE(out.outcome, RunOutcome::Finished);
            EXPECT_EQ(delta(counts(), before), Counts{});
            const QString told = out.errors.join('\n') + out.act.join('\n');
            EXPECT_TRUE(told.contains(path)) << told.toStdString();
        }
    }
}

// Regression: a sanction the acts database refused after the report's commit was listed in the
// act and the report kept, standing in the database with part of its sanctions.
TEST_F(IntakeAllOrNothingTest, SanctionSendFailingAfterTheCommitTakesTheReportOutWithItsSanctions)
{
    FlakyActs acts(acts_->connection());
    acts.failFrom = 1; // the first sanction goes, the second is refused
    const Counts before = counts();
    const Outcome out = run(QString(), acts);
    EXPECT_EQ(out.outcome, RunOutcome::Aborted);
    EXPECT_EQ(acts.sanctionsSent, 2) << "nothing is sent after the refused sanction";
    EXPECT_EQ(delta(counts(), before), Counts{});
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_TRUE(out.errors.first().startsWith(QStringLiteral("Санкции отчета не записаны в базу актов (отчет ")))
        << out.errors.first().toStdString();
    EXPECT_TRUE(out.errors.first().endsWith(QStringLiteral(
        ": нет связи с базой актов\nДанные отчета в базу не записаны, отчет не принят. Примите отчет заново.")))
        << out.errors.first().toStdString();
    EXPECT_EQ(out.act.last(), QStringLiteral("Данные отчета в базу не записаны, отчет не принят. Примите отчет заново."));
}

TEST_F(IntakeAllOrNothingTest, ReportWhoseSanctionsCannotBeRemovedNowStaysHiddenUntilTheNextStart)
{
    const qint64 gone = deadPid();
    FlakyActs acts(acts_->connection());
    acts.failFrom = 1;
    acts.down = true;
    const Counts before = counts();
    const Outcome out = run(QString(), acts, {}, gone);
    EXPECT_EQ(out.outcome, RunOutcome::Aborted);
    const Counts left = delta(counts(), before);
    EXPECT_EQ(left.reports, 2);
    EXPECT_EQ(left.marked, 2) << "the report stays marked: no reader counts it";
    EXPECT_EQ(left.sanctions, 1);
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_TRUE(out.errors.first().endsWith(
        QStringLiteral("Отчет не принят; его данные будут удалены при следующем запуске программы, когда база актов "
                       "будет доступна. Примите отчет заново.")))
        << out.errors.first().toStdString();

    // The next start, with the acts database back, removes it with the sanction that went.
    const tolvek::CleanupResult next = tolvek::RemoveInterruptedIntakes(
        report_->connection(), &acts_->connection(), true, "WS-12", QDateTime::currentDateTime());
    EXPECT_TRUE(next.failures.isEmpty()) << next.failures.join('\n').toStdString();
    EXPECT_EQ(next.removed.size(), 2);
    EXPECT_EQ(delta(counts(), before), Counts{});
}

TEST_F(IntakeAllOrNothingTest, RunKeepsItsMarkFreshAndStopsWhenItIsTakenAway)
{
    const auto markedTimes = [] {
        return report_->connection()
            .scalar(QStringLiteral("select count(*) from reports where intake_run is not null "
                                   "and intake_marked > timestamp '2001-01-01 00:00:00'"))
            .toInt();
    };
    // A slow send: the marks look old after the first sanction; the run refreshes them.
    {
        FlakyActs acts(acts_->connection());
        int refreshed = -1;
        acts.beforeWrite = [&](int write) {
            if (write == 0)
                report_->connection().execute(QStringLiteral(
                    "update reports set intake_marked=timestamp '2000-01-01 00:00:00' where intake_run is not null"));
            if (write == 1)
                refreshed = markedTimes();
        };
        const Counts before = counts();
        ASSERT_EQ(run(QString(), acts, {}, 0, 1).outcome, RunOutcome::Finished);
        EXPECT_EQ(refreshed, 2);
        EXPECT_EQ(delta(counts(), before).marked, 0);
    }
    // Another workstation took the run for dead and removed the report while it was sending:
    // the run stops and takes back what it sent after that.
    {
        FlakyActs acts(acts_->connection());
        acts.beforeWrite = [&](int write) {
            if (write == 1)
                tolvek::RemoveInterruptedIntakes(report_->connection(), &acts_->connection(), true, "WS-99",
                                                 QDateTime::currentDateTime().addSecs(3600));
        };
        const Counts before = counts();
        const Outcome out = run(QString(), acts, {}, 0, 1);
        EXPECT_EQ(out.outcome, RunOutcome::Aborted);
        EXPECT_EQ(delta(counts(), before), Counts{});
        ASSERT_EQ(out.errors.size(), 1);
        EXPECT_TRUE(out.errors.first().contains(QStringLiteral("больше не отмечен этим приемом")))
            << out.errors.first().toStdString();
    }
}

TEST_F(IntakeAllOrNothingTest, KilledRunIsRemovedAtTheNextStart)
{
    const qint64 gone = deadPid();
    // Killed right after the commit, and while its sanctions were on their way.
    const struct {
        const char* when;
        int killAtWrite;
    } cases[] = {{"after the commit", -1}, {"after one sanction", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        FlakyActs acts(acts_->connection());
        acts.killAt = c.killAtWrite;
        const Counts before = counts();
        EXPECT_THROW(run(QString(), acts,
                         [&](const char* p) {
                             if (c.killAtWrite < 0 && QLatin1String(p) == QLatin1String("after the report commit"))
                                 throw Killed{};
                         },
                         gone),
                     Killed);
        const Counts left = delta(counts(), before);
        EXPECT_EQ(left.reports, 2);
        EXPECT_EQ(left.marked, 2) << "what the kill left is marked";
        EXPECT_EQ(left.sanctions, c.killAtWrite < 0 ? 0 : 1);

        // Another workstation's start leaves a fresh mark alone; this one's removes it.
        const QDateTime now = QDateTime::currentDateTime();
        tolvek::CleanupResult other =
            tolvek::RemoveInterruptedIntakes(report_->connection(), &acts_->connection(), true, "WS-99", now);
        EXPECT_TRUE(other.removed.isEmpty());
        tolvek::CleanupResult own =
            tolvek::RemoveInterruptedIntakes(report_->connection(), &acts_->connection(), true, "WS-12", now);
        EXPECT_TRUE(own.failures.isEmpty()) << own.failures.join('\n').toStdString();
        ASSERT_EQ(own.removed.size(), 2);
        EXPECT_EQ(tolvek::InterruptedReportText(own.removed.first()).left(40),
                  QStringLiteral("%1, период 01.03.2018 - 31.03.2018")
                      .arg(report_->connection()
                               .scalar(QStringLiteral("select name from lpu where id=1"))
                               .toString()
                               .trimmed())
                      .left(40));
        EXPECT_EQ(delta(counts(), before), Counts{});
    }
}

// Regression: a report folder put under the wrong month took nothing in (neither population had
// a patient of the month, the invoice was never read) and its act still ended "Суммы ...
// сошлись" with the economist's signature. Likewise a report whose every case the checks
// refused was kept as an empty report with the sanctions of its refused cases.
TEST_F(IntakeAllOrNothingTest, RunThatTakesNoCaseInSaysTheReportWasNotAccepted)
{
    const struct {
        const char* what;
        QDate month;
        QStringList faults; // on every case
    } cases[] = {
        {"the report of March taken in for April", QDate(2018, 4, 1), {}},
        {"every case refused by the checks", QDate(2018, 3, 1), {QStringLiteral("diagnosis")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        month_ = c.month;
        prepare_ = [&](const QString& folder) {
            if (c.faults.isEmpty())
                return;
            reportgen::GeneratorOptions o;
            o.cases = 10;
            o.faults = c.faults;
            o.faultCases = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
            QDir(folder).removeRecursively();
            reportgen::GenerateReport(folder, o);
        };
        FlakyActs acts(acts_->connection());
        const Counts before = counts();
        const Outcome out = run(QString(), acts);
        EXPECT_EQ(out.outcome, RunOutcome::Finished);
        EXPECT_EQ(delta(counts(), before), Counts{}) << "no report row, no case, no sanction";
        const std::string act = out.act.join('\n').toStdString();
        EXPECT_TRUE(out.act.contains(QStringLiteral("Отчет не принят: в базу не принят ни один случай."))) << act;
        for (const QString& line : out.act)
            EXPECT_FALSE(line.contains(QStringLiteral("сошлись")) || line.contains(QStringLiteral("сошлось"))) << act;
        EXPECT_EQ(out.act.last(), ActWriter::kSignature);
        if (c.faults.isEmpty()) {
            EXPECT_TRUE(out.act.contains(QStringLiteral("В базе не найден ни один больной по местному населению, "
                                                        "относящийся к выбранному периоду.")));
            EXPECT_TRUE(out.act.contains(QStringLiteral("В базе не найден ни один больной по иногороднему населению, "
                                                        "относящийся к выбранному периоду.")));
        } else {
            EXPECT_TRUE(out.act.contains(QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных "
                                                        "по местному населению не возможен:")))
                << act;
        }
    }
    month_ = QDate(2018, 3, 1);
    prepare_ = {};
}

TEST_F(IntakeAllOrNothingTest, LiveRunOfThisMachineKeepsItsMark)
{
    FlakyActs acts(acts_->connection());
    const Counts before = counts();
    EXPECT_THROW(run(QString(), acts,
                     [](const char* p) {
                         if (QLatin1String(p) == QLatin1String("after the report commit"))
                             throw Killed{};
                     },
                     ::getpid()),
                 Killed);
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(tolvek::RemoveInterruptedIntakes(report_->connection(), &acts_->connection(), true, "WS-12", now)
                    .removed.isEmpty());
    // Without the acts database its sanctions could not go with it: nothing is removed yet.
    const auto dead = [](const os::ProcessIdentity&, const QDateTime&) { return false; };
    const tolvek::CleanupResult noActs =
        tolvek::RemoveInterruptedIntakes(report_->connection(), nullptr, true, "WS-12", now, dead);
    EXPECT_TRUE(noActs.removed.isEmpty());
    EXPECT_EQ(noActs.failures.size(), 2);
    // A day later any workstation removes it.
    EXPECT_EQ(tolvek::RemoveInterruptedIntakes(report_->connection(), &acts_->connection(), true, "WS-99",
                                               now.addDays(2))
                  .removed.size(),
              2);
    EXPECT_EQ(delta(counts(), before), Counts{});
}

TEST_F(IntakeAllOrNothingTest, SecondRunOnTheFolderFromAnotherProcessIsRefused)
{
    zared::testing::TempDir dir;
    reportgen::GeneratorOptions o;
    o.cases = 4;
    reportgen::GenerateReport(dir.path(), o);

    // Another process takes the folder and holds it until told to go.
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ReportFolderLock lock;
        const char ok = lock.acquire(dir.path(), QStringLiteral("WS-12"), QStringLiteral("petrov")) ? '1' : '0';
        [[maybe_unused]] ssize_t n = ::write(fromChild[1], &ok, 1);
        char go;
        n = ::read(toChild[0], &go, 1);
        lock.release();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(fromChild[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    ReportFolderLock mine;
    EXPECT_FALSE(mine.acquire(dir.path(), QStringLiteral("WS-12"), QStringLiteral("ivanov")));
    EXPECT_TRUE(mine.holder().startsWith(QStringLiteral("WS-12 (процесс %1, petrov, с ").arg(child)))
        << mine.holder().toStdString();

    // The whole run is refused with the holder named and loads nothing.
    state_ = tolvek::TolvekRunState{};
    state_.CurLpuId = 1;
    state_.CurOplat = 1;
    state_.PeriodBeg = QDate(2018, 3, 1);
    state_.PeriodEnd = QDate(2018, 3, 31);
    IntakeSelection s;
    s.ReportFolder = dir.path();
    s.IntakeDateText = QStringLiteral("05.04.2018");
    s.HomeRegionCode = intake::testing::kHome;
    ReportPhases front;
    auto pricing = PricingPhases::Attach(front);
    IntakeEnvironment env;
    env.reportDb = &report_->connection();
    env.phases = &front;
    env.runHost = QStringLiteral("WS-12");
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    const Counts before = counts();
    {
        IntakeRun r(state_, s, env);
        EXPECT_EQ(r.AcceptOmsReport(), RunOutcome::FolderBusy);
    }
    EXPECT_EQ(counts(), before);
    ASSERT_EQ(dialogs.texts(dialogs::DialogKind::Error).size(), 1);
    EXPECT_TRUE(dialogs.texts(dialogs::DialogKind::Error).first().contains(QStringLiteral("уже принимается: WS-12 (процесс %1").arg(child)));

    // Once the other run has ended the folder may be taken in again.
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.acquire(dir.path(), QStringLiteral("WS-12"), QStringLiteral("ivanov")));
    mine.release();
    EXPECT_FALSE(QFile::exists(dir.file(ReportFolderLock::kFileName)));
}

// Regression: a lock left empty by a run killed while it wrote it refused every later run ("кем -
// неизвестно") for good. An empty or unreadable lock no process holds is a dead writer's once it
// is older than a writer ever takes; a younger one is being written and refuses.
// Regression: a run whose process had ended but was not yet collected by its parent (a zombie)
// counted as alive, and a lock naming 2^64-1 (beyond what a number of the lock reads as) was
// taken for one being written: both refused the folder. Neither names a process that can run.
TEST(ReportFolderLockTest, LockOfACrashedRunOfThisMachineIsTakenOver)
{
    zared::testing::TempDir dir;
    const qint64 gone = deadPid();
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-10 * tolvek::kUnwrittenLockSeconds);
    // A child that has ended and is left uncollected until the test ends.
    const pid_t zombie = ::fork();
    if (zombie == 0)
        ::_exit(0);
    ASSERT_GT(zombie, 0);
    const auto collect = qScopeGuard([zombie] { ::waitpid(zombie, nullptr, 0); });
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT), 0); // ended, not collected
    const QString zombieWhole = os::processNow(zombie).text();
    ASSERT_FALSE(zombieWhole.isEmpty()); // still there, as a zombie
    const struct {
        const char* what;
        QString host;
        qint64 pid;
        const char* content; // instead of host and process; null: none
        bool old;
        bool taken;
        QString pidText = {}; // the process number as written, instead of `pid`
        QString process = {}; // the process whole, as a lock of now names it
    } cases[] = {
        {"crashed run here", QStringLiteral("WS-12"), gone, nullptr, false, true},
        // Beyond any number the system gives: cut to a pid_t it would read as 1 (always alive),
        // or as -1 (every process).
        {"a number beyond the system's pids (2^32+1)", QStringLiteral("WS-12"), (qint64(1) << 32) + 1, nullptr, false, true},
        {"the largest number a lock can hold", QStringLiteral("WS-12"), std::numeric_limits<qint64>::max(), nullptr, false,
         true},
        {"live run here", QStringLiteral("WS-12"), qint64(::getppid()), nullptr, false, false},
        {"another machine", QStringLiteral("WS-77"), gone, nullptr, false, false},
        {"another machine's, however old", QStringLiteral("WS-77"), gone, nullptr, true, false},
        {"empty, being written", {}, 0, "", false, false},
        {"empty, its writer killed long ago", {}, 0, "", true, true},
        {"unreadable, left long ago", {}, 0, "\x01\x02garbage", true, true},
        {"2^64-1", QStringLiteral("WS-12"), 0, nullptr, false, true, QStringLiteral("18446744073709551615")},
        {"a zombie, by its number", QStringLiteral("WS-12"), qint64(zombie), nullptr, false, true},
        {"a zombie, named whole", QStringLiteral("WS-12"), qint64(zombie), nullptr, false, true, {}, zombieWhole},
        {"another machine's, naming 2^64-1", QStringLiteral("WS-77"), 0, nullptr, false, false,
         QStringLiteral("18446744073709551615")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile f(dir.file(ReportFolderLock::kFileName));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QString pid = c.pidText.isEmpty() ? QString::number(c.pid) : c.pidText;
            f.write(c.content ? QByteArray(c.content)
                              : (c.host + "\n" + pid + "\nuser\n09:00:00 05.04.2018\n"
                                 + (c.process.isEmpty() ? QString() : QString(32, u'a') + "\n" + c.process + "\n"))
                                    .toUtf8());
            ASSERT_TRUE(f.flush());
            if (c.old)
                ASSERT_TRUE(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
        ReportFolderLock lock;
        EXPECT_EQ(lock.acquire(dir.path(), QStringLiteral("WS-12"), QStringLiteral("ivanov")), c.taken);
        if (!c.taken && !c.content)
            EXPECT_TRUE(lock.holder().startsWith(c.host + QStringLiteral(" (процесс ")
                                                 + (c.pidText.isEmpty() ? QString::number(c.pid) : c.pidText) + u','))
                << lock.holder().toStdString();
        if (c.taken) {
            // The lock is this run's now, written whole with its mark.
            QFile taken(dir.file(ReportFolderLock::kFileName));
            ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = taken.readAll().split('\n');
            EXPECT_EQ(lines.value(0), "WS-12");
            EXPECT_EQ(lines.value(4), lock.token().toUtf8());
        }
        lock.release();
        QFile::remove(dir.file(ReportFolderLock::kFileName));
    }
}

// Regression: a stacion.dbf whose header counted 25 of its 30 records stored 25 cases, and an act
// that found no error; a count above the records was caught only for stacion.dbf's own reading.
// A table whose header disagrees with its length is refused, naming it and both counts, and
// nothing of the report is stored.
TEST_F(IntakeAllOrNothingTest, TableWhoseHeaderCountDisagreesWithItsLengthIsRefused)
{
    const struct {
        const char* table;
        int change; // to the header's record count
    } cases[] = {{"stacion.dbf", -3}, {"stacion.dbf", 1}, {"mtl.dbf", -1}, {"mtl.dbf", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.change));
        QString path;
        quint32 held = 0;
        prepare_ = [&](const QString& folder) {
            path = QDir(folder).filePath(QString::fromLatin1(c.table));
            held = quint32(dbf::DbfTable::open(path).recordCount());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(4));
            const quint32 count = held + quint32(c.change);
            const char bytes[4] = {char(count & 0xFF), char((count >> 8) & 0xFF), char((count >> 16) & 0xFF),
                                   char((count >> 24) & 0xFF)};
            f.write(bytes, 4);
        };
        FlakyActs acts(acts_->connection());
        const Counts before = counts();
        const Outcome out = run(QString(), acts);
        EXPECT_EQ(out.outcome, RunOutcome::Aborted);
        EXPECT_EQ(delta(counts(), before), Counts{});
        const QString told = QStringLiteral("Число записей в заголовке (%1) не совпадает с числом записей в файле (%2)")
                                 .arg(held + quint32(c.change))
                                 .arg(held);
        ASSERT_EQ(out.errors.size(), 1);
        EXPECT_TRUE(out.errors.first().contains(told) && out.errors.first().contains(path))
            << out.errors.first().toStdString();
        const QString act = out.act.join(u'\n');
        EXPECT_TRUE(act.contains(told) && act.contains(path)) << act.toStdString();
    }
    prepare_ = {};
}
