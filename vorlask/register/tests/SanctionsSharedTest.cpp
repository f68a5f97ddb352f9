// The sanctions of a case between the report database and the shared acts database: the case's
// sum columns move by exactly what the window adds, deletes or moves, also when a column holds
// more than its acts rows and when a kill cuts a change between the two databases; closing the
// window leaves what another workstation added; the window and the history's repairs touch only
// this database's rows.

#include "CommonU.h"
#include "HistoryModel.h"
#include "MaintenanceTools.h"
#include "ReportEvents.h"
#include "SanctionCleanup.h"
#include "Sankt_unit.h"
#include "WxDBaseU.h"
#include "uAddSankt.h"
#include "vorlask/core/tests/ForeignSanctions.h"
#include "vorlask/core/tests/ReportFixture.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/db/DatabaseTemplates.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/HistoricSchemas.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace zared;
using namespace zared::vorlask;
using dialogs::Answer;
using dialogs::DialogKind;
using zared::testing::TestDatabase;
using zared::vorlask::testing::ForeignSanctions;
using zared::vorlask::testing::OwnReport;
using zared::vorlask::testing::sankRows;

namespace {

const QDate March31(2018, 3, 31);

// The case of these tests: 301 of report 30 (March 2018, accepted), cost 1000.00.
SanktCase theCase(qint64 cost = 100000)
{
    SanktCase c;
    c.CaseIdIll = 301;
    c.CaseRepn = 30;
    c.CaseDateEnd = March31;
    c.CaseCost = cost;
    c.CaseUslOk = 1;
    c.CaseMcod = QStringLiteral("100001");
    c.CaseSmo = 34;
    c.CaseAccepted = true;
    return c;
}

// The sanctions window's "Добавить" of kind args[2] with the sum args[3] and source args[4] for
// the case, in a child process.
ZARED_CHILD_TASK(AddSanctionInWindow)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    db::Connection& report = dbs.report;
    db::Connection& acts = dbs.acts;
    SanctionBook book(report, &acts, 2, QString());
    SanktCase c = theCase();
    book.LoadSanctions(c);
    SanktInput in;
    in.SankType = args.value(2).toInt();
    in.sum = args.value(3);
    in.penalty = QStringLiteral("0");
    return book.Save(c, in, false, args.value(4).toInt()).written() ? 0 : 1;
}

// The sanctions window's Del on entry args[2], the user answering args[3] ("ok" or "cancel",
// comma-separated, in order), in a child process.
ZARED_CHILD_TASK(DeleteSanctionInWindow)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    db::Connection& report = dbs.report;
    db::Connection& acts = dbs.acts;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    for (const QString& a : args.value(3).split(QLatin1Char(','), Qt::SkipEmptyParts))
        dlg.answer(a == QLatin1String("ok") ? Answer::Ok : Answer::Cancel);
    SanctionBook book(report, &acts, 2, QString());
    SanktCase c = theCase();
    book.LoadSanctions(c);
    return book.DeleteSanction(c, args.value(2).toInt()) ? 0 : 1;
}

// "Удалить все РеЭкспертизы!" in a child process.
ZARED_CHILD_TASK(DeleteReExpertisesInTool)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    return DeleteReExpertises(dbs.report, dbs.acts) >= 0 ? 0 : 1;
}

class SanctionsSharedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWorkingState();
        WorkYear = 2018;
        report = TestDatabase::create(QStringLiteral("report"));
        acts = TestDatabase::create(QStringLiteral("acts"));
        fixture::lpu(r(), 1, 1, QStringLiteral("Больница 1"), QStringLiteral("100001"));
        fixture::Report rep;
        rep.repn = 30;
        rep.dateBeg = QDate(2018, 3, 1);
        fixture::report(r(), rep);
        fixture::stage(r(), {.id = 1, .idIll = 301, .repn = 30, .ocncost = QStringLiteral("1000.00")});
        r().execute(QStringLiteral("update stacion set idcase = 77, polis = '1234' where id_ill = 301"));
        a().execute(QStringLiteral("insert into ParamGroups (ID, FullName) values (0, 'МЭК')"));
    }
    db::Connection& r() { return report->connection(); }
    db::Connection& a() { return acts->connection(); }
    QStringList args(const QStringList& more) const { return QStringList{report->path(), acts->path()} + more; }

    // A row as another program writes it, with the case's column of its kind kept in step.
    int row(int kind, int source, const char* sum)
    {
        a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, S_PENALTY, "
                                   "PARAM_GROUP) values (1, 30, :d, 301, :t, :i, cast(:s as numeric(15,2)), 0, 0)"),
                    {{"d", March31}, {"t", kind}, {"i", source}, {"s", QString::fromLatin1(sum)}});
        r().execute(QStringLiteral("update stacion set %1 = coalesce(%1, 0) + cast(:s as numeric(15,2)) where id_ill = 301")
                        .arg(SumColumn(kind)),
                    {{"s", QString::fromLatin1(sum)}});
        return a().scalar(QStringLiteral("select max(S_CODE) from sank")).toInt();
    }
    // The case's sum columns as text: "SUM_MEK SUM_MEE SUM_EKMP SMO_MEE SMO_EKMP", "-" for null.
    QString sums()
    {
        return r().scalar(QStringLiteral("select coalesce(cast(sum_mek as varchar(20)), '-') || ' ' || "
                                         "coalesce(cast(sum_mee as varchar(20)), '-') || ' ' || "
                                         "coalesce(cast(sum_ekmp as varchar(20)), '-') || ' ' || "
                                         "coalesce(cast(smo_mee as varchar(20)), '-') || ' ' || "
                                         "coalesce(cast(smo_ekmp as varchar(20)), '-') from stacion where id_ill = 301"))
            .toString();
    }
    void setSums(const char* assignments)
    {
        r().execute(QStringLiteral("update stacion set sum_mek = null, sum_mee = null, sum_ekmp = null, smo_mee = null, "
                                   "smo_ekmp = null, expert = null where id_ill = 301"));
        if (*assignments)
            r().execute(QStringLiteral("update stacion set %1 where id_ill = 301").arg(QLatin1String(assignments)));
    }
    QVariant caseValue(const QString& column)
    {
        return r().scalar(QStringLiteral("select %1 from stacion where id_ill = 301").arg(column));
    }
    QString actsRowsText()
    {
        return a().scalar(QStringLiteral("select list(S_TIP || ':' || S_IST || ':' || S_SUM, ' ') from "
                                         "(select * from sank order by S_CODE)"))
            .toString();
    }
    // What is left of the cost after the case's sum columns.
    qint64 leftOfCost(qint64 cost)
    {
        return cost
            - qRound64(r().scalar(QStringLiteral("select coalesce(sum_mek,0)+coalesce(sum_mee,0)+coalesce(sum_ekmp,0)+"
                                                 "coalesce(smo_mee,0)+coalesce(smo_ekmp,0) from stacion where id_ill = 301"))
                           .toDouble()
                       * 100);
    }

    // A change of the window killed in a child process, then the next start. The case's МЭК
    // column holds 400.00 that no acts row stands for (taken in without the acts database)
    // before every change.
    struct KilledChange {
        const char* name;
        std::function<void()> before; // the case's sanctions beforehand
        const char* task;
        QStringList taskArgs;
        const char* killAt;
        const char* rowsAfter;   // the case's acts rows (kind:source:sum) after the kill
        const char* sumsAfter;   // the case's columns after the next start
        const char* expertAfter; // the case's mark after the next start
        // Records and their marks of being done the kill leaves (-1: not looked at).
        int recordsAfterKill = -1;
    };
    void killAndStart(const KilledChange& c)
    {
        SCOPED_TRACE(c.name);
        a().execute(QStringLiteral("delete from sank"));
        setSums("sum_mek = 400");
        if (c.before)
            c.before();
        const auto end = zared::testing::runChildTask(QString::fromLatin1(c.task), args(c.taskArgs), QString::fromLatin1(c.killAt));
        ASSERT_TRUE(end.killed) << end.output.constData();
        EXPECT_EQ(actsRowsText(), QString::fromLatin1(c.rowsAfter));
        if (c.recordsAfterKill >= 0)
            EXPECT_EQ(r().scalar(QStringLiteral("select (select count(*) from SANK_PENDING) + (select count(*) from "
                                                "SANK_PENDING_DONE) from rdb$database"))
                          .toInt(),
                      c.recordsAfterKill);
        CleanUpSanctionsAtStart(r(), a());
        EXPECT_EQ(sums(), QString::fromLatin1(c.sumsAfter));
        EXPECT_EQ(caseValue(QStringLiteral("coalesce(expert, '')")).toString().trimmed(), QString::fromLatin1(c.expertAfter));
        EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_PENDING")).toInt(), 0);
        EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_PENDING_DONE")).toInt(), 0);
        // Applied once: a second start finds nothing to do.
        CleanUpSanctionsAtStart(r(), a());
        EXPECT_EQ(sums(), QString::fromLatin1(c.sumsAfter));
    }

    std::unique_ptr<TestDatabase> report;
    std::unique_ptr<TestDatabase> acts;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

} // namespace

