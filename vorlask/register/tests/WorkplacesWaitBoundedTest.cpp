// Workplaces of the fund, each its own process with its own attachments to the report and the
// acts database, on a server with the engine's own lock settings (its deadlock look after 10 s):
// units that meet on a case, a report or a hospital's month take their rows in one order and
// never wait long for each other, whichever comes first; a row held longer than a unit may wait
// is refused naming it, both databases as they were. The other owners' acts rows stay as they
// are throughout.

#include "Sankt_unit.h"

#include "CommonU.h"
#include "MaintenanceTools.h"
#include "ReportEvents.h"
#include "SanctionCleanup.h"
#include "vorlask/core/tests/ForeignSanctions.h"
#include "vorlask/core/tests/ReportFixture.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TestDatabase.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::ChildEnd;
using zared::testing::ChildRun;
using zared::vorlask::testing::ForeignSanctions;
using zared::vorlask::testing::OwnReport;

namespace {

// A hang of the engine's own making would last 10 s at least.
constexpr qint64 kFewSeconds = 8000;

// ---- a workplace, in its child process ------------------------------------------------------

// The report and acts databases args[0], args[1] on the server, through the connections the
// program opens; what the workplace is told is recorded.
struct Workplace {
    explicit Workplace(const QStringList& args)
    {
        const auto server = zared::testing::TestServer::fromEnvironment(nullptr, zared::testing::ServerLocks::Engine);
        report.open(server->sysdba(args.value(0)));
        acts.open(server->sysdba(args.value(1)));
        ResetWorkingState();
        WorkYear = 2018;
    }
    // Runs the unit once released, then prints what it was told and how long it took; exits 0
    // when the unit did its work.
    template <class Unit>
    int run(const QStringList& args, Unit&& unit)
    {
        zared::testing::waitForRelease(args);
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        try {
            done = unit();
        } catch (const std::exception& e) {
            // What the window shows of a failure that reaches it.
            std::printf("told: %s\n", dialogs::failureText(e).toUtf8().constData());
        }
        const qint64 ms = clock.elapsed();
        for (const dialogs::DialogCall& call : dlg.messages())
            if (call.kind != DialogKind::Question)
                std::printf("told: %s\n", call.text.toUtf8().constData());
        std::printf("ms: %lld\n", static_cast<long long>(ms));
        return done ? 0 : 1;
    }
    db::Connection report{db::StatementPath::Direct};
    db::Connection acts{db::StatementPath::Direct};
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

// The sanctions window of case args[2] of report args[3] (March 2018) deletes its entry shown
// as args[4].
ZARED_CHILD_TASK(BoundedSanctionDelete)
{
    Workplace w(args);
    SanctionBook book(w.report, &w.acts, 2, QString());
    SanktCase c;
    c.CaseIdIll = args.value(2).toInt();
    c.CaseRepn = args.value(3).toInt();
    c.CaseDateEnd = QDate(2018, 3, 31);
    c.CaseCost = 100000;
    c.CaseUslOk = 1;
    c.CaseMcod = QStringLiteral("100001");
    c.CaseSmo = 34;
    book.LoadSanctions(c);
    const int entry = book.SetList(c).indexOf(args.value(4));
    w.dlg.answer(Answer::Ok);
    return w.run(args, [&] { return entry >= 0 && book.DeleteSanction(c, entry); });
}

// The sanctions window adds a МЭК of args[4] to case args[2] of report args[3] (March 2018).
ZARED_CHILD_TASK(BoundedSanctionAdd)
{
    Workplace w(args);
    SanctionBook book(w.report, &w.acts, 2, QString());
    SanktCase c;
    c.CaseIdIll = args.value(2).toInt();
    c.CaseRepn = args.value(3).toInt();
    c.CaseDateEnd = QDate(2018, 3, 31);
    c.CaseCost = 100000;
    c.CaseUslOk = 1;
    c.CaseMcod = QStringLiteral("100001");
    c.CaseSmo = 34;
    book.LoadSanctions(c);
    SanktInput in;
    in.SankType = 1;
    in.sum = args.value(4);
    in.penalty = QStringLiteral("0");
    return w.run(args, [&] { return book.Save(c, in, false, 2).written(); });
}

// The history deletes report args[2].
ZARED_CHILD_TASK(BoundedReportDelete)
{
    Workplace w(args);
    ReportEvents events(w.report, &w.acts, true);
    w.dlg.answer(Answer::Yes);
    return w.run(args, [&] { return events.deleteReport(args.value(2).toInt()); });
}

// "Удалить все РеЭкспертизы!".
ZARED_CHILD_TASK(BoundedReExpertisesDelete)
{
    Workplace w(args);
    return w.run(args, [&] { return DeleteReExpertises(w.report, w.acts) >= 0; });
}

// The history posts report args[2] with the economist's mark args[4] ("принят" when empty; args[3]
// "SEE2") or the invoice number args[4] (args[3] "N_ST").
ZARED_CHILD_TASK(BoundedReportPost)
{
    Workplace w(args);
    ReportEvents events(w.report, &w.acts, true);
    ReportRow read;
    if (!events.load(args.value(2).toInt(), read))
        return 3;
    ReportRow edited = read;
    if (args.value(3) == QLatin1String("SEE2"))
        edited.see2 = args.value(4).isEmpty() ? 1 : args.value(4).toInt();
    else
        edited.nSt = args.value(4);
    return w.run(args, [&] { return events.post(read, edited) == PostResult::Posted; });
}

// ---- the fund's side ---------------------------------------------------------------------------

// What a workplace was told, how long its unit took, and whether it did its work.
struct Told {
    bool done = false;
    QStringList texts;
    qint64 ms = -1;
};

Told toldBy(const ChildEnd& end)
{
    Told t;
    t.done = end.exitCode == 0;
    for (const QString& line : QString::fromUtf8(end.output).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("told: ")))
            t.texts << line.mid(6);
        else if (line.startsWith(QLatin1String("ms: ")))
            t.ms = line.mid(4).toLongLong();
    }
    return t;
}

