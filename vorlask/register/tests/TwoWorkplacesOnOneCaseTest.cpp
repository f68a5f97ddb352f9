// Two workplaces of the fund on one case, each with its own attachments to the report and the
// acts database on the suite's server. Every write of the case's sanctions takes the case first
// and decides on what the databases hold then: no sum, row or mark depends on which workplace
// wrote first or on how old its list was, every refusal names the row as it is now, and the
// case's columns move by exactly what the windows added, deleted and moved.

#include "CaseTurn.h"
#include "CommonU.h"
#include "SanctionCleanup.h"
#include "Sankt_unit.h"
#include "vorlask/core/tests/ForeignSanctions.h"
#include "vorlask/core/tests/ReportFixture.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <barrier>
#include <optional>
#include <thread>
#include <vector>

using namespace zared;
using namespace zared::vorlask;
using dialogs::Answer;
using dialogs::DialogKind;
using zared::vorlask::testing::ForeignSanctions;
using zared::vorlask::testing::OwnReport;

namespace {

const QDate March31(2018, 3, 31);

// Case `id` of report 30 (March 2018, accepted), cost 1000.00, as the register hands it over.
SanktCase theCase(int id)
{
    SanktCase c;
    c.CaseIdIll = id;
    c.CaseRepn = 30;
    c.CaseDateEnd = March31;
    c.CaseCost = 100000;
    c.CaseUslOk = 1;
    c.CaseMcod = QStringLiteral("100001");
    c.CaseSmo = 34;
    return c;
}

SanktInput input(int kind, const QString& sum)
{
    SanktInput in;
    in.SankType = kind;
    in.sum = sum;
    in.penalty = QStringLiteral("0");
    return in;
}

// The sanctions window's "Добавить" on the server's databases args[0], args[1] for case
// args[2], kind args[3], sum args[4], in a child process.
ZARED_CHILD_TASK(AddSanctionOnServer)
{
    const auto server = zared::testing::TestServer::fromEnvironment();
    if (!server)
        return 3;
    db::Connection report, acts;
    report.open(server->sysdba(args.value(0)));
    acts.open(server->sysdba(args.value(1)));
    SanctionBook book(report, &acts, 2, QString());
    SanktCase c = theCase(args.value(2).toInt());
    book.LoadSanctions(c);
    return book.Save(c, input(args.value(3).toInt(), args.value(4)), false, 2).written() ? 0 : 1;
}

class TwoWorkplacesOnOneCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZARED_REQUIRE_TEST_SERVER(server);
        ResetWorkingState();
        WorkYear = 2018;
        reportFile_ = server.fromTemplate(QStringLiteral("case-turn-report"), QStringLiteral("report"), false);
        actsFile_ = server.fromTemplate(QStringLiteral("case-turn-acts"), QStringLiteral("acts"), false);
        report_ = server.sysdba(reportFile_);
        acts_ = server.sysdba(actsFile_);
        for (Workplace* w : {&a, &b}) {
            w->report.open(report_);
            w->acts.open(acts_);
        }
        fixture::lpu(a.report, 1, 1, QStringLiteral("Больница 1"), QStringLiteral("100001"));
        fixture::Report rep;
        rep.repn = 30;
        rep.dateBeg = QDate(2018, 3, 1);
        fixture::report(a.report, rep);
        a.acts.execute(QStringLiteral("insert into ParamGroups (ID, FullName) values (0, 'МЭК')"));
    }

    struct Workplace {
        db::Connection report;
        db::Connection acts;
    };

    // The cases of the test, with the rows of the acts database's other owners around them.
    void cases(const QList<int>& ids)
    {
        for (int id : ids)
            fixture::stage(a.report, {.id = id, .idIll = id, .repn = 30, .ocncost = QStringLiteral("1000.00")});
        foreign.emplace(a.acts, QList<OwnReport>{{30, March31, ids}}, QList<int>{8, 9});
    }
    // A МЭК row as another program writes it, with the case's column kept in step.
    void row(int id, const char* sum)
    {
        a.acts.execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, S_PENALTY, "
                                      "PARAM_GROUP) values (1, 30, :d, :id, 1, 2, cast(:s as numeric(15,2)), 0, 0)"),
                       {{"d", March31}, {"id", id}, {"s", QString::fromLatin1(sum)}});
        a.report.execute(QStringLiteral("update stacion set sum_mek = coalesce(sum_mek, 0) + cast(:s as numeric(15,2)) "
                                        "where id_ill = :id"),
                         {{"s", QString::fromLatin1(sum)}, {"id", id}});
    }
    // The case's columns "SUM_MEK SUM_MEE SUM_EKMP SMO_MEE SMO_EKMP", "-" for null.
    QString sums(int id)
    {
        return a.report
            .scalar(QStringLiteral("select coalesce(cast(sum_mek as varchar(20)), '-') || ' ' || "
                                   "coalesce(cast(sum_mee as varchar(20)), '-') || ' ' || "
                                   "coalesce(cast(sum_ekmp as varchar(20)), '-') || ' ' || "
                                   "coalesce(cast(smo_mee as varchar(20)), '-') || ' ' || "
                                   "coalesce(cast(smo_ekmp as varchar(20)), '-') from stacion where id_ill = :id"),
                    {{"id", id}})
            .toString();
    }
    // The case's own acts rows, "kind:source:sum" in order.
    QString rows(int id)
    {
        return a.acts
            .scalar(QStringLiteral("select list(S_TIP || ':' || S_IST || ':' || S_SUM, ' ') from (select * from sank where "
                                   "IDCASE = :id and ID_REPORT = 30 and DATE_REPORT = :d and USL_OK = 1 order by S_CODE)"),
                    {{"id", id}, {"d", March31}})
            .toString();
    }
    // Records of unfinished changes left behind, done marks included.
    int recordsLeft()
    {
        return a.report.scalar(QStringLiteral("select (select count(*) from SANK_PENDING) + (select count(*) from "
                                              "SANK_PENDING_DONE) from rdb$database"))
            .toInt();
    }
    // The line of the list a workplace shows for its case.
    static int entry(SanctionBook& book, SanktCase& c, const QString& line)
    {
        const QStringList lines = book.SetList(c);
        const int i = lines.indexOf(line);
        EXPECT_GE(i, 0) << lines.join(" | ").toStdString();
        return i;
    }

    QString reportFile_, actsFile_;
    db::ConnectionParams report_, acts_;
    Workplace a, b;
    std::optional<ForeignSanctions> foreign;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

} // namespace

