// ОКС and ОНМК with the quality-review sanctions: both versions' cells from fixture sanctions
// (only those of an act, reasons by code, the kind of care by type of stay and payment kind),
// the codes at the ends of a group, the residence choice and the error when the acts database
// is down; through the driver on seeded report and acts databases.

#include "DriverRun.h"
#include "RadioGroup.h"
#include "ReportFixture.h"
#include "uOKS_ONMK.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// The two databases are seeded once for the suite and shared, so a test must only read them: a
// changed row would shift the expected cells of the others. The settings and the books go to
// `dir`, which is new for each test. A test calls run(), checks its exit code, then reads the book
// through lastBook().
class OksOnmkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        acts = zared::testing::TestDatabase::create("acts");
        db::Connection& a = acts->connection();
        for (const auto& [kod, code] : std::vector<std::pair<int, const char*>>{{1, "3.2.3"}, {2, "3.8.1"}, {3, "4.1"}, {4, "3.14.2"}})
            a.execute("insert into SANCTIONS (KOD, CODE) values (:k, :c)", {{"k", kod}, {"c", code}});
        // The cases' sanctions under their reports (1 and 2, both of January 2018), and rows of
        // the acts database's other owners under the same case ids: the year before, another
        // month's report of the same number, and a report number this database lacks.
        const QDate jan(2018, 1, 31);
        // All rows have S_TIP 3, so they differ by act, type of stay, reason, report number and
        // date. S_OSN is a KOD of SANCTIONS above: 2 means reason 3.8.1. `akt` is a QVariant so
        // that it can be null, as in case 10's row with reason 3.14.2. Case 20 has type of stay 11
        // because its report is of payment kind 6.
        const struct {
            int idcase, usl, osn;
            QVariant akt;
            double sum, penalty;
            int repn;
            QDate date;
        } sank[] = {{10, 1, 1, 5, 300.4, 50, 1, jan},  {10, 1, 2, 5, 200.6, 0, 1, jan}, {10, 1, 4, QVariant(), 10, 0, 1, jan},
                    {10, 22, 2, 5, 10, 0, 1, jan},     {20, 11, 2, 7, 1000, 100, 2, jan}, {30, 1, 3, 5, 10, 0, 1, jan},
                    {11, 1, 1, 5, 10, 0, 1, jan},
                    {10, 1, 2, 8, 999, 9, 1, QDate(2017, 1, 31)}, {20, 11, 2, 8, 999, 9, 2, QDate(2018, 5, 31)},
                    {30, 1, 1, 8, 999, 9, 77, jan}};
        for (const auto& s : sank)
            a.execute("insert into sank (IDCASE, USL_OK, S_OSN, ID_AKT, S_SUM, S_PENALTY, S_TIP, ID_REPORT, DATE_REPORT) "
                      "values (:i, :u, :o, :a, :s, :p, 3, :r, :d)",
                      {{"i", s.idcase}, {"u", s.usl}, {"o", s.osn}, {"a", s.akt}, {"s", s.sum}, {"p", s.penalty},
                       {"r", s.repn}, {"d", s.date}});

        fx = ReportFixture::create();
        fx->clear({"LPU", "LPU_MCOD"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "Первая"}, {2, "Вторая"}, {3, "Без кода"}});
        fx->rows("LPU_MCOD", {"LPU_ID", "MCOD"}, {{1, "340001"}, {2, "340002"}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 1, 1, 6);
        fx->report(3, 1, 2018, 2, 2);          // day hospital
        fx->report(4, 3, 2018, 1);             // no code of the hospital
        fx->report(5, 1, 2018, 2, 1, 1, true); // out of territory
        fx->report(6, 1, 2018, 3);             // after the period
        // id, repn, outcome, sum_ekmp, stages (diagnosis, cost)
        addCase(10, 1, 9, 100.0, {{"I21.0", 1000}});
        addCase(11, 1, 1, QVariant(), {{"I22", 500}});
        addCase(20, 2, 3, 0.0, {{"I24.1", 2000}});
        addCase(30, 1, 9, 5.0, {{"I63.1", 100}, {"I61.0", 200}});
        addCase(31, 2, 1, QVariant(), {{"G45.1", 400}});
        // The cases that must stay out cost 10 each, so one let in by mistake shows in the sums:
        // 4200 would become 4210.
        addCase(40, 3, 1, QVariant(), {{"I21", 10}});
        addCase(41, 4, 1, QVariant(), {{"I21", 10}});
        addCase(50, 5, 1, QVariant(), {{"I21.9", 700}});
        addCase(60, 6, 1, QVariant(), {{"I21.9", 10}});
        addCase(61, 1, 1, QVariant(), {{"I25.1", 10}}); // neither group
        // April: a stage of each code at either end of a group's codes and of the codes just
        // beside them, each cost a power of two.
        fx->report(7, 1, 2018, 4);
        // In each four codes the first two are the ends that count and the last two their
        // neighbours that do not. I20 without a digit lies just before I20.0, while G45 without a
        // digit is itself the start of its group.
        const char* const ends[] = {"I20.0", "I24.9", "I20", "I25", "G45", "I66.9", "G44.9", "I67"};
        for (int k = 0; k < 8; ++k)
            addCase(70 + k, 7, 1, QVariant(), {{ends[k], double(1 << k)}});
    }
    static void TearDownTestSuite()
    {
        fx.reset();
        acts.reset();
    }
    // The report must be added before its cases, since OPLAT is read from it and copied to the
    // case and its stages. A stage's ID is the case id times 100 plus its number, so case 30 gets
    // 3001 and 3002; this stays unique below 100 stages a case.
    static void addCase(int id, int repn, int outcome, const QVariant& ekmp, const QList<std::pair<const char*, double>>& stages)
    {
        const int oplat = fx->connection().scalar("select OPLAT from REPORTS where REPN = :r", {{"r", repn}}).toInt();
        fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "SISHOD_LECE", "SUM_EKMP", "OPLAT"},
                 {{id, repn, "Пациент", outcome, ekmp, oplat}});
        int nom = 0;
        for (const auto& [diag, cost] : stages) {
            ++nom;
            fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "STAC_DIAG", "OCNCOST"},
                     {{id * 100 + nom, id, nom, repn, oplat, diag, cost}});
        }
    }

    // Returns the driver's exit code, with its output in `out`. The inputs come after the default
    // January to February, and the tests that give their own --from and --to rely on the later
    // values winning. Without `withActs` the settings have no connection string for the acts
    // database.
    int run(const QStringList& inputs, QString* out, bool withActs = true)
    {
        QString ini = QStringLiteral("[Params]\n");
        if (withActs)
            ini += "AKTConStr=" + acts->path() + "\n";
        EXPECT_TRUE(WriteSettings(dir, ini));
        return RunAnalysisDriver(*fx, dir, QStringLiteral("oks-onmk"), 2018, QStringList{"--from", "1", "--to", "2"} + inputs, out);
    }
    // The newest book comes first in the time order, which matters when a test runs the driver
    // twice. Call it only after a run that ended with 0, as it takes the first file without
    // looking whether there is one.
    std::unique_ptr<xlsx::Workbook> lastBook() const
    {
        const QStringList files = QDir(dir.file("out")).entryList({"OKS*.xlsx"}, QDir::Files, QDir::Time);
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath(files.first()));
    }
    // Cells are counted from 1, and `last` is included.
    static QStringList row(xlsx::Worksheet& s, int r, int last)
    {
        QStringList out;
        for (int c = 1; c <= last; ++c)
            out << s.valueText(r, c);
        return out;
    }

    static inline std::unique_ptr<ReportFixture> fx;
    static inline std::unique_ptr<zared::testing::TestDatabase> acts;
    zared::testing::TempDir dir;
};