TEST_F(SanctionsSharedTest, AKilledAddIsFinishedWithItsOwnAmountOnce)
{
    const KilledChange cases[] = {
        {"МЭК added, killed before the acts commit", nullptr, "AddSanctionInWindow", {"1", "300", "2"},
         "sanction.add.beforeActsCommit", "", "400.00 - - - -", ""},
        {"МЭЭ to the insurer added, killed between the databases", nullptr, "AddSanctionInWindow", {"2", "250", "3"},
         "sanction.add.betweenDatabases", "2:3:250.00", "400.00 250.00 - - -", "1"},
        {"МЭК added, killed once both databases committed, before its record went", nullptr, "AddSanctionInWindow",
         {"1", "300", "2"}, "sanction.add.afterReportCommit", "1:2:300.00", "700.00 - - - -", "4", 2},
    };
    for (const KilledChange& c : cases)
        killAndStart(c);
}

TEST_F(SanctionsSharedTest, AKilledDeleteOrMoveIsFinishedWithItsOwnAmountOnce)
{
    const KilledChange cases[] = {
        {"МЭК deleted, killed between the databases",
         [this] {
             row(1, 2, "100.00");
             row(1, 2, "0.00");
         },
         "DeleteSanctionInWindow", {"0", "ok"}, "sanction.delete.betweenDatabases", "1:2:0.00", "400.00 - - - -", ""},
        {"the whole cost moved onto the other МЭК, killed after the acts commit",
         [this] {
             row(1, 2, "1000.00");
             row(1, 2, "0.00");
         },
         "DeleteSanctionInWindow", {"0", "ok,ok"}, "sanction.delete.betweenDatabases", "1:2:1000.00", "1400.00 - - - -",
         ""},
    };
    for (const KilledChange& c : cases)
        killAndStart(c);
}