TEST_F(TwoWorkplacesOnOneCase, TwoAddsOfTheWholeCostReleasedTogetherWithholdItOnce)
{
    // Each round a case of 1000.00 with nothing withheld; both workplaces read its list, then
    // both add a МЭК of the whole cost at the same moment.
    constexpr int rounds = 16;
    QList<int> ids;
    for (int r = 0; r < rounds; ++r)
        ids << 4001 + r;
    cases(ids);
    std::barrier release(2);
    std::array<std::vector<SaveOutcome>, 2> outcomes;
    std::array<QString, 2> failures;
    auto workplace = [&](int w) {
        try {
            // A workplace of its own: its own attachments, opened in its own thread.
            db::Connection report, acts;
            report.open(report_);
            acts.open(acts_);
            SanctionBook book(report, &acts, 2, QString());
            for (int id : ids) {
                SanktCase c = theCase(id);
                book.LoadSanctions(c);
                release.arrive_and_wait();
                outcomes[size_t(w)].push_back(book.Save(c, input(1, QStringLiteral("1000")), false, 2));
            }
        } catch (const std::exception& e) {
            failures[size_t(w)] = QString::fromUtf8(e.what());
            release.arrive_and_drop();
        }
    };
    std::thread onA(workplace, 0), onB(workplace, 1);
    onA.join();
    onB.join();
    ASSERT_TRUE(failures[0].isEmpty() && failures[1].isEmpty()) << failures[0].toStdString() << failures[1].toStdString();
    for (int r = 0; r < rounds; ++r) {
        const int id = ids[r];
        SCOPED_TRACE(id);
        const SaveOutcome& first = outcomes[0][size_t(r)];
        const SaveOutcome& second = outcomes[1][size_t(r)];
        ASSERT_NE(first.written(), second.written()) << first.message.toStdString() << " / " << second.message.toStdString();
        const SaveOutcome& loser = first.written() ? second : first;
        EXPECT_EQ(loser.status, SaveOutcome::Status::Refused);
        EXPECT_EQ(loser.message, QStringLiteral("Случай %1: санкции случая изменены на другом рабочем месте, теперь удержано "
                                                "1000.00 из стоимости 1000.00. Санкция МЭК 1000.00 не записана: добавить "
                                                "можно не больше 0.00.")
                                     .arg(id));
        EXPECT_EQ(rows(id), QStringLiteral("1:2:1000.00"));
        EXPECT_EQ(sums(id), QStringLiteral("1000.00 - - - -"));
    }
    EXPECT_EQ(recordsLeft(), 0);
    EXPECT_EQ(foreign->changed(), QStringList());
}

