// The samples the run script writes for a new user, taken in by the real intake on the seeded
// database: the hospital's workbooks carry what the fund computes, so the act finds no
// difference, and the accepted sample is what the reports show for its month.

#include "ReportGenerator.h"

#include "platform/db/Connection.h"
#include "platform/db/SchemaSync.h"
#include "platform/db/ScriptRunner.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/budget/AcceptBudgetReport.h"
#include "tolvek/core/BuildInfo.h"
#include "tolvek/intake/AcceptOmsReport.h"
#include "tolvek/intake/CostReconciliation.h"
#include "tolvek/intake/InogCheck.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/PricingPhases.h"
#include "tolvek/intake/ReportPhases.h"
#include "tolvek/intake/tests/ActFile.h"

#include <QDir>
#include <QMap>
#include <QProcess>

#include <tuple>

#include <gtest/gtest.h>

using namespace zared;

namespace {

// Takes the March report of the first hospital in `folder` in as the hospital's Tolvek does
// (ОМС, the report's type of stay, this program's version), or the fund's (`whoDetail` 2, which
// records the sanctions in the cases), leaving the run's state in `state`.
void takeIn(db::Connection& c, const QString& folder, const reportgen::GeneratorOptions& o, tolvek::TolvekRunState& state,
            int whoDetail = 1)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    state.CurLpuId = o.lpuId;
    state.CurOplat = 1;
    state.PeriodBeg = QDate(2018, 3, 1);
    state.PeriodEnd = QDate(2018, 3, 31);
    const auto texts = tolvek::MakeVersionTexts(tolvek::ProgramVersionNumbers(), tolvek::ProgramBuildDate());
    state.VersionLine = texts.VersionLine;
    state.VersionTag = texts.VersionTag;
    intake::IntakeSelection s;
    s.Rgps = 0;
    s.TipStac = o.tipStac;
    s.IntakeDateText = QStringLiteral("05.04.2018");
    s.ReportFolder = folder;
    s.LpuFullName = c.scalar(QStringLiteral("select fname from lpu where id = :id"), {{"id", o.lpuId}}).toString();
    s.WhoDetail = whoDetail;
    s.YearText = QStringLiteral("2018");
    s.DatabaseName = QStringLiteral("stac2018.fdb");
    s.HomeRegionCode = o.homeRegionCode;
    intake::ReportPhases front;
    front.ComputerName = QStringLiteral("WS-1");
    const auto pricing = intake::PricingPhases::Attach(front);
    intake::IntakeEnvironment env;
    env.reportDb = &c;
    env.phases = &front;
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 0)); };
    env.showAct = [](const QString&, bool) {};
    env.beep = [] {};
    intake::IntakeRun run(state, s, env);
    ASSERT_EQ(run.AcceptOmsReport(), intake::RunOutcome::Finished) << run.AbortReason.toStdString();
}

