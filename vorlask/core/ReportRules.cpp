/*
 * Pure helpers that derive values, SQL text and display text from their arguments; none touches a
 * database or keeps state. Version texts are compared here and turned into a warning, and the type
 * of stay with the payment kind is mapped to a code or a filter. The hospital query is put
 * together from a head and a tail that must agree on their optional columns. The filters and both
 * hospital queries count a report as accepted when SEE1 and SEE2 are both 1.
 */
#include "ReportRules.h"

#include <QStringEncoder>


namespace zared::vorlask {

QString dbVersionOf(const QVariant& dbver)
{
    if (!dbver.isValid() || dbver.isNull())
        return NoDBVersion;
    return dbver.toString().left(25);
}

int compareDbVersions(const QString& a, const QString& b)
{
    // Both texts are ordered by their windows-1251 bytes, not as numbers, and a prefix sorts
    // first: "1.2" against "1.2.1" gives -1.
    QStringEncoder enc("windows-1251");
    const QByteArray ba = enc.encode(a);
    const QByteArray bb = enc.encode(b);
    const qsizetype n = std::min(ba.size(), bb.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Unsigned, so that Cyrillic bytes, which lie above 127, sort after ASCII instead of
        // turning negative.
        const auto ca = static_cast<unsigned char>(ba[i]);
        const auto cb = static_cast<unsigned char>(bb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (ba.size() == bb.size())
        return 0;
    return ba.size() < bb.size() ? -1 : 1;
}

QString versionWarning(const QString& dbVersion, const QString& required)
{
    const int c = compareDbVersions(dbVersion, required);
    if (c > 0)
        return QStringLiteral("Обновите программу!");
    if (c < 0)
        return QStringLiteral("Обновите базу!");
    return QString();
}

int UslOk(int tipStac, int oplat)
{
    // Payment matters only for stay 1: (1, 6) gives 11, while stay 3 gives 23 whatever the
    // payment; 0 means no match.
    switch (tipStac) {
    case 1:
        switch (oplat) {
        case 1: return 1;
        case 6: return 11;
        case 7: return 12;
        default: return 0;
        }
    case 2: return 22;
    case 3: return 23;
    case 4: return 24;
    default: return 0;
    }
}

QString reportsFilter(int tipStac, int oplat)
{
    return QStringLiteral("SEE1 = 1 and SEE2 = 1 and TIP_STAC = %1 and OPLAT = %2").arg(tipStac).arg(oplat);
}

QString reportsFilterForOplat(int oplat)
{
    return QStringLiteral("SEE1 = 1 and SEE2 = 1 and TIP_STAC = 1 and OPLAT=%1").arg(oplat);
}

RowColours reportRowColours(const QVariant& inogor, const QVariant& oplat)
{
    RowColours c;
    if (!inogor.isNull() && inogor.toString().trimmed() == QLatin1String("1"))
        c.background = QColor(0, 255, 0);
    // Tested last, so payment 2 overrides the green of the territory.
    if (!oplat.isNull() && oplat.toInt() == 2) {
        c.background = QColor(0, 0, 255);
        c.font = QColor(255, 255, 255);
    }
    return c;
}

QString lpuSqlHead(bool hasOldGrps, bool hasLpuSelo)
{
    QString first = QStringLiteral("select ID, NAME, UROV, LPU_GRPS");
    if (hasOldGrps)
        first += QStringLiteral(", OLD_GRPS");
    if (hasLpuSelo)
        first += QStringLiteral(", LPU_SELO");
    first += QStringLiteral(", is_stac, CAST(count(r.repn) AS INTEGER) as cnt from LPU ");
    // The marks are tested in the join, not in a where clause, so a hospital without accepted
    // reports stays listed with a count of 0.
    return first + QStringLiteral("\nleft join reports r on r.lpu=lpu.id and r.see1=1and r.see2=1");
}

QString lpuSqlTail()
{
    return QStringLiteral("group by ID, NAME, UROV, LPU_GRPS, OLD_GRPS, LPU_SELO, is_stac \norder by ID");
}

QString lpuSqlText(const QString& lpuWhere, bool hasOldGrps, bool hasLpuSelo)
{
    QString tail = lpuSqlTail();
    // The grouping must name exactly the selected columns.
    if (!hasOldGrps)
        tail.replace(QStringLiteral(", OLD_GRPS"), QString());
    if (!hasLpuSelo)
        tail.replace(QStringLiteral(", LPU_SELO"), QString());
    // lpuWhere lands between the join and the grouping, so it must be a whole where clause or
    // empty.
    return lpuSqlHead(hasOldGrps, hasLpuSelo) + QLatin1Char('\n') + lpuWhere + QLatin1Char('\n') + tail;
}

QString lpuSqlOldText()
{
    return QStringLiteral(
        "select ID, NAME, UROV, LPU_GRPS, OLD_GRPS, LPU_SELO, CAST(count(r.repn) AS INTEGER) as cnt from LPU \n"
        "left join reports r on r.lpu=lpu.id and r.see1=1and r.see2=1\n"
        "group by ID, NAME, UROV, LPU_GRPS, OLD_GRPS, LPU_SELO \n"
        "order by ID");
}

QString serverHostOf(const QString& serverText)
{
    const qsizetype colon = serverText.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return QString();
    QString host = serverText.left(colon).trimmed();
    // A port given as host/port belongs to the host for the service call.
    return host;
}

QString inogText(const QVariant& inogor)
{
    return inogor.toString() == QLatin1String("0") ? QStringLiteral("мест.") : QStringLiteral("иног.");
}

QString money4Text(qint64 value)
{
    // The sign is kept apart because the whole part can be zero: -50 gives "-0.0050", and 12345
    // gives "1.2345".
    const bool neg = value < 0;
    const qint64 a = neg ? -value : value;
    return QStringLiteral("%1%2.%3").arg(neg ? QStringLiteral("-") : QString())
        .arg(a / 10000).arg(a % 10000, 4, 10, QLatin1Char('0'));
}

} // namespace zared::vorlask
