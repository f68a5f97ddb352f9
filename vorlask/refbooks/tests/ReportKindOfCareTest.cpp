// A report's sanctions are kept under its own kind of care: the intake writes a round-the-clock
// report of a payment kind other than 1, 6 and 7 (budget and the rest) under USL_OK 10. Deleting
// the report in the history or with its hospital takes them with it, at once or at the next start
// with the acts database, and an act that holds one of them refuses the deletion; the acts
// database's other owners keep every row.

#include "OrgBooks.h"

#include "CommonU.h"
#include "ReportEvents.h"
#include "SanctionCleanup.h"
#include "vorlask/core/tests/ForeignSanctions.h"
#include "vorlask/core/tests/ReportFixture.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TestDatabase;
using zared::vorlask::testing::ForeignSanctions;
using zared::vorlask::testing::sankRows;

namespace {

const QDate March31(2018, 3, 31);

// Hospital 1 with budget report 4 (round-the-clock, payment kind 2) and its case 40; hospital 2
// with the ОМС report 5 and its case 50. The acts database holds report 4's rows under USL_OK 10
// (one free, one held back on another day of the month), report 5's row under 1, and the rows of
// the other owners, among them USL_OK 10 rows numbered 4 of other years and another month.
class ReportKindOfCare : public ::testing::Test {
protected:
    void SetUp() override
    {
        report = TestDatabase::create(QStringLiteral("report"));
        acts = TestDatabase::create(QStringLiteral("acts"));
        fixture::lpu(r(), 1, 1, QStringLiteral("Больница 1"), QStringLiteral("340001"));
        fixture::lpu(r(), 2, 2, QStringLiteral("Больница 2"), QStringLiteral("340002"));
        for (const auto& [repn, lpu, oplat] : {std::tuple{4, 1, 2}, std::tuple{5, 2, 1}}) {
            fixture::Report rep;
            rep.repn = repn;
            rep.lpu = lpu;
            rep.oplat = oplat;
            rep.dateBeg = QDate(2018, 3, 1);
            fixture::report(r(), rep);
            fixture::stage(r(), {.id = repn, .idIll = repn * 10, .repn = repn, .oplat = oplat});
            r().execute(QStringLiteral("update stacion set sum_mek = 500 where id_ill = :i"), {{"i", repn * 10}});
        }
        sank(10, 4, March31, 40, QVariant());
        sank(10, 4, QDate(2018, 3, 15), 40, -1);
        sank(1, 5, March31, 50, QVariant());
        // USL_OK 10 under number 4 elsewhere: the databases of 2017 and 2019, and another
        // database's report 4 of May.
        for (const QDate& d : {QDate(2017, 3, 31), QDate(2019, 3, 31), QDate(2018, 5, 31)})
            sank(10, 4, d, 40, QVariant());
        foreign.emplace(a(), QList<zared::vorlask::testing::OwnReport>{{4, March31, {40}}, {5, March31, {50}}}, QList<int>{8, 9});
        others = sankRows(a(), QStringLiteral("not (ID_REPORT = 4 and DATE_REPORT between '2018-03-01' and '2018-03-31' "
                                              "and USL_OK = 10)"));
    }
    db::Connection& r() { return report->connection(); }
    db::Connection& a() { return acts->connection(); }
    void sank(int uslOk, int repn, const QDate& date, int idcase, const QVariant& akt)
    {
        a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, ID_AKT) "
                                   "values (:u, :r, :d, :c, 1, 500, :a)"),
                    {{"u", uslOk}, {"r", repn}, {"d", date}, {"c", idcase}, {"a", akt}});
    }
    // Report 4's own rows, as "day:act mark".
    QString own()
    {
        return a().scalar(QStringLiteral("select list(DATE_REPORT || ':' || coalesce(ID_AKT, 'free'), ' ') from (select * from "
                                         "sank where ID_REPORT = 4 and USL_OK = 10 and DATE_REPORT between '2018-03-01' and "
                                         "'2018-03-31' order by S_CODE)"))
            .toString();
    }
    int pending() { return r().scalar(QStringLiteral("select count(*) from SANK_PENDING")).toInt(); }

    std::unique_ptr<TestDatabase> report;
    std::unique_ptr<TestDatabase> acts;
    std::optional<ForeignSanctions> foreign;
    QMap<int, QString> others;
};

// The history's deletion of report 4, or "Удалить ЛПУ" of hospital 1, with or without the acts
// database; true when it went through.
bool deleteIt(db::Connection& report, db::Connection* acts, bool byHospital, dialogs::ScriptedDialogs& dlg)
{
    ReportEvents events(report, acts, acts != nullptr);
    if (!byHospital)
        return events.deleteReport(4);
    dlg.answer(Answer::Yes);
    LicenseEditor = true;
    const bool done = OrgBooks(report).deleteHospital(1, events);
    LicenseEditor = false;
    return done;
}

} // namespace

TEST_F(ReportKindOfCare, ABudgetReportsSanctionsGoWithItByReportAndByHospitalWithAndWithoutTheActsDatabase)
{
    struct Case {
        const char* name;
        bool byHospital;
        bool withActs;
    };
    const Case cases[] = {
        {"in the history, acts database connected", false, true},
        {"in the history, no acts database: the next start", false, false},
        {"with its hospital, acts database connected", true, true},
        {"with its hospital, no acts database: the next start", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        ASSERT_EQ(own(), "2018-03-31:free 2018-03-15:-1");
        ASSERT_TRUE(deleteIt(r(), k.withActs ? &a() : nullptr, k.byHospital, dlg))
            << dlg.texts(DialogKind::Error).join("\n").toStdString();
        EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from reports where repn = 4")).toInt(), 0);
        if (!k.withActs) {
            EXPECT_EQ(own(), "2018-03-31:free 2018-03-15:-1");
            EXPECT_EQ(pending(), 1);
            CleanUpSanctionsAtStart(r(), a());
        }
        EXPECT_EQ(own(), QString());
        EXPECT_EQ(pending(), 0);
        EXPECT_EQ(foreign->changed(), QStringList());
        EXPECT_EQ(sankRows(a(), QStringLiteral("not (ID_REPORT = 4 and DATE_REPORT between '2018-03-01' and '2018-03-31' "
                                               "and USL_OK = 10)")),
                  others);
        // A second start takes nothing else.
        CleanUpSanctionsAtStart(r(), a());
        EXPECT_EQ(sankRows(a(), QStringLiteral("1 = 1")).size(), others.size());
    }
}

TEST_F(ReportKindOfCare, AnActHoldingABudgetReportsSanctionRefusesItsDeletion)
{
    a().execute(QStringLiteral("update sank set ID_AKT = 7 where ID_REPORT = 4 and USL_OK = 10 and DATE_REPORT = '2018-03-15'"));
    const QMap<int, QString> before = sankRows(a(), QStringLiteral("1 = 1"));
    for (const bool byHospital : {false, true}) {
        SCOPED_TRACE(byHospital ? "with its hospital" : "in the history");
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        EXPECT_FALSE(deleteIt(r(), &a(), byHospital, dlg));
        ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
        EXPECT_TRUE(dlg.texts(DialogKind::Error).first().contains(
            byHospital ? QStringLiteral("Санкции отчётов 4 включены в акты. Сначала удалите акты.")
                       : QStringLiteral("По этому отчёту был создан акт. Сначала удалите акт.")))
            << dlg.texts(DialogKind::Error).first().toStdString();
        EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from reports where repn = 4")).toInt(), 1);
        EXPECT_EQ(sankRows(a(), QStringLiteral("1 = 1")), before);
        EXPECT_EQ(pending(), 0);
    }
}