// The March sample of scripts/run: 30 cases of the first hospital, both populations.
TEST(OmsSample, GoesInWithoutADifference)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& c = db->connection();
    zared::testing::TempDir dir;
    const QString folder = dir.file(QStringLiteral("reports/2018/03_2018/OKB"));
    reportgen::GeneratorOptions o;
    o.cases = 30;
    o.lpuId = 1;
    o.month = QDate(2018, 3, 1);
    const reportgen::GeneratedReport g = reportgen::GenerateCleanReport(folder, o);
    {
        db::Transaction t(c);
        reportgen::FillSampleReferences(c, o);
        reportgen::FillSamplePlan(c, o);
        t.commit();
    }
    ASSERT_GT(g.invoiceLocal.raw, 0);
    ASSERT_GT(g.invoiceInog.raw, 0);
    // What the plan reports read: the seed's stages with their level and bed days, the
    // hospital's plan with its twelve months.
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from mtl where urmes is null or kdfmtl is null or kdguzo is null"))
                  .toInt(),
              0);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from plan2month m join planindex p on p.id = m.plan_idx "
                                      "where p.lpu = 1 and p.oplat = 1 and p.ts = 1"))
                  .toInt(),
              36);
    // The region's hospital, priced at the regional tariffs.
    EXPECT_EQ(c.scalar(QStringLiteral("select urov || ur_ksg from lpu where id = 1")).toString(), QStringLiteral("КKK")); // the level К, the tariff letters KK

    // "Проверка иногородних" before the intake, as the operator presses it: the sample's
    // out-of-territory patients carry every particular it asks for, their citizenship included.
    intake::InogCheckInput check;
    check.ReportFolder = folder;
    check.Month = 3;
    check.Year = 2018;
    check.TipStac = o.tipStac;
    check.LpuName = c.scalar(QStringLiteral("select name from lpu where id = 1")).toString();
    check.Urov = c.scalar(QStringLiteral("select urov from lpu where id = 1")).toString();
    check.HomeRegionCode = o.homeRegionCode;
    check.Now = QDateTime(QDate(2018, 4, 5), QTime(8, 30));
    int checked = 0;
    check.Step = [&checked](int, int maximum) { checked = maximum; };
    const intake::InogCheckResult inog = intake::CheckInogReport(check);
    EXPECT_TRUE(inog.MissingTables.isEmpty()) << inog.MissingTables.join(u' ').toStdString();
    EXPECT_EQ(checked, g.inogCount());
    const QStringList protocol = intake::testing::readActLines(inog.Protocol);
    EXPECT_EQ(inog.Findings, 0) << protocol.join(u'\n').toStdString();
    EXPECT_EQ(protocol.value(protocol.size() - 1), QStringLiteral("Ошибок не обнаружено"));

    tolvek::TolvekRunState state;
    ASSERT_NO_FATAL_FAILURE(takeIn(c, folder, o, state));

    const QStringList act = intake::testing::readActLines(state.ActFileName);
    const QString text = act.join(u'\n');
    EXPECT_TRUE(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."))) << text.toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное ТФ ОМС сошлось.")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Необходимо установить последнюю версию"))) << text.toStdString();
    // Forming by the fund finds the territory of every out-of-territory patient in the
    // insurers' book.
    const QString march = QStringLiteral(" from stacion s join reports r on r.repn = s.repn "
                                         "where r.date_beg = date '2018-03-01' and r.inogor = '1'");
    EXPECT_GT(c.scalar(QStringLiteral("select count(*)") + march).toInt(), 0);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*)") + march
                       + QStringLiteral(" and not exists (select 1 from smo t where t.o_terr = s.pol_obl)"))
                  .toInt(),
              0);
    // Their citizenship goes in with them.
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*)") + march + QStringLiteral(" and s.f_oksm = '643'")).toInt(),
              g.inogCount());
    // Priced at the hospital's level: its stages carry a cost.
    EXPECT_GT(c.scalar(QStringLiteral("select count(*) from mtl m join reports r on r.repn = m.repn "
                                      "where r.date_beg = date '2018-03-01' and m.ocncost > 0"))
                  .toInt(),
              0);

    // Accepted, the sample is what report 1 shows for March: each profile's bed days at the
    // level its standards name (the regional level "Р", column 7) beside the plan.
    c.execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where lpu = 1 and date_beg = date '2018-03-01'"));
    QMap<QString, QPair<int, int>> stored; // profile name: bed days, paid bed days
    for (const intake::SqlRow& r : intake::DatabaseSource(c).select(
             QStringLiteral("select p.name, sum(m.kdguzo) kd, sum(m.kdoms) kdoms from mtl m "
                            "join reports r on r.repn = m.repn join profil p on p.tip_prof = m.pr_oms "
                            "where r.lpu = 1 and r.date_beg = date '2018-03-01' and m.oplat = 1 and m.urmes = 3 "
                            "group by p.name"),
             {}))
        stored.insert(r.value("NAME").toString(), {r.value("KD").toInt(), r.value("KDOMS").toInt()});
    ASSERT_EQ(stored.size(), 3) << "the sample's stages name no level";
    QProcess driver;
    driver.start(QStringLiteral(ZARED_REPORT_DRIVER),
                 {"--database", db->path(), "--year", "2018", "--job", "report-1", "--output", dir.file("out"),
                  "--templates", xlsx::sourceTemplateDir(), "--from", "3", "--to", "3", "--ts", "1", "--lpu", "1",
                  "--oplat", "1"});
    ASSERT_TRUE(driver.waitForFinished(120000));
    const QString out = QString::fromUtf8(driver.readAllStandardOutput());
    ASSERT_EQ(driver.exitCode(), 0) << out.toStdString() << driver.readAllStandardError().toStdString();
    const QStringList books = QDir(dir.file("out")).entryList({QStringLiteral("*.xlsx")}, QDir::Files);
    ASSERT_EQ(books.size(), 1) << out.toStdString();
    auto book = xlsx::Workbook::open(QDir(dir.file("out")).filePath(books.first()));
    const xlsx::Worksheet& sheet = book->sheet(1);
    QMap<QString, QPair<int, int>> shown;
    // The ОМС block: its rows from 7 on, up to the blank row before the budget block.
    for (int row = 7; !sheet.valueText(row, 2).isEmpty(); ++row)
        shown.insert(sheet.valueText(row, 2), {sheet.valueText(row, 7).toInt(), sheet.valueText(row, 12).toInt()});
    EXPECT_EQ(shown, stored);
}

