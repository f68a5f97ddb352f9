/*
 * Checks the parts from which report statements, titles and file names are put together. The SQL
 * fragments are compared first as text with bound values, which takes no database, and then by the
 * cases they select on a fixture database. ReportFrameDbTest builds that database once for the
 * suite and its tests only query it, so they do not depend on their order. The comparison of the
 * two stage rules writes rows of its own and therefore makes a separate fixture.
 */
#include "ReportFixture.h"
#include "ReportJob.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/testing/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

using Values = std::vector<std::pair<QString, QVariant>>;

// The two NSZ flags act on different payment kinds: nszOms widens kind 1 from Without to Any,
// while nszVmp does so for kind 6 and leaves kind 1 at Without. With no kind chosen, nszOms alone
// still gives a choice, kind 1 with Only, and no box at all gives an empty list.
TEST(ReportFragmentsTest, PaymentChoicesOfTheBoxes)
{
    struct Case {
        QList<int> kinds;
        bool nszOms, nszVmp;
        QList<PayChoice> choices;
    } cases[] = {
        {{1}, false, false, {{1, Nsz::Without}}},
        {{1}, true, false, {{1, Nsz::Any}}},
        {{}, true, false, {{1, Nsz::Only}}},
        {{1, 2, 6, 7}, false, true, {{1, Nsz::Without}, {2, Nsz::Any}, {6, Nsz::Any}, {7, Nsz::Any}}},
        {{6}, false, false, {{6, Nsz::Without}}},
        {{}, false, false, {}},
    };
    for (const Case& c : cases) {
        ReportInputs in;
        in.payKinds = c.kinds;
        in.nszOms = c.nszOms;
        in.nszVmp = c.nszVmp;
        EXPECT_EQ(PayChoicesOf(in), c.choices);
    }
    EXPECT_EQ(NszValue(false, false), 0);
    EXPECT_EQ(NszValue(false, true), 1);
    EXPECT_EQ(NszValue(true, true), 2);
}

TEST(ReportFragmentsTest, TextAndBoundValues)
{
    // Parameters are numbered by their place in the list, not by the value: payment kind 6 stands
    // second and is bound as opl1. Without needs the coalesce because a null DOPFOND must count as
    // "not 1"; Only can compare directly, as null = 1 is never true. The value names are expected
    // in lower case, pdb for the :pDB of the text.
    struct Case {
        db::SqlFragment fragment;
        QString text;
        Values values;
    } cases[] = {
        {PayKindsFragment({{1, Nsz::Without}, {6, Nsz::Only}, {2, Nsz::Any}}, "r.OPLAT", "s.DOPFOND"),
         "((r.OPLAT = :opl0 and coalesce(s.DOPFOND, 0) <> 1) or (r.OPLAT = :opl1 and s.DOPFOND = 1) or (r.OPLAT = :opl2))",
         {{"opl0", 1}, {"opl1", 6}, {"opl2", 2}}},
        {PayKindsFragment({}, "r.OPLAT", "s.DOPFOND"), "(1 = 0)", {}},
        {ResidenceFragment(Residence::Local, "r.INOGOR"), "r.INOGOR = :inog", {{"inog", "0"}}},
        {ResidenceFragment(Residence::Other, "r.INOGOR"), "r.INOGOR = :inog", {{"inog", "1"}}},
        {ResidenceFragment(Residence::LocalAndOther, "r.INOGOR"), "0=0", {}},
        {TipStacSetFragment({2, 4}, "r.TIP_STAC"), "r.TIP_STAC in (:ts0,:ts1)", {{"ts0", 2}, {"ts1", 4}}},
        {PeriodFragment("r.DATE_BEG", QDate(2018, 1, 1), QDate(2018, 3, 31)), "r.DATE_BEG between :pDB and :pDE",
         {{"pdb", QDate(2018, 1, 1)}, {"pde", QDate(2018, 3, 31)}}},
        {HospitalListFragment("r.LPU", {5, 12}), "r.LPU in (:lpu0,:lpu1)", {{"lpu0", 5}, {"lpu1", 12}}},
        {HospitalListFragment("r.LPU", {}), "r.LPU in (NULL)", {}},
        {SampleTypeFragment(0, "s"), "coalesce(s.PR_NOV, 0) = 0", {}},
        {SampleTypeFragment(1, "s"), "s.SUM_MEK is null", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fragment.text(), c.text);
        EXPECT_EQ(c.fragment.values(), c.values) << c.text.toStdString();
    }
    // One wrong type of stay rejects the whole list: 1 alone is accepted, but the 5 beside it
    // makes the call throw instead of being dropped.
    EXPECT_THROW(TipStacSetFragment({1, 5}, "r.TIP_STAC"), ReportInputError);
}

