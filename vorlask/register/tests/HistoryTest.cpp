#include "RegisterFixture.h"

#include "FormHistoryU.h"
#include "HistoryModel.h"
#include "ReportEvents.h"

#include "platform/os/HostFacts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableView>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogKind;

namespace {

class HistoryTest : public test::RegisterFixture {};

// The seed's reports of 2018: 1 (hospital 1, round-the-clock, ОМС, local, January, accepted),
// 2 (the same, out-of-territory), 3 (February), 4 (budget), 5 (hospital 2, day hospital),
// 6 (hospital 3, high-tech).
TEST_F(HistoryTest, ListIsTheMonthsReportsOfTheTypeOfStayHospitalAndPaymentKind)
{
    struct Row {
        int tipStac;
        int month;
        bool byLpu;
        int lpu;
        int rgOplat; // 0 ОМС, 1 Бюджет, 2 ВМП, 3 Реабил., 4 Все
        int count;
    };
    const Row table[] = {
        {1, 1, false, 0, 0, 2}, {1, 1, false, 0, 4, 4}, {1, 1, true, 1, 4, 3}, {1, 1, true, 3, 2, 1},
        {1, 2, false, 0, 0, 1}, {2, 1, false, 0, 0, 1}, {3, 1, false, 0, 4, 0}, {1, 1, false, 0, 1, 1},
        {1, 12, false, 0, 4, 0},
    };
    data->OpenReportsAll();
    for (const Row& r : table) {
        const HistoryFilter f = historyFilter(r.tipStac, r.byLpu, r.lpu, r.rgOplat, oplatOfItem(r.rgOplat), r.month);
        EXPECT_EQ(historyRows(*data->ReportsAll->resultSet(), f).size(), size_t(r.count))
            << "type " << r.tipStac << " month " << r.month << " lpu " << r.lpu << " item " << r.rgOplat;
    }
}

TEST_F(HistoryTest, MarksArePostedThroughTheEventsAndAClosedMonthIsFrozen)
{
    insertReport(940, 1, 1, 1, "0", QDate(2018, 9, 1), 1, 1);
    insertReport(941, 1, 1, 1, "0", QDate(2018, 9, 1), 0, 0);
    os::FixedHostFacts facts;
    facts.clock = QDateTime(QDate(2018, 10, 1), QTime(9, 15, 30));
    os::ScopedHostFacts fixed(facts);
    TFormHistory form(*data, nullptr);
    HistTipStac = 1;
    form.ComboBoxM->setCurrentIndex(8);
    form.ButtonSelClick();
    ASSERT_EQ(form.LabelRALL->text(), "2");
    auto rowOf = [&](int repn) {
        for (int r = 0; r < form.model->rowCount(); ++r)
            if (form.model->raw(r, "REPN").toInt() == repn)
                return r;
        return -1;
    };
    const int oms = HistoryTableModel::columnOf("OMS"), econ = HistoryTableModel::columnOf("ECON");

    // A second accepted report of the month is refused with its message; the edit stays held.
    form.SetCurrentRow(rowOf(941));
    EXPECT_TRUE(form.model->setData(form.model->index(rowOf(941), oms), 1, Qt::EditRole));
    EXPECT_TRUE(form.model->setData(form.model->index(rowOf(941), econ), 1, Qt::EditRole));
    EXPECT_FALSE(form.PostPending());
    EXPECT_EQ(dlg.texts(DialogKind::Warning), QStringList{ReportEvents::duplicateMessage()});
    EXPECT_TRUE(form.model->pending().has_value());
    EXPECT_EQ(main().scalar("select see1 from reports where repn = 941").toInt(), 0);

    // The economist's mark 2 posts and stamps DATE_PRIN once, at the program's clock.
    EXPECT_TRUE(form.model->setData(form.model->index(rowOf(941), econ), 2, Qt::EditRole));
    ASSERT_TRUE(form.PostPending());
    const QDateTime stamp = main().scalar("select date_prin from reports where repn = 941").toDateTime();
    EXPECT_EQ(stamp, facts.clock);
    facts.clock = facts.clock.addDays(3);
    form.SetCurrentRow(rowOf(941));
    EXPECT_TRUE(form.model->setData(form.model->index(rowOf(941), econ), 0, Qt::EditRole));
    ASSERT_TRUE(form.PostPending());
    EXPECT_EQ(main().scalar("select date_prin from reports where repn = 941").toDateTime(), stamp);

    // The invoice date through the date dialog's handler.
    form.SetCurrentRow(rowOf(941));
    form.AcceptInvoiceDate(QDate(2018, 10, 2));
    ASSERT_TRUE(form.PostPending());
    EXPECT_EQ(main().scalar("select d_st from reports where repn = 941").toDate(), QDate(2018, 10, 2));

    // A closed month: nothing is editable and Ctrl+Del deletes nothing.
    main().execute("update months set closem = 1 where id = 9");
    form.ButtonSelClick();
    EXPECT_FALSE(form.model->flags(form.model->index(0, oms)) & Qt::ItemIsEditable);
    EXPECT_FALSE(form.model->setData(form.model->index(0, oms), 2, Qt::EditRole));
    form.SetCurrentRow(rowOf(941));
    EXPECT_FALSE(form.DeleteCurrent());
    EXPECT_EQ(main().scalar("select count(*) from reports where repn = 941").toInt(), 1);
    main().execute("update months set closem = 0 where id = 9");
    form.ButtonSelClick();
    EXPECT_TRUE(form.model->flags(form.model->index(0, oms)) & Qt::ItemIsEditable);
}

TEST_F(HistoryTest, MarkColoursAndTerritorialProgramme)
{
    EXPECT_EQ(*markColour(0, false), QColor(Qt::yellow));
    EXPECT_EQ(*markColour(1, false), QColor(Qt::green));
    EXPECT_EQ(*markColour(2, false), QColor(Qt::red));
    EXPECT_FALSE(markColour(3, false));
    EXPECT_EQ(*markColour(2, true), QColor(Qt::blue));
    EXPECT_EQ(*markColour(3, true), QColor(Qt::red));

    data->OpenReportsAll();
    ASSERT_TRUE(data->ReportsAll->locate("REPN", 1));
    const int row = data->ReportsAll->recNo();
    EXPECT_EQ(terPr(*data->ReportsAll->resultSet(), row) * 100, data->ReportsAllTerPr());
}

} // namespace
