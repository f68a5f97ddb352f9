/*
 * Fetches the hospital rows for a month from the report database and serves them to a Qt table
 * view with a flag and marks. DbLpuSource runs the query and hands back a shared result set, which
 * LpuListModel holds until it is closed or opened again. Cells are worked out from that result set
 * when the view asks for them. Marks live outside the model in a MarkedList it refers to, so a
 * change there must be followed by marksChanged().
 */
#include "LpuList.h"

#include "ReportPeriod.h"

#include <QColor>
#include <QFont>
#include <algorithm>

namespace zared::tolvek {

DbLpuSource::DbLpuSource(db::Connection& ibdb, db::ConnectionParams params)
    : ibdb_(ibdb), params_(std::move(params))
{
}

// The left join keeps hospitals without matching reports; their three counts come back null. A
// positive UPLOADED is added to UPL_CNT, while a negative one counts as a stop in STOP_CNT.
QString DbLpuSource::sql()
{
    return QStringLiteral(
        // A hospital may hold several codes: it is one row, under its first code.
        "select l.*, (select min(m.MCOD) from LPU_MCOD m where m.LPU_ID = l.ID) as MCOD, r.R_CNT, r.UPL_CNT, r.STOP_CNT"
        " from LPU l"
        " left join (select rp.LPU, rp.DATE_BEG,"
        "                   cast(count(distinct rp.REPN) as integer) as R_CNT,"
        "                   sum(iif(rp.UPLOADED > 0, rp.UPLOADED, 0)) as UPL_CNT,"
        "                   cast(sum(iif(rp.UPLOADED < 0, 1, 0)) as integer) as STOP_CNT"
        "            from REPORTS rp"
        "            where rp.SEE1 = 1 and rp.SEE2 = 1 and rp.DATE_BEG = :dbeg and rp.INOGOR = :inog"
        "            group by rp.LPU, rp.DATE_BEG) r on r.LPU = l.ID"
        " order by l.ID");
}

std::shared_ptr<const db::ResultSet> DbLpuSource::open(const QDate& dbeg, int inog)
{
    if (!ibdb_.isOpen())
        ibdb_.open(params_);
    db::Query q(ibdb_, sql());
    q.setParam(QStringLiteral("dbeg"), QDateTime(dbeg, QTime(0, 0)));
    // Bound as text, since INOGOR is compared with text elsewhere too (TDM::file_osh uses '0').
    q.setParam(QStringLiteral("inog"), QString::number(inog));
    q.open();
    return q.resultSet();
}

bool MarkedList::contains(const QString& id) const
{
    // The search needs ids_ in QString order, which is not numeric: "10" stands before "9".
    return std::binary_search(ids_.begin(), ids_.end(), id);
}

bool MarkedList::add(const QString& id)
{
    // The first place not below id is both where a duplicate would be and where the new id keeps
    // the order: "25" goes between "10" and "9".
    auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it != ids_.end() && *it == id)
        return false;
    ids_.insert(it, id);
    return true;
}

bool MarkedList::remove(const QString& id)
{
    auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it == ids_.end() || *it != id)
        return false;
    ids_.erase(it);
    return true;
}

// Keeps a reference to marks, which must outlive the model.
LpuListModel::LpuListModel(const MarkedList& marks, QObject* parent)
    : QAbstractTableModel(parent), marks_(marks)
{
}

void LpuListModel::open(LpuSource& source, const QDate& dbeg, int inog)
{
    close();
    // Fetched before the reset begins, so an exception leaves the list closed and no reset half
    // done.
    auto rows = source.open(dbeg, inog);
    beginResetModel();
    rows_ = std::move(rows);
    dbeg_ = dbeg;
    inog_ = inog;
    endResetModel();
}

void LpuListModel::close()
{
    if (!rows_)
        return;
    beginResetModel();
    rows_.reset();
    endResetModel();
}

// A closed list, a row out of range or an unknown field gives an invalid QVariant, so id() then
// returns 0.
QVariant LpuListModel::value(int row, const QString& field) const
{
    if (!rows_ || row < 0 || row >= int(rows_->rows.size()))
        return {};
    const int col = rows_->indexOf(field);
    return col < 0 ? QVariant() : rows_->rows[std::size_t(row)].value(col);
}

int LpuListModel::id(int row) const
{
    return value(row, QStringLiteral("ID")).toInt();
}

QString LpuListModel::flag(int row) const
{
    const QVariant reports = value(row, QStringLiteral("R_CNT"));
    const QVariant uploaded = value(row, QStringLiteral("UPL_CNT"));
    const QVariant stopped = value(row, QStringLiteral("STOP_CNT"));
    std::optional<int> count;
    // A null count stays unset, which LpuFlag shows as blank. With R_CNT 3, UPL_CNT 1, STOP_CNT 0
    // and whoDetail_ 2 the flag is "V+".
    if (!reports.isNull() && reports.isValid())
        count = reports.toInt();
    return LpuFlag(whoDetail_, count, uploaded.isNull() ? 0 : uploaded.toInt(), stopped.isNull() ? 0 : stopped.toInt());
}

void LpuListModel::marksChanged()
{
    // An empty list has no last row to build an index from.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

int LpuListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !rows_ ? 0 : int(rows_->rows.size());
}

int LpuListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

const QColor& LpuListModel::MarkColor()
{
    static const QColor skyBlue(0xA6, 0xCA, 0xF0);
    return skyBlue;
}

QVariant LpuListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !rows_)
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return QString::number(id(row));
        case 1: return value(row, QStringLiteral("NAME")).toString().trimmed();
        default: return flag(row);
        }
    case Qt::BackgroundRole:
        if (marks_.contains(QString::number(id(row))))
            return MarkColor();
        return {};
    case Qt::ForegroundRole:
        // Tested before the column, so a marked row's flag is white rather than grey.
        if (marks_.contains(QString::number(id(row))))
            return QColor(Qt::white);
        if (index.column() == 2)
            return QColor(0x80, 0x80, 0x80);
        return {};
    case Qt::FontRole:
        if (index.column() == 2) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    default:
        return {};
    }
}

QVariant LpuListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0: return QStringLiteral("Код");
    case 1: return QStringLiteral("ЛПУ");
    default: return QStringLiteral(" ");
    }
}

} // namespace zared::tolvek