// ---- On the fixture -----------------------------------------------------------------------------

class ReportFrameDbTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. A test added here that changes rows would
    // change what the others select, because they share this database.
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "LPU_SELO"},
                 {{1, "ЦРБ Заречная", 1, 0, 1},
                  {2, "Больница \"Надежда\" им. О'Нила", 2, 0, 0},
                  {48, "Ведомственная 48", 5, 4, 0},
                  {50, "Без группы", 0, 0, 0}});
        // Reports 2 to 4 each differ from report 1 in something a fragment filters on: report 2 in
        // hospital and residence, report 3 in month and payment kind 6, report 4 in hospital and
        // type of stay 3. So each filter has a case to leave out.
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 1, 1, 1, true);
        fx->report(3, 1, 2018, 2, 1, 6);
        fx->report(4, 48, 2018, 1, 3);
        fx->report(5, 2, 2018, 1, 1, 1, false, false); // not accepted
        // The trailing 1 of case 11 is what the DOPFOND condition finds; the other stays go
        // without it.
        fx->stay(10, 1, {{1, 5, 1000.50}, {2, 3, 0.25}});
        fx->stay(11, 1, {{1, 2, 10}}, 1);
        fx->stay(20, 2, {{1, 7, 700}});
        fx->stay(30, 3, {{1, 4, 400}});
        fx->stay(40, 4, {{1, 1, 1}});
        // The same service is put on the second stage of case 10 and on the first stage of case
        // 11, so the stage rule can be told apart from a plain test of NOM_MTL = 1.
        fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER"},
                 {{10, 1, 2, "A16.20.079", QDate(2018, 1, 10)}, {11, 1, 1, "A16.20.079", QDate(2018, 1, 10)}});
        // The stage rule matches a service within the stage's group, so the MTL rows must carry
        // KSG 5 for the STAGE_KSG row below to apply to them.
        fx->connection().execute("update MTL set KSG_ID = 5");
        fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE", "DATEBEG"}, {{5, "A16.20.079", 2, QDate(2018, 1, 1)}});
        // With both columns set, case 20 fails either sample type: PR_NOV is not 0 and SUM_MEK is
        // not null.
        fx->connection().execute("update STACION set PR_NOV = 1, SUM_MEK = 10 where ID_ILL = 20");
    }
    // Releases the database when the suite ends instead of leaving it to the destruction of
    // statics at program exit.
    static void TearDownTestSuite() { fx.reset(); }

    // The ID_ILL of the stages that a statement with the fragment selects.
    static QList<int> casesOf(const QString& where, const std::map<QString, db::SqlFragment>& macros)
    {
        // A case has one MTL row per stage, so case 10 would come twice without the distinct; the
        // fixed order lets the result be compared as a list.
        db::Query q(fx->connection(), "select distinct m.ID_ILL from REPORTS r join STACION s on s.REPN = r.REPN"
                                      " join MTL m on m.ID_ILL = s.ID_ILL where r.SEE1 = 1 and r.SEE2 = 1 and "
                                          + where + " order by 1");
        // A fragment brings its bound values along with its text, which is why no parameter is set
        // separately before the open.
        for (const auto& [name, fragment] : macros)
            q.setMacro(name, fragment);
        QList<int> out;
        for (q.open(); !q.eof(); q.next())
            out << q.field(0).asInt();
        return out;
    }
    // Null outside SetUpTestSuite and TearDownTestSuite, so casesOf works only from tests of this
    // suite.
    static inline std::unique_ptr<ReportFixture> fx;
};