TEST_F(OksOnmkTest, VersionOneCountsPerHospitalWithTheSanctionsOfAnAct)
{
    QString out;
    ASSERT_EQ(run({"--variant", "1"}, &out), 0) << out.toStdString();
    auto b = lastBook();
    xlsx::Worksheet& oks = b->sheet(1);
    EXPECT_EQ(oks.valueText(1, 1), "За период январь - февраль 2018 года");
    EXPECT_EQ(b->sheet(2).valueText(1, 1), "За период январь - февраль 2018 года");
    // The cost 2200 is 1000 + 500 + 700, from cases 10, 11 and 50. The two sanctions are case 10's
    // rows of act 5 with reasons 3.2.3 and 3.8.1; its row without an act and its row with type of
    // stay 22 add nothing. Case 11 has a null SUM_EKMP, and its row with an act is not in the
    // count either.
    EXPECT_EQ(row(oks, 5, 15), QStringList({"Первая", "3", "1", "2", "2200", "1", "2", "2", "1", "0", "0", "0", "0", "1", "0"}));
    // Payment kind 6: its sanctions under kind of care 11.
    EXPECT_EQ(row(oks, 6, 15), QStringList({"Вторая", "1", "0", "0", "2000", "1", "1", "1", "0", "0", "0", "0", "0", "1", "0"}));
    // The hospital without a code gets no row, so the list ends after two.
    EXPECT_EQ(oks.valueText(7, 1), "");
    EXPECT_EQ(oks.style(6, 15).borders.right.style, xlsx::LineStyle::Thin);
    // A stroke case with stages of two groups counts in both, once per flag row.
    xlsx::Worksheet& onmk = b->sheet(2);
    // Case 30 has stages I63.1 and I61.0, costing 100 + 200 = 300. Its single outcome and its
    // single sanction therefore both show as 2. That sanction has reason 4.1, which leaves the
    // cells after the total at 0.
    EXPECT_EQ(row(onmk, 5, 17), QStringList({"Первая", "1", "1", "0", "2", "0", "300", "2", "2", "0", "0", "0", "0",
                                             "0", "0", "0", "0"}));
    EXPECT_EQ(row(onmk, 6, 17), QStringList({"Вторая", "0", "0", "1", "0", "1", "400", "0", "0", "0", "0", "0", "0",
                                             "0", "0", "0", "0"}));
}