TEST_F(SanctionsSharedTest, ACutRemovalOfRepeatedExpertisesOwesOnlyTheRowsItRemovedFromTheSums)
{
    // "Удалить все РеЭкспертизы!" is killed between its two commits: the ЭКМП sums of cases 301
    // and 302 are lowered and their marks set, their repeated expertises are still in the acts
    // database. Then another workplace adds a repeated expertise of the same report and day, or
    // an act takes a row the tool owed. The next start removes exactly the rows the tool owed:
    // what was added stays with its sum, and each case's mark follows what it has.
    fixture::stage(r(), {.id = 2, .idIll = 302, .repn = 30, .ocncost = QStringLiteral("1000.00")});
    const ForeignSanctions foreign(a(), QList<OwnReport>{{30, March31, {301, 302}}}, QList<int>{8, 9});
    const auto caseText = [&](int idIll) {
        return r().scalar(QStringLiteral("select coalesce(cast(sum_mee as varchar(20)), '-') || ' ' || "
                                         "coalesce(cast(sum_ekmp as varchar(20)), '-') || ' ' || coalesce(expert, '-') "
                                         "from stacion where id_ill = :id"),
                          {{"id", idIll}})
            .toString();
    };
    const auto ownRows = [&] {
        return a().scalar(QStringLiteral("select list(IDCASE || ':' || S_TIP || ':' || S_IST || ':' || S_SUM || ':' || "
                                         "coalesce(ID_AKT, 0), ' ') from (select * from sank where ID_REPORT = 30 and "
                                         "USL_OK = 1 and DATE_REPORT = :d order by S_CODE)"),
                          {{"d", March31}})
            .toString();
    };
    // Another workplace's sanctions window adds a repeated expertise of 50.00 to the case.
    const auto addTo = [&](int idIll) {
        auto otherReport = report->connect(db::StatementPath::Direct);
        auto otherActs = acts->connect(db::StatementPath::Direct);
        SanctionBook book(*otherReport, otherActs.get(), 2, QString());
        SanktCase c = theCase();
        c.CaseIdIll = idIll;
        book.LoadSanctions(c);
        SanktInput in;
        in.SankType = 3;
        in.sum = QStringLiteral("50");
        in.penalty = QStringLiteral("0");
        ASSERT_TRUE(book.Save(c, in, false, 2).written());
    };
    const struct {
        const char* what;
        std::function<void(int owedOf301)> meanwhile;
        const char* rowsAfter;
        const char* case301After; // МЭЭ, ЭКМП, mark
        const char* case302After;
    } rounds[] = {
        {"a repeated expertise added to a case whose row was owed", [&](int) { addTo(301); },
         "301:2:2:20.00:0 301:3:2:50.00:0", "20.00 50.00 3", "- - -"},
        {"a repeated expertise added to another case of the report", [&](int) { addTo(302); },
         "301:2:2:20.00:0 302:3:2:50.00:0", "20.00 - 1", "- 50.00 2"},
        {"an act took a row that was owed",
         [&](int owed) { a().execute(QStringLiteral("update sank set ID_AKT = 7 where S_CODE = :c"), {{"c", owed}}); },
         "301:3:2:30.00:7 301:2:2:20.00:0", "20.00 30.00 3", "- - -"},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        a().execute(QStringLiteral("delete from sank where ID_REPORT = 30 and USL_OK = 1 and DATE_REPORT = :d"), {{"d", March31}});
        setSums("");
        r().execute(QStringLiteral("update stacion set sum_ekmp = null, expert = '2' where id_ill = 302"));
        const int owed301 = row(3, 2, "30.00");
        row(2, 2, "20.00");
        r().execute(QStringLiteral("update stacion set expert = '3' where id_ill = 301"));
        a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, S_PENALTY, "
                                   "PARAM_GROUP) values (1, 30, :d, 302, 3, 2, 40, 0, 0)"),
                    {{"d", March31}});
        r().execute(QStringLiteral("update stacion set sum_ekmp = 40 where id_ill = 302"));

        const auto end = zared::testing::runChildTask(QStringLiteral("DeleteReExpertisesInTool"), args({}),
                                                      QStringLiteral("reExpertises.betweenDatabases"));
        ASSERT_TRUE(end.killed) << end.output.constData();
        EXPECT_EQ(caseText(301), QStringLiteral("20.00 - 1"));
        EXPECT_EQ(caseText(302), QStringLiteral("- - -"));
        EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 2);

        round.meanwhile(owed301);
        CleanUpSanctionsAtStart(r(), a());
        EXPECT_EQ(ownRows(), QString::fromLatin1(round.rowsAfter));
        EXPECT_EQ(caseText(301), QString::fromLatin1(round.case301After));
        EXPECT_EQ(caseText(302), QString::fromLatin1(round.case302After));
        EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 0);
        // Finished once: a second start and the tool itself find nothing more to do.
        CleanUpSanctionsAtStart(r(), a());
        EXPECT_EQ(ownRows(), QString::fromLatin1(round.rowsAfter));
        EXPECT_EQ(caseText(301), QString::fromLatin1(round.case301After));
        EXPECT_EQ(foreign.changed(), QStringList());
    }
}

