// An intake holds its hospital's row from its first write to its commit. Another workplace that
// holds the row meanwhile (another intake of the hospital, an edit of its requisites) makes it
// wait: when that one lets the row go within the lock timeout, changed or not, the intake goes on
// and takes the report in; when it holds the row longer, the intake is refused naming the
// hospital and stores nothing. On the suite's server with the engine's own lock settings.

#include "AcceptOmsReport.h"
#include "ActFile.h"
#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "MarchIntake.h"
#include "PricingPhases.h"
#include "ReportPhases.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace zared;
using namespace zared::intake;

namespace {

int count(db::Connection& c, const QString& sql)
{
    return c.scalar(sql).toInt();
}

} // namespace

TEST(HospitalRowTurn, AnIntakeGoesOnOnceTheHospitalIsLetGoAndIsRefusedByNameWhenHeldLonger)
{
    ZARED_REQUIRE_ENGINE_LOCKS_SERVER(server);
    const struct Case {
        const char* holder;
        // What the other workplace does with the row once the intake waits for it: lets it go as
        // it was, lets it go changed, or keeps it until the intake has ended.
        enum { Unchanged, Changed, Kept } release;
        RunOutcome outcome;
        int reports; // stored by the intake
    } cases[] = {
        {"another intake of the hospital ends", Case::Unchanged, RunOutcome::Finished, 2},
        {"an edit of the hospital's requisites is saved", Case::Changed, RunOutcome::Finished, 2},
        {"another workplace holds the hospital past the wait", Case::Kept, RunOutcome::Aborted, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.holder);
        const QString reportFile = server.fromTemplate(QStringLiteral("lpu-turn-report"), QStringLiteral("report"), true);
        db::Connection report{db::StatementPath::Direct};
        report.open(server.sysdba(reportFile));
        intake::testing::skipSeededNumbers(report);
        reportgen::FillSampleReferences(report, reportgen::GeneratorOptions{});
        const int reportsBefore = count(report, QStringLiteral("select count(*) from reports"));

        zared::testing::TempDir folder;
        reportgen::GeneratorOptions o;
        o.cases = 6;
        o.inogEvery = 3;
        reportgen::GenerateReport(folder.path(), o);
        tolvek::TolvekRunState state;
        IntakeSelection s;
        intake::testing::marchIntake(state, s, folder.path());
        ReportPhases front;
        front.ComputerName = QStringLiteral("WS-2");
        auto pricing = PricingPhases::Attach(front);
        IntakeEnvironment env;
        env.reportDb = &report;
        env.phases = &front;
        env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };

        // The other workplace, in a thread of its own with its own attachments: it takes the
        // hospital's row as an intake or an edit does, then waits until the intake waits for it.
        std::promise<void> held;
        std::atomic<bool> runEnded{false};
        bool sawTheWait = false;
        std::thread other([&] {
            db::Connection c{db::StatementPath::Direct}, look{db::StatementPath::Direct};
            c.open(server.sysdba(reportFile));
            look.open(server.sysdba(reportFile));
            db::Transaction unit(c);
            c.scalar(QStringLiteral("select id from lpu where id = 1 with lock"));
            held.set_value();
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!runEnded && std::chrono::steady_clock::now() < giveUp) {
                if (!sawTheWait)
                    sawTheWait = look.scalar(QStringLiteral("select count(*) from mon$statements s where s.mon$state = 1 "
                                                            "and s.mon$attachment_id <> current_connection "
                                                            "and s.mon$sql_text containing 'from lpu l where l.id'"))
                                     .toInt()
                        > 0;
                if (sawTheWait && k.release != Case::Kept)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (k.release == Case::Changed)
                c.execute(QStringLiteral("update lpu set name = name || '' where id = 1"));
            unit.commit();
        });
        held.get_future().wait();

        dialogs::ScriptedDialogs told;
        dialogs::ScopedDialogs scoped(told);
        RunOutcome outcome;
        QString act;
        {
            IntakeRun run(state, s, env);
            outcome = run.AcceptOmsReport();
            act = state.ActFileName;
        }
        runEnded = true;
        other.join();

        EXPECT_TRUE(sawTheWait) << "the intake never waited for the hospital's row";
        const QStringList errors = told.texts(dialogs::DialogKind::Error);
        EXPECT_EQ(outcome, k.outcome) << errors.join('\n').toStdString();
        EXPECT_EQ(count(report, QStringLiteral("select count(*) from reports")), reportsBefore + k.reports);
        const QStringList lines = intake::testing::readActLines(act);
        if (k.release == Case::Kept) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors.first().contains(QStringLiteral("ЛПУ 1"))) << errors.first().toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("Данные отчета в базу не записаны, отчет не принят.")))
                << lines.join('\n').toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
            EXPECT_FALSE(lines.contains(QStringLiteral("Данные отчета в базу не записаны, отчет не принят.")))
                << lines.join('\n').toStdString();
        }
    }
}
