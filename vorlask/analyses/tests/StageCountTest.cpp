// ЭКСП5, the cases by their number of treatment stages, on a seeded report database run through
// the driver; figures read back from the saved workbook.

#include "DriverRun.h"
#include "CommonU.h"
#include "FormColMTL.h"
#include "ReportFixture.h"
#include "StageCountJob.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

class StageCountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS"},
                 {{1, "ЦРБ Первая", 1}, {2, "Городская", 2}, {3, "Без первых этапов", 2}, {4, "Дневной", 4}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 2);
        fx->report(3, 1, 2018, 5);                       // after the period
        fx->report(4, 4, 2018, 1, 2);                    // day hospital
        fx->report(5, 1, 2018, 1, 1, 1, false, false);   // not accepted
        fx->report(6, 3, 2018, 3);
        const auto stagesOf = [](int n) {
            QList<FixtureStage> s;
            for (int k = 1; k <= n; ++k)
                s << FixtureStage{k, 1, 100};
            return s;
        };
        // hospital 1: cases of one (twice), two, three, four and five stages
        int id = 10;
        for (int n : {1, 1, 2, 3, 4, 5})
            fx->stay(id++, 1, stagesOf(n));
        fx->stay(30, 3, stagesOf(1));
        fx->stay(31, 5, stagesOf(1));
        // hospital 2: one case of one stage, one of two
        fx->stay(40, 2, stagesOf(1));
        fx->stay(41, 2, stagesOf(2));
        // hospital 4: a day-hospital case of three stages
        fx->stay(50, 4, stagesOf(3));
        // hospital 3: cases whose stages mix payment kinds. The first: its first stage paid from
        // the budget, its second by ОМС; the second: ОМС, budget, ОМС.
        fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "OPLAT"}, {{60, 6, "Пациент 60", 1}, {61, 6, "Пациент 61", 1}});
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT"},
                 {{6001, 60, 1, 6, 2}, {6002, 60, 2, 6, 1}, {6101, 61, 1, 6, 1}, {6102, 61, 2, 6, 2}, {6103, 61, 3, 6, 1}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    int run(const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, QStringLiteral("exp5"), 2018, inputs, out);
    }
    QString book() const { return QDir(dir.file("out")).filePath("t28.xlsx"); }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// The workbook's rows: A the number, B the name, C..J the counts and shares.
TEST_F(StageCountTest, CountsCasesByStagesPerHospitalWithSharesAndTotal)
{
    QString out;
    ASSERT_EQ(run({"--from", "1", "--to", "3", "--ts-set", "1", "--oplat", "1"}, &out), 0) << out.toStdString();
    auto b = xlsx::Workbook::open(book());
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_TRUE(s.valueText(1, 2).endsWith(QStringLiteral(": вид оплаты - ОМС"))) << s.valueText(1, 2).toStdString();
    EXPECT_TRUE(s.valueText(2, 2).startsWith(QStringLiteral("За период с "))) << s.valueText(2, 2).toStdString();
    EXPECT_TRUE(s.valueText(2, 2).endsWith(QStringLiteral("  2018 года")));
    // five stages count once among "four or more"; May, the day hospital and the refused
    // report are left out
    ExpectRow(s, 6, {"1", "ЦРБ Первая", "2", "33.33", "1", "16.67", "1", "16.67", "2", "33.33"});
    ExpectRow(s, 7, {"2", "Городская", "1", "50", "1", "50", "0", "0", "0", "0"});
    // each case by its own ОМС stages, whatever their numbers: one (the second) and two (the
    // first and third)
    ExpectRow(s, 8, {"3", "Без первых этапов", "1", "50", "1", "50", "0", "0", "0", "0"});
    ExpectRow(s, 9, {"4", "Итого:", "4", "40", "3", "30", "1", "10", "2", "20"});
    EXPECT_EQ(s.valueText(10, 2), QString());
    EXPECT_EQ(s.style(9, 10).borders.bottom.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(6, 1).borders.left.style, xlsx::LineStyle::Thin);
}

TEST_F(StageCountTest, TypesOfStayAndPaymentKindsWidenTheCount)
{
    QString out;
    ASSERT_EQ(run({"--from", "1", "--to", "3", "--ts-set", "1,2", "--oplat", "1,2"}, &out), 0) << out.toStdString();
    auto b = xlsx::Workbook::open(book());
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_TRUE(s.valueText(1, 2).endsWith(QStringLiteral(": вид оплаты - ОМС+Бюджет")));
    // hospitals in the order they are first met with cases of four and more, three, two and
    // one stages; the mixed cases count every stage now
    ExpectRow(s, 6, {"1", "ЦРБ Первая", "2", "33.33", "1", "16.67", "1", "16.67", "2", "33.33"});
    ExpectRow(s, 7, {"2", "Без первых этапов", "0", "0", "1", "50", "1", "50", "0", "0"});
    ExpectRow(s, 8, {"3", "Дневной", "0", "0", "0", "0", "1", "100", "0", "0"});
    ExpectRow(s, 9, {"4", "Городская", "1", "50", "1", "50", "0", "0", "0", "0"});
    ExpectRow(s, 10, {"5", "Итого:", "3", "27.27", "3", "27.27", "3", "27.27", "2", "18.18"});
}

