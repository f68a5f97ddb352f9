#include "IntakeSources.h"

#include <algorithm>
#include <stdexcept>

namespace zared::intake {

SqlRow::Columns::Columns(const QStringList& names)
    : names_(names)
{
    index_.reserve(names.size());
    for (int i = 0; i < names.size(); ++i)
        index_.insert(names.at(i), i);
    for (auto it = index_.cbegin(); it != index_.cend(); ++it)
        sorted_.push_back(it.value());
    std::sort(sorted_.begin(), sorted_.end(), [&](int a, int b) { return names_.at(a) < names_.at(b); });
}

SqlRow::SqlRow(std::shared_ptr<const Columns> columns, QList<QVariant> values)
    : columns_(std::move(columns))
    , values_(std::move(values))
{
    // Resized only when it must be: resizing a shared list copies it.
    if (values_.size() != columns_->names().size())
        values_.resize(columns_->names().size());
}

SqlRow::SqlRow(std::shared_ptr<const Columns> columns, QList<QVariant> block, qsizetype offset)
    : columns_(std::move(columns))
    , values_(std::move(block))
    , offset_(offset)
{
    if (offset_ + columns_->names().size() > values_.size())
        throw std::out_of_range("a row past the end of its statement's values");
}

void SqlRow::ownValues()
{
    const qsizetype width = columns_->names().size();
    if (offset_ == 0 && values_.size() == width)
        return; // a list of its own, copied on write when shared
    values_ = values_.mid(offset_, width);
    offset_ = 0;
}

int SqlRow::column(const QString& name) const
{
    // A statement's column is never in added_: insert() and operator[] write it in place.
    return columns_ ? columns_->indexOf(name) : -1;
}

QVariant SqlRow::value(const QString& name, const QVariant& fallback) const
{
    const int i = column(name);
    if (i >= 0)
        return values_.at(offset_ + i);
    return added_.value(name, fallback);
}

bool SqlRow::contains(const QString& name) const
{
    return find(name) != nullptr;
}

const QVariant* SqlRow::find(const QString& name) const
{
    const int i = column(name);
    if (i >= 0)
        return &values_.at(offset_ + i);
    const auto it = added_.constFind(name);
    return it == added_.cend() ? nullptr : &it.value();
}

void SqlRow::insert(const QString& name, const QVariant& value)
{
    const int i = column(name);
    if (i >= 0) {
        ownValues();
        values_[i] = value;
    } else {
        added_.insert(name, value);
    }
}

QVariant& SqlRow::operator[](const QString& name)
{
    const int i = column(name);
    if (i >= 0) {
        ownValues();
        return values_[i];
    }
    return added_[name];
}

qsizetype SqlRow::size() const
{
    return added_.size() + (columns_ ? qsizetype(columns_->sorted().size()) : 0);
}

QStringList SqlRow::keys() const
{
    return toMap().keys();
}

QVariantMap SqlRow::toMap() const
{
    QVariantMap map = added_;
    if (columns_) {
        for (int i : columns_->sorted())
            map.insert(columns_->names().at(i), values_.at(offset_ + i));
    }
    return map;
}

} // namespace zared::intake