// After "Удалить все РеЭкспертизы!" was killed between its two commits, the sanctions window of
// a case whose repeated expertise the acts database still owes finishes the case first: it lists
// what the case has left, not the row already gone from its sums, and that row is neither shown
// nor refused as deleted elsewhere; what is listed is deleted as usual.
TEST_F(SanctionsSharedTest, TheWindowAfterACutRemovalOfRepeatedExpertisesListsWhatTheCaseHasLeft)
{
    const ForeignSanctions foreign(a(), QList<OwnReport>{{30, March31, {301}}}, QList<int>{8});
    const auto ownRows = [&] {
        return a().scalar(QStringLiteral("select list(S_TIP || ':' || S_IST || ':' || S_SUM, ' ') from (select * from sank "
                                         "where ID_REPORT = 30 and USL_OK = 1 and DATE_REPORT = :d order by S_CODE)"),
                          {{"d", March31}})
            .toString();
    };
    row(3, 1, "30.00"); // the insurer's own ЭКМП
    row(3, 2, "40.00"); // the fund's repeated expertise
    const auto end = zared::testing::runChildTask(QStringLiteral("DeleteReExpertisesInTool"), args({}),
                                                  QStringLiteral("reExpertises.betweenDatabases"));
    ASSERT_TRUE(end.killed) << end.output.constData();
    EXPECT_EQ(sums(), "- - 30.00 - -");
    EXPECT_EQ(ownRows(), "3:1:30.00 3:2:40.00");
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 1);

    TWxDBase data;
    data.MainSDB.open(report->params());
    data.con1.open(acts->params());
    data.WhoDetail = 2;
    SanctionBook book(data.MainSDB, &data.con1, 2, QString());
    TSanktForm form(data, book);
    form.Case = theCase();
    ASSERT_TRUE(form.FormActivate());
    QStringList listed;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        listed << form.ListBox1->item(i)->text();
    EXPECT_EQ(listed, QStringList{"ЭКМП (30.00; СМО к МО)"});
    EXPECT_EQ(ownRows(), "3:1:30.00");
    EXPECT_EQ(sums(), "- - 30.00 - -");
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_REEXP_PENDING")).toInt(), 0);

    dlg.answer(Answer::Ok);
    form.ListBox1->setCurrentRow(0);
    form.DeleteCurrent();
    EXPECT_EQ(dlg.texts(DialogKind::Warning), QStringList());
    EXPECT_EQ(dlg.texts(DialogKind::Error), QStringList());
    EXPECT_EQ(sums(), "- - - - -");
    EXPECT_EQ(ownRows(), "");
    EXPECT_EQ(form.ListBox1->count(), 0);
    EXPECT_EQ(foreign.changed(), QStringList());
}

TEST_F(SanctionsSharedTest, AColumnMovesByExactlyWhatTheWindowAddsDeletesAndMoves)
{
    TWxDBase data;
    data.MainSDB.open(report->params());
    data.con1.open(acts->params());
    data.WhoDetail = 2;
    SanctionBook book(data.MainSDB, &data.con1, 2, QString());
    const qint64 cost = 1500000;
    TSanktForm form(data, book);
    auto open = [&] {
        form.Case = theCase(cost);
        ASSERT_TRUE(form.FormActivate());
    };
    auto add = [&](int kind, const QString& typed, bool toInsurer = false) {
        TfmAddSankt dlgAdd(data, book, &form);
        dlgAdd.SankType = kind;
        dlgAdd.Case = form.Case;
        dlgAdd.FormActivate();
        const qint64 offered = kind == 1 ? ParseMoney(dlgAdd.Edit1->text()).value() : 0;
        if (kind == 1)
            EXPECT_LE(offered, leftOfCost(cost));
        dlgAdd.Edit1->setText(typed);
        (toInsurer ? dlgAdd.rbSMO : dlgAdd.rbMO)->setChecked(true);
        EXPECT_TRUE(dlgAdd.btn1Click().value(0).written());
        book.LoadSanctions(form.Case);
        form.FormClose();
        open();
        return offered;
    };
    auto deleteEntry = [&](const QString& line) {
        const QStringList lines = book.SetList(form.Case);
        const int i = lines.indexOf(line);
        ASSERT_GE(i, 0) << lines.join(" | ").toStdString();
        form.ListBox1->setCurrentRow(i);
        form.DeleteCurrent();
    };

    // МЭК 1000.00 taken in without the acts database: no row stands for it.
    setSums("sum_mek = 1000");
    open();
    EXPECT_EQ(book.SetList(form.Case), QStringList{"МЭК, общая (1000.00)"});
    // Added: the column grows by what is added, 0.00 included; the dialog offers only what is left.
    EXPECT_EQ(add(1, "200"), cost - 100000);
    EXPECT_EQ(sums(), "1200.00 - - - -");
    add(1, "0");
    EXPECT_EQ(sums(), "1200.00 - - - -");
    // Deleted: exactly the entry's amount goes; the other МЭК still stands, so the column stays.
    dlg.answer(Answer::Ok);
    deleteEntry("МЭК (200.00; ТФОМС к МО)");
    EXPECT_EQ(sums(), "1000.00 - - - -");
    EXPECT_EQ(actsRowsText(), "1:2:0.00");
    // The last МЭК row deleted: the 1000.00 no row stood for stays, and is listed again.
    dlg.answer(Answer::Ok);
    deleteEntry("МЭК (0.00; ТФОМС к МО)");
    EXPECT_EQ(sums(), "1000.00 - - - -");
    EXPECT_EQ(actsRowsText(), "");
    EXPECT_EQ(book.SetList(form.Case), QStringList{"МЭК, общая (1000.00)"});
    form.FormClose();
    EXPECT_EQ(sums(), "1000.00 - - - -");

    // A package's total: SANK_IT 1500.00 over its rows of 1000.00 (the whole cost of a case of
    // 1000.00) and 0.00. Moving the whole cost to the other row keeps the column; deleting
    // without the move takes the amount off.
    a().execute(QStringLiteral("delete from sank"));
    setSums("sum_mek = 500");
    row(1, 2, "1000.00");
    row(1, 2, "0.00");
    SanktCase small = theCase(100000);
    book.LoadSanctions(small);
    dlg.answer(Answer::Ok).answer(Answer::Ok);
    ASSERT_TRUE(book.DeleteSanction(small, 0));
    EXPECT_EQ(sums(), "1500.00 - - - -");
    EXPECT_EQ(actsRowsText(), "1:2:1000.00");
    row(1, 2, "0.00");
    book.LoadSanctions(small);
    dlg.answer(Answer::Ok).answer(Answer::Cancel);
    ASSERT_TRUE(book.DeleteSanction(small, 0));
    EXPECT_EQ(sums(), "500.00 - - - -");
    EXPECT_EQ(actsRowsText(), "1:2:0.00");

    // An insurer's МЭЭ counts in SUM_MEE, as a hospital's does; the insurer's own sum written
    // elsewhere stays as it is.
    a().execute(QStringLiteral("delete from sank"));
    setSums("smo_mee = 200");
    open();
    EXPECT_EQ(book.SetList(form.Case), QStringList{"МЭЭ, общая (200.00; ТФОМС к СМО)"});
    add(2, "300", true);
    EXPECT_EQ(sums(), "- 300.00 - 200.00 -");
    EXPECT_EQ(actsRowsText(), "2:3:300.00");
    // The last МЭЭ row deleted: no entry stands for SUM_MEE any more.
    dlg.answer(Answer::Ok);
    deleteEntry("МЭЭ (300.00; ТФОМС к СМО)");
    EXPECT_EQ(sums(), "- - - 200.00 -");
    form.FormClose();
    EXPECT_EQ(sums(), "- - - 200.00 -");
}

