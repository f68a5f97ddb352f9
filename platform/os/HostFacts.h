#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zared::os {

// Keys whose state a command may read when it starts.
enum class ModifierKey { Ctrl, Shift, Alt };
enum class ToggleKey { CapsLock, NumLock, ScrollLock };

// What the programs need to know about the machine and the running program.
// Everything goes through one replaceable instance, so tests can fix the
// account, the computer name and the program file.
class HostFacts {
public:
    virtual ~HostFacts() = default;

    // Login name of the account running the process as the directory reports it:
    // "user", "DOMAIN\user" (winbind) or "user@domain" (sssd). Empty when unknown.
    virtual QString userName() const = 0;
    // Network name of this machine as the system reports it (may be a FQDN).
    virtual QString hostName() const = 0;
    // Full path of the running program's file.
    virtual QString programPath() const = 0;
    // Last modification date and time of the program's file; invalid when unknown.
    virtual QDateTime programFileDate() const = 0;
    // "major.minor.release" of the running program.
    virtual QString programVersion() const = 0;
    // Reverse lookup of a dotted IPv4 address; empty when nothing is found.
    virtual QString hostByIp(const QString& ip) const = 0;
    // Makes the keyboard layout with the given identifier ("00000419") the active one.
    virtual void activateKeyboardLayout(const QString& layoutId) = 0;
    // The clock: local date and time now.
    virtual QDateTime now() const = 0;
    // A modifier key is held down now.
    virtual bool modifierHeld(ModifierKey key) const = 0;
    // A toggle key is switched on now; nullopt when the desktop cannot tell.
    virtual std::optional<bool> toggleOn(ToggleKey key) const = 0;
};

// The process's host facts: the override installed by setHostFacts, else the system ones.
HostFacts& hostFacts();
// Installs an override (not owned); nullptr returns to the system implementation.
void setHostFacts(HostFacts* facts);

// The system implementation.
class SystemHostFacts : public HostFacts {
public:
    QString userName() const override;
    QString hostName() const override;
    QString programPath() const override;
    QDateTime programFileDate() const override;
    QString programVersion() const override;
    QString hostByIp(const QString& ip) const override;
    void activateKeyboardLayout(const QString& layoutId) override;
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // The modifiers as the window system reports them (none without a GUI application).
    bool modifierHeld(ModifierKey key) const override;
    // The keyboard's indicator as the kernel shows it (/sys/class/leds/*::capslock and the
    // like); nullopt when no such indicator is readable (remote sessions, some desktops).
    std::optional<bool> toggleOn(ToggleKey key) const override;

    // Linux desktops switch layouts through their own input method framework;
    // the program only keeps the requested layout for whoever asks.
    QString activeKeyboardLayout() const { return keyboardLayout_; }

private:
    QString keyboardLayout_;
};

// Fixed facts for tests and tools: every value is a plain member to set.
class FixedHostFacts : public HostFacts {
public:
    QString user;
    QString host;
    QString program;
    QDateTime fileDate;
    QString version;
    // address -> host name; missing addresses give an empty text
    QMap<QString, QString> hosts;
    // every layout activation, in order
    QStringList keyboardLayouts;
    // the fixed "now"; invalid: the real clock
    QDateTime clock;
    // modifiers held and toggle states (missing toggle: the desktop cannot tell)
    QList<ModifierKey> held;
    QMap<ToggleKey, bool> toggles;

    QString userName() const override { return user; }
    QString hostName() const override { return host; }
    QString programPath() const override { return program; }
    QDateTime programFileDate() const override { return fileDate; }
    QString programVersion() const override { return version; }
    QString hostByIp(const QString& ip) const override { return hosts.value(ip); }
    void activateKeyboardLayout(const QString& layoutId) override { keyboardLayouts << layoutId; }
    QDateTime now() const override { return clock.isValid() ? clock : QDateTime::currentDateTime(); }
    bool modifierHeld(ModifierKey key) const override { return held.contains(key); }
    std::optional<bool> toggleOn(ToggleKey key) const override
    {
        return toggles.contains(key) ? std::optional<bool>(toggles.value(key)) : std::nullopt;
    }
};

// Installs an override for the lifetime of the guard and restores the previous one.
class ScopedHostFacts {
public:
    explicit ScopedHostFacts(HostFacts& facts);
    ~ScopedHostFacts();
    ScopedHostFacts(const ScopedHostFacts&) = delete;
    ScopedHostFacts& operator=(const ScopedHostFacts&) = delete;

private:
    HostFacts* previous_;
};

// Account and domain as a Windows account lookup would give them.
struct AccountAndDomain {
    QString account;
    QString domain;
};

// Splits a directory user name: "DOMAIN\user" (winbind) carries its domain,
// "user@domain.dns.name" (sssd) the first label of the DNS domain as the short
// domain name; a plain local name belongs to the computer, whose name stands in
// as the domain.
AccountAndDomain splitAccountAndDomain(const QString& userName, const QString& computerName);

// A toggle key's state from the kernel's keyboard indicators under ledsDir
// (normally /sys/class/leds): on when any "<device>::capslock" (numlock, scrolllock)
// indicator there has a non-zero brightness; nullopt when there is none.
std::optional<bool> toggleFromLeds(const QString& ledsDir, ToggleKey key);

// Upper-case first label of the host name, at most 15 characters (a NetBIOS name).
QString computerNameOf(const QString& hostName);
// This computer's name: computerNameOf(hostFacts().hostName()).
QString computerName();

// The whole host name, upper case, every label and character kept: what tells one workstation
// from another where a mark or a lock of a running program names its holder. Two machines whose
// names share their first 15 characters have the same computerName(), never the same
// workstationName().
QString workstationNameOf(const QString& hostName);
// This workstation: workstationNameOf(hostFacts().hostName()).
QString workstationName();

} // namespace zared::os
