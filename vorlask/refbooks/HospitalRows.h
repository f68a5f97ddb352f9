#pragma once

// The rows of the reference books that belong to one hospital (its licences, departments and
// their beds, plans with their months and splits, bed periods, the general figures, calendar
// exceptions, cost books) and its own row in LPU, and the one way every writer of them takes
// the hospital first (TakeHospitalsToWrite): a row is never stored for a hospital another
// workplace has deleted, and an intake holding the hospital is told as such.

#include "common/LockOrder.h"

#include "platform/db/Turn.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace zared::dbf {
class DbfTable;
}

namespace zared::vorlask {

// The hospitals a book's file names in its field `field`, each once, in the file's order (a
// blank field names none): a load takes them before it writes their rows.
QList<int> HospitalsOfFile(const dbf::DbfTable& file, const QString& field);

// Within the caller's unit of work on `report`: takes the hospital that row `id` of `table`
// belongs to as stored now (of LPU: the hospital `id` itself), and the hospitals `more` (the one
// an edit gives the row), first and in the one order of locks. Nothing for a table of no
// hospital (the table's name in any case); a row that is not there adds no hospital (the write
// finds it gone). Refuses as TakeHospitalsToWrite does.
void TakeHospitalsOfRow(db::Connection& report, const QString& table, const QVariant& id, const QList<int>& more = {});
// The same for a unit that only deletes row `id` (TakeHospitalsToDelete): a row that still names
// a hospital the book no longer holds may go.
void TakeHospitalsOfRowToDelete(db::Connection& report, const QString& table, const QVariant& id);

// The rows of the books that still name code `lpu` while the book holds no hospital under it (an
// earlier version's deletion of the hospital left them), by what they are: a hospital added
// under the code would take them over. Among them the hospital's federal codes and what the
// registers brought under the codes only it holds (its doctors, departments, package invoices):
// with the codes gone nothing would name them any more.
struct RowsLeft {
    QString what; // "лицензии ЛПУ"
    int count = 0;
    QString table; // "PASS_LPU"
};
QList<RowsLeft> RowsLeftUnder(db::Connection& report, int lpu);
// The reports that name code `lpu` (none while the book holds no hospital under it, but those an
// earlier version's deletion left).
int ReportsLeftUnder(db::Connection& report, int lpu);
// "лицензии ЛПУ: 2, исключения календаря: 1".
QString RowsLeftText(const QList<RowsLeft>& rows);
// The number of rows of `table` (one of those RowsLeftUnder counts) left under the code that
// `lpu` gives (an expression of the caller's statement), as RowsLeftUnder counts them and the
// clearing removes them: a list of such rows shows what would go.
QString RowsLeftCountSql(const QString& table, const QString& lpu);
// Whether the rows left hold licences, which only a licence editor may delete.
bool RowsLeftHoldLicences(const QList<RowsLeft>& rows);

// The licence journal could not take the lines of the licences a unit removes: the unit is
// given up, so that no licence goes unjournaled. The text says why, for the user.
class LicenceJournalRefused : public std::runtime_error {
public:
    explicit LicenceJournalRefused(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// Within the caller's unit of work that writes the hospital under code `lpu`, after its row:
// removes the rows the books still hold under the code, so that the hospital takes over none of
// them. Returns the "DELETE" lines of the licence journal for the bed-profile licences it removed,
// as the licence page writes them, `now` their time: the unit's last step writes them
// (WriteLicenceJournal), so that a round of the unit started over never writes them twice.
QStringList RemoveRowsLeftUnder(db::Connection& report, int lpu, const QDateTime& now);
// Appends `lines` to the licence journal in one write; a journal that cannot take them throws
// LicenceJournalRefused, so that the unit is given up and no licence goes unjournaled.
void WriteLicenceJournal(const QStringList& lines);
// Within the caller's unit of work that writes the hospital under code `lpu`, after its row: the
// twelve months of modernisation every hospital has. A hospital that had code `from` before
// (0: none) takes its months along, with their marks; any month still missing is made anew,
// unticked, so that the hospital's modernisation can always be read and set.
void GiveModernMonths(db::Connection& report, int lpu, int from = 0);

// Deletes rows that the hospital under code `lpu` left while the book no longer holds it (an
// earlier version's deletion kept them), in a unit of work of its own: takes the hospital first,
// as every deletion of a hospital's rows does (TakeHospitalsToDelete), and runs `remove` only
// while the book still holds no hospital under the code; a hospital added under it meanwhile
// keeps them as its own. `named` names the rows in a refusal of a row another workplace holds.
void DeleteRowsLeftUnder(db::Connection& report, int lpu, const QString& named, const std::function<void()>& remove);
// The kinds of such rows the pages list apart, each deleted that way: a department `branch` with
// its bed profiles (also the profiles under a department that is not there any more), the months
// of modernisation, the federal codes with what the registers brought under the codes only that
// hospital held (the procedure the hospital's deletion runs).
void DeleteLeftDepartment(db::Connection& report, int lpu, int branch);
void DeleteLeftModernMonths(db::Connection& report, int lpu);
void DeleteLeftFederalCodes(db::Connection& report, int lpu);

// Runs `work(db::Turn&)` as a unit of work of its own that takes its turn (db::inTurn) and first
// takes the rows of the hospitals `lpus` (TakeHospitalsToWrite): a round started over takes them
// again, on what the database holds then.
template <class Work>
auto InHospitalTurn(db::Connection& report, const QList<int>& lpus, Work&& work)
{
    return db::inTurn(report, [&](db::Turn& turn) {
        TakeHospitalsToWrite(report, lpus);
        return work(turn);
    });
}

} // namespace zared::vorlask
