#pragma once

// The rules every dated reference book follows (standards, bed costs and the books that
// borrow them): each row is valid from DATEFROM to DATETO, a null DATETO meaning "open".
// A load asks for a period, refuses one that meets a period already in the book, offers to
// close the open rows a day before the new start, and loads. Closing and loading are one
// unit of work: a cancelled file choice, a refused file or a failed load leaves the old rows
// exactly as they were, still valid. The book's own wording comes in as DatedBookTexts.

#include "platform/db/SqlFragment.h"
#include "platform/dialogs/Dialogs.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zared::db {
class Connection;
class Transaction;
}

namespace zared::vorlask {

struct DatedBookTexts {
    // The book as the user knows it ("МЭС"); empty: its table's name.
    QString bookName;
    QString caption = QStringLiteral("Ошибка");
    // No start date given.
    QString startRequired;
    // How a missing date (of a load or an erase) is told: an error, or a notice of its own.
    dialogs::DialogKind dateMissingKind = dialogs::DialogKind::Error;
    QString dateMissingCaption = QStringLiteral("Ошибка");
    // The period meets rows already in the book.
    QString periodTaken;
    // The end date lies before the start date.
    QString periodReversed = QStringLiteral("Дата окончания периода раньше даты начала");
    // Question before closing the open rows; the close date ("dd.MM.yyyy") and "?" follow.
    QString closeQuestion;
    // The caption of that question.
    QString closeQuestionCaption = QStringLiteral("Внимание");
    // The open rows were closed (told as soon as they are, before the new rows are asked for).
    QString closed;
    // The closing was undone with the load that did not come through.
    QString closeUndone = QStringLiteral("Новые строки не загружены, прежние остаются действующими");
    // Closing failed.
    QString closeFailed;
    // Erase: the date is missing.
    QString eraseDateInvalid;
    // Erase: the question; the date as typed and "?" follow.
    QString eraseQuestion;
    // Erase of every row: the question.
    QString eraseAllQuestion;
};

// The standard texts of the standards book ("МЭС"). Every question of a dated book (closing the
// open rows, erasing) shows the warning sign: its "yes" changes or deletes rows in force.
DatedBookTexts mesBookTexts();

// A dated book held by this workstation while it loads or erases it (see DATED_BOOK_LOADS):
// another workstation's load of the book is refused at once meanwhile. Let go when destroyed.
class DatedBookHold {
public:
    DatedBookHold();
    ~DatedBookHold();
    DatedBookHold(const DatedBookHold&) = delete;
    DatedBookHold& operator=(const DatedBookHold&) = delete;

private:
    friend class DatedBook;
    std::unique_ptr<db::Connection> connection_;
    std::unique_ptr<db::Transaction> unit_;
};

class DatedBook {
public:
    enum class Outcome {
        Refused,   // no start date, or the period is taken: a message said so
        Declined,  // the user would not close the open rows: nothing changed
        Cancelled, // the loader gave up (file choice cancelled): nothing changed
        Failed,    // closing or loading failed: a message said so, nothing changed
        Loaded,
    };

    // `table` is the book's table (a plain name); `scope` narrows the rows the rules look
    // at (empty: the whole table).
    DatedBook(db::Connection& connection, QString table, DatedBookTexts texts,
              db::SqlFragment scope = db::SqlFragment());

    // Checks the period, asks about open rows, closes them and calls `loader` with the
    // period, all in one transaction on the connection. `loader` inserts the rows (with
    // DATEFROM = from, DATETO = to or NULL) and returns false when the user cancelled; it
    // throws (DbError, DbfError, std::runtime_error) on failure, after saying nothing: the
    // failure's text is shown here.
    using Loader = std::function<bool(const QDate& from, const QDate& to)>;
    Outcome load(const QDate& from, const QDate& to, const Loader& loader);

    // Holds the book for a load or an erase of this workstation. Null when another workstation
    // holds it now: the user has been told, naming the book, and nothing may be changed. A
    // database not yet brought up to date (no DATED_BOOK_LOADS) holds nothing and refuses nothing.
    std::unique_ptr<DatedBookHold> hold() const;
    // What the user is told when another workstation holds the book.
    QString busyMessage() const;

    // The period check alone: empty when [from, to] (to invalid = open) is free.
    QString checkPeriod(const QDate& from, const QDate& to) const;
    // Whether open rows exist in scope.
    bool hasOpenRows() const;

    // Columns that tell one row from another in messages (the hospital, the type of stay...).
    void setRowNames(QStringList columns) { rowNames_ = std::move(columns); }
    // A load starting on `from` would cut a row that starts on or after it: the refusal naming
    // the first such row in scope; empty when there is none.
    QString laterRowRefusal(const QDate& from) const;
    // Ends on `closeDate` the rows in scope that `which` selects (a condition that may use
    // :close). Closing never leaves a row ending before it starts: when one of those rows
    // starts after `closeDate` nothing changes and DbError names the row. Returns the rows
    // closed. Every dated load closes its rows through here.
    int closeRows(const QDate& closeDate, const QString& which);

    // What the book's rows give rise to elsewhere and goes with them when they are erased:
    // called inside the erase's transaction before the rows go, with the erase date (invalid:
    // every row in scope).
    void setEraseDerived(std::function<void(const QDate& date)> eraseDerived) { eraseDerived_ = std::move(eraseDerived); }

    // Deletes every row valid on `date` after the confirmation; `typed` is the date as the
    // user typed it (for the question). Returns the rows deleted, -1 when refused or declined.
    int eraseOnDate(const QDate& date, const QString& typed);
    // Deletes every row in scope after the confirmation; -1 when declined.
    int eraseAll();

private:
    QString where(const QString& condition) const;

    db::Connection& connection_;
    QString table_;
    DatedBookTexts texts_;
    db::SqlFragment scope_;
    QStringList rowNames_;
    std::function<void(const QDate&)> eraseDerived_;
};

} // namespace zared::vorlask
