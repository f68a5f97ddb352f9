#include "BoundedSetting.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"

#include <QDir>
#include <QRegularExpression>

#include <limits>

namespace zared {

namespace {

// The value as the settings files write whole numbers (decimal, or hexadecimal as "$1F" or
// "0x1F"); a number too long for 64 bits is held at the end of its side. Nothing when it is no
// whole number.
std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    if (ok)
        return value;
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (digits.match(text).hasMatch())
        return text.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return std::nullopt;
}

} // namespace

BoundedSetting ReadBoundedSetting(const ini::IniFile& settings, const QString& section, const QString& key,
                                  const SettingRange& range)
{
    const QString found = settings.readString(section, key, QString()).trimmed();
    if (found.isEmpty())
        return {range.byDefault, QString()};
    const std::optional<qint64> number = wholeNumber(found);
    if (number && (*number == range.off || (*number >= range.least && *number <= range.most)))
        return {int(*number), QString()};
    BoundedSetting out;
    QString why;
    const bool noCount = !number || *number < 0;
    if (!number) {
        why = QStringLiteral("не является целым числом");
    } else {
        why = QStringLiteral("вне допустимых пределов %1%2..%3")
                  .arg(range.off ? QString::number(*range.off) + QStringLiteral(" или ") : QString())
                  .arg(range.least)
                  .arg(range.most);
    }
    out.value = noCount ? range.byDefault : *number < range.least ? range.least : range.most;
    out.problem = QStringLiteral("Настройка %1 раздела [%2] файла %3: значение «%4» %5; взято %6%7.")
                      .arg(key, section, QDir::toNativeSeparators(settings.fileName()), found, why,
                           QString::number(out.value), noCount ? QStringLiteral(" (по умолчанию)") : QString());
    return out;
}

BoundedSetting ReadLockTimeout(const ini::IniFile& settings, const QString& section)
{
    return ReadBoundedSetting(settings, section, QStringLiteral("LockTimeout"),
                              {db::kLeastLockTimeout, db::kMostLockTimeout, db::kDefaultLockTimeout, std::nullopt});
}

BoundedSetting ReadCachePages(const ini::IniFile& settings, const QString& section, int byDefault)
{
    return ReadBoundedSetting(settings, section, QStringLiteral("CachePages"),
                              {db::kLeastCachePages, db::kMostCachePages, byDefault, 0});
}

} // namespace zared