TEST_F(ReportFrameDbTest, FragmentsSelectOnTheRealSchema)
{
    // Traced for the first row: case 30 drops out because its report has payment kind 6, and case
    // 11 because of its DOPFOND, which leaves 10, 20 and 40. An empty hospital list selects
    // nothing, since a comparison with NULL is never true.
    const QDate jan(2018, 1, 1), janEnd(2018, 1, 31);
    struct Case {
        const char* what;
        db::SqlFragment f;
        QList<int> cases;
    } cases[] = {
        {"ОМС without НСЗ", PayKindsFragment({{1, Nsz::Without}}, "r.OPLAT", "s.DOPFOND"), {10, 20, 40}},
        {"НСЗ of ОМС only", PayKindsFragment({{1, Nsz::Only}}, "r.OPLAT", "s.DOPFOND"), {11}},
        {"ОМС and ВМП", PayKindsFragment({{1, Nsz::Any}, {6, Nsz::Any}}, "r.OPLAT", "s.DOPFOND"), {10, 11, 20, 30, 40}},
        {"local", ResidenceFragment(Residence::Local, "r.INOGOR"), {10, 11, 30, 40}},
        {"other", ResidenceFragment(Residence::Other, "r.INOGOR"), {20}},
        {"types 1, 2", TipStacSetFragment({1, 2}, "r.TIP_STAC"), {10, 11, 20, 30}},
        {"January", PeriodFragment("r.DATE_BEG", jan, janEnd), {10, 11, 20, 40}},
        {"hospitals 2, 48", HospitalListFragment("r.LPU", {2, 48}), {20, 40}},
        {"no hospital", HospitalListFragment("r.LPU", {}), {}},
        {"care given", SampleTypeFragment(0, "s"), {10, 11, 30, 40}},
        {"presented after МЭК", SampleTypeFragment(1, "s"), {10, 11, 30, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(casesOf("%f", {{"f", c.f}}), c.cases) << c.what;
    // two lists of one statement do not collide
    EXPECT_EQ(casesOf("%a and %b", {{"a", HospitalListFragment("r.LPU", {1, 2})}, {"b", TipStacSetFragment({1}, "r.TIP_STAC")}}),
              (QList<int>{10, 11, 20, 30}));
}

// IDs here are the case number times 100 plus the stage number, so 1002 is stage 2 of case 10.
// Stages without any operation, such as 2001, stay in; 1101 goes out although it is the first
// stage of its case, because the rule looks at the service done and not at the stage number.
TEST_F(ReportFrameDbTest, StageOneRuleCountsStagedTreatmentOnce)
{
    // stage 2 of case 10 has a service of stage 2: only its first stage counts
    db::Query q(fx->connection(), "select m.ID from MTL m where %stage1 order by 1");
    q.setMacro("stage1", StageOneFragment("m"));
    QList<int> ids;
    for (q.open(); !q.eof(); q.next())
        ids << q.field(0).asInt();
    EXPECT_EQ(ids, (QList<int>{1001, 2001, 3001, 4001})); // 1002 and 1101 carry a stage-2 service
}

// The table of later stages holds exactly the stages the stage-1 rule leaves out, however the
// operation's date, the group's dates and stage and the stage's group fall.
TEST(StageRules, TheLaterStagesAreWhatTheStageOneRuleLeavesOut)
{
    // A fresh base, since the final comparison expects exactly the stages of the table below and
    // no MTL rows from elsewhere.
    auto fx = ReportFixture::create();
    fx->report(1, 1, 2018, 1);
    const QDate jan10(2018, 1, 10);
    const struct {
        int idIll, nomMtl;
        // A null ksg makes a stage without a group; a null uslug adds no operation for the stage.
        QVariant ksg;
        const char* uslug;
        QDate operated;
        bool later;
    } stages[] = {
        {1, 1, 5, "B2", jan10, true},               // a service of stage 2 of its group
        {1, 2, 5, nullptr, {}, false},              // the same case's stage without one
        {2, 1, 6, "B2", jan10, false},              // the service places another group
        {3, 1, 5, "B2", QDate(2017, 12, 31), false}, // done before the group's stage began
        {4, 1, 5, "BN", jan10, false},              // stage not given: the first
        {5, 1, 5, "B3", QDate(2018, 3, 1), false},  // after the group's stage ended
        {6, 1, 5, "B3", QDate(2018, 2, 28), true},  // on its last day
        {7, 1, QVariant(), "B2", jan10, false},     // a stage of no group
        {8, 1, 5, "B2", jan10, true},               // two later services, one stage
        {8, 1, 5, "B3", jan10, true},
        {9, 1, 5, "B1", jan10, false},              // a service of stage 1
    };
    QSet<int> cases;
    for (const auto& st : stages) {
        // Stage 8/1 is listed twice to give it two operations. The set keeps its MTL row, ID 801,
        // from being inserted a second time, while both OPERAT rows are still written.
        if (!cases.contains(st.idIll * 100 + st.nomMtl)) {
            cases.insert(st.idIll * 100 + st.nomMtl);
            fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "KSG_ID"},
                     {{st.idIll * 100 + st.nomMtl, st.idIll, st.nomMtl, 1, 1, st.ksg}});
        }
        if (st.uslug)
            fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER"},
                     {{st.idIll, 1, st.nomMtl, st.uslug, st.operated}});
    }
    // A null DATEEND leaves the stage open-ended, and DATEEND itself is still included: B3 counts
    // on 28 February but not on 1 March.
    fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE", "DATEBEG", "DATEEND"},
             {{5, "B1", 1, QDate(2018, 1, 1), QVariant()}, {5, "B2", 2, QDate(2018, 1, 1), QVariant()},
              {5, "B3", 3, QDate(2018, 1, 1), QDate(2018, 2, 28)}, {5, "BN", QVariant(), QDate(2018, 1, 1), QVariant()}});
    // Puts both rules side by side for each stage. The later table is matched on case, stage
    // number and group, so a null KSG_ID finds nothing there. A count is used rather than an
    // existence test, so that two services of stage 801 giving two rows would show as 2.
    db::Query q(fx->connection(),
                "select m.ID, iif(%stage1, 1, 0) ONE, (select count(*) from %later d where d.ID_ILL = m.ID_ILL"
                " and d.NOM_MTL = m.NOM_MTL and d.KSG = m.KSG_ID) LATER from MTL m order by m.ID");
    q.setMacro("stage1", StageOneFragment("m"));
    q.setMacro("later", db::SqlFragment(LaterStagesTable()));
    QMap<int, int> expected;
    for (const auto& st : stages)
        expected[st.idIll * 100 + st.nomMtl] = st.later ? 1 : 0;
    QMap<int, int> found;
    for (q.open(); !q.eof(); q.next()) {
        // Exactly one side may claim a stage: a sum of 0 would mean that neither counts it, a sum
        // of 2 that it is counted twice.
        EXPECT_EQ(q.field(1).asInt() + q.field(2).asInt(), 1) << q.field(0).asInt();
        found[q.field(0).asInt()] = q.field(2).asInt();
    }
    // Comparing whole maps also catches a stage that is absent from the result, which the check in
    // the loop cannot see.
    EXPECT_EQ(found, expected);
}

