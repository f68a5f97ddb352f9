// Every tool of the program that touches the acts database's sanctions, run on a year's report
// database whose acts database also holds rows of other kinds of care, of the years before and
// after and of a second database of the same year: those rows come out byte-identical, this
// database's own rows come out as they do when the acts database holds nothing else, and a
// second run changes nothing.

#include "CommonU.h"
#include "ForeignSanctions.h"
#include "MaintenanceTools.h"
#include "MyCommandU.h"
#include "ReportEvents.h"
#include "ReportFixture.h"
#include "SanctionCleanup.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/log/Log.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TempDir;
using zared::testing::TestDatabase;
using zared::vorlask::testing::ForeignSanctions;
using zared::vorlask::testing::OwnReport;
using zared::vorlask::testing::sankRows;

namespace {

const QDate March31(2018, 3, 31);
const QDate April30(2018, 4, 30);
const QDate May31(2018, 5, 31);

// The 2018 database: report 10 of March (accepted), 11 of April (not accepted), 12 of May
// (accepted, high-tech care); numbers up to 20 given out. Its own acts rows:
//   report 10: case 101 МЭК 100 without source; case 102 a repeated ЭКМП; an old row of the
//              МЭЭ of case 101 under the register's case number 501;
//   report 11: case 111 МЭК 50, marked 0 although its report is not accepted;
//   report 12: case 121 МЭЭ 30 held back (-1) although its report is accepted, under USL_OK 1.
struct Year2018 {
    explicit Year2018(bool foreignRows)
        : report(TestDatabase::create(QStringLiteral("report")))
        , acts(TestDatabase::create(QStringLiteral("acts")))
    {
        fixture::lpu(r(), 1, 1, QStringLiteral("Больница 1"), QStringLiteral("100001"));
        auto rep = [&](int repn, const QDate& month, int oplat, bool accepted) {
            fixture::Report x;
            x.repn = repn;
            x.dateBeg = month;
            x.oplat = oplat;
            x.accepted = accepted;
            fixture::report(r(), x);
        };
        rep(10, QDate(2018, 3, 1), 1, true);
        rep(11, QDate(2018, 4, 1), 1, false);
        rep(12, QDate(2018, 5, 1), 6, true);
        int stage = 0;
        auto caseOf = [&](int id, int repn, int oplat, const char* cost, int idcase, const char* polis, const char* sums) {
            fixture::stage(r(), {.id = ++stage, .idIll = id, .repn = repn, .oplat = oplat, .ocncost = QString::fromLatin1(cost)});
            r().execute(QStringLiteral("update stacion set idcase = :c, polis = :p, %1 where id_ill = :id").arg(QLatin1String(sums)),
                        {{"c", idcase}, {"p", QString::fromLatin1(polis)}, {"id", id}});
        };
        caseOf(101, 10, 1, "1000.00", 501, "2778", "sum_mek = 100, sum_mee = 10");
        caseOf(102, 10, 1, "800.00", 502, "1234", "sum_ekmp = 0");
        caseOf(111, 11, 1, "500.00", 511, "1234", "sum_mek = 50");
        caseOf(121, 12, 6, "3000.00", 521, "2779", "sum_mee = 30");
        r().execute(QStringLiteral("set generator GEN_REPN to 20"));

        own(1, 10, March31, 101, 1, 0, QVariant(), "100.00");
        own(1, 10, March31, 102, 3, 2, QVariant(), "0.00");
        own(1, 10, March31, 501, 2, 1, QVariant(), "10.00");
        own(1, 11, April30, 111, 1, 1, 0, "50.00");
        own(1, 12, May31, 121, 2, 1, -1, "30.00");
        if (foreignRows)
            foreign.emplace(a(),
                            QList<OwnReport>{{10, March31, {101, 102, 501, 502}}, {11, April30, {111, 511}},
                                             {12, May31, {121, 521}}},
                            QList<int>{8, 9, 30});
    }
    db::Connection& r() { return report->connection(); }
    db::Connection& a() { return acts->connection(); }
    void own(int uslOk, int repn, const QDate& date, int idcase, int tip, int ist, const QVariant& akt, const char* sum)
    {
        a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, MCOD, SMO, S_SUM, S_PENALTY, "
                                   "S_TIP, S_OSN, S_COM, S_IST, PARAM_GROUP, ID_AKT) values (:u, :r, :d, :c, 100001, '34', "
                                   "cast(:s as numeric(15,2)), 0, :t, 0, 'своя', :i, 0, :a)"),
                    {{"u", uslOk}, {"r", repn}, {"d", date}, {"c", idcase}, {"t", tip}, {"i", ist}, {"a", akt},
                     {"s", QString::fromLatin1(sum)}});
    }
    // This database's rows and what the report database holds of them.
    QString ownState()
    {
        QStringList lines = sankRows(a(), QStringLiteral("S_COM = 'своя'")).values();
        db::Query s(r(), QStringLiteral("select id_ill, sum_mek, sum_mee, sum_ekmp, smo_mee, smo_ekmp, expert from stacion "
                                        "order by id_ill"));
        for (s.open(); !s.eof(); s.next()) {
            QStringList cells;
            for (int i = 0; i < 7; ++i)
                cells << (s.field(i).isNull() ? QStringLiteral("<null>") : s.field(i).asString());
            lines << cells.join(QLatin1Char('|'));
        }
        lines << r().scalar(QStringLiteral("select list(repn || ':' || see1 || see2, ',') from reports")).toString();
        lines << r().scalar(QStringLiteral("select count(*) from SANK_PENDING")).toString();
        return lines.join(QLatin1Char('\n'));
    }

    std::unique_ptr<TestDatabase> report;
    std::unique_ptr<TestDatabase> acts;
    std::optional<ForeignSanctions> foreign;
};

