#include "DateEdits.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QEvent>

namespace zared {

namespace {

std::function<int()>& yearSource()
{
    static std::function<int()> source;
    return source;
}

// Turns the calendar to the working year each time it opens for an empty date: the popup sets
// the calendar to the edit's date (January 1900) just before it is shown.
class OpenAtWorkingYear : public QObject {
public:
    OpenAtWorkingYear(QDateEdit* edit) : QObject(edit), edit_(edit) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && IsEmptyDate(edit_)) {
            if (auto* calendar = qobject_cast<QCalendarWidget*>(watched)) {
                const QDate today = QDate::currentDate();
                const int year = WorkingYearForCalendars();
                calendar->setCurrentPage(year, year == today.year() ? today.month() : 1);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDateEdit* edit_;
};

} // namespace

void SetWorkingYearSource(std::function<int()> source)
{
    yearSource() = std::move(source);
}

int WorkingYearForCalendars()
{
    const int year = yearSource() ? yearSource()() : 0;
    return year >= 1901 && year <= 9999 ? year : QDate::currentDate().year();
}

void MakeEmptyableDate(QDateEdit* edit)
{
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setMinimumDate(QDate(1900, 1, 1));
    edit->setSpecialValueText(QStringLiteral(" "));
    edit->setDate(edit->minimumDate());
    edit->calendarWidget()->installEventFilter(new OpenAtWorkingYear(edit));
}

bool IsEmptyDate(const QDateEdit* edit)
{
    return edit->date() == edit->minimumDate();
}

void SetDateOrEmpty(QDateEdit* edit, const QDate& date)
{
    edit->setDate(date.isValid() ? date : edit->minimumDate());
}

} // namespace zared
