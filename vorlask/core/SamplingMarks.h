#pragma once

// The sampling marks of many cases at once (STACION.VASEXP: 10 over-long stay, 20 repeated
// hospitalisation, 30 over-short stay, 40 fatal outcome): the register's МЭС filter, its clear
// of the marks, and the lists that mark the cases they name. One way for all of them: a case
// another workplace is working on is left out and named, the others are written.

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// What a batch of marks did: how many cases' marks were written, and the cases left out because
// another workplace held them.
struct SamplingMarks {
    int written = 0;
    std::vector<int> held;
};

// The data module's qUp1 for many cases at once (case: mark): raises each case's mark to its
// value where it is lower (never lowers it). One unit of work, on an attachment of its own, takes
// each case it writes without waiting: a case another workplace's unit holds is left out (held),
// the others are marked, and the batch neither hangs on one case nor ends at it.
SamplingMarks RaiseSamplingMarks(db::Connection& report, const std::map<int, int>& marks);
// The same for taking the marks of the kinds `marks` (10, 20, 30, 40) off the cases: a case
// whose mark is of another kind is not written, so not taken.
SamplingMarks ClearSamplingMarks(db::Connection& report, const std::vector<int>& cases, const QList<int>& marks);
// "Сброс отметок о выборках": every case of an accepted report of a payment kind other than the
// budget's whose mark is one of `marks` gets none (empty). At once while no other workplace holds
// such a case; else case by case as above, the held ones left out. A 0 among `marks` (a kind not
// asked for) empties the cases that hold 0, which have no mark, in a statement of its own: such a
// case another workplace holds is not named and keeps no mark from going at once; while one is
// held, the cases holding 0 keep it.
SamplingMarks ResetSamplingMarksOfAcceptedReports(db::Connection& report, const QList<int>& marks);

// How a list names a case it left unmarked: "случай 942: ИВАНОВ И.И., история болезни ИБ942,
// Первая".
QString HeldCaseName(int idIll, const QString& fio, const QString& nomib, const QString& hospital);
// The same of the patient's family name, name and father's name as the case holds them.
QString HeldCaseName(int idIll, const QString& family, const QString& name, const QString& father, const QString& nomib,
                     const QString& hospital);
// What the user of a report is told of the cases left unmarked (named as HeldCaseName does).
QString HeldCasesWarning(const QStringList& named);
// What the user of a window is told of the cases whose marks were left: raised (`cleared` false)
// or taken off.
QString HeldMarksWarning(const QStringList& held, bool cleared);

} // namespace zared::vorlask