class WorkplacesWaitBounded : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZARED_REQUIRE_ENGINE_LOCKS_SERVER(server);
        reportFile_ = server.fromTemplate(QStringLiteral("bounded-report"), QStringLiteral("report"), false);
        actsFile_ = server.fromTemplate(QStringLiteral("bounded-acts"), QStringLiteral("acts"), false);
        report.open(server.sysdba(reportFile_));
        acts.open(server.sysdba(actsFile_));
        fixture::lpu(report, 1, 1, QStringLiteral("Больница 1"), QStringLiteral("100001"));
        acts.execute(QStringLiteral("insert into ParamGroups (ID, FullName) values (0, 'МЭК')"));
    }

    // Report `repn` of hospital 1 for `month` of 2018.
    void reportOf(int repn, int month, bool accepted, int see2 = -1)
    {
        fixture::Report r;
        r.repn = repn;
        r.dateBeg = QDate(2018, month, 1);
        r.accepted = accepted;
        fixture::report(report, r);
        if (see2 >= 0)
            report.execute(QStringLiteral("update reports set see2 = :s where repn = :r"), {{"s", see2}, {"r", repn}});
    }
    // A case of 1000.00 with one stage.
    void caseOf(int idIll, int repn) { fixture::stage(report, {.id = idIll, .idIll = idIll, .repn = repn, .ocncost = QStringLiteral("1000.00")}); }
    // A sanction row of a March case as the window writes it, with the case's column in step.
    // `dated`: the last day of its report; `held`: held back (-1) until the report is accepted.
    void sanction(int idIll, int repn, int kind, int source, const char* sum, const QDate& dated = QDate(2018, 3, 31),
                  bool held = false)
    {
        acts.execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, S_PENALTY, "
                                    "PARAM_GROUP, ID_AKT) values (1, :r, :d, :id, :t, :i, cast(:s as numeric(15,2)), 0, 0, :a)"),
                     {{"r", repn}, {"d", dated}, {"id", idIll}, {"t", kind}, {"i", source}, {"s", QString::fromLatin1(sum)},
                      {"a", held ? QVariant(-1) : QVariant()}});
        report.execute(QStringLiteral("update stacion set %1 = coalesce(%1, 0) + cast(:s as numeric(15,2)) where id_ill = :id")
                           .arg(SumColumn(kind)),
                       {{"s", QString::fromLatin1(sum)}, {"id", idIll}});
    }

    // The report database's rows of a report and its cases, and each case's МЭК, МЭЭ and ЭКМП
    // sums, as text.
    QString reportState(int repn)
    {
        return report
            .scalar(QStringLiteral("select (select count(*) from reports where repn = :r) || '/' || (select count(*) from "
                                   "stacion where repn = :r) || '/' || (select count(*) from mtl where repn = :r) || ' ' || "
                                   "coalesce((select list(id_ill || ':' || coalesce(cast(sum_mek as varchar(20)), '-') || ':' "
                                   "|| coalesce(cast(sum_mee as varchar(20)), '-') || ':' || coalesce(cast(sum_ekmp as "
                                   "varchar(20)), '-'), ' ') from (select * from stacion where repn = :r order by id_ill)), '') "
                                   "from rdb$database"),
                    {{"r", repn}})
            .toString();
    }
    // The report's own acts rows, "kind:source:sum" in order.
    QString kinds(int repn)
    {
        return acts
            .scalar(QStringLiteral("select list(S_TIP || ':' || S_IST || ':' || S_SUM, ' ') from (select * from sank where "
                                   "ID_REPORT = :r and USL_OK = 1 and DATE_REPORT = '2018-03-31' order by S_CODE)"),
                    {{"r", repn}})
            .toString();
    }
    // The report's own acts rows (in-patient kinds, its March dates), every column.
    QMap<int, QString> ownRows(int repn)
    {
        return zared::vorlask::testing::sankRows(acts, QStringLiteral("ID_REPORT = %1 and USL_OK in (1, 11, 12, 22, 23, 24) and "
                                                                      "DATE_REPORT between '2018-03-01' and '2018-03-31'")
                                                           .arg(repn));
    }
    int recordsLeft()
    {
        return report.scalar(QStringLiteral("select (select count(*) from SANK_PENDING) + (select count(*) from "
                                            "SANK_PENDING_DONE) + (select count(*) from SANK_REEXP_PENDING) from rdb$database"))
            .toInt();
    }

    std::vector<Told> together(const std::vector<ChildRun>& runs)
    {
        std::vector<Told> out;
        for (const ChildEnd& end : zared::testing::runReleasedTogether(runs, 30000)) {
            out.push_back(toldBy(end));
            EXPECT_GE(out.back().ms, 0) << end.output.constData();
            EXPECT_LT(out.back().ms, kFewSeconds) << end.output.constData();
        }
        return out;
    }
    QStringList files(const QStringList& more) const { return QStringList{reportFile_, actsFile_} + more; }

    QString reportFile_, actsFile_;
    db::Connection report{db::StatementPath::Direct};
    db::Connection acts{db::StatementPath::Direct};
};

} // namespace

