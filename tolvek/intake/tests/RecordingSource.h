#pragma once

#include "IntakeSources.h"

namespace zared::intake::testing {

// Records the statements an engine executes, answers selects from a script.
class RecordingSource : public SqlSource {
public:
    struct Call {
        QString sql;
        QVariantMap params;
    };
    QList<Call> calls;
    QList<SqlRow> answer;

    QList<SqlRow> select(const QString& sql, const QVariantMap& params) override
    {
        calls.append({sql, params});
        return answer;
    }
    void execute(const QString& sql, const QVariantMap& params) override { calls.append({sql, params}); }
};

} // namespace zared::intake::testing
