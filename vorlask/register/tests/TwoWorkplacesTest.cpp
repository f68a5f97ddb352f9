// Two workplaces of the fund on one server database, each with its own attachments to the
// report and acts databases: a review mark one posts is never undone by the other, an edit of a
// report deleted meanwhile is told, and a sanction is free for an act or held back as its report
// stands when it is written, whatever the register showed when it was read.

#include "FormHistoryU.h"
#include "FormReestrU.h"
#include "HistoryModel.h"
#include "ReportEvents.h"
#include "Sankt_unit.h"
#include "uAddSankt.h"

#include "CommonU.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;

namespace {

// The history's economist mark "принят" of report args[1] on the server's report database
// args[0], in a child process: it reads the report, says it is ready (file args[2]/ready-N) and
// posts once released (file args[2]/go). Prints what it was told; exits 0 posted, 1 refused.
ZARED_CHILD_TASK(AcceptReportOnServer)
{
    const auto server = zared::testing::TestServer::fromEnvironment();
    if (!server)
        return 3;
    db::Connection report;
    report.open(server->sysdba(args.value(0)));
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    ReportEvents ev(report, nullptr, false);
    ReportRow row;
    if (!ev.load(args.value(1).toInt(), row))
        return 3;
    const ReportRow read = row;
    row.see2 = 1;
    const QDir dir(args.value(2));
    QFile ready(dir.filePath(QStringLiteral("ready-") + args.value(1)));
    if (!ready.open(QIODevice::WriteOnly))
        return 3;
    ready.close();
    while (!QFile::exists(dir.filePath(QStringLiteral("go"))))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const PostResult posted = ev.post(read, row);
    for (const QString& text : dlg.texts(DialogKind::Warning))
        std::printf("%s\n", text.toUtf8().constData());
    return posted == PostResult::Posted ? 0 : posted == PostResult::Refused ? 1 : 2;
}

class TwoWorkplacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZARED_REQUIRE_TEST_SERVER(server);
        reportFile_ = server.fromTemplate(QStringLiteral("two-wp-report"), QStringLiteral("report"), true);
        report_ = server.sysdba(reportFile_);
        acts_ = server.sysdba(server.fromTemplate(QStringLiteral("two-wp-acts"), QStringLiteral("acts"), false));
        ResetWorkingState();
        WorkYear = 2018;
        TipStac = 1;
        CurOplat = 1;
        for (auto* d : {&a, &b}) {
            d->MainSDB.open(report_);
            d->con1.open(acts_);
            d->AdoEnabled = true;
            d->WhoDetail = 2;
            d->OpenHeldLookups();
        }
        a.con1.execute("insert into ParamGroups (ID, FullName) values (0, 'МЭК')");
        a.con1.execute("insert into ParamGroups (ID, FullName) values (7, 'Дефекты оформления')");
    }

    void report(int repn, int lpu, int month, int see1, int see2)
    {
        const QDate beg(2018, month, 1);
        a.MainSDB.execute("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, date_pr, sum_dbf, "
                          "see1, see2, see3) values (:repn, :lpu, 1, 1, '0', :db, :de, :db, 100, :s1, :s2, 0)",
                          {{"repn", repn}, {"lpu", lpu}, {"db", QDateTime(beg, QTime(0, 0))},
                           {"de", QDateTime(beg.addMonths(1).addDays(-1), QTime(0, 0))}, {"s1", see1}, {"s2", see2}});
    }
    // A case of `cost` roubles with one stage; `mekHeld`: a МЭК of 100.00 already recorded for
    // it, held back (true) or free (false).
    void treatedCase(int id, int repn, const QString& cost, std::optional<bool> mekHeld = std::nullopt)
    {
        a.MainSDB.execute("insert into stacion (id_ill, repn, family, name, pol, dr, kdmtl, mtlcostmtl, mtlcnt, polis, "
                          "out_stac, stac_diags, sum_mek) values (:id, :repn, 'ИВАНОВ', 'ПЁТР', 1, '1950-05-01', 10, "
                          "cast(:cost as numeric(15,2)), 1, '2778', '2018-03-20', 'I20.0', :mek)",
                          {{"id", id}, {"repn", repn}, {"cost", cost}, {"mek", mekHeld ? QVariant(100) : QVariant()}});
        a.MainSDB.execute("insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kd, kdoms, ocncost, kod_mes, "
                          "kdmes) values (:id, :id, 1, :repn, 1, 1, 'I20.0', 10, 10, cast(:cost as numeric(15,2)), '7001', 10)",
                          {{"id", id}, {"repn", repn}, {"cost", cost}});
        if (mekHeld) {
            const QDate end = a.MainSDB.scalar("select date_end from reports where repn = :r", {{"r", repn}}).toDate();
            a.con1.execute("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM, ID_AKT) "
                           "values (1, :repn, :dr, :id, 1, 2, 100, :akt)",
                           {{"repn", repn}, {"dr", end}, {"id", id}, {"akt", *mekHeld ? QVariant(-1) : QVariant()}});
        }
    }
    QString reportMarks(int repn)
    {
        return b.MainSDB.scalar("select see1 || see2 || iif(date_prin is null, '', '+') from reports where repn = :r", {{"r", repn}})
            .toString();
    }
    QString actsRows(int idIll)
    {
        return b.con1
            .scalar("select list(S_TIP || ':' || cast(S_SUM as varchar(20)) || ':' || coalesce(ID_AKT, 'free'), ' ') "
                    "from (select * from sank where IDCASE = :id order by S_CODE)",
                    {{"id", idIll}})
            .toString();
    }

    // The history of October, as each workplace opens it.
    static void openHistory(TFormHistory& h, int month)
    {
        HistTipStac = 1;
        h.show();
        h.ComboBoxM->setCurrentIndex(month - 1);
        h.ButtonSel->click();
    }
    static int rowOf(TFormHistory& h, int repn)
    {
        for (int r = 0; r < h.model->rowCount(); ++r)
            if (h.model->raw(r, "REPN").toInt() == repn)
                return r;
        return -1;
    }
    // The user picks a mark's name from the drop-down of its cell and confirms it with Enter.
    static void choose(TFormHistory& h, int repn, const QString& column, const QString& name)
    {
        const int row = rowOf(h, repn);
        ASSERT_GE(row, 0) << repn;
        // The user works in this workplace's window: it is the active one.
        h.activateWindow();
        QApplication::processEvents();
        const QModelIndex cell = h.model->index(row, HistoryTableModel::columnOf(column));
        h.RxDBGrid1->setCurrentIndex(cell);
        h.RxDBGrid1->edit(cell);
        QApplication::processEvents();
        QComboBox* box = nullptr;
        for (auto* c : h.RxDBGrid1->viewport()->findChildren<QComboBox*>())
            if (c->isVisible())
                box = c;
        ASSERT_NE(box, nullptr) << "no drop-down on " << column.toStdString();
        const int at = box->findText(name);
        ASSERT_GE(at, 0) << name.toStdString();
        box->setCurrentIndex(at);
        QTest::keyClick(box, Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(shown(h, repn, column), name) << "the choice did not reach the row";
    }
    static QString shown(TFormHistory& h, int repn, const QString& column)
    {
        return h.model->data(h.model->index(rowOf(h, repn), HistoryTableModel::columnOf(column)), Qt::DisplayRole).toString();
    }

    QString reportFile_;
    db::ConnectionParams report_, acts_;
    TWxDBase a, b;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

} // namespace

