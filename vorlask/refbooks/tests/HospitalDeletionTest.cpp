// Deleting a hospital over the report database and the acts database: every row that names it
// goes, in both databases together, or nothing goes.

#include "OrgBooks.h"

#include "CommonU.h"
#include "ReportEvents.h"
#include "vorlask/core/tests/ForeignSanctions.h"
#include "vorlask/core/tests/StartFixture.h"

#include "common/HospitalIntakes.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TestDatabase;
using zared::vorlask::testing::ForeignSanctions;

namespace {

// "Удалить ЛПУ" of hospital args[2] in the reference books, in a child process.
ZARED_CHILD_TASK(DeleteHospitalInBooks)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    db::Connection& report = dbs.report;
    db::Connection& acts = dbs.acts;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    dlg.answer(Answer::Yes);
    LicenseEditor = true;
    ReportEvents events(report, &acts, true);
    return OrgBooks(report).deleteHospital(args.value(2).toInt(), events) ? 0 : 1;
}

// A column that names a hospital: by its number, or (text) by its code in LPU_MCOD.
struct HospitalColumn {
    const char* table;
    const char* column;
    bool byCode;
};
// Every column of the report database that names a hospital. DOPCOST_MES.LPU is a pattern of
// codes ("*" for every hospital), not a reference, and stays.
const HospitalColumn kHospitalColumns[] = {
    {"LPU", "ID", false},           {"LPU", "LPURECEIVER", false},   {"LPU_MCOD", "LPU_ID", false},
    {"LPU_MCOD", "MCOD", true},     {"REPORTS", "LPU", false},       {"STACION", "MCOD", true},
    {"STACION", "KOD_LPU", true},   {"HOLIDAY_EXCEPT", "LPU_CODE", false}, {"PASS_LPU", "LPU_CODE", false},
    {"VRACHI", "MCOD", true},       {"DEPARTAMENT", "MCOD", true},   {"XML_FILES", "LPU_MCOD", true},
    {"MAKED_ECO", "LPU_ID", false}, {"PLANINDEX", "LPU", false},     {"PASS_POL", "LPU_CODE", false},
    {"BRANCH", "ID_LPU", false},    {"BRANCHPR", "ID_LPU", false},   {"PISTAC", "LPU", false},
    {"PLAN_KOEK", "LPU", false},    {"TRAINING_COST", "LPU", false}, {"AVL_MODERN", "LPU", false},
    {"ONECH_COST", "LPU", false},   {"SORT_LPU_TPGG", "LPU_ID", false}, {"HOSPITAL_INTAKES", "LPU", false},
};
// Columns whose names look like a hospital's but hold something else.
const std::set<QString> kNotHospitalColumns = {
    "LPU.LPU_GRPS", "LPU.LPU_SELO", "LPU.LINKLPU",           "LPU.OWNERLPU",       "LPU.GOSP_LPU",
    "LPU.FED_LPU",  "LPU.LPUCREATE", "LPU.LPUDESTROY",       "SORT_LPU_TPGG.LPU_NAME", "XML_FILES.SMO_MCOD",
    "DOPCOST_MES.LPU",
};

class HospitalDeletionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        report = TestDatabase::create(QStringLiteral("report"), true).release();
        acts = TestDatabase::create(QStringLiteral("acts")).release();
    }
    static void TearDownTestSuite()
    {
        delete acts;
        delete report;
    }
    void SetUp() override
    {
        LicenseEditor = true;
        dlg.answer(Answer::Yes);
    }
    void TearDown() override { LicenseEditor = false; }

    static db::Connection& c() { return report->connection(); }
    static db::Connection& a() { return acts->connection(); }
    static QString code(int h) { return QStringLiteral("34%1").arg(h, 4, 10, QLatin1Char('0')); }

    // A hospital with a row in every table that names it, a report with a case and one
    // sanction of it in the acts database (ID_AKT as given).
    static void hospital(int h, const QVariant& idAkt = QVariant())
    {
        const QString m = code(h);
        const int repn = h * 10, ill = h * 100;
        const QVariantMap p{{"h", h}, {"m", m}, {"r", repn}, {"i", ill}};
        for (const char* sql : {
                 "insert into LPU (ID, NAME) values (:h, 'Больница')",
                 "insert into LPU_MCOD (LPU_ID, MCOD, NAME) values (:h, :m, 'x')",
                 "insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1, SEE2) values "
                 "(:r, :h, 1, 1, '0', '2018-11-01', '2018-11-30', 1, 1)",
                 "insert into STACION (ID_ILL, REPN, MCOD, KOD_LPU, SUM_MEK) values (:i, :r, :m, :m, 10)",
                 "insert into MTL (ID, ID_ILL, NOM_MTL, REPN, OPLAT) values (:i, :i, 1, :r, 1)",
                 "insert into XML_FILES (REPN, LPU_MCOD, SMO_MCOD) values (:r, :m, '34002')",
                 "insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE) values (:h, :h, 1, 5)",
                 "insert into PASS_POL (ID, LPU_CODE) values (:h, :h)",
                 "insert into HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) values (:h, :h, '2018-05-02', 1)",
                 "insert into BRANCH (ID, ID_TIP, ID_LPU) values (:h, 1, :h)",
                 "insert into BRANCHPR (ID, ID_LPU, ID_BRANCH) values (:h, :h, :h)",
                 "insert into PLANINDEX (ID, LPU) values (:h, :h)",
                 "insert into PLAN2MONTH (ID, PLAN_IDX, N_MONTH) values (:h, :h, 1)",
                 "insert into PISTAC (ID, LPU) values (:h, :h)",
                 "insert into PLAN_KOEK (ID, LPU) values (:h, :h)",
                 "insert into TRAINING_COST (ID, LPU) values (:h, :h)",
                 "insert into ONECH_COST (LPU, DATEFROM) values (:h, '2018-01-01')",
                 "insert into MAKED_ECO (ID_ILL, LPU_ID) values (:i, :h)",
                 "insert into SORT_LPU_TPGG (NUM, LPU_ID) values (:h, :h)",
                 "insert into VRACHI (EMP_ID, MCOD) values (:h, :m)",
                 "insert into DEPARTAMENT (DEP_CODE, MCOD) values (:m, :m)",
                 "insert into PROFILE_LIST (PROFILE, DEP_CODE) values (5, :m)",
                 "insert into HOSPITAL_INTAKES (ID, LPU, INTAKE_RUN) values (:h, :h, 'WS-12:4242')",
             }) {
            QVariantMap used;
            for (auto it = p.begin(); it != p.end(); ++it)
                if (QString::fromUtf8(sql).contains(":" + it.key()))
                    used.insert(it.key(), it.value());
            c().execute(QString::fromUtf8(sql), used);
        }
        a().execute("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_SUM, S_TIP, ID_AKT) values "
                    "(1, :r, '2018-11-30', :i, 10, 1, :a)",
                    {{"r", repn}, {"i", ill}, {"a", idAkt}});
    }
    // Marks report `repn` as held by an intake run whose mark was refreshed `minutesAgo`
    // minutes ago (nullopt: as taken in, the mark cleared).
    static void markTakenIn(int repn, std::optional<int> minutesAgo)
    {
        if (minutesAgo)
            c().execute("update REPORTS set SEE2 = 0, INTAKE_RUN = 'WS-12:4242', INTAKE_MARKED = dateadd(:m minute to "
                        "current_timestamp) where REPN = :r",
                        {{"m", -*minutesAgo}, {"r", repn}});
        else
            c().execute("update REPORTS set SEE2 = 1, INTAKE_RUN = null, INTAKE_MARKED = null where REPN = :r", {{"r", repn}});
    }
    // The columns (table.column) that still name hospital h, in both databases.
    static QStringList naming(int h)
    {
        QStringList found;
        for (const HospitalColumn& col : kHospitalColumns) {
            const QString sql = QStringLiteral("select count(*) from %1 where %2 = :v").arg(col.table, col.column);
            if (c().scalar(sql, {{"v", col.byCode ? QVariant(code(h)) : QVariant(h)}}).toInt() > 0)
                found << QStringLiteral("%1.%2").arg(col.table, col.column);
        }
        if (c().scalar("select count(*) from PLAN2MONTH where ID = :h", {{"h", h}}).toInt() > 0)
            found << "PLAN2MONTH";
        // The bed profiles of its registers' department.
        if (c().scalar("select count(*) from PROFILE_LIST where DEP_CODE = :m", {{"m", code(h)}}).toInt() > 0)
            found << "PROFILE_LIST";
        if (c().scalar("select count(*) from MTL where REPN = :r", {{"r", h * 10}}).toInt() > 0)
            found << "MTL";
        if (a().scalar("select count(*) from sank where ID_REPORT = :r and coalesce(S_COM, '') <> 'чужая'", {{"r", h * 10}}).toInt() > 0)
            found << "sank";
        return found;
    }
    static QStringList everywhere()
    {
        QStringList all;
        for (const HospitalColumn& col : kHospitalColumns)
            all << QStringLiteral("%1.%2").arg(col.table, col.column);
        all << "PLAN2MONTH" << "PROFILE_LIST" << "MTL" << "sank";
        all.removeAll("LPU.LPURECEIVER");
        return all;
    }

    static TestDatabase* report;
    static TestDatabase* acts;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};
