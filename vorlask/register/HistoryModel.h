#pragma once

// The report history without its window: which reports of ReportsAll the list shows, the
// colours of the review marks, and the one-time repair of the acts database that the file
// "key.set" beside the program asks for.

#include "platform/db/Query.h"

#include <QColor>
#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// fltHistory: a type of stay, optionally a hospital and a payment kind, and one month.
struct HistoryFilter {
    int tipStac = 1;
    std::optional<int> lpu;
    std::optional<int> oplat;
    QDate from, to;

    bool accepts(const db::ResultSet& rs, int row) const;
};

// The filter of the window's controls: rgOplat index 4 is "Все"; month 1..12 of WorkYear.
HistoryFilter historyFilter(int histTipStac, bool byLpu, int lpuId, int rgOplatIndex, int histOplat, int month);
// The rows of ReportsAll that the list shows, in its order.
std::vector<int> historyRows(const db::ResultSet& rs, const HistoryFilter& filter);

// The payment kind of an rgOplat item ("ОМС", "Бюджет", "ВМП", "Реабил."); 0 for "Все".
int oplatOfItem(int index);
// The item of a payment kind; 0 ("ОМС") for an unknown kind.
int itemOfOplat(int oplat);

// Background of a review-mark cell: SEE1/SEE2 (expert false) 0 yellow, 1 green, 2 red; SEE3
// (expert true) 0 yellow, 1 green, 2 blue, 3 red; none for other values.
std::optional<QColor> markColour(int value, bool expert);

// TER_PR of a ReportsAll row in kopecks: SUM_DBF less FFOMS, ZARED, TRAIN and ONECHANEL.
qint64 terPr(const db::ResultSet& rs, int row);

// ---- "key.set" ------------------------------------------------------------------------------------

struct KeySetOutcome {
    bool found = false;    // the file was there
    bool repaired = false; // a repair ran and was committed
    int count = 0;         // reports ("Verify AKT") or sanctions ("Verify USL_OK") treated
    int heldLeft = 0;      // sanctions an act holds, left with their old code ("Verify USL_OK")
    QString error;         // the failure, rolled back; the file stays
};
// Reads the first line of "key.set" in folder and runs the repair it names on the acts
// database in one transaction ("Verify AKT", "Verify USL_OK"); the file is removed after the
// commit, or at once when the line names no repair.
KeySetOutcome runKeySet(const QString& folder, db::Connection& main, db::Connection& acts);
// "Исправлено N записей в базе актов", and the sanctions left because an act holds them.
QString KeySetMessage(const KeySetOutcome& outcome);

} // namespace zared::vorlask