TEST_F(TwoWorkplacesTest, HistoryMarksOfOneReportByBothAndAReportDeletedMeanwhile)
{
    report(950, 1, 10, 0, 0);
    treatedCase(9501, 950, "1000.00", true);
    report(951, 2, 10, 0, 0);
    treatedCase(9511, 951, "1000.00", true);
    TFormHistory onA(a, nullptr), onB(b, nullptr);
    openHistory(onA, 10);
    openHistory(onB, 10);

    // A accepts for the insurance department and stays on the row; B accepts as economist and
    // refreshes; A refreshes. Both marks stand, with B's stamp, and the report's sanction is
    // freed for an act.
    choose(onA, 950, "OMS", QStringLiteral("принят"));
    choose(onB, 950, "ECON", QStringLiteral("принят"));
    onB.ButtonSel->click();
    ASSERT_EQ(reportMarks(950), QStringLiteral("01+"));
    const QDateTime stamp = b.MainSDB.scalar("select date_prin from reports where repn = 950").toDateTime();
    onA.ButtonSel->click();
    EXPECT_TRUE(dlg.messages().isEmpty()) << dlg.messages().value(0).text.toStdString();
    EXPECT_EQ(reportMarks(950), QStringLiteral("11+"));
    EXPECT_EQ(b.MainSDB.scalar("select date_prin from reports where repn = 950").toDateTime(), stamp);
    EXPECT_EQ(actsRows(9501), QStringLiteral("1:100.00:free"));
    EXPECT_EQ(shown(onA, 950, "ECON"), QStringLiteral("принят"));

    // Both change the economist's mark: the later post is refused, says what the other did,
    // and the row is shown as stored; the sanction is held back as the report now stands.
    choose(onA, 950, "ECON", QStringLiteral("отклонён"));
    choose(onB, 950, "ECON", QStringLiteral("не просмотрен"));
    onB.ButtonSel->click();
    onA.ButtonSel->click();
    EXPECT_EQ(dlg.texts(DialogKind::Warning),
              QStringList{QStringLiteral("Отчет изменен на другом рабочем месте, пока вы его редактировали:\n"
                                         "«Эконом»: было «принят», теперь «не просмотрен»\n"
                                         "Ваши изменения не записаны. Показан отчет, как он записан сейчас.")});
    EXPECT_EQ(reportMarks(950), QStringLiteral("10+"));
    EXPECT_FALSE(onA.model->pending().has_value());
    EXPECT_EQ(shown(onA, 950, "ECON"), QStringLiteral("не просмотрен"));
    EXPECT_EQ(actsRows(9501), QStringLiteral("1:100.00:-1"));

    // A marks report 951 while B deletes it: A is told it is gone; the report and its
    // sanctions stay deleted.
    dlg.clear();
    choose(onA, 951, "OMS", QStringLiteral("принят"));
    dlg.answer(Answer::Yes);
    onB.RxDBGrid1->setCurrentIndex(onB.model->index(rowOf(onB, 951), 0));
    QTest::keyClick(onB.RxDBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(b.MainSDB.scalar("select count(*) from reports where repn = 951").toInt(), 0);
    onA.ButtonSel->click();
    EXPECT_EQ(dlg.texts(DialogKind::Warning),
              QStringList{QStringLiteral("Отчет 951 удален на другом рабочем месте, пока вы его редактировали. "
                                         "Ваши изменения не записаны.")});
    EXPECT_EQ(b.MainSDB.scalar("select count(*) from reports where repn = 951").toInt(), 0);
    EXPECT_EQ(rowOf(onA, 951), -1);
    EXPECT_EQ(actsRows(9511), QString());
}

TEST_F(TwoWorkplacesTest, ASanctionFollowsItsReportAsItStandsWhenItIsWritten)
{
    report(960, 1, 11, 1, 1);
    treatedCase(9601, 960, "15000.00");
    report(961, 2, 11, 0, 0);
    treatedCase(9611, 961, "800.00");
    treatedCase(9612, 961, "900.00");
    TFormHistory onA(a, nullptr);
    openHistory(onA, 11);

    // B opens the case's sanctions from the register of the accepted report 960; while the
    // window is open A rejects the report; B adds a МЭК of the case's cost through the dialog.
    b.OpenReportsAll();
    ASSERT_TRUE(b.ReportsAll->locate("REPN", 960));
    TFormReestr single(b);
    single.Enter2Reestr(true, false);
    for (int i = 0; i < int(single.Listed().size()); ++i)
        if (single.Rows().value(single.Listed()[i], "ID_ILL").toInt() == 9601)
            single.SetCurrent(i);
    ASSERT_EQ(single.ReestrField("ID_ILL").toInt(), 9601);
    bool shownWindow = false;
    single.runSanktForm = [&](TSanktForm& f) {
        shownWindow = true;
        choose(onA, 960, "ECON", QStringLiteral("отклонён"));
        onA.ButtonSel->click();
        QTimer::singleShot(0, &f, [&f] {
            auto* add = f.findChild<TfmAddSankt*>();
            for (auto* button : add ? add->findChildren<QPushButton*>() : QList<QPushButton*>())
                if (button->text().remove(u'&') == QStringLiteral("Добавить"))
                    button->click();
        });
        f.AddClick(1);
        return 1;
    };
    single.N32Click();
    ASSERT_TRUE(shownWindow);
    EXPECT_TRUE(dlg.texts(DialogKind::Error).isEmpty()) << dlg.texts(DialogKind::Error).join('\n').toStdString();
    EXPECT_EQ(reportMarks(960), QStringLiteral("12+"));
    EXPECT_EQ(actsRows(9601), QStringLiteral("1:15000.00:-1")) << "a sanction of a rejected report waits for its acceptance";
    EXPECT_EQ(b.MainSDB.scalar("select cast(sum_mek as varchar(20)) from stacion where id_ill = 9601").toString(),
              QStringLiteral("15000.00"));

    // The reverse: B marks two cases of report 961, not accepted when the register was read; A
    // accepts it; B sends the marked cases to МЭЭ: both referrals are free for an act.
    b.OpenReportsAll();
    ASSERT_TRUE(b.ReportsAll->locate("REPN", 961));
    TFormReestr marked(b);
    marked.Enter2Reestr(true, false);
    marked.MarkList = {9611, 9612};
    choose(onA, 961, "OMS", QStringLiteral("принят"));
    choose(onA, 961, "ECON", QStringLiteral("принят"));
    onA.ButtonSel->click();
    ASSERT_EQ(reportMarks(961), QStringLiteral("11+"));
    marked.runAddSankt = [&](TfmAddSankt& d) {
        QTimer::singleShot(0, &d, [&d] {
            for (auto* button : d.findChildren<QPushButton*>())
                if (button->text().remove(u'&') == QStringLiteral("Добавить"))
                    button->click();
        });
        return d.exec();
    };
    dlg.clear();
    marked.SendMarkedToExpertise(2);
    EXPECT_EQ(dlg.texts(DialogKind::Information), QStringList{QStringLiteral("Санкции МЭЭ записаны для 2 из 2 случаев.")});
    EXPECT_EQ(actsRows(9611), QStringLiteral("2:0.00:free"));
    EXPECT_EQ(actsRows(9612), QStringLiteral("2:0.00:free"));
    // Nothing else of the acts database moved: report 960's held МЭК stays held.
    EXPECT_EQ(actsRows(9601), QStringLiteral("1:15000.00:-1"));
}

TEST_F(TwoWorkplacesTest, TwoReportsOfOneMonthAcceptedAtOnceLeaveOneAccepted)
{
    // Two December reports of hospital 3, accepted by the insurance department; each round both
    // economists accept one of them at the same moment.
    report(970, 3, 12, 1, 0);
    report(971, 3, 12, 1, 0);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        a.MainSDB.execute("update reports set see2 = 0, date_prin = null where repn in (970, 971)");
        zared::testing::TempDir dir;
        std::array<zared::testing::ChildEnd, 2> ends;
        std::array<std::atomic<bool>, 2> ended{};
        std::array<std::thread, 2> economists;
        for (int i = 0; i < 2; ++i)
            economists[size_t(i)] = std::thread([&, i] {
                ends[size_t(i)] = zared::testing::runChildTask(QStringLiteral("AcceptReportOnServer"),
                                                               {reportFile_, QString::number(970 + i), dir.path()});
                ended[size_t(i)] = true;
            });
        // Released together once both have read their report (or one has ended without).
        while (!(QFile::exists(dir.file("ready-970")) && QFile::exists(dir.file("ready-971"))) && !ended[0] && !ended[1])
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QFile go(dir.file("go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        for (std::thread& t : economists)
            t.join();
        const QList<int> codes{ends[0].exitCode, ends[1].exitCode};
        ASSERT_TRUE(codes.contains(0) && codes.contains(1)) << ends[0].output.constData() << ends[1].output.constData();
        const zared::testing::ChildEnd& refused = ends[0].exitCode == 1 ? ends[0] : ends[1];
        EXPECT_TRUE(QString::fromUtf8(refused.output).split(QLatin1Char('\n')).contains(QStringLiteral("За данный месяц уже есть принятый отчет!")))
            << refused.output.constData();
        EXPECT_EQ(b.MainSDB.scalar("select count(*) from reports where repn in (970, 971) and see1 = 1 and see2 = 1").toInt(), 1);
        EXPECT_EQ(b.MainSDB.scalar("select count(*) from reports where repn in (970, 971) and date_prin is not null").toInt(), 1);
    }
}

TEST_F(TwoWorkplacesTest, TheExpertMarkAfterTheWindowIsTheCasesAsItStandsThen)
{
    report(980, 1, 9, 1, 1);
    treatedCase(9801, 980, "1000.00");
    SanctionBook onB(b.MainSDB, &b.con1, 2, QString());
    // The case as B's register hands it to its sanctions window.
    auto onBsCase = [] {
        SanktCase c;
        c.CaseIdIll = 9801;
        c.CaseRepn = 980;
        c.CaseDateEnd = QDate(2018, 9, 30);
        c.CaseCost = 100000;
        c.CaseUslOk = 1;
        c.CaseMcod = QStringLiteral("100001");
        return c;
    };
    // A shows the case's sanctions (none); meanwhile B sends it to МЭЭ. A closes its window: the
    // mark and the sum are B's.
    auto showOnA = [&](const std::function<void()>& meanwhile) {
        a.OpenReportsAll();
        ASSERT_TRUE(a.ReportsAll->locate("REPN", 980));
        TFormReestr reg(a);
        reg.Enter2Reestr(true, false);
        reg.SetCurrent(0);
        ASSERT_EQ(reg.ReestrField("ID_ILL").toInt(), 9801);
        reg.runSanktForm = [&](TSanktForm& f) {
            meanwhile();
            f.accept();
            return 1;
        };
        reg.N32Click();
    };
    showOnA([&] {
        SanktCase c = onBsCase();
        onB.LoadSanctions(c);
        SanktInput in;
        in.SankType = 2;
        in.sum = QStringLiteral("0");
        ASSERT_TRUE(onB.Save(c, in, false, 2).written());
    });
    auto caseState = [&] {
        return b.MainSDB
            .scalar("select coalesce(trim(expert), '') || ' ' || coalesce(cast(sum_mee as varchar(20)), '-') from stacion "
                    "where id_ill = 9801")
            .toString();
    };
    EXPECT_EQ(caseState().toStdString(), "1 0.00");
    EXPECT_EQ(actsRows(9801), "2:0.00:free");

    // A shows the case's МЭЭ; meanwhile B deletes it. A closes: no sanction, no mark.
    showOnA([&] {
        SanktCase c = onBsCase();
        onB.LoadSanctions(c);
        dlg.answer(Answer::Ok);
        ASSERT_TRUE(onB.DeleteSanction(c, 0));
    });
    EXPECT_EQ(caseState().toStdString(), " -");
    EXPECT_EQ(actsRows(9801), "");
    EXPECT_TRUE(dlg.texts(DialogKind::Error).isEmpty()) << dlg.texts(DialogKind::Error).join('\n').toStdString();
}