TestDatabase* HospitalDeletionTest::report = nullptr;
TestDatabase* HospitalDeletionTest::acts = nullptr;

TEST_F(HospitalDeletionTest, TheListOfHospitalColumnsIsTheSchemas)
{
    // A new table with a hospital column must join the list the deletion is checked against.
    db::Query q(c(), "select trim(f.RDB$RELATION_NAME) as T, trim(f.RDB$FIELD_NAME) as F from RDB$RELATION_FIELDS f "
                     "join RDB$RELATIONS r on r.RDB$RELATION_NAME = f.RDB$RELATION_NAME "
                     "where coalesce(r.RDB$SYSTEM_FLAG, 0) = 0 and r.RDB$VIEW_BLR is null and "
                     "(f.RDB$FIELD_NAME containing 'LPU' or f.RDB$FIELD_NAME containing 'MCOD')");
    std::set<QString> schema;
    for (q.open(); !q.eof(); q.next()) {
        const QString name = q.fieldByName("T").asString() + "." + q.fieldByName("F").asString();
        if (!kNotHospitalColumns.count(name))
            schema.insert(name);
    }
    std::set<QString> listed;
    for (const HospitalColumn& col : kHospitalColumns)
        if (QLatin1String(col.column) != QLatin1String("ID"))
            listed.insert(QStringLiteral("%1.%2").arg(col.table, col.column));
    EXPECT_EQ(schema, listed);
}

TEST_F(HospitalDeletionTest, NothingNamesTheHospitalAfterwardsAndItsNeighbourKeepsAll)
{
    hospital(402);
    hospital(403);
    EXPECT_EQ(naming(402), everywhere());
    ReportEvents events(c(), &a(), true);
    ASSERT_TRUE(OrgBooks(c()).deleteHospital(402, events)) << dlg.texts(DialogKind::Error).join("\n").toStdString();
    EXPECT_EQ(naming(402), QStringList());
    EXPECT_EQ(naming(403), everywhere());
    // A new hospital under the old number starts with only its own new rows (the trigger's
    // month flags of the modernisation book).
    c().execute("insert into LPU (ID, NAME) values (402, 'Новая')");
    EXPECT_EQ(naming(402), (QStringList{"LPU.ID", "AVL_MODERN.LPU"}));
}

