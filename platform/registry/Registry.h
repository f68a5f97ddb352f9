#pragma once

#include <QDate>
#include <QString>

#include <memory>

class QSettings;

namespace zared::registry {

// One registry key of a program: organisation "ZARED", application "Vorlask" or
// "Tolvek", in the native settings store of the user. A key that cannot be opened
// leaves the object disabled: every read gives the default and every write is
// skipped, silently, as the programs expect.
//
// Value names may hold "/" to reach values of sub-keys ("Settings/DRIVERS/X").
class Registry {
public:
    // The key of organisation/application in the native store.
    Registry(QString organization, QString application);
    // The same key kept in the given file instead (tests, portable installs).
    static Registry atFile(const QString& filePath);
    ~Registry();
    Registry(Registry&&) noexcept;
    Registry& operator=(Registry&&) noexcept;

    // Opens the key, creating it when allowed. False: the key stays disabled.
    bool open(bool canCreate = true);
    bool isOpen() const { return settings_ != nullptr; }
    // Writes pending values out and disables the key.
    void close();

    // The key (or sub-key) exists: it or one of its sub-keys holds a value.
    bool keyExists(const QString& subKey = QString()) const;
    bool valueExists(const QString& name) const;

    QString readString(const QString& name, const QString& defaultValue = QString()) const;
    void writeString(const QString& name, const QString& value);

    // A date as 8 raw bytes: the day count since 30.12.1899 as a little-endian double.
    QDate readDate(const QString& name) const;
    void writeDate(const QString& name, const QDate& value);

private:
    Registry() = default;

    QString organization_;
    QString application_;
    QString filePath_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace zared::registry
