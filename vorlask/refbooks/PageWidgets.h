#pragma once

// Small pieces the reference-book pages and dialogs share: a date edit that may stay empty,
// a read-only grid over a query model, and a handler for Enter (and leaving) in an edit.

#include <QString>

#include <functional>

class QDateEdit;
class QTableView;
class QWidget;

namespace zared::db {
class Query;
class QueryTableModel;
}

namespace zared::vorlask {

// A date edit whose minimum date shows as empty (read it with TFormMESWork::DateOf).
QDateEdit* MakeDateEdit(QWidget* parent);
// A read-only grid selecting whole rows, with its model.
QTableView* MakeGrid(QWidget* parent, db::QueryTableModel*& model);
// Opens `query`, hands its rows to `model` (which keeps them), closes it and fits the columns.
void LoadGrid(db::Query& query, db::QueryTableModel* model, QTableView* view);
// Fits the columns of `view` to their contents the first time it shows these columns; a
// reload of the same columns keeps the widths the window or the user set since.
void FitColumnsOnce(QTableView* view);
// Calls `handler` on Enter in `edit`, and when `onLeave` also when the edit loses the focus.
void OnEnterKey(QWidget* edit, std::function<void()> handler, bool onLeave = false);

} // namespace zared::vorlask