// The name holds double quotes and an apostrophe. Bound as a parameter it reaches the engine as
// data, so neither character can end a literal in the statement.
TEST_F(ReportFrameDbTest, ABoundNameWithQuotesFindsItsHospital)
{
    db::Query q(fx->connection(), "select ID from LPU where NAME = :name");
    q.setParam("name", "Больница \"Надежда\" им. О'Нила");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field(0).asInt(), 2);
}

TEST_F(ReportFrameDbTest, HospitalSelectionAndGroupTotals)
{
    const QList<Hospital> all = LoadHospitals(fx->connection(), HospitalList::All);
    ASSERT_EQ(all.size(), 4);
    // Keeps the order in which SelectHospitals returns the rows, so the cases below check the
    // order as well as the choice.
    const auto ids = [&](const QSet<int>& marked, const QSet<int>& groups) {
        QList<int> out;
        for (const Hospital& h : SelectHospitals(all, marked, groups))
            out << h.id;
        return out;
    };
    // Marks and groups add up: hospital 50 is marked, group 2 brings hospital 2, and both come
    // out. Hospital 48 is found by its LPU_GRPS of 5, not by its OLD_GRPS of 4. Nothing marked and
    // no group chosen means no hospital, not all of them.
    struct Case {
        QSet<int> marked, groups;
        QList<int> ids;
    } cases[] = {
        {{}, {1}, {1}},
        {{}, {GroupRural}, {1}},
        {{}, {5}, {48}},
        {{50}, {2}, {2, 50}},
        {{}, {GroupAll}, {1, 2, 48, 50}},
        {{}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(c.marked, c.groups), c.ids);

    // The group for totals depends on the year: hospital 48 counts in group 5 for 2008 and in
    // group 4 for 2009. Hospital 50, whose LPU_GRPS is 0, is put in group 6.
    struct Group {
        int id, year, group;
    } groups[] = {
        {48, 2008, 5}, {48, 2009, 4}, {48, 2018, 4}, {1, 2018, 1}, {50, 2018, 6},
    };
    for (const Group& g : groups) {
        // The iterator is dereferenced at once, so an id in groups must be among the loaded
        // hospitals.
        const Hospital& h = *std::find_if(all.begin(), all.end(), [&](const Hospital& x) { return x.id == g.id; });
        EXPECT_EQ(TotalsGroup(h, g.year), g.group) << g.id << " " << g.year;
    }
    // Amounts with the same three keys are summed, 5 + 7 = 12, and a combination never added reads
    // as 0.
    GroupTotals t;
    t.add(4, 0, 2, 5);
    t.add(4, 0, 2, 7);
    t.add(6, 1, 2, 1);
    EXPECT_EQ(t.value(4, 0, 2), 12);
    EXPECT_EQ(t.value(6, 1, 2), 1);
    EXPECT_EQ(t.value(5, 0, 2), 0);
}

TEST(ReportSettingsTest, HomeRegionAndInsurersFromTheSettings)
{
    // A null settings pointer stands for the built-in defaults, which must themselves pass the
    // check. An insurer without a known name is shown by its number as text.
    zared::testing::TempDir dir;
    const QString path = dir.file("vorlask.ini");
    EXPECT_EQ(HomeRegionCode(nullptr), QStringLiteral("3400")) << "as the intake stores a local patient's POL_OBL";
    EXPECT_TRUE(CheckReportSettings(nullptr).isEmpty());
    EXPECT_EQ(InsurerShortName(nullptr, 2778), QStringLiteral("Заречье-Мед"));
    EXPECT_EQ(InsurerShortName(nullptr, 2989), QStringLiteral("2989"));
    {
        // The inner block closes the file, and so flushes it, before IniFile reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Reports]\nHomeTerritory=6100\nInsurer2779=\xd0\x9c\xd0\xb5\xd0\xb4\n");
    }
    ini::IniFile ini(path);
    EXPECT_EQ(HomeRegionCode(&ini), QStringLiteral("6100"));
    EXPECT_EQ(InsurerShortName(&ini, 2779), QStringLiteral("Мед"));
    EXPECT_TRUE(CheckReportSettings(&ini).isEmpty());
    // The old default "34" is named at start: no local patient would be found by it.
    ini.writeString("Reports", "HomeTerritory", "34");
    const QStringList problems = CheckReportSettings(&ini);
    // An assertion that stops the test, because the next line indexes the first problem.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("[Reports] HomeTerritory = \"34\""))) << problems[0].toStdString();
}

TEST(ReportTitleTest, StateOfTheBaseFromTheClock)
{
    // Single-digit parts show that day, month, hour, minute and second are padded to two digits.
    EXPECT_EQ(StateOfBaseTitle(QDateTime(QDate(2018, 3, 5), QTime(9, 7, 3))),
              QStringLiteral("по состоянию базы на 05.03.2018, 09:07:03"));
}

// The test creates no file between the calls, yet each gets another name. FreeFileName must
// therefore take the name on disk itself before it returns; the numbering starts at 2.
TEST(FreeFileNameTest, NextFreeNameWhenTaken)
{
    zared::testing::TempDir dir;
    EXPECT_EQ(FreeFileName(dir.path(), "t21", ".xlsx"), dir.file("t21.xlsx"));
    EXPECT_EQ(FreeFileName(dir.path(), "t21", ".xlsx"), dir.file("t21 (2).xlsx"));
    EXPECT_EQ(FreeFileName(dir.path(), "t21", ".xlsx"), dir.file("t21 (3).xlsx"));
}

} // namespace