// A report of each type of stay carries standard codes of its type, as the checks and the
// package detection read them: taken in, no stage is told its code does not fit the type of
// stay, every stage stores the level its code names, and the region of residence is stored as
// the number of the policy's region.
TEST(GeneratedReports, StandardCodesNameTheirTypeOfStay)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& c = db->connection();
    for (int ts = 1; ts <= 4; ++ts) {
        SCOPED_TRACE(ts);
        zared::testing::TempDir dir;
        reportgen::GeneratorOptions o;
        o.cases = 6;
        o.tipStac = ts;
        o.month = QDate(2018, 3, 1);
        reportgen::GenerateReport(dir.path(), o);
        {
            db::Transaction t(c);
            reportgen::FillSampleReferences(c, o);
            t.commit();
        }
        tolvek::TolvekRunState state;
        ASSERT_NO_FATAL_FAILURE(takeIn(c, dir.path(), o, state));
        const QString act = intake::testing::readActLines(state.ActFileName).join(u'\n');
        EXPECT_FALSE(act.contains(QStringLiteral("Несоот.кода МЭС("))) << act.toStdString();
        const QString taken = QStringLiteral(" from mtl m join stacion s on s.id_ill = m.id_ill where m.repn in (%1, %2)")
                                  .arg(state.RepnLocal)
                                  .arg(state.RepnInog);
        const int level = QString::number(reportgen::StandardCode(o)).left(1).toInt();
        EXPECT_GT(c.scalar(QStringLiteral("select count(*)") + taken).toInt(), 0);
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*)") + taken + QStringLiteral(" and m.urmes <> :u"), {{"u", level}})
                      .toInt(),
                  0);
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*)") + taken
                           + QStringLiteral(" and cast(s.obl as varchar(10)) <> trim(s.pol_obl)"))
                      .toInt(),
                  0);
    }
}

