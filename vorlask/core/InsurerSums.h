#pragma once

// The insurer-addressed expertises that one earlier version counted in a case's SMO_MEE and
// SMO_EKMP instead of SUM_MEE and SUM_EKMP, where every report reads them and where the
// sanctions window adds and deletes them. The upkeep of a database that version brought up to
// date notes the cases (db/report/997-insurer-sums.sql); a start with the acts database moves the
// amounts once.

#include <QDate>
#include <QList>
#include <QStringList>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// The schema stamps of that version (it brought a database up to date under one of them).
const QStringList& EarlierInsurerSumStamps();

// One case and kind the start looked at.
struct MovedInsurerSum {
    int idIll = 0;
    int sTip = 0;
    int repn = 0;       // its report, 0 when the case is gone
    QDate dateEnd;
    qint64 amount = 0;  // kopecks moved from SMO_* to SUM_*
    bool moved = false; // false: no insurer-addressed row of the kind stands for the column
};

// Moves, case by case, each noted amount: what the case's insurer-addressed acts rows of the kind
// stand for, at most what SMO_* holds, goes to SUM_*; the note records it in the same unit of
// work. Each case moved is a line in the program's log; a failure is logged and left to the next
// start. Returns the cases looked at.
QList<MovedInsurerSum> MoveEarlierInsurerSums(db::Connection& report, db::Connection& acts);

// Whether the insurer-addressed sanctions of kind `sTip` of case `idIll` are still where the
// earlier version put them (the database is not brought up to date yet, or the case waits for
// the move): a change of them now would take its amount off a column that did not receive it.
bool InsurerSumsAwaitMove(db::Connection& report, int idIll, int sTip);
// What the sanctions window says when it refuses such a change: why, and what brings the move
// about (the administrator's start and what keeps it from ending whole, or a start with the
// acts database).
QString InsurerSumsAwaitMoveMessage(db::Connection& report, int idIll);

} // namespace zared::vorlask
