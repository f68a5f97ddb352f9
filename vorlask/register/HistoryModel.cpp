/*
 * Narrows a result set of reports to the rows a filter accepts, translates payment kinds and marks
 * for display, and repairs the acts database on request. historyFilter builds a HistoryFilter, and
 * historyRows runs its accepts over the set and returns row numbers of the kind terPr takes. The
 * repair stands apart: runKeySet does the work and fills a KeySetOutcome, which KeySetMessage
 * turns into text.
 */
#include "HistoryModel.h"

#include "CommonU.h"
#include "MaintenanceTools.h"
#include "OwnSanctions.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Field.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Failure.h"

#include <QDir>
#include <QFile>

namespace zared::vorlask {

namespace {

// A column the result set lacks reads as a null QVariant, so the row is not indexed with a
// negative number.
QVariant cell(const db::ResultSet& rs, int row, const char* name)
{
    const int c = rs.indexOf(QLatin1String(name));
    return c < 0 ? QVariant() : rs.rows[row][c];
}

} // namespace

// An unset optional skips its test. Both ends of the date range are included, and a row without a
// valid DATE_BEG is rejected.
bool HistoryFilter::accepts(const db::ResultSet& rs, int row) const
{
    if (db::Field(QString(), cell(rs, row, "TIP_STAC")).asInt() != tipStac)
        return false;
    if (lpu && db::Field(QString(), cell(rs, row, "LPU")).asInt() != *lpu)
        return false;
    if (oplat && db::Field(QString(), cell(rs, row, "OPLAT")).asInt() != *oplat)
        return false;
    const QDate d = cell(rs, row, "DATE_BEG").toDate();
    return d.isValid() && d >= from && d <= to;
}

// lpuId counts only with byLpu, and histOplat only when the index is not 4; otherwise the optional
// stays empty and accepts does not test that column.
HistoryFilter historyFilter(int histTipStac, bool byLpu, int lpuId, int rgOplatIndex, int histOplat, int month)
{
    HistoryFilter f;
    f.tipStac = histTipStac;
    if (byLpu)
        f.lpu = lpuId;
    if (rgOplatIndex != 4)
        f.oplat = histOplat;
    MonthBounds(static_cast<quint8>(month), f.from, f.to);
    return f;
}

// The numbers are positions in rs.rows, so they hold only while that result set keeps its rows and
// order.
std::vector<int> historyRows(const db::ResultSet& rs, const HistoryFilter& filter)
{
    std::vector<int> rows;
    for (int i = 0; i < int(rs.rows.size()); ++i) {
        if (filter.accepts(rs, i))
            rows.push_back(i);
    }
    return rows;
}

int oplatOfItem(int index)
{
    static const int kinds[] = {1, 2, 6, 7};
    return index >= 0 && index < 4 ? kinds[index] : 0;
}

// Reverses oplatOfItem for 1, 2, 6 and 7; kind 1 takes the default branch. The 0 that oplatOfItem
// gives for item 4 comes back as item 0, so "Все" does not survive the round trip.
int itemOfOplat(int oplat)
{
    switch (oplat) {
    case 2: return 1;
    case 6: return 2;
    case 7: return 3;
    default: return 0;
    }
}

std::optional<QColor> markColour(int value, bool expert)
{
    switch (value) {
    case 0: return QColor(Qt::yellow);
    case 1: return QColor(Qt::green);
    case 2: return expert ? QColor(Qt::blue) : QColor(Qt::red);
    // The optional is spelled out because QColor and nullopt have no common type for the
    // conditional operator.
    case 3: return expert ? std::optional<QColor>(QColor(Qt::red)) : std::nullopt;
    default: return std::nullopt;
    }
}

// Whole kopecks keep the subtraction exact: 1000.00 less 200.00 and 50.00, with the other two at
// zero, gives 75000. The result is not clamped and may be negative.
qint64 terPr(const db::ResultSet& rs, int row)
{
    auto k = [&](const char* name) { return db::Field(QString(), cell(rs, row, name)).asKopecks(); };
    return k("SUM_DBF") - k("FFOMS") - k("ZARED") - k("TRAIN") - k("ONECHANEL");
}

KeySetOutcome runKeySet(const QString& folder, db::Connection& main, db::Connection& acts)
{
    KeySetOutcome out;
    const QString path = QDir(folder).filePath(QStringLiteral("key.set"));
    QFile file(path);
    if (!file.exists())
        return out;
    out.found = true;
    QString line;
    if (file.open(QIODevice::ReadOnly)) {
        line = QString::fromUtf8(file.readLine()).trimmed();
        file.close();
    }
    const bool verifyAkt = line == QLatin1String("Verify AKT");
    const bool verifyUsl = line == QLatin1String("Verify USL_OK");
    if (!verifyAkt && !verifyUsl) {
        QFile::remove(path);
        return out;
    }
    try {
        // The transaction covers the acts database. A DbError leaves the block before commit(), so
        // a partly done repair is not kept.
        db::Transaction tr(acts);
        if (verifyAkt) {
            out.count = FixActsReportStatus(main, acts);
        } else {
            db::Query q(main, QStringLiteral(
                "select repn, oplat, date_end from reports\n"
                " where date_beg >= :d and oplat in (6, 7) and date_end is not null order by repn"));
            q.setParam(QStringLiteral("d"), QDateTime(QDate(2015, 8, 1), QTime(0, 0)));
            for (q.open(); !q.eof(); q.next()) {
                // One scope, built from the report number and its end day, limits both statements
                // below, so the update and the count look at the same report's sanctions.
                const SankScope scope = OwnRows(SankReport::endDay(q.fieldByName(QStringLiteral("REPN")).asInt(),
                                                                   q.fieldByName(QStringLiteral("DATE_END")).asDate()));
                // The query lets through kinds 6 and 7 only, so 6 writes 11 and 7 writes 12.
                // Requiring USL_OK=1 leaves already converted rows alone if the repair runs again.
                out.count += acts.execute(QStringLiteral("update free_sank set USL_OK=:usl_ok where ") + scope.where
                                              + QStringLiteral(" and USL_OK=1"),
                                          scope.with({{QStringLiteral("usl_ok"),
                                                       q.fieldByName(QStringLiteral("OPLAT")).asInt() == 6 ? 11 : 12}}));
                // A sanction an act holds keeps its code: only the act changes it.
                out.heldLeft += acts.scalar(QStringLiteral("select count(*) from sank where ") + scope.where
                                                + QStringLiteral(" and USL_OK=1 and ID_AKT>0"),
                                            scope.params)
                                    .toInt();
            }
        }
        tr.commit();
    } catch (const db::DbError& e) {
        out.error = dialogs::describeFailure(e);
        // Counts gathered before the failure describe changes that were not committed, so they are
        // cleared.
        out.count = 0;
        out.heldLeft = 0;
        return out;
    }
    // Removed only after the commit: if the program stops in between, the request is still there
    // and the repair is run again.
    QFile::remove(path);
    out.repaired = true;
    return out;
}

QString KeySetMessage(const KeySetOutcome& k)
{
    QString text = QStringLiteral("Исправлено %1 записей в базе актов").arg(k.count);
    if (k.heldLeft > 0)
        text += QStringLiteral("\nНе исправлено %1 записей, включенных в акты: у них остался прежний код условий "
                               "оказания (USL_OK = 1), санкции акта меняет только акт.")
                    .arg(k.heldLeft);
    return text;
}

} // namespace zared::vorlask
