// The register's commands over many listed cases, and the main menu's reset of the marks of the
// year's cases, while another workplace works on one of them, on the suite's server with the
// engine's own lock settings: the МЭС filter's mark, the clear of the marks, the reset and the
// marked cases sent to expertise leave that case as it is and name it, write every other case,
// and the next command, once the case is free, writes it too.

#include "FormReestrU.h"
#include "fltrFormU.h"
#include "uAddSankt.h"

#include "ClearUnit.h"
#include "CommonU.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TestDatabase.h"

#include <QCheckBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogKind;

namespace {

// "Сброс отметок о выборках" with "Сверхдлинные" ticked on the database args[0] of the suite's
// server with the engine's own lock settings, in a child process: what the user is warned of on
// the standard output.
ZARED_CHILD_TASK(ResetLongStayMarks)
{
    const auto server = zared::testing::TestServer::fromEnvironment(nullptr, zared::testing::ServerLocks::Engine);
    if (!server)
        return 2;
    db::Connection c;
    c.open(server->sysdba(args.value(0)));
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    TClearForm f(c);
    f.cbLong->setChecked(true);
    f.btnOKClick();
    for (const QString& w : dlg.texts(DialogKind::Warning))
        std::printf("warning: %s\n", qPrintable(w));
    return 0;
}

class RegisterMarksHeldCaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZARED_REQUIRE_ENGINE_LOCKS_SERVER(server);
        reportFile = server.fromTemplate(QStringLiteral("register-marks"), QStringLiteral("report"), true);
        const db::ConnectionParams params = server.sysdba(reportFile);
        ResetWorkingState();
        WorkYear = 2018;
        TipStac = 1;
        CurOplat = 1;
        data.MainSDB.open(params);
        data.con1.open(server.sysdba(server.fromTemplate(QStringLiteral("register-marks-acts"), QStringLiteral("acts"), false)));
        data.AdoEnabled = true;
        data.WhoDetail = 2;
        data.con1.execute("insert into ParamGroups (ID, FullName) values (0, 'МЭК')");
        other.open(params);
        data.OpenHeldLookups();
        db::Connection& c = data.MainSDB;
        c.execute("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, date_pr, sum_dbf, see1, see2, "
                  "see3) values (970, 1, 1, 1, '0', '2018-10-01', '2018-10-31', '2018-11-01', 100, 1, 1, 0)");
        // A term of 2 days: every stay of 5 days is more than half as long again.
        c.execute("insert into mes (kod, datefrom, srok) values ('7001', '2018-01-01', 2)");
        const struct {
            int id;
            const char* family;
        } cases[] = {{9701, "АНДРЕЕВ"}, {9702, "БОРИСОВ"}, {9703, "ВАСИЛЬЕВ"}};
        for (const auto& k : cases) {
            c.execute("insert into stacion (id_ill, repn, family, name, father, pol, dr, nomib, kdmtl, mtlcostmtl, mtlcnt, polis, "
                      "out_stac, stac_diags) values (:id, 970, :f, 'ПЁТР', 'СЕРГЕЕВИЧ', 1, '1950-05-01', 'ИБ' || :id, 5, 100, "
                      "1, '2778', '2018-10-20', 'I20.0')",
                      {{"id", k.id}, {"f", k.family}});
            c.execute("insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kd, kdoms, ocncost, kod_mes, kdmes) "
                      "values (:id, :id, 1, 970, 1, 1, 'I20.0', 5, 5, 100, '7001', 5)",
                      {{"id", k.id}});
        }
        hospital = c.scalar("select trim(name) from lpu where id = 1").toString();
        data.OpenReportsAll();
        ASSERT_TRUE(data.ReportsAll->locate("REPN", 970));
        form = std::make_unique<TFormReestr>(data);
        form->Enter2Reestr(true, false);
        ASSERT_TRUE(form->lastError().isEmpty()) << form->lastError().toStdString();
    }

    // "Превышение срока МЭС > 50%" confirmed in the column-title dialog of the МЭС column.
    void mesFilter()
    {
        TfltrForm& f = *form->fltrForm;
        const int r = f.EnterFilter(QStringLiteral("RKOD_MES"), [&] {
            f.rbMes[3]->setChecked(true);
            return int(mrYes);
        });
        form->ApplyTitleFilterResult(QStringLiteral("RKOD_MES"), r);
    }
    // "Снять отметки о выборках" with "Сверхдлинные" ticked.
    void clearLongStays()
    {
        form->askClearLabels = [] { return std::array<bool, 4>{true, false, false, false}; };
        form->N16Click();
    }
    QString marks()
    {
        return data.MainSDB.scalar("select list(id_ill || ':' || coalesce(vasexp, 0), ' ') from (select * from stacion "
                                   "where repn = 970 order by id_ill)")
            .toString();
    }

    QString reportFile;
    TWxDBase data;
    db::Connection other{db::StatementPath::Direct};
    QString hospital;
    std::unique_ptr<TFormReestr> form;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