// An invoice of another hospital's report filed under the deleted hospital's code belongs to that
// report: it stays with it, and goes when its own hospital goes.
TEST_F(HospitalDeletionTest, AnInvoiceOfAnotherHospitalsReportUnderItsCodeStaysWithThatReport)
{
    hospital(404);
    hospital(405);
    c().execute("insert into XML_FILES (REPN, LPU_MCOD, SMO_MCOD, NUM) values (4050, :m, '34002', 7)", {{"m", code(404)}});
    ReportEvents events(c(), &a(), true);
    ASSERT_TRUE(OrgBooks(c()).deleteHospital(404, events)) << dlg.texts(DialogKind::Error).join("\n").toStdString();
    EXPECT_EQ(c().scalar("select list(REPN || ':' || NUM) from XML_FILES where LPU_MCOD = :m", {{"m", code(404)}}).toString(),
              QStringLiteral("4050:7"));
    EXPECT_EQ(naming(405), everywhere());
    dlg.answer(Answer::Yes);
    ASSERT_TRUE(OrgBooks(c()).deleteHospital(405, events)) << dlg.texts(DialogKind::Error).join("\n").toStdString();
    EXPECT_EQ(c().scalar("select count(*) from XML_FILES where REPN = 4050").toInt(), 0);
}

