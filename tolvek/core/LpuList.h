#pragma once

// The hospital list of the intake window: every hospital with its code and, for the chosen
// month, how many accepted reports it has and how many of them were uploaded.

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QStringList>
#include <memory>

namespace zared::tolvek {

// Where the list's rows come from.
class LpuSource {
public:
    virtual ~LpuSource() = default;
    // The rows for the period start dbeg and the population inog; throws db::DbError.
    virtual std::shared_ptr<const db::ResultSet> open(const QDate& dbeg, int inog) = 0;
};

// The report database: connects on first use.
class DbLpuSource : public LpuSource {
public:
    DbLpuSource(db::Connection& ibdb, db::ConnectionParams params);
    std::shared_ptr<const db::ResultSet> open(const QDate& dbeg, int inog) override;

    static QString sql();

private:
    db::Connection& ibdb_;
    db::ConnectionParams params_;
};

// The ids (decimal text) of the hospitals marked for a group upload: sorted, no duplicates.
class MarkedList {
public:
    bool contains(const QString& id) const;
    // False when already present.
    bool add(const QString& id);
    bool remove(const QString& id);
    void clear() { ids_.clear(); }
    int count() const { return int(ids_.size()); }
    const QStringList& ids() const { return ids_; }

private:
    QStringList ids_;
};

// The grid's model: columns "Код", "ЛПУ" and the flag; marked rows sky blue with white text.
class LpuListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LpuListModel(const MarkedList& marks, QObject* parent = nullptr);

    void setWhoDetail(int whoDetail) { whoDetail_ = whoDetail; }
    // Opens the list; on error the list stays closed and the error goes on.
    void open(LpuSource& source, const QDate& dbeg, int inog);
    void close();
    bool isOpen() const { return rows_ != nullptr; }
    QDate dbeg() const { return dbeg_; }
    int inog() const { return inog_; }

    QVariant value(int row, const QString& field) const;
    int id(int row) const;
    QString flag(int row) const;
    // Repaints the marks.
    void marksChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static const QColor& MarkColor();

private:
    const MarkedList& marks_;
    std::shared_ptr<const db::ResultSet> rows_;
    int whoDetail_ = 1;
    QDate dbeg_;
    int inog_ = 0;
};

} // namespace zared::tolvek
