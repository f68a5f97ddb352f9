/*
 * Keeps a program's settings in QSettings, either in the user's native store or in a given INI
 * file. open() chooses the store and publishes it in settings_ only after every check has passed.
 * The other methods test that pointer, so a null one is what makes a key disabled. Dates go
 * through a fixed 8-byte form that does not depend on the machine's byte order.
 */
#include "Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QtEndian>

#include <cstring>

namespace zared::registry {

namespace {

const QDate dayZero(1899, 12, 30);

} // namespace

Registry::Registry(QString organization, QString application)
    : organization_(std::move(organization)), application_(std::move(application))
{
}

Registry Registry::atFile(const QString& filePath)
{
    // A non-empty filePath_ is what makes open() take the INI branch; an empty one would select
    // the native store.
    Registry r;
    r.filePath_ = filePath;
    return r;
}

Registry::~Registry()
{
    close();
}

Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;

bool Registry::open(bool canCreate)
{
    // Dropping the old store first means a failed reopening leaves the key disabled, not on its
    // former settings.
    close();
    std::unique_ptr<QSettings> s;
    QString file;
    if (filePath_.isEmpty()) {
        s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organization_,
                                        application_);
        file = s->fileName();
    } else {
        s = std::make_unique<QSettings>(filePath_, QSettings::IniFormat);
        file = filePath_;
    }
    if (s->status() != QSettings::NoError)
        return false;
    const bool exists = QFileInfo::exists(file);
    if (!exists && !canCreate)
        return false;
    // Only the folder is made here; QSettings writes the file itself when it syncs.
    if (!exists && !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    if (!s->isWritable())
        return false;
    settings_ = std::move(s);
    return true;
}

void Registry::close()
{
    if (settings_) {
        settings_->sync();
        settings_.reset();
    }
}

bool Registry::keyExists(const QString& subKey) const
{
    if (!settings_)
        return false;
    // The key itself counts as existing whenever it is open, even with no values in it.
    if (subKey.isEmpty())
        return true;
    // The group prefix is state of the shared settings object, so endGroup() must come before
    // returning or later names would resolve below subKey.
    settings_->beginGroup(subKey);
    const bool any = !settings_->allKeys().isEmpty();
    settings_->endGroup();
    return any;
}

bool Registry::valueExists(const QString& name) const
{
    return settings_ && settings_->contains(name);
}

QString Registry::readString(const QString& name, const QString& defaultValue) const
{
    if (!settings_ || !settings_->contains(name))
        return defaultValue;
    return settings_->value(name).toString();
}

void Registry::writeString(const QString& name, const QString& value)
{
    if (settings_)
        settings_->setValue(name, value);
}

QDate Registry::readDate(const QString& name) const
{
    if (!settings_)
        return {};
    const QByteArray raw = settings_->value(name).toByteArray();
    if (raw.size() != 8)
        return {};
    const quint64 bits = qFromLittleEndian<quint64>(raw.constData());
    double days = 0;
    std::memcpy(&days, &bits, sizeof days);
    // Written as a negated range so that NaN is refused too; the bounds also keep the cast below
    // within qint64.
    if (!(days > -700000.0 && days < 3000000.0))
        return {};
    // The cast drops a time of day: 2.75 becomes 2, which is 1 January 1900.
    return dayZero.addDays(qint64(days));
}

void Registry::writeDate(const QString& name, const QDate& value)
{
    if (!settings_ || !value.isValid())
        return;
    const double days = double(dayZero.daysTo(value));
    quint64 bits = 0;
    std::memcpy(&bits, &days, sizeof bits);
    QByteArray raw(8, '\0');
    qToLittleEndian(bits, raw.data());
    settings_->setValue(name, raw);
}

} // namespace zared::registry
