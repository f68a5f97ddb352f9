#pragma once

// Plain rules of the analysis program's report lists and start-up, kept apart from the
// windows and the data module so that they can be checked without either.

#include <QColor>
#include <QString>
#include <QVariant>

#include <optional>

namespace zared::vorlask {

// The database version this program requires (see DBVERSIONS).
inline const QString RequiredDBVersion = QStringLiteral("WxUpd!_2018.05.04_0000652");
// The version shown when the database carries none or it cannot be read.
inline const QString NoDBVersion = QStringLiteral("<не установлена>");

// DBVERSIONS.DBVER as the program keeps it: cut to its first 25 characters;
// NoDBVersion when there is no row (null value).
QString dbVersionOf(const QVariant& dbver);

// Compares two version texts byte by byte in the single-byte Cyrillic code page
// (a prefix is smaller). Negative, zero or positive.
int compareDbVersions(const QString& a, const QString& b);

// The warning of the main window: empty when equal, "Обновите программу!" when the
// database is newer than the program, "Обновите базу!" when it is older.
QString versionWarning(const QString& dbVersion, const QString& required = RequiredDBVersion);

// Conditions of care of a report in the acts database.
int UslOk(int tipStac, int oplat);

// Filter of the accepted reports for a type of stay and payment kind.
QString reportsFilter(int tipStac, int oplat);
// Filter set when the payment kind changes: always the round-the-clock type of stay.
QString reportsFilterForOplat(int oplat);

// Colours of one row of the report grid; unset parts keep the grid's own.
struct RowColours {
    std::optional<QColor> background;
    std::optional<QColor> font;
};
RowColours reportRowColours(const QVariant& inogor, const QVariant& oplat);

// The hospital list: head, where-part and tail joined by line breaks.
QString lpuSqlHead(bool hasOldGrps = true, bool hasLpuSelo = true);
QString lpuSqlTail();
QString lpuSqlText(const QString& lpuWhere, bool hasOldGrps = true, bool hasLpuSelo = true);
// The older list for years before 2016: no is_stac column and no where-part.
QString lpuSqlOldText();
// Whether the program starts a working year on the older list (every hospital).
inline bool startsOnOldLpuList(int workYear) { return workYear < 2016; }
inline const QString LpuWhereStac = QStringLiteral("where is_stac = 1");

// Host part of a database's server text ("host:path" or "host/port:path"), trimmed;
// empty when the text carries no host. The server-information call is made only when the
// result is longer than one character (a bare drive letter or a local path is skipped).
QString serverHostOf(const QString& serverText);

// Month name shown for a report, "мест."/"иног." for its residence flag.
QString inogText(const QVariant& inogor);

// An amount in 1/10000 as exact decimal text ("824.5000").
QString money4Text(qint64 value);

} // namespace zared::vorlask