TEST_F(TwoWorkplacesOnOneCase, ARowChangedOrDeletedSinceTheListWasReadIsNamedAsItIsNow)
{
    // Case 4101: МЭК rows X 1000.00 (the whole cost), Y and Z of 0.00. Case 4102: X 1000.00 and
    // Y 0.00. Both workplaces read both lists.
    cases({4101, 4102});
    for (const char* sum : {"1000.00", "0.00", "0.00"})
        row(4101, sum);
    for (const char* sum : {"1000.00", "0.00"})
        row(4102, sum);
    SanctionBook onA(a.report, &a.acts, 2, QString()), onB(b.report, &b.acts, 2, QString());
    SanktCase caseA = theCase(4101), caseB = theCase(4101);
    onA.LoadSanctions(caseA);
    onB.LoadSanctions(caseB);
    SanktCase otherA = theCase(4102), otherB = theCase(4102);
    SanctionBook otherOnA(a.report, &a.acts, 2, QString()), otherOnB(b.report, &b.acts, 2, QString());
    otherOnA.LoadSanctions(otherA);
    otherOnB.LoadSanctions(otherB);

    // A deletes X and moves its sum onto Y. B then deletes Y, which its list still shows at
    // 0.00: refused, naming what Y holds now; B's list shows it so.
    dlg.answer(Answer::Ok).answer(Answer::Ok);
    ASSERT_TRUE(onA.DeleteSanction(caseA, entry(onA, caseA, "МЭК (1000.00; ТФОМС к МО)")));
    EXPECT_EQ(rows(4101), "1:2:1000.00 1:2:0.00");
    dlg.answer(Answer::Ok);
    EXPECT_FALSE(onB.DeleteSanction(caseB, entry(onB, caseB, "МЭК (0.00; ТФОМС к МО)")));
    EXPECT_EQ(dlg.texts(DialogKind::Warning),
              QStringList{"Санкция «МЭК (0.00; ТФОМС к МО)» изменена на другом рабочем месте: теперь «МЭК (1000.00; ТФОМС к "
                          "МО)». Список санкций показан заново."});
    EXPECT_EQ(rows(4101), "1:2:1000.00 1:2:0.00");
    EXPECT_EQ(sums(4101), "1000.00 - - - -");
    EXPECT_EQ(onB.SetList(caseB), (QStringList{"МЭК (1000.00; ТФОМС к МО)", "МЭК (0.00; ТФОМС к МО)"}));
    // Deleted from the list shown again, without the move: the column loses the whole cost and
    // keeps the 0.00 of the row left.
    dlg.answer(Answer::Ok).answer(Answer::Cancel);
    ASSERT_TRUE(onB.DeleteSanction(caseB, 0));
    EXPECT_EQ(rows(4101), "1:2:0.00");
    EXPECT_EQ(sums(4101), "0.00 - - - -");

    // Case 4102: B deletes Y; A deletes X moving its sum onto Y, gone meanwhile: refused, X stays
    // whole, and nothing claims an act holds Y.
    dlg.clear();
    dlg.answer(Answer::Ok);
    ASSERT_TRUE(otherOnB.DeleteSanction(otherB, entry(otherOnB, otherB, "МЭК (0.00; ТФОМС к МО)")));
    EXPECT_EQ(sums(4102), "1000.00 - - - -");
    dlg.answer(Answer::Ok).answer(Answer::Ok);
    EXPECT_FALSE(otherOnA.DeleteSanction(otherA, entry(otherOnA, otherA, "МЭК (1000.00; ТФОМС к МО)")));
    EXPECT_EQ(dlg.texts(DialogKind::Warning),
              QStringList{"Санкция, на которую переносится сумма, «МЭК (0.00; ТФОМС к МО)» удалена на другом рабочем месте. "
                          "Санкция «МЭК (1000.00; ТФОМС к МО)» не удалена. Список санкций показан заново."});
    EXPECT_EQ(rows(4102), "1:2:1000.00");
    EXPECT_EQ(sums(4102), "1000.00 - - - -");
    EXPECT_EQ(otherOnA.SetList(otherA), QStringList{"МЭК (1000.00; ТФОМС к МО)"});

    EXPECT_EQ(recordsLeft(), 0);
    EXPECT_EQ(foreign->changed(), QStringList());
}

