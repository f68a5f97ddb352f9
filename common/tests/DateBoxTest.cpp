// A date box keeps what is typed with the keyboard: a date in the forms a Russian user writes
// it, an empty box apart from every date, a text that does not read kept as typed and refused
// by the box's name.

#include "common/DateEdits.h"
#include "platform/db/ColumnCheck.h"
#include "common/tests/TypeKeys.h"

#include <QCalendarWidget>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zared;

namespace {

// A form with the box under its label and another box to move on to, as the windows have.
struct Form {
    QWidget window;
    DateBox* box = new DateBox;
    QLineEdit* next = new QLineEdit;
    Form()
    {
        auto* f = new QFormLayout(&window);
        f->addRow(QStringLiteral("Дата праздника:"), box);
        f->addRow(QStringLiteral("Название"), next);
        window.show();
        QApplication::setActiveWindow(&window);
        box->setFocus();
    }
    // Types as the keyboard does and moves on with Tab.
    void type(const QString& keys)
    {
        box->setFocus();
        typeKeys(box, keys);
        QTest::keyClick(box, Qt::Key_Tab);
    }
};

} // namespace

TEST(DateBox, KeepsWhatIsTypedIntoAnEmptyBoxOrOverADate)
{
    struct Case {
        const char* typed;
        QDate date;
        const char* shown;
    };
    const Case cases[] = {
        {"13.03.2018", QDate(2018, 3, 13), "13.03.2018"},
        {"13032018", QDate(2018, 3, 13), "13.03.2018"},
        {"1.3.2018", QDate(2018, 3, 1), "01.03.2018"},
        {"13,03,2018", QDate(2018, 3, 13), "13.03.2018"},
        {"31/12/2018 ", QDate(2018, 12, 31), "31.12.2018"},
        {"29.02.2020", QDate(2020, 2, 29), "29.02.2020"},
        // The day the empty box used to stand for is a date like any other.
        {"01.01.1900", QDate(1900, 1, 1), "01.01.1900"},
    };
    for (bool overADate : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (overADate ? " over a date" : " into an empty box"));
            Form f;
            if (overADate) {
                f.box->setDate(QDate(2017, 5, 6));
                f.box->setFocus();
                f.box->selectAll();
            }
            QSignalSpy changed(f.box, &DateBox::dateChanged);
            f.type(QString::fromUtf8(c.typed));
            EXPECT_EQ(f.box->date(), c.date);
            EXPECT_EQ(f.box->text(), QString::fromUtf8(c.shown));
            EXPECT_FALSE(f.box->isEmpty());
            EXPECT_EQ(f.box->checkedDate(), c.date);
            // The date in force changed once, when it was whole; not at every key.
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0).at(0).toDate(), c.date);
        }
    }
}

TEST(DateBox, ATextThatIsNoDateStaysAsTypedAndIsRefusedByTheBoxsName)
{
    // A text of a date's form names a day the calendar lacks; any other is told the form.
    const QString form = QStringLiteral("нужна дата в виде дд.мм.гггг или ддммгггг");
    const QString noDay = QStringLiteral("такого дня нет в календаре");
    const struct {
        const char* typed;
        QString why;
    } cases[] = {{"32.13.2018", noDay}, {"29.02.2019", noDay}, {"31022018", noDay}, {"13.03.18", form}, {"130318", form},
                 {"13.03", form},       {"13.03.2018г", form}, {"abc", form},     {"01.01.0218", form}};
    for (const auto& c : cases) {
        const char* typed = c.typed;
        SCOPED_TRACE(typed);
        Form f;
        f.box->setDate(QDate(2017, 5, 6));
        f.box->setFocus();
        f.box->selectAll();
        QSignalSpy left(f.box, &DateBox::leftUnreadable);
        f.type(QString::fromUtf8(typed));
        EXPECT_EQ(f.box->text(), QString::fromUtf8(typed).trimmed());
        EXPECT_FALSE(f.box->date().isValid());
        EXPECT_FALSE(f.box->isEmpty()) << "not taken for an empty box";
        EXPECT_FALSE(f.box->isReadable());
        EXPECT_EQ(left.count(), 1);
        try {
            f.box->checkedDate();
            ADD_FAILURE() << "read";
        } catch (const db::ColumnValueError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("В поле \"Дата праздника\" введено \"%1\": %2")
                                       .arg(QString::fromUtf8(typed).trimmed(), c.why));
        }
        try {
            CheckDateBoxes({f.box});
            ADD_FAILURE() << "passed";
        } catch (const db::ColumnValueError&) {
        }
    }
}

// A date stored long ago before 1900 (a hospital founded in 1885) is shown and saved again as
// it stands, while the same year typed is taken for a slip of the keyboard.
TEST(DateBox, AStoredDateBefore1900StaysAsStoredButTypedIsRefused)
{
    Form f;
    f.box->setDate(QDate(1885, 6, 1));
    EXPECT_EQ(f.box->text(), QStringLiteral("01.06.1885"));
    EXPECT_TRUE(f.box->isReadable());
    EXPECT_EQ(f.box->checkedDate(), QDate(1885, 6, 1));
    EXPECT_NO_THROW(CheckDateBoxes({f.box}));

    Form typed;
    typed.type(QStringLiteral("01.06.1885"));
    EXPECT_FALSE(typed.box->isReadable());
    EXPECT_THROW(typed.box->checkedDate(), db::ColumnValueError);
}

TEST(DateBox, AnEmptiedBoxHoldsNoDateAndTellsSo)
{
    Form f;
    f.box->setDate(QDate(2018, 3, 13));
    QSignalSpy changed(f.box, &DateBox::dateChanged);
    f.box->setFocus();
    f.box->selectAll();
    QTest::keyClick(f.box, Qt::Key_Backspace);
    QTest::keyClick(f.box, Qt::Key_Tab);
    EXPECT_TRUE(f.box->isEmpty());
    EXPECT_TRUE(f.box->isReadable());
    EXPECT_FALSE(f.box->checkedDate().isValid());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toDate().isValid());
    EXPECT_NO_THROW(CheckDateBoxes({f.box}));
}

TEST(DateBox, TheCalendarPutsTheDayPickedIntoTheBox)
{
    Form f;
    f.box->setFocus();
    QTest::keyClick(f.box, Qt::Key_F4);
    QCalendarWidget* calendar = f.box->calendarWidget();
    ASSERT_TRUE(calendar->isVisible());
    calendar->setSelectedDate(QDate(2018, 3, 13));
    QTest::keyClick(calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview")), Qt::Key_Return);
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(f.box->date(), QDate(2018, 3, 13));
    EXPECT_EQ(f.box->text(), QStringLiteral("13.03.2018"));
}
