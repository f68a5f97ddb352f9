#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QStringList>

// The first column of every row a statement gives, as text: what the book tests compare.
inline QStringList FirstColumn(zared::db::Connection& connection, const QString& sql)
{
    zared::db::Query q(connection, sql);
    QStringList out;
    for (q.open(); !q.eof(); q.next())
        out << q.field(0).asString();
    return out;
}