TEST_F(WorkplacesWaitBounded, ASanctionDeletedWhileItsReportIsDeletedEndsInSecondsEitherWay)
{
    // Each round a report with a case of a МЭК 100.00 and a case without; one workplace deletes
    // the МЭК in the sanctions window while the other deletes the report in the history. They
    // meet on the case: whichever takes it first ends its unit, and the other goes on from what
    // that one left. The report goes with every sanction of its own in both orders.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int repn = 40 + round, sanctioned = 4001 + 10 * round, bare = sanctioned + 1;
        reportOf(repn, 3, true);
        caseOf(sanctioned, repn);
        caseOf(bare, repn);
        sanction(sanctioned, repn, 1, 2, "100.00");
        const ForeignSanctions foreign(acts, QList<OwnReport>{{repn, QDate(2018, 3, 31), {sanctioned, bare}}}, QList<int>{8, 9});
        const std::vector<Told> told = together(
            {{QStringLiteral("BoundedSanctionDelete"), files({QString::number(sanctioned), QString::number(repn), QStringLiteral("МЭК (100.00; ТФОМС к МО)")})},
             {QStringLiteral("BoundedReportDelete"), files({QString::number(repn)})}});
        const Told& window = told[0];
        const Told& history = told[1];
        EXPECT_TRUE(history.done) << history.texts.join('\n').toStdString();
        EXPECT_TRUE(history.texts.isEmpty()) << history.texts.join('\n').toStdString();
        // The window either deleted the МЭК first, or found the case gone with its report.
        if (!window.done)
            EXPECT_EQ(window.texts.join('\n').toStdString(),
                      QStringLiteral("Случай %1 удален на другом рабочем месте. Список санкций показан заново.").arg(sanctioned).toStdString());
        else
            EXPECT_TRUE(window.texts.isEmpty()) << window.texts.join('\n').toStdString();
        EXPECT_EQ(reportState(repn).toStdString(), "0/0/0 ");
        EXPECT_TRUE(ownRows(repn).isEmpty());
        EXPECT_EQ(recordsLeft(), 0);
        EXPECT_TRUE(foreign.changed().isEmpty()) << foreign.changed().join('\n').toStdString();
    }
}