TEST_F(HospitalDeletionTest, RefusalsLeaveTheHospitalWholeInBothDatabases)
{
    struct Case {
        const char* name;
        int hospital;
        std::function<void()> arrange;
        std::function<void()> undo;
        QString message;
        bool actsConnected = true;
    };
    const Case cases[] = {
        {"the last step fails", 410,
         [] {
             c().execute("create exception E_LPU_KEPT 'kept'");
             c().execute("create trigger T_LPU_KEPT for LPU before delete as begin exception E_LPU_KEPT; end");
         },
         [] {
             c().execute("drop trigger T_LPU_KEPT");
             c().execute("drop exception E_LPU_KEPT");
         },
         "Невозможно удалить выбранное ЛПУ\n"},
        {"an act holds a sanction", 411, [] { a().execute("update sank set ID_AKT = 3 where ID_REPORT = 4110"); }, [] {},
         "Невозможно удалить выбранное ЛПУ\nСанкции отчётов 4110 включены в акты. Сначала удалите акты."},
        {"another hospital names it as successor", 412,
         [] { c().execute("update LPU set LPURECEIVER = 412 where ID = 1"); },
         [] { c().execute("update LPU set LPURECEIVER = null where ID = 1"); },
         "Невозможно удалить выбранное ЛПУ\nОно указано правопреемником ЛПУ: "
             + c().scalar("select trim(NAME) from LPU where ID = 1").toString()},
        {"the acts database is not connected", 413, [] {}, [] {},
         "Невозможно удалить выбранное ЛПУ\nНельзя удалять отчёт без подключения к базе актов!", false},
        {"a report of it is being taken in", 414, [] { markTakenIn(4140, 0); }, [] { markTakenIn(4140, std::nullopt); },
         "Невозможно удалить выбранное ЛПУ\nИдет прием отчета этого ЛПУ: отчет 4140 за период 01.11.2018 - 30.11.2018 "
         "принимается на рабочем месте WS-12:4242. Удалите ЛПУ, когда прием закончится."},
        // A forming keeps its mark until it has split and archived its report: told as what it is.
        {"a report of it is being formed", 415,
         [] {
             markTakenIn(4150, 0);
             c().execute("update REPORTS set INTAKE_FORMING = 1 where REPN = 4150");
         },
         [] {
             markTakenIn(4150, std::nullopt);
             c().execute("update REPORTS set INTAKE_FORMING = null where REPN = 4150");
         },
         "Невозможно удалить выбранное ЛПУ\nИдет формирование отчета этого ЛПУ: отчет 4150 за период 01.11.2018 - "
         "30.11.2018 формируется на рабочем месте WS-12:4242. Удалите ЛПУ, когда формирование закончится."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        hospital(k.hospital);
        k.arrange();
        const QStringList before = naming(k.hospital);
        dialogs::ScriptedDialogs local;
        dialogs::ScopedDialogs scopedLocal(local);
        local.answer(Answer::Yes);
        ReportEvents events(c(), k.actsConnected ? &a() : nullptr, true);
        EXPECT_FALSE(OrgBooks(c()).deleteHospital(k.hospital, events));
        EXPECT_EQ(naming(k.hospital), before);
        EXPECT_TRUE(before.contains("sank"));
        k.undo();
        ASSERT_EQ(local.texts(DialogKind::Error).size(), 1);
        EXPECT_TRUE(local.texts(DialogKind::Error)[0].startsWith(k.message)) << local.texts(DialogKind::Error)[0].toStdString();
    }
}

// A report left by an intake run that died (its mark not refreshed for longer than a live run
// ever leaves it) is no run in progress: it goes with its hospital, its sanction too.
TEST_F(HospitalDeletionTest, ADeadIntakeRunsReportGoesWithItsHospital)
{
    hospital(430);
    markTakenIn(4300, 11);
    ReportEvents events(c(), &a(), true);
    ASSERT_TRUE(OrgBooks(c()).deleteHospital(430, events)) << dlg.texts(DialogKind::Error).join("\n").toStdString();
    EXPECT_EQ(naming(430), QStringList());
}

// While a deletion's unit holds the hospital, an editor refused on it asks whose intake holds it:
// the notice a dead run left is no run, also while the deletion is under way.
TEST_F(HospitalDeletionTest, WhileADeletionRunsADeadRunsNoticeIsNamedByNoRefusal)
{
    hospital(440);
    db::Connection deleting(db::StatementPath::Direct);
    deleting.open(report->params());
    {
        db::Transaction unit(deleting);
        deleting.scalar("select ID from LPU where ID = 440 with lock");
        deleting.execute("execute procedure SP_DELETELPU (440)");
        const HospitalHolder holder = RunningIntake(c(), 440);
        EXPECT_EQ(holder.told, HospitalHolder::Told::NoRun) << holder.run.run.toStdString();
    }
}

TEST_F(HospitalDeletionTest, OnlyTheHospitalsOwnSanctionsGoAlsoWhenCutBetweenTheDatabases)
{
    // Hospital 420's report 4200 of November; the acts database also holds the rows of other
    // kinds of care, years and databases with its numbers. Deleted whole, killed between the two
    // commits, and on a workstation without the acts database: the start with the acts database
    // finishes what is left.
    enum Mode { Whole, Cut, WithoutActs };
    for (const Mode mode : {Whole, Cut, WithoutActs}) {
        SCOPED_TRACE(mode == Whole ? "whole" : mode == Cut ? "killed between the two commits" : "without the acts database");
        const int h = 420 + int(mode);
        hospital(h);
        const ForeignSanctions foreign(a(), {{h * 10, QDate(2018, 11, 30), {h * 100}}}, {h * 10 + 1});
        if (mode == WithoutActs) {
            dialogs::ScriptedDialogs local;
            dialogs::ScopedDialogs scopedLocal(local);
            local.answer(Answer::Yes);
            ReportEvents events(c(), nullptr, false);
            ASSERT_TRUE(OrgBooks(c()).deleteHospital(h, events)) << local.texts(DialogKind::Error).join("\n").toStdString();
        } else {
            const auto end = zared::testing::runChildTask("DeleteHospitalInBooks",
                                                          {report->path(), acts->path(), QString::number(h)},
                                                          mode == Cut ? "hospital.delete.betweenDatabases" : "");
            ASSERT_EQ(end.killed, mode == Cut) << end.output.constData();
            if (mode == Whole)
                ASSERT_EQ(end.exitCode, 0) << end.output.constData();
        }
        EXPECT_EQ(naming(h).contains("sank"), mode != Whole);
        // A deletion cut between the databases also leaves the notice of the hospital's intake.
        EXPECT_EQ(naming(h).contains("HOSPITAL_INTAKES.LPU"), mode == Cut);
        // What Vorlask's next start finishes, on both databases.
        {
            zared::vorlask::testing::StartFixture start;
            start.oneDatabase(report->path(), 2018, QStringLiteral("AKTConStr=%1").arg(acts->path()));
            TWxDBase dm;
            ASSERT_EQ(dm.Start(start.env()).outcome, StartResult::Outcome::Connected)
                << start.dlg.texts(DialogKind::Error).join("\n").toStdString();
        }
        LicenseEditor = true;
        EXPECT_EQ(naming(h), QStringList());
        EXPECT_EQ(foreign.changed(), QStringList());
        EXPECT_EQ(c().scalar("select count(*) from SANK_PENDING").toInt(), 0);
    }
}

} // namespace