TEST_F(StageCountTest, MissingChoicesAndAnEmptyPeriodAreTold)
{
    const struct {
        QStringList inputs;
        const char* text;
    } cases[] = {
        {{"--from", "1", "--to", "3", "--oplat", "1"}, "Не выбран ни один тип стационара"},
        {{"--from", "1", "--to", "3", "--ts-set", "1"}, "Не выбран вид оплаты"},
        {{"--to", "3", "--ts-set", "1", "--oplat", "1"}, "выберите оба месяца"},
    };
    for (const auto& c : cases) {
        QString out;
        EXPECT_NE(run(c.inputs, &out), 0);
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.text))) << out.toStdString();
    }
    QString out;
    ASSERT_EQ(run({"--from", "7", "--to", "8", "--ts-set", "1", "--oplat", "1"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("не найдено ни одного МТЛ"))) << out.toStdString();
    EXPECT_FALSE(QFile::exists(book()));
}

TEST_F(StageCountTest, TheWindowAsksForItsChoicesFillsTheGridAndWritesTheBook)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    TFormColMTL::contextFactory = [&] { return FixtureContext(*fx, dir, 2018); };
    CurOplat = 1;
    TFormColMTL w;
    w.FormShow();
    EXPECT_TRUE(w.cg1[0]->isChecked());
    EXPECT_FALSE(w.cg1[1]->isChecked());
    EXPECT_TRUE(w.RadioButton1->isChecked());
    EXPECT_FALSE(w.RzBitBtn3->isEnabled());
    EXPECT_EQ(w.grid().Cells(2, 0), QStringLiteral("1 МТЛ, %"));
    w.RzBitBtn2Click();
    EXPECT_TRUE(script.messages().last().text.contains(QStringLiteral("оба месяца")));
    w.cbFrom->setCurrentIndex(0);
    w.cbTo->setCurrentIndex(2);
    w.RzBitBtn2Click();
    EXPECT_EQ(w.grid().Cells(0, 1), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(w.grid().Cells(2, 1), QStringLiteral("33.33"));
    EXPECT_EQ(w.grid().Cells(0, 4), QStringLiteral("Итого:"));
    EXPECT_EQ(w.grid().Cells(3, 4), QStringLiteral("3"));
    ASSERT_TRUE(w.RzBitBtn3->isEnabled());
    w.RzBitBtn3Click();
    TFormColMTL::contextFactory = nullptr;
    auto b = xlsx::Workbook::open(book());
    EXPECT_EQ(b->sheet(1).valueText(9, 2), QStringLiteral("Итого:"));
    EXPECT_EQ(b->sheet(1).valueText(6, 4), QStringLiteral("33.33"));
}

TEST(StageCountShares, RoundToHundredthsAndShowAsGeneralNumbers)
{
    const struct {
        qint64 count, total;
        const char* text;
    } cases[] = {{1, 3, "33.33"}, {2, 3, "66.67"}, {1, 2, "50"}, {3, 3, "100"}, {0, 5, "0"},
                 {1, 8, "12.5"},  {1, 16, "6.25"}, {1, 0, ""},   {1, 200000, "0"}, {1, 20000, "0.01"}};
    for (const auto& c : cases)
        EXPECT_EQ(StageShareText(c.count, c.total), QString::fromUtf8(c.text)) << c.count << "/" << c.total;
}

TEST(StageCountTemplate, T28HoldsTheTitleCellsAndTheHeader)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t28.xlt")));
    auto& s = b->sheet(1);
    EXPECT_FALSE(s.text(1, 2).isEmpty());
    EXPECT_TRUE(s.style(2, 2).font.bold);
    EXPECT_EQ(s.text(4, 2), QStringLiteral("Наименование ЛПУ"));
    EXPECT_EQ(s.text(4, 3), QStringLiteral("1 МТЛ"));
    EXPECT_EQ(s.text(5, 3), QStringLiteral("абс."));
    EXPECT_EQ(s.text(5, 10), QStringLiteral("%"));
    EXPECT_TRUE(s.text(6, 2).isEmpty());
}

} // namespace