TEST_F(WorkplacesWaitBounded, ASanctionDeletedWhileTheReExpertisesAreDeletedEndsInSecondsEitherWay)
{
    // Each round an accepted report whose case has a repeated expertise (ЭКМП 100.00) and a МЭЭ
    // of 50.00; one workplace deletes the repeated expertise in the sanctions window while the
    // other runs "Удалить все РеЭкспертизы!". Whichever takes the case first removes it and the
    // ЭКМП sum; the МЭЭ stays.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int repn = 50 + round, idIll = 5001 + 10 * round;
        reportOf(repn, 3, true);
        caseOf(idIll, repn);
        sanction(idIll, repn, 3, 2, "100.00");
        sanction(idIll, repn, 2, 2, "50.00");
        const ForeignSanctions foreign(acts, QList<OwnReport>{{repn, QDate(2018, 3, 31), {idIll}}}, QList<int>{8, 9});
        const std::vector<Told> told = together(
            {{QStringLiteral("BoundedSanctionDelete"), files({QString::number(idIll), QString::number(repn), QStringLiteral("ЭКМП (100.00; ТФОМС к МО)")})},
             {QStringLiteral("BoundedReExpertisesDelete"), files({})}});
        const Told& window = told[0];
        const Told& tool = told[1];
        EXPECT_TRUE(tool.done) << tool.texts.join('\n').toStdString();
        if (!window.done)
            EXPECT_EQ(window.texts.join('\n').toStdString(),
                      "Санкция «ЭКМП (100.00; ТФОМС к МО)» удалена на другом рабочем месте. Список санкций показан заново.");
        else
            EXPECT_TRUE(window.texts.isEmpty()) << window.texts.join('\n').toStdString();
        EXPECT_EQ(reportState(repn).toStdString(), QStringLiteral("1/1/1 %1:-:50.00:-").arg(idIll).toStdString());
        EXPECT_EQ(kinds(repn).toStdString(), "2:2:50.00");
        EXPECT_EQ(recordsLeft(), 0);
        EXPECT_TRUE(foreign.changed().isEmpty()) << foreign.changed().join('\n').toStdString();
    }
}

