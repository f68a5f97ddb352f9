#pragma once

#include "Field.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <vector>

namespace zared::db {

class Connection;

// An executable stored procedure (EXECUTE PROCEDURE) with its output values. Input parameters
// are taken from the database's description of the procedure, by name; every input must be
// set (a null QVariant for NULL). Selectable procedures are read with a Query:
// "select * from SP_NAME(:a, :b)".
class StoredProc {
public:
    // Throws DbError when the name is not a plain procedure name.
    StoredProc(Connection& connection, const QString& name);

    const QString& name() const { return name_; }
    void setParam(const QString& name, const QVariant& value);
    void setKopecks(const QString& name, qint64 kopecks);

    // Runs the procedure; throws DbError with the server's message (an exception raised in the
    // procedure included). Output values are read with output() afterwards.
    void execute();

    // Input and output parameter names as the database declares them (upper case, in order).
    QStringList inputNames() const;
    QStringList outputNames() const;
    Field output(const QString& name) const;

private:
    void describe() const;

    Connection& connection_;
    QString name_;
    std::map<QString, QVariant> params_;
    mutable QStringList inputs_;
    mutable QStringList outputs_;
    mutable bool described_ = false;
    std::vector<QVariant> outputValues_;
};

} // namespace zared::db
