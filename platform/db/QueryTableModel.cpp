/*
 * Holds a shared result set and columns_, which maps each shown column to its place in that set,
 * and answers the view's calls through the map. Loading rows or choosing fields rebuilds the map
 * inside a model reset, so a view never keeps indexes into the old layout. Titles and decimals are
 * keyed by upper-case field name, not by position, so they may be set before load and outlive it.
 */
#include "QueryTableModel.h"

#include "Field.h"
#include "SqlText.h"

namespace zared::db {

QueryTableModel::QueryTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void QueryTableModel::load(const Query& query)
{
    beginResetModel();
    rows_ = query.resultSet();
    rebuildColumns();
    endResetModel();
}

void QueryTableModel::clear()
{
    beginResetModel();
    // The chosen fields, titles and decimals stay, so the next load shows the same layout.
    rows_.reset();
    columns_.clear();
    endResetModel();
}

void QueryTableModel::setColumns(const QStringList& fieldNames)
{
    beginResetModel();
    chosen_ = fieldNames;
    rebuildColumns();
    endResetModel();
}

void QueryTableModel::setColumnTitle(const QString& fieldName, const QString& title)
{
    titles_[fieldName.toUpper()] = title;
    // With no columns the last section would be -1, so nothing is signalled.
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void QueryTableModel::setColumnDecimals(const QString& fieldName, int decimals)
{
    decimals_[fieldName.toUpper()] = decimals;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void QueryTableModel::rebuildColumns()
{
    columns_.clear();
    if (!rows_)
        return;
    if (chosen_.isEmpty()) {
        for (int i = 0; i < rows_->names.size(); ++i)
            columns_.append(i);
        return;
    }
    for (const QString& name : chosen_) {
        const int i = rows_->indexOf(name);
        // A name the result lacks is left out and later columns move left: A, B, C over a result
        // with A and C gives two columns. chosen_ keeps B for a later load.
        if (i >= 0)
            columns_.append(i);
    }
}

QString QueryTableModel::fieldName(int column) const
{
    // headerData passes its section on unchecked and relies on this range test.
    if (!rows_ || column < 0 || column >= columns_.size())
        return QString();
    return rows_->names[columns_[column]];
}

QVariant QueryTableModel::rawValue(int row, const QString& name) const
{
    if (!rows_ || row < 0 || row >= rowCount())
        return QVariant();
    // Searches the whole result set, so a field that is not shown can be read too.
    const int col = rows_->indexOf(name);
    return col < 0 ? QVariant() : rows_->rows[size_t(row)][col];
}

int QueryTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !rows_ ? 0 : int(rows_->rows.size());
}

int QueryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant QueryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !rows_ || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const int col = columns_[index.column()];
    const Field f(rows_->names[col], rows_->rows[size_t(index.row())][col]);
    if (role == Qt::DisplayRole) {
        const auto d = decimals_.constFind(f.name().toUpper());
        // A null skips the number formatting, which would otherwise show it as a number.
        if (d != decimals_.constEnd() && !f.isNull()) {
            if (*d == 2)
                return detail::kopecksToDecimal(f.asKopecks());
            // With 3 decimals, 1.5 shows as 1.500.
            return QString::number(f.asDouble(), 'f', *d);
        }
        return f.asString();
    }
    if (role == Qt::EditRole)
        return f.value();
    if (role == Qt::TextAlignmentRole) {
        // Other types fall through to an invalid QVariant, which leaves the alignment to the view.
        const int type = f.value().typeId();
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double
            || type == QMetaType::Short)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    return QVariant();
}

QVariant QueryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    const QString name = fieldName(section);
    const auto t = titles_.constFind(name.toUpper());
    return t != titles_.constEnd() ? *t : name;
}

} // namespace zared::db