TEST_F(WorkplacesWaitBounded, EditsOfTheReportsOfOneMonthAtOnceEndInSeconds)
{
    // Two December reports of one hospital, each with a case of a МЭК 100.00 that waits for its
    // report's acceptance (held back, -1); each round two workplaces post at the same moment.
    // One report of the month stands accepted, a second acceptance is refused by the rule, and
    // the sanctions of the accepted report are free, the other's held back.
    const QDate december31(2018, 12, 31);
    reportOf(60, 12, true);
    reportOf(61, 12, true);
    caseOf(6001, 60);
    caseOf(6101, 61);
    sanction(6001, 60, 1, 2, "100.00", december31, true);
    sanction(6101, 61, 1, 2, "100.00", december31, true);
    const ForeignSanctions foreign(acts, QList<OwnReport>{{60, december31, {6001}}, {61, december31, {6101}}}, QList<int>{8, 9});
    struct Round {
        const char* what;
        int acceptedBefore; // the report already accepted, 0 for none
        QStringList first;  // report, column, value
        QStringList second;
        int acceptedAfter; // the report accepted after, 0 for either
        QString nStAfter;  // of the first report
    };
    const Round rounds[] = {
        {"two acceptances", 0, {"60", "SEE2", ""}, {"61", "SEE2", ""}, 0, "1"},
        {"an invoice number of the accepted report beside an acceptance of the other", 60, {"60", "N_ST", "77"},
         {"61", "SEE2", ""}, 60, "77"},
    };
    const auto marks = [&] {
        return acts
            .scalar(QStringLiteral("select list(ID_REPORT || ':' || coalesce(ID_AKT, 0), ' ') from (select * from sank where "
                                   "USL_OK = 1 and ID_REPORT in (60, 61) and DATE_REPORT = :d order by ID_REPORT)"),
                    {{"d", december31}})
            .toString()
            .toStdString();
    };
    for (const Round& r : rounds) {
        for (int repeat = 0; repeat < 2; ++repeat) {
            SCOPED_TRACE(r.what);
            SCOPED_TRACE(repeat);
            for (int repn : {60, 61}) {
                const bool accepted = r.acceptedBefore == repn;
                report.execute(QStringLiteral("update reports set see2 = :s, date_prin = null, n_st = '1' where repn = :r"),
                               {{"s", accepted ? 1 : 0}, {"r", repn}});
                acts.execute(QStringLiteral("update sank set ID_AKT = :a where USL_OK = 1 and ID_REPORT = :r and DATE_REPORT = :d"),
                             {{"a", accepted ? QVariant() : QVariant(-1)}, {"r", repn}, {"d", december31}});
            }
            const std::vector<Told> told = together({{QStringLiteral("BoundedReportPost"), files(r.first)},
                                                     {QStringLiteral("BoundedReportPost"), files(r.second)}});
            const QString duplicate = ReportEvents::duplicateMessage();
            EXPECT_EQ(report.scalar(QStringLiteral("select count(*) from reports where see1 = 1 and see2 = 1")).toInt(), 1);
            const int accepted = report.scalar(QStringLiteral("select repn from reports where see2 = 1")).toInt();
            if (r.acceptedAfter > 0)
                EXPECT_EQ(accepted, r.acceptedAfter);
            for (size_t i = 0; i < 2; ++i) {
                const QStringList& posted = i == 0 ? r.first : r.second;
                const bool wins = posted[1] != QLatin1String("SEE2") || posted[0].toInt() == accepted;
                EXPECT_EQ(told[i].done, wins) << told[i].texts.join('\n').toStdString();
                EXPECT_EQ(told[i].texts.join('\n').toStdString(), wins ? std::string() : duplicate.toStdString());
            }
            EXPECT_EQ(report.scalar(QStringLiteral("select n_st from reports where repn = 60")).toString().toStdString(),
                      r.nStAfter.toStdString());
            EXPECT_EQ(report.scalar(QStringLiteral("select count(*) from reports where date_prin is not null")).toInt(),
                      r.acceptedBefore ? 0 : 1);
            EXPECT_EQ(marks(), accepted == 60 ? "60:0 61:-1" : "60:-1 61:0");
            EXPECT_EQ(recordsLeft(), 0);
        }
    }
    EXPECT_TRUE(foreign.changed().isEmpty()) << foreign.changed().join('\n').toStdString();
}

