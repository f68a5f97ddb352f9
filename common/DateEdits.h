#pragma once

// Date edits that may stay empty, as the programs' forms and filters have them: the edit's
// minimum date (1 January 1900) stands for "no date" and shows as a blank. While empty, its
// calendar opens at the working year instead of at January 1900.

#include <QDate>

#include <functional>

class QDateEdit;

namespace zared {

// The year an empty date's calendar opens at: the program's working year (Vorlask's database
// year, Tolvek's report period), else the current year.
void SetWorkingYearSource(std::function<int()> source);
int WorkingYearForCalendars();

// Sets up `edit` as an empty-able date: "dd.MM.yyyy", calendar popup, blank while empty.
void MakeEmptyableDate(QDateEdit* edit);
bool IsEmptyDate(const QDateEdit* edit);
// Shows `date`, or empties the edit for an invalid date.
void SetDateOrEmpty(QDateEdit* edit, const QDate& date);

} // namespace zared
