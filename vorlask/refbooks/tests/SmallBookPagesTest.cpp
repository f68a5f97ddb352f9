#include "SmallBookPages.h"
#include "RefBooksU.h"

#include "CommonU.h"
#include "VorlaskServices.h"

#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

class SmallBookPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        auto& c = db->connection();
        c.execute("insert into LPU (ID, NAME) values (301, 'Больница 301')");
        c.execute("insert into HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) values (1, 301, '2010-03-08', 1)");
        c.execute("insert into VETERAN (FAMILY, NAME, FATHER, DR, M_3) values ('ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ', '1925-01-01', '+')");
        c.execute("insert into VETERAN (FAMILY, NAME, DR, M_4) values ('СИДОРОВ', 'ПЁТР', '1924-01-01', '+')");
    }
    static void TearDownTestSuite() { delete db; }
    void TearDown() override { WorkYear = 0; }
    static TestDatabase* db;
};
TestDatabase* SmallBookPagesTest::db = nullptr;

} // namespace

TEST_F(SmallBookPagesTest, HolidayExceptionsAreShownFrom2010AndTheButtonSwitchesTheLists)
{
    TRefBooksForm form(db->connection(), [] { return ChosenHospital{301, QStringLiteral("Больница 301")}; });
    WorkYear = 2009;
    ASSERT_TRUE(form.Prepare(15, QString(), QDate(), 0));
    EXPECT_EQ(form.TabSheet16->HOL_EXCEPT.model->rowCount(), 0);
    WorkYear = 2010;
    ASSERT_TRUE(form.Prepare(15, QString(), QDate(), 0));
    ASSERT_EQ(form.TabSheet16->HOL_EXCEPT.model->rowCount(), 1);
    EXPECT_EQ(form.TabSheet16->HOL_EXCEPT.model->rawValue(0, "DAY_TYPENAME").toString().trimmed(), "рабочий день");
    EXPECT_EQ(form.TabSheet16->btHoliday->text(), "Справочник исключений");
    form.TabSheet16->btHolidayClick();
    EXPECT_EQ(form.TabSheet16->pcHoliday->currentIndex(), 1);
    EXPECT_EQ(form.TabSheet16->btHoliday->text(), "Справочник праздников");
}

TEST_F(SmallBookPagesTest, VeteranRegisterFollowsTheDateAndTheSearchSaysWhenNothingIsFound)
{
    TRefBooksForm form(db->connection(), [] { return ChosenHospital{301, QStringLiteral("Больница 301")}; });
    ASSERT_TRUE(form.Prepare(24, QString(), QDate(), 0));
    TVeteransPage* page = form.TabSheet27;
    page->Open(QDate(2010, 4, 20));
    EXPECT_EQ(page->deActVet->date(), QDate(2010, 3, 1));
    ASSERT_EQ(page->ReestrVOV.model->rowCount(), 1);
    EXPECT_EQ(page->ReestrVOV.model->rawValue(0, "FAMILY").toString(), "ИВАНОВ");
    page->deActVet->setDate(QDate(2011, 1, 1)); // outside 2010: the April register
    ASSERT_EQ(page->ReestrVOV.model->rowCount(), 1);
    EXPECT_EQ(page->ReestrVOV.model->rawValue(0, "FAMILY").toString(), "СИДОРОВ");

    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    page->vovFam->setText("иванов");
    page->SpeedButton19Click();
    EXPECT_EQ(dlg.texts(DialogKind::Information), QStringList{"Не найдено"});
    page->vovFam->setText("сидоров");
    page->SpeedButton19Click();
    EXPECT_EQ(dlg.messages().size(), 1);
    EXPECT_EQ(page->ReestrVOV.view->currentIndex().row(), 0);

    // A load date out of range is refused before any file is asked for.
    page->periodAnswer = [](bool, QDate& date, bool&) {
        date = QDate(2010, 5, 2);
        return true;
    };
    page->BitBtn5Click();
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(),
              "Дата начала действия спраовчника должна лежать между 01.01.2010 и 01.05.2010");
}

TEST_F(SmallBookPagesTest, KsgExtrasHideTheHospitalAndDiagnosisAnalysisWaitsForItsWindow)
{
    TRefBooksForm form(db->connection(), [] { return ChosenHospital{301, QStringLiteral("Больница 301")}; });
    ASSERT_TRUE(form.Prepare(26, QString(), QDate(), 0));
    EXPECT_TRUE(form.Panel1->isHidden());
    ASSERT_TRUE(form.Prepare(23, QString(), QDate(), 0));
    EXPECT_FALSE(form.Panel1->isHidden());
    EXPECT_FALSE(form.TabSheet24->BitBtn2->isEnabled()) << "no diagnosis-group analysis installed";

    struct Analysis : IDiagGroupAnalysis {
        int shown = 0;
        void ShowModal() override { ++shown; }
    };
    auto analysis = std::make_unique<Analysis>();
    Analysis* raw = analysis.get();
    installDiagGroupAnalysis(std::move(analysis));
    ASSERT_TRUE(form.Prepare(23, QString(), QDate(), 0));
    EXPECT_TRUE(form.TabSheet24->BitBtn2->isEnabled());
    form.TabSheet24->BitBtn2Click();
    EXPECT_EQ(raw->shown, 1);
    installDiagGroupAnalysis(nullptr);
}