// What zared-reportgen writes for each type of stay goes in clean where the hospital takes it in:
// the fund's pricing finds every case priced (a day hospital's tariffs are kept under the
// grouper's type of stay 5), so the act agrees on sums that are not 0, and a day hospital's stays
// and services keep off Saturdays, Sundays and the calendar's days off (March 2018: the 8th and
// 9th), so no case gets a sanction.
TEST(GeneratedReports, ACleanReportOfEachTypeOfStayIsPricedAndGoesInWithoutSanctions)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& c = db->connection();
    for (int ts = 1; ts <= 4; ++ts) {
        SCOPED_TRACE(ts);
        zared::testing::TempDir dir;
        reportgen::GeneratorOptions o;
        o.cases = 12;
        o.tipStac = ts;
        o.month = QDate(2018, 3, 1);
        const reportgen::GeneratedReport g = reportgen::GenerateCleanReport(dir.path(), o);
        ASSERT_GT(g.invoiceLocal.raw, 0) << "the hospital claims nothing";
        ASSERT_GT(g.invoiceInog.raw, 0) << "the hospital claims nothing";
        {
            db::Transaction t(c);
            reportgen::FillSampleReferences(c, o);
            t.commit();
        }
        tolvek::TolvekRunState state;
        ASSERT_NO_FATAL_FAILURE(takeIn(c, dir.path(), o, state));

        const QStringList act = intake::testing::readActLines(state.ActFileName);
        const std::string text = act.join(u'\n').toStdString();
        EXPECT_TRUE(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."))) << text;
        EXPECT_TRUE(act.contains(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное ТФ ОМС сошлось.")))
            << text;
        EXPECT_TRUE(act.filter(QStringLiteral("санкции МЭК")).isEmpty()) << text;
        for (const char* dayOff : {"Дата поступления (перевода, выписки) в выходные", "введены в праздничный/выходной день"})
            EXPECT_TRUE(act.filter(QString::fromUtf8(dayOff)).isEmpty()) << text;
        for (const auto& [repn, claim, bedDays] : {std::tuple{state.RepnLocal, g.invoiceLocal, g.bedDaysLocal},
                                                   std::tuple{state.RepnInog, g.invoiceInog, g.bedDaysInog}}) {
            const intake::SqlRow r =
                intake::DatabaseSource(c)
                    .select(QStringLiteral("select cast(r.sum_dbf as varchar(30)) sum_dbf, (select sum(m.kdoms) from mtl m "
                                           "where m.repn = r.repn) kd, (select count(*) from stacion s where s.repn = r.repn "
                                           "and coalesce((select sum(m.ocncost) from mtl m where m.id_ill = s.id_ill), 0) <= 0) "
                                           "unpriced from reports r where r.repn = :r"),
                            {{"r", repn}})
                    .value(0);
            EXPECT_EQ(intake::CurrencyOf(r.value(QStringLiteral("SUM_DBF"))), claim) << repn;
            EXPECT_EQ(r.value(QStringLiteral("KD")).toInt(), bedDays) << repn;
            EXPECT_GT(bedDays, 0);
            EXPECT_EQ(r.value(QStringLiteral("UNPRICED")).toInt(), 0) << repn;
        }
    }
}

// A half whose every case got МЭК at a claim of 0 has no stage priced: its report row says the
// fund computed 0.00, not nothing, also in a database made by an earlier version, whose
// procedure the upkeep at start brings up to date.
TEST(GeneratedReports, AHalfWhoseCasesAllGotMekComputedZero)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& c = db->connection();
    // The procedure as an earlier version left it: the bare sums of the stages.
    db::ScriptRunner(c).run(QStringLiteral(
        "set term ^ ;\n"
        "create or alter procedure UP_REPORTS (P_REPN integer) as begin\n"
        "  update REPORTS r set r.SUM_DBF = (select sum(m.OCNCOST) from MTL m where m.REPN = r.REPN and m.OPLAT = r.OPLAT),\n"
        "    r.SUMM = (select sum(m.OCNCOST - coalesce(m.ONECH_COST, 0)) from MTL m where m.REPN = r.REPN and m.OPLAT = r.OPLAT)\n"
        "  where r.REPN = :P_REPN;\n"
        "end^\n"));
    db::recordStamp(c, QStringLiteral("earlier version"));
    ASSERT_TRUE(db::syncReportDatabase(c).due);

    zared::testing::TempDir dir;
    reportgen::GeneratorOptions o;
    o.cases = 10;
    o.month = QDate(2018, 3, 1);
    o.stageKopecks = 0;
    o.faults = {QStringLiteral("sex")};
    o.faultCases = {4, 9}; // every out-of-territory patient
    const reportgen::GeneratedReport g = reportgen::GenerateReport(dir.path(), o);
    ASSERT_EQ(g.casesWith(QStringLiteral("sex")).size(), g.inogCount());
    {
        db::Transaction t(c);
        reportgen::FillSampleReferences(c, o);
        t.commit();
    }
    tolvek::TolvekRunState state;
    ASSERT_NO_FATAL_FAILURE(takeIn(c, dir.path(), o, state, 2));
    const QString act = intake::testing::readActLines(state.ActFileName).join(u'\n');
    EXPECT_TRUE(act.contains(QStringLiteral("Обнаружены ошибки по иногороднему населению, на которые были наложены санкции МЭК:")))
        << act.toStdString();

    const QString row = QStringLiteral("select cast(sum_dbf as varchar(30)) s, cast(summ as varchar(30)) m, "
                                       "(select count(*) from mtl where repn = :r and ocncost is not null) priced "
                                       "from reports where repn = :r");
    const intake::SqlRow inog = intake::DatabaseSource(c).select(row, {{"r", state.RepnInog}}).value(0);
    EXPECT_EQ(inog.value(QStringLiteral("PRICED")).toInt(), 0) << "a stage of a case under МЭК was priced";
    EXPECT_EQ(inog.value(QStringLiteral("S")).toString(), QStringLiteral("0.00"));
    EXPECT_EQ(inog.value(QStringLiteral("M")).toString(), QStringLiteral("0.00"));
    // The local half, priced, keeps its computed sum.
    const intake::SqlRow local = intake::DatabaseSource(c).select(row, {{"r", state.RepnLocal}}).value(0);
    EXPECT_GT(intake::CurrencyOf(local.value(QStringLiteral("S"))).raw, 0);
}

// A generated report's cases are people of their own, as a hospital's month mostly is, well past
// the rounds in which the generator's names and birth dates come again (every 420 cases, every
// 204 newborns); asked for them, every n-th case is the case before sent again (the same person
// and dates) or the person of the case before on a stay overlapping it. Read from the files
// the intake reads.
TEST(GeneratedReports, EveryCaseIsAPersonOfItsOwnUnlessRepeatsOrOverlapsAreAsked)
{
    struct Stay {
        int id;
        QDate in, out;
    };
    const auto peopleOf = [](const QString& folder) {
        QHash<QString, QList<Stay>> people;
        const dbf::DbfTable t = dbf::DbfTable::open(QDir(folder).filePath(QStringLiteral("stacion.dbf")));
        for (int r = 0; r < t.recordCount(); ++r) {
            const dbf::DbfRecord rec = t.record(r);
            const QString key = QStringList{rec.text(QStringLiteral("FAMILY")), rec.text(QStringLiteral("NAME")),
                                            rec.text(QStringLiteral("FATHER")),
                                            rec.toDate(QStringLiteral("DR")).toString(Qt::ISODate)}
                                    .join(u'|');
            people[key].append({int(rec.toInt(QStringLiteral("ID"))), rec.toDate(QStringLiteral("IN_STAC")),
                                rec.toDate(QStringLiteral("OUT_STAC"))});
        }
        return people;
    };
    {
        zared::testing::TempDir dir;
        reportgen::GeneratorOptions o;
        o.cases = 5000;
        const reportgen::GeneratedReport r = reportgen::GenerateReport(dir.path(), o);
        EXPECT_EQ(r.repeatCount() + r.overlapCount(), 0);
        const auto people = peopleOf(dir.path());
        EXPECT_EQ(people.size(), 5000);
    }
    zared::testing::TempDir dir;
    reportgen::GeneratorOptions o;
    o.cases = 900;
    o.repeatEvery = 7;
    o.overlapEvery = 11;
    const reportgen::GeneratedReport r = reportgen::GenerateReport(dir.path(), o);
    // 900 / 7 repeats; 900 / 11 overlaps but those that fall on a repeat (every 77th).
    EXPECT_EQ(r.repeatCount(), 128);
    EXPECT_EQ(r.overlapCount(), 81 - 11);
    QHash<int, reportgen::GeneratedCase> byId;
    for (const reportgen::GeneratedCase& c : r.cases)
        byId.insert(c.id, c);
    int repeats = 0, overlaps = 0;
    for (const QList<Stay>& stays : peopleOf(dir.path())) {
        for (qsizetype k = 1; k < stays.size(); ++k) {
            const Stay& earlier = stays.at(k - 1);
            const Stay& later = stays.at(k);
            const reportgen::GeneratedCase& c = byId.value(later.id);
            EXPECT_EQ(c.sameAs, stays.first().id);
            EXPECT_EQ(later.id, earlier.id + 1);
            EXPECT_EQ(byId.value(later.id).inog, byId.value(earlier.id).inog);
            if (later.in == earlier.in && later.out == earlier.out) {
                EXPECT_TRUE(c.repeat) << later.id;
                ++repeats;
            } else {
                EXPECT_TRUE(c.overlap) << later.id;
                EXPECT_EQ(std::abs(later.in.daysTo(earlier.in)), 1);
                EXPECT_EQ(later.in.daysTo(later.out), earlier.in.daysTo(earlier.out));
                EXPECT_EQ(later.in.month(), 3);
                EXPECT_EQ(later.out.month(), 3);
                ++overlaps;
            }
        }
    }
    EXPECT_EQ(repeats, r.repeatCount());
    EXPECT_EQ(overlaps, r.overlapCount());
}

// The February budget sample of scripts/run: 20 cases of the first hospital.
TEST(BudgetSample, GoesInWithTheSumsTheFundComputes)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& c = db->connection();
    zared::testing::TempDir dir;
    const QString folder = dir.file(QStringLiteral("reports/2018/02_2018/OKB"));

    reportgen::GeneratorOptions o;
    o.cases = 20;
    o.lpuId = 1;
    o.month = QDate(2018, 2, 1);
    o.oplat = 2;
    const reportgen::GeneratedReport g = reportgen::GenerateCleanReport(folder, o);
    {
        // As the run script leaves the database: the plan of the March sample (ОМС) and of this one.
        reportgen::GeneratorOptions march;
        march.lpuId = 1;
        march.month = QDate(2018, 3, 1);
        db::Transaction t(c);
        reportgen::FillSamplePlan(c, march);
        reportgen::FillSampleReferences(c, o);
        reportgen::FillSamplePlan(c, o);
        t.commit();
    }
    ASSERT_GT(g.invoiceLocal.raw, 0) << "the sample's invoice claims nothing";

    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    tolvek::TolvekRunState state;
    state.CurLpuId = 1;
    state.PeriodBeg = QDate(2018, 2, 1);
    state.PeriodEnd = QDate(2018, 2, 28);
    const auto texts = tolvek::MakeVersionTexts(tolvek::ProgramVersionNumbers(), tolvek::ProgramBuildDate());
    state.VersionLine = texts.VersionLine;
    state.VersionTag = texts.VersionTag;
    budget::BudgetSelection s;
    s.Rgps = 0;
    s.TipStac = 1;
    s.IntakeDateText = QStringLiteral("05.03.2018");
    s.ReportFolder = folder;
    s.LpuFullName = c.scalar(QStringLiteral("select fname from lpu where id = 1")).toString();
    s.LpuUrov = c.scalar(QStringLiteral("select urov from lpu where id = 1"));
    s.LpuGs = c.scalar(QStringLiteral("select gs from lpu where id = 1"));
    s.DatabaseName = QStringLiteral("stac2018.fdb");
    budget::BudgetEnvironment env;
    env.reportDb = &c;
    env.now = [] { return QDateTime(QDate(2018, 3, 5), QTime(10, 0)); };
    env.computerName = QStringLiteral("WS-1");
    env.runUser = QStringLiteral("economist");
    budget::BudgetRun run(state, s, std::move(env));
    ASSERT_EQ(run.AcceptBudgetReport(), budget::BudgetOutcome::Finished) << run.AbortReason.toStdString();

    const QStringList act = intake::testing::readActLines(state.ActFileName);
    const QString text = act.join(u'\n');
    EXPECT_TRUE(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись."))) << text.toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ сошлось.")))
        << text.toStdString();
    EXPECT_TRUE(act.contains(QStringLiteral("       Разница в суммах: 0.00"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Необходимо установить последнюю версию"))) << text.toStdString();
    // The seeded plan fills the table of the assignment and the estimate: no figure of it is 0.
    const qsizetype table = act.indexOf(QStringLiteral("Исполнение МЗ и сметы за февраль 2018 (местное и иногороднее население)."));
    ASSERT_GE(table, 0) << text.toStdString();
    EXPECT_EQ(act.value(table + 2),
              QStringLiteral("|    Показатели    |     МЗ    | Смета(ОМС)|Предъявлено|  %исп.МЗ  | %исп.сметы|"))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("формирование таблицы невозможно"))) << text.toStdString();
    // The report row carries the invoice's sum, not 0.
    const double sumSf = c.scalar(QStringLiteral("select sum_sf from reports where oplat = 2 and lpu = 1 "
                                                 "and date_beg = date '2018-02-01'"))
                             .toDouble();
    EXPECT_DOUBLE_EQ(sumSf, g.invoiceLocal.toDouble());
}

} // namespace
