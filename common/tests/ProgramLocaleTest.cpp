// The programs' language: Russian calendars, numbers with ".", and empty dates whose calendar
// opens at the working year.

#include "common/DateEdits.h"
#include "common/ProgramLocale.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QStyleOptionSpinBox>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zared;

namespace {

// Opens the box's calendar as a user does: a click on its button.
QCalendarWidget* openCalendar(DateBox& edit)
{
    edit.show();
    auto* button = edit.findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (!button)
        return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    QCalendarWidget* calendar = edit.calendarWidget();
    return calendar && calendar->isVisible() ? calendar : nullptr;
}

class ProgramLocaleTest : public ::testing::Test {
protected:
    void SetUp() override { ApplyProgramLocale(); }
    void TearDown() override
    {
        SetWorkingYearSource({});
        QLocale::setDefault(QLocale::c());
    }
};

} // namespace

TEST_F(ProgramLocaleTest, CalendarsSpeakRussianAndNumbersKeepThePoint)
{
    DateBox edit;
    edit.setDate(QDate(2024, 3, 5));
    QCalendarWidget* calendar = openCalendar(edit);
    ASSERT_NE(calendar, nullptr) << "the calendar did not open";
    const auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), QStringLiteral("март"));
    EXPECT_EQ(calendar->locale().dayName(1, QLocale::ShortFormat), QStringLiteral("пн"));
    calendar->window()->hide();

    // Numbers the program reads and writes keep ".", with no grouping of thousands.
    EXPECT_EQ(DecimalSeparator(), QChar(u'.'));
    EXPECT_EQ(NumberLocale().toString(1234567.5, 'f', 2), QStringLiteral("1234567.50"));
    bool ok = false;
    EXPECT_EQ(NumberLocale().toDouble(QStringLiteral("240000.55"), &ok), 240000.55);
    EXPECT_TRUE(ok);
    QDoubleSpinBox spin;
    spin.setLocale(NumberLocale());
    spin.setDecimals(2);
    spin.setRange(0, 2000000);
    spin.setValue(240000.55);
    EXPECT_EQ(spin.text(), QStringLiteral("240000.55"));

    // A grid shows a stored number (a case-history number) as it is, without a space in it.
    QStyledItemDelegate delegate;
    EXPECT_EQ(delegate.displayText(1003, QLocale()), QStringLiteral("1003"));
}

TEST_F(ProgramLocaleTest, AnEmptyDateOpensItsCalendarAtTheWorkingYear)
{
    SetWorkingYearSource([] { return 2023; });
    DateBox edit;
    ASSERT_TRUE(edit.isEmpty());
    EXPECT_EQ(edit.text().trimmed(), QString());
    QCalendarWidget* calendar = openCalendar(edit);
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->yearShown(), 2023) << "not January 1900";
    calendar->window()->hide();

    // A date that is set opens at its own month; emptied again, at the working year again.
    edit.setDate(QDate(2021, 7, 14));
    calendar = openCalendar(edit);
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->yearShown(), 2021);
    EXPECT_EQ(calendar->monthShown(), 7);
    calendar->window()->hide();
    edit.setDate(QDate());
    EXPECT_TRUE(edit.isEmpty());
    calendar = openCalendar(edit);
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->yearShown(), 2023);
    calendar->window()->hide();

    // Without a working year: the current one.
    SetWorkingYearSource({});
    EXPECT_EQ(WorkingYearForCalendars(), QDate::currentDate().year());
}
