#pragma once

// Test helpers around the act file: its lines as the user reads them, and an acts database
// that records what the sanctions writer sends.

#include "IntakeSources.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

namespace zared::intake::testing {

// The act's lines: CP1251 text split at CR LF, without the empty piece after the last line.
// A missing file has no lines.
inline QStringList readActLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringDecoder dec("windows-1251");
    const QString text = dec.decode(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The acts database as the sanctions writer sees it: every call recorded.
class RecordingActs : public SqlSource {
public:
    QList<SqlRow> select(const QString&, const QVariantMap&) override { return {}; }
    void execute(const QString&, const QVariantMap& params) override { calls << params; }
    QList<QVariantMap> calls;
};

} // namespace zared::intake::testing
