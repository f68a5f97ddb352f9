#include "PatientLists.h"

#include "ReportShared.h"

namespace zared::vorlask {

int CaseUslOkOf(int tipStac, int oplat)
{
    if (tipStac != 1)
        return tipStac + 20;
    switch (oplat) {
    case 1: return 1;
    case 6: return 11;
    case 7: return 12;
    default: return 0;
    }
}

QString PayKindText(int oplat)
{
    switch (oplat) {
    case 1: return QStringLiteral("ОМС");
    case 2: return QStringLiteral("бюджет");
    case 3: return QStringLiteral("платные услуги");
    case 4: return QStringLiteral("в т.ч. ДМС");
    default: return QStringLiteral("другое");
    }
}

QString AddressText(const QStringList& parts)
{
    QStringList kept;
    for (const QString& p : parts)
        if (!p.trimmed().isEmpty())
            kept << p.trimmed();
    return kept.join(QLatin1Char(' '));
}

QString InsurerText(const ini::IniFile* settings, const QString& polis, const QString& otherText)
{
    const QString code = polis.trimmed();
    if (code == QLatin1String("2778") || code == QLatin1String("2779"))
        return InsurerShortName(settings, code.toInt());
    return otherText;
}

} // namespace zared::vorlask