TEST_F(SanctionsSharedTest, ASumWrittenOverTheSanctionsLimitsWhatTheDialogOffers)
{
    // МЭК 500 and 100 on a case of 500, the column at 600. Deleting the 500 without transfer
    // leaves the column at 100.
    r().execute(QStringLiteral("update mtl set ocncost = 500 where id_ill = 301"));
    row(1, 2, "500.00");
    row(1, 2, "100.00");
    SanctionBook book(r(), &a(), 2, QString());
    SanktCase c = theCase(50000);
    book.LoadSanctions(c);
    dlg.answer(Answer::Ok).answer(Answer::Cancel);
    ASSERT_TRUE(book.DeleteSanction(c, 0));
    EXPECT_EQ(caseValue("cast(sum_mek as varchar(20))").toString(), "100.00");
    EXPECT_EQ(c.CaseSanctioned, 10000);

    // A column that holds more than its rows: what may be withheld is reckoned from it.
    r().execute(QStringLiteral("update stacion set sum_mek = 450 where id_ill = 301"));
    book.LoadSanctions(c);
    EXPECT_EQ(c.CaseSanctioned, 45000);
    SanktInput in;
    in.SankType = 1;
    in.sum = QStringLiteral("500");
    const SaveOutcome o = book.Save(c, in, false, 2);
    ASSERT_TRUE(o.written()) << o.message.toStdString();
    EXPECT_EQ(o.sum, 5000);
    EXPECT_EQ(caseValue("cast(sum_mek as varchar(20))").toString(), "500.00");
}