TEST_F(WorkplacesWaitBounded, ARowHeldLongerThanAUnitWaitsIsRefusedByName)
{
    // Another workplace keeps a row taken (a window left open on a unit that hangs, a slow
    // program of the acts): the unit that needs it gives up after the wait the layer allows,
    // names the row, and leaves both databases as they were.
    reportOf(70, 3, true);
    caseOf(7001, 70);
    sanction(7001, 70, 1, 2, "100.00");
    const ForeignSanctions foreign(acts, QList<OwnReport>{{70, QDate(2018, 3, 31), {7001}}}, QList<int>{8, 9});
    const int code = acts.scalar(QStringLiteral("select S_CODE from sank where ID_REPORT = 70 and IDCASE = 7001 and USL_OK = 1 "
                                                "and DATE_REPORT = '2018-03-31'"))
                         .toInt();
    struct Case {
        const char* what;
        const char* held; // a statement of the holder that takes the row
        bool onActs;
        ChildRun unit;
        QString named;
    };
    const Case cases[] = {
        {"the report deletion waits for a case", "update stacion set family = family where id_ill = 7001", false,
         {QStringLiteral("BoundedReportDelete"), files({QStringLiteral("70")})}, QStringLiteral("случай 7001 отчета 70")},
        {"the report deletion waits for the report's sanctions",
         "update sank set S_COM = S_COM where ID_REPORT = 70 and IDCASE = 7001 and USL_OK = 1", true,
         {QStringLiteral("BoundedReportDelete"), files({QStringLiteral("70")})},
         QStringLiteral("санкции отчета 70 в базе актов")},
        {"the sanctions window waits for the case's sanction",
         "update sank set S_COM = S_COM where ID_REPORT = 70 and IDCASE = 7001 and USL_OK = 1", true,
         {QStringLiteral("BoundedSanctionDelete"), files({QStringLiteral("7001"), QStringLiteral("70"), QStringLiteral("МЭК (100.00; ТФОМС к МО)")})},
         QStringLiteral("санкции случая 7001 отчета 70 в базе актов")},
        {"an edit of the report waits for the report", "update reports set n_st = n_st where repn = 70", false,
         {QStringLiteral("BoundedReportPost"), files({QStringLiteral("70"), QStringLiteral("N_ST"), QStringLiteral("5")})},
         QStringLiteral("отчет 70")},
    };
    const QString before = reportState(70);
    const QMap<int, QString> rowsBefore = ownRows(70);
    ASSERT_TRUE(rowsBefore.contains(code));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db::Connection& holder = c.onActs ? acts : report;
        db::Transaction held(holder);
        holder.execute(QString::fromLatin1(c.held));
        const std::vector<Told> told = together({c.unit});
        held.rollback();
        EXPECT_FALSE(told[0].done);
        ASSERT_EQ(told[0].texts.size(), 1) << told[0].texts.join('\n').toStdString();
        EXPECT_TRUE(told[0].texts[0].contains(QStringLiteral("Запись занята другим пользователем: ") + c.named))
            << told[0].texts[0].toStdString();
        EXPECT_TRUE(told[0].texts[0].contains(QStringLiteral("повторите операцию"))) << told[0].texts[0].toStdString();
        EXPECT_EQ(reportState(70).toStdString(), before.toStdString());
        EXPECT_EQ(report.scalar(QStringLiteral("select n_st from reports where repn = 70")).toString().toStdString(), "1");
        EXPECT_TRUE(ownRows(70) == rowsBefore);
        EXPECT_EQ(recordsLeft(), 0);
    }
    EXPECT_TRUE(foreign.changed().isEmpty()) << foreign.changed().join('\n').toStdString();
}

TEST_F(WorkplacesWaitBounded, AnAcceptanceBesideSanctionAddsLeavesEverySanctionFollowingTheReport)
{
    // Each round the economist accepts a March report (or takes the acceptance back) while two
    // sanctions windows add a МЭК to two of its cases. The acceptance is done and nothing asks to
    // do it again; its sanctions' marks follow the report as it then stands, the earlier МЭК
    // included: free for an accepted report, held back (-1) for one that is not.
    const struct {
        const char* what;
        bool acceptedBefore;
        const char* see2;
    } rounds[] = {{"accepted", false, "1"}, {"taken back", true, "2"}};
    int repn = 80;
    for (const auto& round : rounds) {
        for (int repeat = 0; repeat < 3; ++repeat, ++repn) {
            SCOPED_TRACE(round.what);
            SCOPED_TRACE(repeat);
            const int first = repn * 100 + 1;
            reportOf(repn, 3, true, round.acceptedBefore ? 1 : 0);
            for (int idIll = first; idIll < first + 3; ++idIll)
                caseOf(idIll, repn);
            sanction(first, repn, 1, 2, "100.00", QDate(2018, 3, 31), !round.acceptedBefore);
            const ForeignSanctions foreign(acts, QList<OwnReport>{{repn, QDate(2018, 3, 31), {first, first + 1, first + 2}}},
                                           QList<int>{8, 9});
            const std::vector<Told> told = together(
                {{QStringLiteral("BoundedReportPost"), files({QString::number(repn), QStringLiteral("SEE2"), QString::fromLatin1(round.see2)})},
                 {QStringLiteral("BoundedSanctionAdd"), files({QString::number(first + 1), QString::number(repn), QStringLiteral("10.00")})},
                 {QStringLiteral("BoundedSanctionAdd"), files({QString::number(first + 2), QString::number(repn), QStringLiteral("20.00")})}});
            for (const Told& t : told) {
                EXPECT_TRUE(t.done) << t.texts.join('\n').toStdString();
                EXPECT_TRUE(t.texts.isEmpty()) << t.texts.join('\n').toStdString();
            }
            EXPECT_EQ(report.scalar(QStringLiteral("select see2 from reports where repn = :r"), {{"r", repn}}).toString().toStdString(),
                      round.see2);
            const char* mark = round.acceptedBefore ? "-1" : "0";
            EXPECT_EQ(acts.scalar(QStringLiteral("select list(IDCASE || ':' || S_SUM || ':' || coalesce(ID_AKT, 0), ' ') from "
                                                 "(select * from sank where ID_REPORT = :r and USL_OK = 1 and DATE_REPORT = "
                                                 "'2018-03-31' order by IDCASE)"),
                                  {{"r", repn}})
                          .toString()
                          .toStdString(),
                      QStringLiteral("%1:100.00:%4 %2:10.00:%4 %3:20.00:%4")
                          .arg(first)
                          .arg(first + 1)
                          .arg(first + 2)
                          .arg(QLatin1String(mark))
                          .toStdString());
            EXPECT_EQ(recordsLeft(), 0);
            EXPECT_TRUE(foreign.changed().isEmpty()) << foreign.changed().join('\n').toStdString();
            // One accepted report of the month at a time: the next round's is accepted or not by
            // its own marks.
            report.execute(QStringLiteral("update reports set see2 = 0 where repn = :r"), {{"r", repn}});
        }
    }
}

