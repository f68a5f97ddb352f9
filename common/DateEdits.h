#pragma once

// The programs' date boxes. A user types a date as he writes it ("13.03.2018", "13032018",
// "1.3.2018", with "," or "/" for the point as well) or picks it from a calendar; the box keeps
// every character typed. An empty box holds no date and is told apart from every date. A text
// that does not read as a date stays as typed, shown in red, until the window takes the date:
// then it is refused, naming the box.

#include <QDate>
#include <QLineEdit>

#include <functional>

class QCalendarWidget;

namespace zared {

namespace db {
class ColumnValueError;
}

// The year an empty date's calendar opens at: the program's working year (Vorlask's database
// year, Tolvek's report period), else the current year.
void SetWorkingYearSource(std::function<int()> source);
int WorkingYearForCalendars();

// The date `text` reads as: "dd.mm.yyyy" with one or two digits for the day and the month
// and ".", "," or "/" between them, or "ddmmyyyy"; blanks around it do not count. An invalid
// date for an empty text and for one that does not read (`readable` tells them apart).
QDate ReadTypedDate(const QString& text, bool* readable = nullptr);
// Whether the text has a date's form and a year from 1900 on, but names a day the calendar does
// not have ("31.02.2018", "32.13.2018").
bool NamesNoDay(const QString& text);

class DateBox : public QLineEdit {
    Q_OBJECT
public:
    // An empty box.
    explicit DateBox(QWidget* parent = nullptr);
    DateBox(const QDate& date, QWidget* parent = nullptr);

    // The date the box holds; an invalid date while it is empty or holds a text that does not
    // read as a date.
    QDate date() const;
    // Shows `date` as "dd.MM.yyyy"; an invalid date empties the box.
    void setDate(const QDate& date);
    bool isEmpty() const;
    // Empty, or a date.
    bool isReadable() const;
    // The date, an invalid one for an empty box; a text that does not read is refused:
    // db::ColumnValueError told of the box by its caption.
    QDate checkedDate() const;
    // The refusal of the box's text.
    db::ColumnValueError refusal() const;

    // The name the window gives the box, for refusals: the one set here, else the label the
    // layout puts beside it, else its accessible or object name.
    void setCaption(const QString& caption) { caption_ = caption; }
    QString caption() const;

    // The calendar the box's button (or F4, Alt+Down) opens; created on first use.
    QCalendarWidget* calendarWidget();
    void showCalendar();

signals:
    // The box came to hold another date, or was emptied (an invalid date). A text that does
    // not read is no change: the date before it stays in force for the window.
    void dateChanged(const QDate& date);
    // The user pressed Enter in, or left, the box holding a text that does not read.
    void leftUnreadable();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textWasChanged();
    void tidy();
    // The text as a date: the one the window set reads as it was set, even where a typed date
    // would be refused (a year before 1900 stored long ago stays as stored).
    QDate read(bool* readable = nullptr) const;

    QString caption_;
    QDate last_;
    QDate set_;
    QCalendarWidget* calendar_ = nullptr;
};

// Every box of `boxes` holds a date or is empty; the first that does not is refused
// (db::ColumnValueError naming it).
void CheckDateBoxes(std::initializer_list<const DateBox*> boxes);

} // namespace zared