TEST_F(TwoWorkplacesOnOneCase, AColumnEmptiesOnlyWhenNoRowStandsForItAsTheDatabasesHoldIt)
{
    // Case 4201: МЭК 300.00 and 200.00; both read the list; B deletes the 200.00, A the 300.00:
    // the column empties (null, not 0.00), and neither list shows a МЭК any more.
    cases({4201, 4202});
    row(4201, "300.00");
    row(4201, "200.00");
    SanctionBook onA(a.report, &a.acts, 2, QString()), onB(b.report, &b.acts, 2, QString());
    SanktCase caseA = theCase(4201), caseB = theCase(4201);
    onA.LoadSanctions(caseA);
    onB.LoadSanctions(caseB);
    dlg.answer(Answer::Ok);
    ASSERT_TRUE(onB.DeleteSanction(caseB, entry(onB, caseB, "МЭК (200.00; ТФОМС к МО)")));
    EXPECT_EQ(sums(4201), "300.00 - - - -");
    dlg.answer(Answer::Ok);
    ASSERT_TRUE(onA.DeleteSanction(caseA, entry(onA, caseA, "МЭК (300.00; ТФОМС к МО)")));
    EXPECT_EQ(sums(4201), "- - - - -");
    EXPECT_EQ(rows(4201), "");
    EXPECT_EQ(onA.SetList(caseA), QStringList());
    onA.CloseCase(caseA);
    onB.LoadSanctions(caseB);
    onB.CloseCase(caseB);
    EXPECT_EQ(sums(4201), "- - - - -");

    // Case 4202: МЭК 100.00; A reads the list; B adds a МЭК of 0.00; A deletes its 100.00: B's
    // row stands for the column, which keeps 0.00.
    row(4202, "100.00");
    SanktCase otherA = theCase(4202), otherB = theCase(4202);
    onA.LoadSanctions(otherA);
    onB.LoadSanctions(otherB);
    ASSERT_TRUE(onB.Save(otherB, input(1, QStringLiteral("0")), false, 2).written());
    dlg.answer(Answer::Ok);
    ASSERT_TRUE(onA.DeleteSanction(otherA, entry(onA, otherA, "МЭК (100.00; ТФОМС к МО)")));
    EXPECT_EQ(sums(4202), "0.00 - - - -");
    EXPECT_EQ(rows(4202), "1:2:0.00");
    onA.CloseCase(otherA);
    EXPECT_EQ(sums(4202), "0.00 - - - -");
    EXPECT_TRUE(dlg.texts(DialogKind::Warning).isEmpty()) << dlg.texts(DialogKind::Warning).join('\n').toStdString();

    EXPECT_EQ(recordsLeft(), 0);
    EXPECT_EQ(foreign->changed(), QStringList());
}

TEST_F(TwoWorkplacesOnOneCase, AnAddKilledBetweenTheDatabasesIsFinishedBeforeTheOtherDeletesIt)
{
    // Case 4301 holds МЭК 400.00 that no row stands for (taken in without the acts database).
    // Workplace A adds a МЭК of 300.00 and is killed between the two databases. B, before any
    // start, reads the list and deletes that row: the add is finished first, the deletion then
    // takes off what was added, and 400.00 stays.
    cases({4301});
    a.report.execute(QStringLiteral("update stacion set sum_mek = 400 where id_ill = 4301"));
    const auto end = zared::testing::runChildTask(QStringLiteral("AddSanctionOnServer"),
                                                  {reportFile_, actsFile_, QStringLiteral("4301"), QStringLiteral("1"),
                                                   QStringLiteral("300")},
                                                  QStringLiteral("sanction.add.betweenDatabases"));
    ASSERT_TRUE(end.killed) << end.output.constData();
    ASSERT_EQ(rows(4301), "1:2:300.00");
    ASSERT_EQ(sums(4301), "400.00 - - - -");
    SanctionBook onB(b.report, &b.acts, 2, QString());
    SanktCase c = theCase(4301);
    onB.LoadSanctions(c);
    dlg.answer(Answer::Ok);
    ASSERT_TRUE(onB.DeleteSanction(c, entry(onB, c, "МЭК (300.00; ТФОМС к МО)")));
    EXPECT_EQ(rows(4301), "");
    EXPECT_EQ(sums(4301), "400.00 - - - -");
    EXPECT_EQ(recordsLeft(), 0);
    // The next start finds nothing owed.
    CleanUpSanctionsAtStart(a.report, a.acts);
    EXPECT_EQ(sums(4301), "400.00 - - - -");
    EXPECT_EQ(foreign->changed(), QStringList());
}
