#pragma once

#include "Query.h"

#include <QAbstractTableModel>
#include <QHash>
#include <memory>

namespace zared::db {

// A read-only grid model over the rows of a Query (shared with it, not copied). Columns are
// the query's fields, or the ones chosen with setColumns(), in that order. Values show as the
// programs print them: dates "dd.MM.yyyy", numbers with "." (a column may be given a fixed
// number of decimals), NULL as an empty cell.
class QueryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QueryTableModel(QObject* parent = nullptr);

    // Shows the rows the query holds now; call again after reopening it.
    void load(const Query& query);
    void clear();

    // The fields to show, by name, in order; empty: all of them.
    void setColumns(const QStringList& fieldNames);
    void setColumnTitle(const QString& fieldName, const QString& title);
    void setColumnDecimals(const QString& fieldName, int decimals);

    // Field name of a shown column, and the value of a cell as the query holds it.
    QString fieldName(int column) const;
    QVariant rawValue(int row, const QString& fieldName) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void rebuildColumns();

    std::shared_ptr<const ResultSet> rows_;
    QStringList chosen_;
    QVector<int> columns_;                // result-set column of each shown column
    QHash<QString, QString> titles_;      // upper-case field name -> title
    QHash<QString, int> decimals_;
};

} // namespace zared::db