TEST_F(OksOnmkTest, VersionTwoSumsTheGroupsAndResidenceNarrows)
{
    QString out;
    ASSERT_EQ(run({"--variant", "2"}, &out), 0) << out.toStdString();
    auto b = lastBook();
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(4, 5), "За период январь - февраль 2018 года");
    // 1201 is 200.6 + 1000 rounded, the sanctions with reason 3.8.1 of cases 10 and 20, and 100 is
    // their penalties. Case 10's 300.4 with penalty 50, reason 3.2.3, is in neither sum. Case 20
    // counts although its SUM_EKMP is 0: zero is not treated as null.
    EXPECT_EQ(row(s, 9, 8), QStringList({"ОКС", "2", "4", "4200", "2", "2", "1201", "100"}));
    // Here case 30 counts once despite its two groups, so there are 2 cases, and the cost is 100 +
    // 200 + 400.
    EXPECT_EQ(row(s, 10, 8), QStringList({"ОНМК", "2", "2", "700", "1", "0", "0", "0"}));
    ASSERT_EQ(run({"--variant", "2", "--residence", "1"}, &out), 0) << out.toStdString();
    // Residence 1 drops case 50, whose report is out of territory: 4 cases become 3 and 4200 less
    // 700 is 3500.
    EXPECT_EQ(row(lastBook()->sheet(1), 9, 4), QStringList({"ОКС", "2", "3", "3500"}));
}

TEST_F(OksOnmkTest, TheActsDatabaseDownIsAnErrorAndThePeriodIsChecked)
{
    QString out;
    EXPECT_EQ(run({"--variant", "1"}, &out, false), 1);
    EXPECT_TRUE(out.contains(OksNoActsText)) << out.toStdString();
    // The exit codes tell the two failures apart: 2 for a period that ends before it starts, 1 for
    // the acts database.
    EXPECT_EQ(run({"--from", "3", "--to", "2"}, &out), 2);
    EXPECT_TRUE(out.contains(OksPeriodText)) << out.toStdString();
}

TEST_F(OksOnmkTest, TheCodesAtTheEndsOfAGroupCountAndTheirNeighboursDoNot)
{
    QString out;
    ASSERT_EQ(run({"--from", "4", "--to", "4", "--variant", "2"}, &out), 0) << out.toStdString();
    auto b = lastBook();
    xlsx::Worksheet& s = b->sheet(1);
    // Since the costs are powers of two, a sum names its cases: 3 is 1 + 2, so I20.0 and I24.9
    // alone, and 48 below is 16 + 32, so G45 and I66.9 alone.
    EXPECT_EQ(row(s, 9, 8), QStringList({"ОКС", "1", "2", "3", "0", "0", "0", "0"}));
    EXPECT_EQ(row(s, 10, 8), QStringList({"ОНМК", "1", "2", "48", "0", "0", "0", "0"}));
}

TEST(OksOnmkWindow, ResidencePresetsFollowTheRole)
{
    TfmOKS_ONMK w;
    const struct {
        int who;
        bool local, other;
    } cases[] = {{1, true, true}, {2, false, true}, {2778, true, false}, {2779, true, false}, {3, true, true}};
    // One window serves all the roles in turn, so FormCreate has to set both boxes each time; role
    // 2778 right after role 2 would fail if a box kept its earlier state.
    for (const auto& c : cases) {
        w.FormCreate(c.who);
        EXPECT_EQ(w.cb1->isChecked(), c.local) << c.who;
        EXPECT_EQ(w.cb2->isChecked(), c.other) << c.who;
        EXPECT_EQ(w.rgVer->ItemIndex(), 0);
    }
}

TEST(OksOnmkCodes, TheGroupsHoldTheirRanges)
{
    EXPECT_EQ(OksCodes().size(), 18);
    EXPECT_TRUE(StrokeCodes(2).contains("I60.7"));
    // ICD-10 has I60.7 but goes from I61.6 to I61.8, so a list made by counting the last digit up
    // would hold a code that does not exist.
    EXPECT_FALSE(StrokeCodes(2).contains("I61.7"));
    EXPECT_TRUE(StrokeCodes(3).contains("I66.4"));
    EXPECT_EQ(StrokeCodes(1).last(), "I64");
}

// The tests above read fixed cells, so a column or row moved in a template breaks them. Reason
// 3.14 closes the sheets at columns 15 and 17, the widths read there, and version two's groups
// stand in rows 9 and 10.
TEST(OksOnmkTemplates, BothVersionsHoldTheirSheetsAndRows)
{
    auto v1 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "OKS_ONMK.xltx"));
    ASSERT_GE(v1->sheetCount(), 2);
    EXPECT_EQ(v1->sheet(1).valueText(3, 15), "3.14");
    EXPECT_EQ(v1->sheet(2).valueText(3, 17), "3.14");
    auto v2 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "OKS_ONMK_VER2.xltx"));
    EXPECT_EQ(v2->sheet(1).valueText(9, 1), "ОКС");
    EXPECT_EQ(v2->sheet(1).valueText(10, 1), "ОНМК");
}

} // namespace
