// The average length of stay by diagnosis.

#include "CommonU.h"
#include "OutputFiles.h"
#include "ReportFixture.h"
#include "Umid_KD.h"

#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

// The sum of days and the number of stages go in and a whole number of hundredths comes out, so
// 429 stands for 4.29 days.
TEST(MidKdArithmetic, DaysAndRounding)
{
    // The arguments are month, then year. February is tried in a leap and a common year, and
    // December because it has no following month within the same year.
    EXPECT_EQ(TFmid_KD::DaysInMonth(2, 2024), 29);
    EXPECT_EQ(TFmid_KD::DaysInMonth(2, 2023), 28);
    EXPECT_EQ(TFmid_KD::DaysInMonth(4, 2024), 30);
    EXPECT_EQ(TFmid_KD::DaysInMonth(12, 2024), 31);
    EXPECT_EQ(MidKdHundredths(30, 7), 429);  // 4.2857 -> 4.29
    EXPECT_EQ(MidKdHundredths(1, 8), 12);    // 0.125 -> 0.12, half to even
    // 1/8 and 3/8 are both exact ties, 12.5 and 37.5 hundredths. Together they pin the rule:
    // rounding half up would turn the first into 13, and truncation would turn the second into 37.
    EXPECT_EQ(MidKdHundredths(3, 8), 38);    // 0.375 -> 0.38
    // A zero count gives 0 instead of a division by zero.
    EXPECT_EQ(MidKdHundredths(10, 0), 0);
}

// Each test starts from a fresh database holding three reports, of which only the first counts.
// The expected figures follow from it: I10 has 5 * 4 + 2 * 5 = 30 days over 7 stages, J18 has 3 +
// 6 = 9 days over 2, an average of 4.5.
class MidKdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = zared::testing::TestDatabase::create(QStringLiteral("report"));
        auto& c = db->connection();
        fixture::lpu(c, 1, 1, QStringLiteral("ЛПУ 1"), QStringLiteral("100001"));
        // March 2024: I10 with 7 stages and 30 paid days, J18 with 2 stages; a day hospital
        // and an unaccepted report do not count.
        fixture::Report r;
        fixture::report(c, r);
        // The counter runs on through both loops, giving ids 1 to 7 to I10 and 8 and 9 to J18. The
        // excluded stages take 50 and 60 to stay clear of them.
        int id = 1;
        const int i10[] = {4, 4, 4, 4, 4, 5, 5};
        for (int kd : i10)
            fixture::stage(c, {.id = id, .idIll = id, .kdoms = kd, .diag = QStringLiteral("I10")}), ++id;
        for (int kd : {3, 6})
            fixture::stage(c, {.id = id, .idIll = id, .kdoms = kd, .diag = QStringLiteral("J18")}), ++id;
        r.repn = 2;
        r.tipStac = 2;
        fixture::report(c, r);
        // Nine days stand out on purpose: if this stage were counted, I10 would average 39 / 8 =
        // 4.875 instead of 4.29.
        fixture::stage(c, {.id = 50, .idIll = 50, .repn = 2, .kdoms = 9, .diag = QStringLiteral("I10")});
        r.repn = 3;
        // The same r is reused, so the type must go back to 1. Otherwise the third report would be
        // excluded for two reasons and the acceptance check would go untested.
        r.tipStac = 1;
        r.accepted = false;
        fixture::report(c, r);
        fixture::stage(c, {.id = 60, .idIll = 60, .repn = 3, .kdoms = 9, .diag = QStringLiteral("I10")});
        WorkYear = 2024;
        TemplateDir = xlsx::sourceTemplateDir();
        SetOutputFolderOverride(out.path());
    }
    void TearDown() override
    {
        // The override points into the folder held by out, so it is withdrawn here, before the
        // fixture's members are destroyed.
        SetOutputFolderOverride(QString());
        ResetWorkingState();
    }
    // The condition is pasted into the query as SQL text, and the default 1=1 counts the whole
    // table.
    int rows(const char* where = "1=1")
    {
        return db->connection().scalar(QStringLiteral("select count(*) from mid_kd_for_mkb where ") + QLatin1String(where)).toInt();
    }
    std::unique_ptr<zared::testing::TestDatabase> db;
    zared::testing::TempDir out;
};

