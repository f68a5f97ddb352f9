#pragma once

// Small pieces the reference-book pages and dialogs share: a date edit that may stay empty,
// a read-only grid over a query model, a handler for Enter (and leaving) in an edit, and the
// boxes of whole numbers.

#include <QDate>
#include <QString>

#include <functional>

namespace zared {
class DateBox;
}
class QObject;
class QTableView;
class QValidator;
class QWidget;

namespace zared::db {
class ColumnValueError;
class Query;
class QueryTableModel;
}

namespace zared::vorlask {

// An empty date box (read it with TFormMESWork::DateOf).
DateBox* MakeDateEdit(QWidget* parent);
// A box whose date the page follows as it changes: a text that does not read, left or
// entered, is refused by the box's name (the page keeps the date before it).
void TellWhenUnreadable(DateBox* box);
// The date of `box` for a command of the page (an invalid date for an empty box); false, after
// refusing it by the box's name, for a text that does not read.
bool ReadDateBox(const DateBox* box, QDate& date);
// A read-only grid selecting whole rows, with its model.
QTableView* MakeGrid(QWidget* parent, db::QueryTableModel*& model);
// Opens `query`, hands its rows to `model` (which keeps them), closes it and fits the columns.
void LoadGrid(db::Query& query, db::QueryTableModel* model, QTableView* view);
// Fits the columns of `view` to their contents the first time it shows these columns; a
// reload of the same columns keeps the widths the window or the user set since, widening only
// a column whose values ask for more room than they did at any load before and no longer fit
// it (rows added to a grid that opened empty, a longer name).
void FitColumnsToValues(QTableView* view);
// Calls `handler` on Enter in `edit`, and when `onLeave` also when the edit loses the focus.
void OnEnterKey(QWidget* edit, std::function<void()> handler, bool onLeave = false);

// The validator of a box of a whole number of at most `digits` digits (with a sign when
// `withSign`). A point or a comma and what follows stay as typed, for the form to refuse by
// the field's name: dropped, the point would make "240000.55" a number a hundred times larger.
QValidator* WholeNumberValidator(int digits, bool withSign, QObject* parent);
// The text of a whole-number box as a number; false for a fraction or anything else.
bool IsWholeNumberText(const QString& text);
// The refusal of `text` in a whole-number box, told of the field as the form calls it; the
// column and its type, when known, go to the details.
db::ColumnValueError NotAWholeNumber(const QString& text, const QString& caption, const QString& table = QString(),
                                     const QString& column = QString(), const QString& typeName = QString());

} // namespace zared::vorlask