TEST_F(RegisterMarksHeldCaseTest, AHeldCaseIsNamedAndLeftAndEveryOtherListedCaseIsWritten)
{
    const QString named = QStringLiteral("случай 9702: БОРИСОВ П.С., история болезни ИБ9702, ") + hospital;
    const struct {
        const char* what;
        int before;
        std::function<void()> command;
        const char* whileHeld;
        const char* afterwards;
        QString warning;
    } cases[] = {
        {"the МЭС filter", 0, [this] { mesFilter(); }, "9701:10 9702:0 9703:10", "9701:10 9702:10 9703:10",
         QStringLiteral("Отметка о выборке не поставлена случаям, с которыми сейчас работают на другом рабочем месте:\n%1\n"
                        "Остальные отметки поставлены. Обновите реестр, когда работа с этими случаями закончится.")
             .arg(named)},
        {"the clear of the marks", 10, [this] { clearLongStays(); }, "9701:0 9702:10 9703:0", "9701:0 9702:0 9703:0",
         QStringLiteral("Отметка о выборке не снята у случаев, с которыми сейчас работают на другом рабочем месте:\n%1\n"
                        "Остальные отметки сняты. Снимите отметки еще раз, когда работа с этими случаями закончится.")
             .arg(named)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form->ResetAndRefresh();
        data.MainSDB.execute("update stacion set vasexp = :v where repn = 970", {{"v", c.before}});
        dlg.clear();
        {
            // Another workplace's unit holds the case, as the sanctions window does while it writes.
            db::Transaction held(other);
            other.execute("update stacion set family = family where id_ill = 9702");
            c.command();
            held.rollback();
        }
        ASSERT_EQ(form->Listed().size(), 3u);
        EXPECT_EQ(marks().toStdString(), c.whileHeld);
        EXPECT_EQ(dlg.texts(DialogKind::Warning), QStringList{c.warning});
        EXPECT_TRUE(dlg.texts(DialogKind::Error).isEmpty()) << dlg.texts(DialogKind::Error).join('\n').toStdString();

        // Let go, the case follows at the next command.
        dlg.clear();
        c.command();
        EXPECT_EQ(marks().toStdString(), c.afterwards);
        EXPECT_TRUE(dlg.texts(DialogKind::Warning).isEmpty()) << dlg.texts(DialogKind::Warning).join('\n').toStdString();
    }
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Отметки сняты");
}

// The main menu's "Сброс отметок о выборках" over every accepted report: the held case keeps its
// mark and is named, the others' marks are taken off, and the next reset takes the last one off.
TEST_F(RegisterMarksHeldCaseTest, TheResetOfTheYearsMarksLeavesAHeldCaseNamedAndClearsTheOthers)
{
    data.MainSDB.execute("update stacion set vasexp = case id_ill when 9703 then 20 else 10 end where repn = 970");
    const auto reset = [this] {
        TClearForm f(data.MainSDB);
        f.cbLong->setChecked(true);
        f.btnOKClick();
    };
    {
        db::Transaction held(other);
        other.execute("update stacion set family = family where id_ill = 9702");
        reset();
        held.rollback();
    }
    EXPECT_EQ(marks().toStdString(), "9701:0 9702:10 9703:20");
    EXPECT_EQ(data.MainSDB.scalar("select count(*) from stacion where repn = 970 and vasexp is null").toInt(), 1)
        << "the mark taken off is empty, as the reset has always left it";
    EXPECT_EQ(dlg.texts(DialogKind::Warning),
              QStringList{QStringLiteral("Отметка о выборке не снята у случаев, с которыми сейчас работают на другом рабочем месте:\n"
                                         "случай 9702: БОРИСОВ П.С., история болезни ИБ9702, %1\nОстальные отметки сняты. Снимите "
                                         "отметки еще раз, когда работа с этими случаями закончится.")
                              .arg(hospital)});

    dlg.clear();
    reset();
    EXPECT_EQ(marks().toStdString(), "9701:0 9702:0 9703:20");
    EXPECT_TRUE(dlg.texts(DialogKind::Warning).isEmpty()) << dlg.texts(DialogKind::Warning).join('\n').toStdString();
}

// The reset names only a case whose mark it could not take off. A held case without a mark (0,
// which the reset empties too) or with a mark of a kind not ticked is neither named nor does it
// keep the marks of the year from going in one statement: the reset, run (in a child process)
// with a kill where it would go case by case, is not killed. A held case with a mark to take off
// still sends it case by case, and only that case is named.
TEST_F(RegisterMarksHeldCaseTest, TheResetNamesOnlyAHeldCaseWhoseMarkItCouldNotTakeOff)
{
    // Each case's mark, "-" when empty.
    const auto emptyOrMark = [this] {
        return data.MainSDB.scalar("select list(id_ill || ':' || coalesce(cast(vasexp as varchar(5)), '-'), ' ') from (select * from stacion "
                                   "where repn = 970 order by id_ill)")
            .toString()
            .toStdString();
    };
    data.MainSDB.execute("update stacion set vasexp = case id_ill when 9701 then 10 when 9702 then 0 else 20 end "
                         "where repn = 970");
    {
        db::Transaction held(other);
        other.execute("update stacion set family = family where id_ill in (9702, 9703)");
        const auto end = zared::testing::runChildTask(QStringLiteral("ResetLongStayMarks"), {reportFile},
                                                      QStringLiteral("samplingMarks.caseByCase"));
        held.rollback();
        EXPECT_FALSE(end.killed) << end.output.constData();
        EXPECT_EQ(end.exitCode, 0) << end.output.constData();
        EXPECT_FALSE(end.output.contains("warning:")) << end.output.constData();
    }
    EXPECT_EQ(emptyOrMark(), "9701:- 9702:0 9703:20");

    // A held case whose mark is to go: case by case.
    data.MainSDB.execute("update stacion set vasexp = case id_ill when 9702 then 10 else 0 end where repn = 970");
    {
        db::Transaction held(other);
        other.execute("update stacion set family = family where id_ill in (9701, 9702)");
        const auto end = zared::testing::runChildTask(QStringLiteral("ResetLongStayMarks"), {reportFile},
                                                      QStringLiteral("samplingMarks.caseByCase"));
        EXPECT_TRUE(end.killed) << end.output.constData();
        TClearForm f(data.MainSDB);
        f.cbLong->setChecked(true);
        f.btnOKClick();
        held.rollback();
    }
    EXPECT_EQ(dlg.texts(DialogKind::Warning),
              QStringList{QStringLiteral("Отметка о выборке не снята у случаев, с которыми сейчас работают на другом рабочем месте:\n"
                                         "случай 9702: БОРИСОВ П.С., история болезни ИБ9702, %1\nОстальные отметки сняты. Снимите "
                                         "отметки еще раз, когда работа с этими случаями закончится.")
                              .arg(hospital)});
    // The cases without a mark keep their 0 while one of them is held; let go, the next reset
    // empties them and takes the last mark off.
    EXPECT_EQ(emptyOrMark(), "9701:0 9702:10 9703:0");
    dlg.clear();
    TClearForm f(data.MainSDB);
    f.cbLong->setChecked(true);
    f.btnOKClick();
    EXPECT_EQ(emptyOrMark(), "9701:- 9702:- 9703:-");
    EXPECT_TRUE(dlg.texts(DialogKind::Warning).isEmpty()) << dlg.texts(DialogKind::Warning).join('\n').toStdString();
}

TEST_F(RegisterMarksHeldCaseTest, MarkedCasesSentToExpertiseLeaveAHeldCaseNamedAndWriteTheOthers)
{
    form->MarkList = {9701, 9702, 9703};
    form->runAddSankt = [](TfmAddSankt& d) {
        d.btn1Click();
        return 1;
    };
    {
        db::Transaction held(other);
        other.execute("update stacion set family = family where id_ill = 9702");
        form->SendMarkedToExpertise(3);
        held.rollback();
    }
    const auto referred = [this] {
        return data.con1.scalar("select list(IDCASE) from (select IDCASE from sank where ID_REPORT = 970 and S_TIP = 3 "
                                "order by IDCASE)")
            .toString();
    };
    EXPECT_EQ(referred().toStdString(), "9701,9703");
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Санкции ЭКМП записаны для 2 из 3 случаев.");
    ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
    EXPECT_TRUE(dlg.texts(DialogKind::Error)[0].startsWith(QStringLiteral("Запись занята другим пользователем: случай 9702")))
        << dlg.texts(DialogKind::Error)[0].toStdString();
    EXPECT_EQ(data.MainSDB.scalar("select list(id_ill) from (select id_ill from stacion where repn = 970 and sum_ekmp is not "
                                  "null order by id_ill)")
                  .toString()
                  .toStdString(),
              "9701,9703");

    // Let go, only the case left gets its referral.
    form->MarkList = {9702};
    form->SendMarkedToExpertise(3);
    EXPECT_EQ(referred().toStdString(), "9701,9702,9703");
}

} // namespace
