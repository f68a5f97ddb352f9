#include "HomeRegion.h"

#include "platform/ini/IniFile.h"

#include <QRegularExpression>

namespace zared {

namespace {

struct Key {
    const char* section;
    const char* key;
};

// The setting's own key first, then those of older Vorlask settings files.
constexpr Key kKeys[] = {{"Region", "HomeRegionCode"}, {"Reports", "HomeTerritory"}, {"Params", "HomeRegionCode"}};

} // namespace

QString DefaultHomeRegionCode()
{
    return QStringLiteral("3400");
}

HomeRegionSetting ReadHomeRegion(const ini::IniFile* settings)
{
    if (settings)
        for (const Key& k : kKeys) {
            const QString section = QString::fromLatin1(k.section), key = QString::fromLatin1(k.key);
            const QString code = settings->readString(section, key, QString()).trimmed();
            if (!code.isEmpty())
                return {code, QStringLiteral("[%1] %2").arg(section, key)};
        }
    return {DefaultHomeRegionCode(), QString()};
}

QString HomeRegionCode(const ini::IniFile* settings)
{
    return ReadHomeRegion(settings).code;
}

QString HomeRegionProblem(const HomeRegionSetting& setting)
{
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    if (fourDigits.match(setting.code).hasMatch())
        return {};
    return QStringLiteral("Код своей территории %1 = \"%2\" должен состоять из 4 цифр, как его пишут отчеты ЛПУ "
                          "(POL_OBL, например \"%3\"): отчеты, различающие местных и иногородних, будут неверны")
        .arg(setting.key.isEmpty() ? QStringLiteral("[Region] HomeRegionCode") : setting.key, setting.code.left(20),
             DefaultHomeRegionCode());
}

bool IsHomeTerritory(const QString& territoryCode, const QString& homeRegionCode)
{
    const QString home = homeRegionCode.trimmed();
    return !home.isEmpty() && territoryCode.trimmed().startsWith(home);
}

} // namespace zared