struct Tool {
    const char* name;
    // What the run leaves before the tool (a deletion cut between the databases, say).
    std::function<void(Year2018&)> prepare;
    // Runs the tool; returns what it reports (counts), compared between the runs.
    std::function<QString(Year2018&)> run;
    // What the tool does to this database's own rows.
    std::function<void(Year2018&)> expectOwn;
    // Kinds of care the tool's own list names besides the in-patient ones.
    QList<int> ownKinds = {};
};

QString text(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

QVariant ownColumn(Year2018& y, const char* column, const char* where)
{
    return y.a().scalar(QStringLiteral("select %1 from sank where S_COM = 'своя' and %2").arg(QLatin1String(column), QLatin1String(where)));
}

void post(Year2018& y, int repn, int see1, int see2)
{
    ReportEvents ev(y.r(), &y.a(), true);
    ReportRow row;
    ASSERT_TRUE(ev.load(repn, row));
    const ReportRow read = row;
    row.see1 = see1;
    row.see2 = see2;
    ASSERT_EQ(ev.post(read, row), PostResult::Posted);
}

// Report 11 was deleted here; its acts rows were cut off by a failure before the acts commit.
void deletionCutOff(Year2018& y)
{
    db::Transaction work(y.r());
    y.r().execute(QStringLiteral("execute procedure SP_DELETEFROMREESTR(11)"));
    y.r().execute(QStringLiteral("delete from reports where repn = 11"));
    RecordPendingWork(y.r(), {PendingKind::DeletedReport, SankReport::period(11, QDate(2018, 4, 1), April30)});
    work.commit();
}

const Tool kTools[] = {
    {"StartCleanUpAfterACutDeletion", deletionCutOff,
     [](Year2018& y) {
         TempDir dir;
         log::ScopedFile scoped(dir.file(QStringLiteral("vorlask.log")));
         CleanUpSanctionsAtStart(y.r(), y.a());
         return QString();
     },
     [](Year2018& y) {
         EXPECT_TRUE(ownColumn(y, "count(*)", "ID_REPORT = 11").toInt() == 0);
         EXPECT_EQ(ownColumn(y, "count(*)", "ID_REPORT <> 11").toInt(), 4);
     }},
    {"ReportDeletion", nullptr,
     [](Year2018& y) {
         ReportEvents ev(y.r(), &y.a(), true);
         return QString::number(ev.deleteReport(11));
     },
     [](Year2018& y) {
         EXPECT_EQ(ownColumn(y, "count(*)", "ID_REPORT = 11").toInt(), 0);
         EXPECT_EQ(y.r().scalar(QStringLiteral("select count(*) from reports where repn = 11")).toInt(), 0);
     }},
    {"Acceptance", nullptr,
     [](Year2018& y) {
         post(y, 11, 1, 1);
         return QString();
     },
     [](Year2018& y) { EXPECT_EQ(text(ownColumn(y, "ID_AKT", "ID_REPORT = 11")), "<null>"); }},
    {"AcceptanceTakenBack", nullptr,
     [](Year2018& y) {
         post(y, 10, 1, 2);
         return QString();
     },
     [](Year2018& y) { EXPECT_EQ(ownColumn(y, "list(distinct ID_AKT)", "ID_REPORT = 10").toString(), "-1"); }},
    {"SourceCode", nullptr, [](Year2018& y) { return QString::number(FixActsSourceCode(y.r(), y.a(), 2)); },
     [](Year2018& y) { EXPECT_EQ(ownColumn(y, "S_IST", "IDCASE = 101 and S_TIP = 1").toInt(), 2); }},
    {"ReportStatus", nullptr, [](Year2018& y) { return QString::number(FixActsReportStatus(y.r(), y.a())); },
     [](Year2018& y) {
         EXPECT_EQ(ownColumn(y, "ID_AKT", "ID_REPORT = 11").toInt(), -1);
         EXPECT_EQ(text(ownColumn(y, "ID_AKT", "ID_REPORT = 12")), "<null>");
     }},
    {"ReExpertises", nullptr, [](Year2018& y) { return QString::number(DeleteReExpertises(y.r(), y.a())); },
     [](Year2018& y) {
         EXPECT_EQ(ownColumn(y, "count(*)", "IDCASE = 102").toInt(), 0);
         EXPECT_TRUE(y.r().scalar(QStringLiteral("select sum_ekmp from stacion where id_ill = 102")).isNull());
     }},
    {"CaseNumbers", nullptr,
     [](Year2018& y) {
         const CaseNumbersResult res = FixActsCaseNumbers(y.r(), y.a(), {34, QStringLiteral("F2778"), QStringLiteral("F2779")});
         return QStringLiteral("%1/%2").arg(res.cases).arg(res.rows);
     },
     [](Year2018& y) {
         EXPECT_EQ(ownColumn(y, "IDCASE || ':' || SMO", "S_TIP = 2 and ID_REPORT = 10").toString(), "101:F2778");
     }},
    {"SanctionCheck", nullptr,
     [](Year2018& y) {
         TempDir out;
         const SanctionCheck c = CheckSanctionSums(y.r(), y.a(), out.path());
         QFile f(c.path);
         return QStringLiteral("%1/%2/%3 ").arg(c.total).arg(c.toAdd).arg(c.unlinked)
             + QString::fromLatin1(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
     },
     nullptr},
    {"CaseCosts", nullptr,
     [](Year2018& y) {
         // The databases of the years before and after, which have no such reports.
         const auto y2017 = TestDatabase::create(QStringLiteral("report"));
         const auto y2019 = TestDatabase::create(QStringLiteral("report"));
         ResetWorkingState();
         TWxDBase data;
         data.WhoDetail = 2;
         data.con1.open(y.acts->params());
         data.BasePaths = {{y2017->path(), 2017}, {y.report->path(), 2018}, {y2019->path(), 2019}};
         QString error;
         const bool ok = RunScriptCommand(data, QStringLiteral("$upd_act_sum2016 % x */"), error);
         return QStringLiteral("%1 %2").arg(ok).arg(error);
     },
     [](Year2018& y) {
         EXPECT_EQ(ownColumn(y, "cast(SUMV as varchar(20))", "IDCASE = 101").toString(), "1000.00");
         EXPECT_EQ(ownColumn(y, "cast(SUMV as varchar(20))", "IDCASE = 111").toString(), "0.00"); // report not accepted
         EXPECT_TRUE(ownColumn(y, "SUMV", "IDCASE = 501").isNull()); // no such case in report 10
         // The command's list names kind 13 too: its free rows of the report and case are filled.
         EXPECT_EQ(y.a().scalar(QStringLiteral("select list(distinct cast(SUMV as varchar(20))) from sank where USL_OK = 13 "
                                               "and ID_REPORT = 10 and DATE_REPORT = :d and IDCASE = 101 and "
                                               "S_TIP = 1 and S_IST = 0"),
                                {{"d", March31}})
                       .toString(),
                   "1000.00");
     },
     {13}},
};

void PrintTo(const Tool& tool, std::ostream* os)
{
    *os << tool.name;
}

class SharedActsTest : public ::testing::TestWithParam<Tool> {
protected:
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
};

} // namespace

TEST_P(SharedActsTest, OtherOwnersRowsStayAndOwnRowsAreTreatedAsAlone)
{
    const Tool& tool = GetParam();
    // The tool on the acts database that holds only this database's rows.
    Year2018 alone(false);
    if (tool.prepare)
        tool.prepare(alone);
    const QString aloneResult = tool.run(alone);
    const QString aloneState = alone.ownState();

    Year2018 shared(true);
    ASSERT_GT(shared.foreign->size(), 0);
    if (tool.prepare)
        tool.prepare(shared);
    EXPECT_EQ(tool.run(shared), aloneResult);
    EXPECT_EQ(shared.foreign->changed(tool.ownKinds), QStringList());
    EXPECT_EQ(shared.ownState(), aloneState);
    if (tool.expectOwn)
        tool.expectOwn(shared);

    // A second run changes nothing in either database.
    const QMap<int, QString> acts = sankRows(shared.a());
    tool.run(shared);
    EXPECT_EQ(sankRows(shared.a()), acts);
    EXPECT_EQ(shared.ownState(), aloneState);
    EXPECT_TRUE(dlg.texts(dialogs::DialogKind::Error).isEmpty()) << dlg.texts(dialogs::DialogKind::Error).join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryTool, SharedActsTest, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<Tool>& info) { return std::string(info.param.name); });