TEST_F(WorkplacesWaitBounded, AnAcceptanceWhoseSanctionsAreHeldLongerIsWrittenAndSaysWhatIsLeft)
{
    // Another workplace keeps one of the report's sanctions taken longer than a unit may wait.
    // The acceptance is written; it says that the sanctions' marks are not, why, and what stays
    // so until the next start, and asks nobody to repeat it. The next start sets the marks.
    reportOf(90, 3, true, 0);
    caseOf(9001, 90);
    sanction(9001, 90, 1, 2, "100.00", QDate(2018, 3, 31), true);
    const ForeignSanctions foreign(acts, QList<OwnReport>{{90, QDate(2018, 3, 31), {9001}}}, QList<int>{8, 9});
    std::vector<Told> told;
    {
        db::Transaction held(acts);
        acts.execute(QStringLiteral("update sank set S_COM = S_COM where ID_REPORT = 90 and IDCASE = 9001 and USL_OK = 1"));
        told = together({{QStringLiteral("BoundedReportPost"), files({QStringLiteral("90"), QStringLiteral("SEE2"), QString()})}});
        held.rollback();
    }
    EXPECT_TRUE(told[0].done);
    EXPECT_EQ(told[0].texts.join('\n').toStdString(),
              "Отчет 90 записан, но отметки его санкций в базе актов не изменены: другое рабочее место держит санкции "
              "отчета 90 в базе актов дольше, чем программа может ждать. До следующего запуска программы, который приведет "
              "их в соответствие с отчетом, санкции отчета, отложенные до его принятия, не попадут в акты.");
    EXPECT_EQ(report.scalar(QStringLiteral("select see2 from reports where repn = 90")).toInt(), 1);
    const QString marks = QStringLiteral("select list(coalesce(ID_AKT, 0)) from sank where ID_REPORT = 90 and USL_OK = 1 and "
                                         "DATE_REPORT = '2018-03-31'");
    EXPECT_EQ(acts.scalar(marks).toString().toStdString(), "-1");
    EXPECT_EQ(recordsLeft(), 1);
    CleanUpSanctionsAtStart(report, acts);
    EXPECT_EQ(acts.scalar(marks).toString().toStdString(), "0");
    EXPECT_EQ(recordsLeft(), 0);
    EXPECT_TRUE(foreign.changed().isEmpty()) << foreign.changed().join('\n').toStdString();
}

