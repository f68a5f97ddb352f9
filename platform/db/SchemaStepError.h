#pragma once

#include "DbErrorAt.h"

namespace zared::db {

// A step of the schema upkeep that failed and that running it again will not get past: the
// object the step makes or changes, in the words the user reads ("таблица FED_TO_ZARED",
// "столбец STACION.VOV"), where the step is written ("420-federal-profiles.sql, строка 4"),
// and the engine's failure with its statement for the log. Caught as DbError everywhere; the
// failure text (platform/dialogs) names the object and tells what restores the database.
class SchemaStepError : public DbErrorAt {
public:
    SchemaStepError(QString object, QString place, const DbError& cause, const QString& database)
        : DbErrorAt(cause.message(), cause.sqlCode(), cause.context(), cause.gdsCode(), database)
        , object_(std::move(object))
        , place_(std::move(place))
    {
    }

    const QString& object() const { return object_; }
    // Empty when the step is not written in a script file.
    const QString& place() const { return place_; }

private:
    QString object_;
    QString place_;
};

} // namespace zared::db