TEST_F(SanctionsSharedTest, ClosingLeavesASanctionAnotherWorkstationAddedMeanwhile)
{
    // Two workstations on one database, each with its own connections. A opens the case first;
    // B adds a МЭК and closes; A closes.
    db::Connection reportB, actsB;
    reportB.open(report->params());
    actsB.open(acts->params());
    SanctionBook a1(r(), &a(), 2, QString());
    SanctionBook b1(reportB, &actsB, 2, QString());
    SanktCase caseA = theCase();
    SanktCase caseB = theCase();
    a1.LoadSanctions(caseA);
    b1.LoadSanctions(caseB);
    SanktInput in;
    in.SankType = 1;
    in.sum = QStringLiteral("500");
    ASSERT_TRUE(b1.Save(caseB, in, false, 2).written());
    b1.LoadSanctions(caseB);
    b1.CloseCase(caseB);
    a1.CloseCase(caseA);
    EXPECT_EQ(sums(), "500.00 - - - -");
    EXPECT_EQ(actsRowsText(), "1:2:500.00");

    // A sum written since A's list was read (by an intake, another program) is another's work
    // too: it stays.
    r().execute(QStringLiteral("update stacion set sum_mee = 70 where id_ill = 301"));
    a1.CloseCase(caseA);
    EXPECT_EQ(sums(), "500.00 70.00 - - -");
}