// The state that was read is handed to the next calculation and decides whether it adds a
// reference book or replaces those present. The returned number is the kod of the rows written,
// one row per diagnosis.
TEST_F(MidKdTest, StatesOverCalculationsAndRecalculation)
{
    auto& c = db->connection();
    EXPECT_EQ(ReadMidKdStatus(c, 3, 2024).state, MidKdState::NotCalculated);
    EXPECT_TRUE(ReadMidKdStatus(c, 3, 2024).hasCases);
    // hasCases is separate from the state: March and April are both without a calculation, but
    // only March has something to average.
    EXPECT_FALSE(ReadMidKdStatus(c, 4, 2024).hasCases) << "April has no accepted round-the-clock report";

    EXPECT_EQ(CalculateMidKd(c, 3, 2024, MidKdState::NotCalculated), 1);
    EXPECT_EQ(c.scalar(QStringLiteral("select mid_kd from mid_kd_for_mkb where mkb='I10'")).toDouble(), 4.29);
    EXPECT_EQ(ReadMidKdStatus(c, 3, 2024).state, MidKdState::Calculated);

    // A second calculation supersedes the first and keeps it.
    EXPECT_EQ(CalculateMidKd(c, 3, 2024, MidKdState::Calculated), 2);
    EXPECT_EQ(rows(), 4);
    // A superseded row has null in last, not 0, so a query for old rows must test for null.
    EXPECT_EQ(rows("last is null and kod=1"), 2);
    EXPECT_EQ(rows("last=1 and kod=2"), 2);
    // The source data has not changed; the second reference book for the month is enough to bring
    // this state.
    EXPECT_EQ(ReadMidKdStatus(c, 3, 2024).state, MidKdState::NeedsRecalculation);

    // Recalculation replaces every row of the month by one reference book, numbered after
    // what remains.
    EXPECT_EQ(CalculateMidKd(c, 3, 2024, MidKdState::NeedsRecalculation), 1);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(rows("kod=1 and last=1"), 2);
    EXPECT_EQ(ReadMidKdStatus(c, 3, 2024).state, MidKdState::Calculated);
}

// I10 with 7 stages lands in the upper list and J18 with 2 in the lower one. Columns 1 to 3 hold
// the diagnosis, the average and the number of stages. The rows after the upper list are checked
// for exactly one frequent diagnosis.
TEST_F(MidKdTest, ShowSheetListsFrequentThenRareDiagnoses)
{
    CalculateMidKd(db->connection(), 3, 2024, MidKdState::NotCalculated);
    auto book = MidKdWorkbook(db->connection(), TemplateDir, 3, 2024);
    auto& s = book->activeSheet();
    EXPECT_EQ(s.text(2, 1), QStringLiteral("I10"));
    EXPECT_DOUBLE_EQ(s.number(2, 2), 4.29);
    EXPECT_DOUBLE_EQ(s.number(2, 3), 7);
    EXPECT_TRUE(s.isEmpty(3, 1));
    EXPECT_EQ(s.text(4, 1), QStringLiteral("Справочник №1 с 01.03.2024 по 31.03.2024"));
    EXPECT_EQ(s.text(7, 1), QStringLiteral("Диагнозы, обнаруженные в малом количестве:"));
    EXPECT_EQ(s.text(8, 1), QStringLiteral("J18"));
    EXPECT_DOUBLE_EQ(s.number(8, 2), 4.5);
    EXPECT_DOUBLE_EQ(s.number(8, 3), 2);
}

// Combo box indexes start at 0, so 3 is April and 2 is March. Button1 needs a month with cases,
// Button2 a finished calculation.
TEST_F(MidKdTest, DialogEnablesItsButtonsByState)
{
    TFmid_KD dlg(db->connection());
    EXPECT_FALSE(dlg.Button1->isEnabled());
    EXPECT_TRUE(dlg.LabelStatus->text().isEmpty());
    dlg.cbMonth->setCurrentIndex(3); // April: nothing to average
    EXPECT_EQ(dlg.LabelStatus->text(), QStringLiteral("Не рассчитано"));
    EXPECT_FALSE(dlg.Button1->isEnabled());
    dlg.cbMonth->setCurrentIndex(2);
    EXPECT_TRUE(dlg.Button1->isEnabled());
    EXPECT_FALSE(dlg.Button2->isEnabled());
    dlg.Button1->click();
    EXPECT_EQ(dlg.LabelStatus->text(), QStringLiteral("Рассчитано"));
    EXPECT_TRUE(dlg.Button2->isEnabled());
    // The handler is called directly because it returns the path of the saved workbook, which a
    // click would discard. The file is then reopened to check what was really written.
    const QString path = dlg.Button2Click();
    EXPECT_TRUE(path.endsWith(QStringLiteral("tm1504.xlsx")));
    EXPECT_EQ(xlsx::Workbook::open(path)->activeSheet().text(2, 1), QStringLiteral("I10"));
}