TEST_F(WorkplacesWaitBounded, AnAcceptanceWaitsOutASanctionChangedMeanwhileAndThenSetsItsMarks)
{
    // Another workplace has one of the report's sanctions taken, and commits a change of it while
    // the acceptance waits for the row. The acceptance's marks start over on the row as it is now
    // and are set: nothing is refused, nothing asks to be repeated, the other's change stays.
    reportOf(91, 3, true, 0);
    caseOf(9101, 91);
    sanction(9101, 91, 1, 2, "100.00", QDate(2018, 3, 31), true);
    const QString row = QStringLiteral("ID_REPORT = 91 and IDCASE = 9101 and USL_OK = 1 and DATE_REPORT = '2018-03-31'");
    const auto server = zared::testing::TestServer::fromEnvironment(nullptr, zared::testing::ServerLocks::Engine);
    ASSERT_TRUE(server);
    db::Connection probe{db::StatementPath::Direct};
    probe.open(server->sysdba(actsFile_));
    std::vector<Told> told;
    {
        db::Transaction held(acts);
        acts.execute(QStringLiteral("update sank set S_COM = 'проверено' where ") + row);
        std::thread post([&] {
            told = together({{QStringLiteral("BoundedReportPost"), files({QStringLiteral("91"), QStringLiteral("SEE2"), QString()})}});
        });
        // Until the acceptance is seen waiting for the row (or a minute has passed).
        for (int i = 0; i < 600; ++i) {
            if (probe.scalar(QStringLiteral("select count(*) from MON$STATEMENTS s where s.MON$STATE = 1 and "
                                            "s.MON$ATTACHMENT_ID <> current_connection and s.MON$SQL_TEXT containing "
                                            "'free_sank'"))
                    .toInt()
                > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        held.commit();
        post.join();
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].done);
    EXPECT_TRUE(told[0].texts.isEmpty()) << told[0].texts.join('\n').toStdString();
    EXPECT_EQ(acts.scalar(QStringLiteral("select coalesce(ID_AKT, 0) || ' ' || S_COM from sank where ") + row).toString().toStdString(),
              "0 проверено");
    EXPECT_EQ(recordsLeft(), 0);
}

TEST_F(WorkplacesWaitBounded, AnAcceptanceFollowsTheFirstSanctionAddedWhileItWaitsForItsReport)
{
    // The report has no sanction yet when the economist accepts it; while the acceptance waits for
    // the report's row, another workplace adds the report's first sanction, still held back (-1)
    // for a report not accepted, and finds the report not yet accepted afterwards. Once the
    // acceptance is written, the sanction follows it: free, so that an act takes it.
    reportOf(92, 3, true, 0);
    caseOf(9201, 92);
    const auto server = zared::testing::TestServer::fromEnvironment(nullptr, zared::testing::ServerLocks::Engine);
    ASSERT_TRUE(server);
    db::Connection probe{db::StatementPath::Direct};
    probe.open(server->sysdba(reportFile_));
    std::vector<Told> post, add;
    {
        // Another unit has the report's row, as an edit of it in the history has.
        db::Transaction held(report);
        report.execute(QStringLiteral("update reports set n_st = n_st where repn = 92"));
        std::thread accept([&] {
            post = together({{QStringLiteral("BoundedReportPost"), files({QStringLiteral("92"), QStringLiteral("SEE2"), QString()})}});
        });
        // Until the acceptance is seen waiting for the row (or a minute has passed).
        for (int i = 0; i < 600; ++i) {
            if (probe.scalar(QStringLiteral("select count(*) from MON$STATEMENTS s where s.MON$STATE = 1 and "
                                            "s.MON$ATTACHMENT_ID <> current_connection and s.MON$SQL_TEXT containing "
                                            "'with lock'"))
                    .toInt()
                > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        add = together({{QStringLiteral("BoundedSanctionAdd"), files({QStringLiteral("9201"), QStringLiteral("92"), QStringLiteral("10.00")})}});
        held.rollback();
        accept.join();
    }
    ASSERT_EQ(post.size(), 1u);
    ASSERT_EQ(add.size(), 1u);
    EXPECT_TRUE(add[0].done) << add[0].texts.join('\n').toStdString();
    EXPECT_TRUE(post[0].done) << post[0].texts.join('\n').toStdString();
    EXPECT_TRUE(post[0].texts.isEmpty()) << post[0].texts.join('\n').toStdString();
    EXPECT_EQ(report.scalar(QStringLiteral("select see2 from reports where repn = 92")).toInt(), 1);
    EXPECT_EQ(acts.scalar(QStringLiteral("select list(IDCASE || ':' || S_SUM || ':' || coalesce(ID_AKT, 0)) from sank where "
                                         "ID_REPORT = 92 and USL_OK = 1 and DATE_REPORT = '2018-03-31'"))
                  .toString()
                  .toStdString(),
              "9201:10.00:0");
    EXPECT_EQ(recordsLeft(), 0);
}