TEST_F(SanctionsSharedTest, TheWindowAndTheHistoryRepairsTouchOnlyThisDatabasesRows)
{
    // Report 30 of this database, and report 31 of May for high-tech care.
    fixture::Report rep;
    rep.repn = 31;
    rep.dateBeg = QDate(2018, 5, 1);
    rep.oplat = 6;
    fixture::report(r(), rep);
    fixture::stage(r(), {.id = 2, .idIll = 311, .repn = 31, .oplat = 6, .ocncost = QStringLiteral("700.00")});
    r().execute(QStringLiteral("update stacion set sum_mee = 70 where id_ill = 311"));
    const int own301 = row(1, 2, "1000.00");
    row(1, 2, "0.00");
    a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, ID_AKT) values "
                               "(1, 31, '2018-05-31', 311, 2, 2, 70, -1)"));
    const int own311 = a().scalar(QStringLiteral("select max(S_CODE) from sank")).toInt();
    const ForeignSanctions foreign(a(), {{30, March31, {301, 77}}, {31, QDate(2018, 5, 31), {311}}}, {8, 9});

    // The list shows the case's own rows only.
    SanctionBook book(r(), &a(), 2, QString());
    SanktCase c = theCase();
    book.LoadSanctions(c);
    EXPECT_EQ(book.SetList(c), (QStringList{"МЭК (1000.00; ТФОМС к МО)", "МЭК (0.00; ТФОМС к МО)"}));
    // A sanction added, the whole cost deleted with its transfer: only the case's rows change.
    SanktInput in;
    in.SankType = 2;
    in.sum = QStringLiteral("0");
    ASSERT_TRUE(book.Save(c, in, false, 2).written());
    book.LoadSanctions(c);
    dlg.answer(Answer::Ok).answer(Answer::Ok);
    ASSERT_TRUE(book.DeleteSanction(c, 0));
    EXPECT_FALSE(a().scalar(QStringLiteral("select 1 from sank where S_CODE = :c"), {{"c", own301}}).isValid());
    // The МЭК moved whole onto the other row, the МЭЭ of 0.00 added.
    EXPECT_EQ(sums(), "1000.00 0.00 - - -");
    EXPECT_EQ(foreign.changed(), QStringList());

    // The history's repairs of key.set: report 31's sanction freed and given its kind of care.
    for (const char* line : {"Verify AKT", "Verify USL_OK"}) {
        SCOPED_TRACE(line);
        for (int run = 1; run <= 2; ++run) {
            zared::testing::TempDir dir;
            QFile f(dir.file("key.set"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(line);
            f.close();
            const QMap<int, QString> before = sankRows(a());
            const KeySetOutcome o = runKeySet(dir.path(), r(), a());
            ASSERT_TRUE(o.repaired) << o.error.toStdString();
            EXPECT_EQ(o.count, run == 1 ? 1 : 0);
            if (run == 2)
                EXPECT_EQ(sankRows(a()), before);
        }
        EXPECT_EQ(foreign.changed(), QStringList());
    }
    EXPECT_EQ(a().scalar(QStringLiteral("select coalesce(ID_AKT, 0) || ':' || USL_OK from sank where S_CODE = :c"),
                         {{"c", own311}})
                  .toString(),
              "0:11");
}

TEST_F(SanctionsSharedTest, AnInsurersSanctionCountsAsTheCasesSanctionForEveryTool)
{
    // A МЭЭ addressed to the insurer counts in SUM_MEE, as every sanction of its kind does:
    // accepting the report frees it for an act, the check of the sums finds it in step with the
    // case, and N5141 rewrites an old row of it under the case's ID_ILL.
    r().execute(QStringLiteral("update reports set see2 = 2 where repn = 30"));
    SanctionBook book(r(), &a(), 2, QString());
    SanktCase c = theCase();
    c.CaseAccepted = false;
    book.LoadSanctions(c);
    SanktInput in;
    in.SankType = 2;
    in.sum = QStringLiteral("250");
    in.penalty = QStringLiteral("0");
    ASSERT_TRUE(book.Save(c, in, false, 3).written());
    ASSERT_EQ(sums(), "- 250.00 - - -");
    ASSERT_EQ(a().scalar(QStringLiteral("select coalesce(ID_AKT, 0) from sank")).toInt(), -1);

    ReportEvents ev(r(), &a(), true);
    ReportRow report;
    ASSERT_TRUE(ev.load(30, report));
    const ReportRow read = report;
    report.see2 = 1;
    ASSERT_EQ(ev.post(read, report), PostResult::Posted);
    EXPECT_TRUE(a().scalar(QStringLiteral("select ID_AKT from sank")).isNull());

    zared::testing::TempDir out;
    const SanctionCheck check = CheckSanctionSums(r(), a(), out.path());
    EXPECT_EQ(check.total, 1);
    EXPECT_EQ(check.toAdd, 0);

    a().execute(QStringLiteral("update sank set IDCASE = 77"));
    const CaseNumbersResult numbers = FixActsCaseNumbers(r(), a(), {34, QStringLiteral("F2778"), QStringLiteral("F2779")});
    EXPECT_EQ(numbers.rows, 1);
    EXPECT_EQ(a().scalar(QStringLiteral("select IDCASE from sank")).toInt(), 301);
}

TEST_F(SanctionsSharedTest, AWorkstationOnADatabaseNotYetBroughtUpToDateRecordsAndDeletesSanctions)
{
    // The report database as the previous version left it: its record table of unfinished
    // changes lacks today's columns. Only the administrator's start brings it up to date; the
    // other workstations work with it as it is meanwhile.
    zared::testing::TempDir dir;
    QStringList missing;
    const auto schemas = zared::testing::extractHistoricSchemas({QStringLiteral("8832200^")}, "report", dir.path(), &missing);
    if (schemas.empty())
        GTEST_SKIP() << "the earlier schema could not be taken from git: " << missing.join("; ").toStdString();
    const QString path = dir.file(QStringLiteral("older.fdb"));
    db::createThrowawayDatabase(path, schemas.front().folder, false);
    db::Connection older;
    older.open({path, {}, {}, {}});
    fixture::lpu(older, 1, 1, QStringLiteral("Больница 1"), QStringLiteral("100001"));
    fixture::Report rep;
    rep.repn = 30;
    rep.dateBeg = QDate(2018, 3, 1);
    fixture::report(older, rep);
    fixture::stage(older, {.id = 1, .idIll = 301, .repn = 30, .ocncost = QStringLiteral("1000.00")});
    auto mek = [&] {
        return older.scalar(QStringLiteral("select coalesce(cast(sum_mek as varchar(20)), '-') from stacion where id_ill = 301"))
            .toString();
    };

    SanctionBook book(older, &a(), 2, QString());
    SanktCase c = theCase();
    book.LoadSanctions(c);
    SanktInput in;
    in.SankType = 1;
    in.sum = QStringLiteral("300");
    in.penalty = QStringLiteral("0");
    const SaveOutcome added = book.Save(c, in, false, 2);
    ASSERT_TRUE(added.written()) << added.message.toStdString();
    EXPECT_EQ(mek(), "300.00");
    EXPECT_EQ(actsRowsText(), "1:2:300.00");

    book.LoadSanctions(c);
    dlg.answer(Answer::Ok);
    ASSERT_TRUE(book.DeleteSanction(c, 0));
    EXPECT_EQ(mek(), "-");
    EXPECT_EQ(actsRowsText(), "");

    // The report deleted with a sanction of its own: the sanction goes with it.
    ASSERT_TRUE(book.Save(c, in, false, 2).written());
    ReportEvents ev(older, &a(), true);
    EXPECT_TRUE(ev.deleteReport(30));
    EXPECT_EQ(actsRowsText(), "");
    EXPECT_EQ(older.scalar(QStringLiteral("select count(*) from reports")).toInt(), 0);
}
