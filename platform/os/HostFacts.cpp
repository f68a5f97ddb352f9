/*
 * Answers questions about the account, the machine, the running program and the keyboard through
 * one process-wide instance. Callers reach it by hostFacts(), which returns the installed override
 * or else a system object built on first use. The name helpers are split in two: pure functions
 * that take a host name, and wrappers that feed them the current instance's answer, so an override
 * changes computerName() and workstationName() too.
 */
#include "HostFacts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSysInfo>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#ifndef ZARED_PROGRAM_VERSION
#define ZARED_PROGRAM_VERSION ""
#endif

namespace zared::os {

namespace {

// Not owned: an installed object must stay alive until it is replaced, as hostFacts() dereferences
// this pointer on every call.
HostFacts* overrideFacts = nullptr;

SystemHostFacts& systemFacts()
{
    static SystemHostFacts facts;
    return facts;
}

} // namespace

HostFacts& hostFacts()
{
    return overrideFacts ? *overrideFacts : systemFacts();
}

void setHostFacts(HostFacts* facts)
{
    overrideFacts = facts;
}

// Guards nest: each remembers the override it found, null included. They must therefore end in
// reverse order of creation, or an outer object would be put back too early or too late.
ScopedHostFacts::ScopedHostFacts(HostFacts& facts) : previous_(overrideFacts)
{
    overrideFacts = &facts;
}

ScopedHostFacts::~ScopedHostFacts()
{
    overrideFacts = previous_;
}

bool SystemHostFacts::modifierHeld(ModifierKey key) const
{
    // The cast also fails when there is no application object at all, so console programs get
    // false without a window system being asked.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    switch (key) {
    case ModifierKey::Ctrl: return mods.testFlag(Qt::ControlModifier);
    case ModifierKey::Shift: return mods.testFlag(Qt::ShiftModifier);
    case ModifierKey::Alt: return mods.testFlag(Qt::AltModifier);
    }
    return false;
}

std::optional<bool> SystemHostFacts::toggleOn(ToggleKey key) const
{
    return toggleFromLeds(QStringLiteral("/sys/class/leds"), key);
}

// Every matching indicator is read, as several keyboards may be attached. With brightness 0 on one
// and 1 on another the result is true; with 0 on both it is false. Indicators that cannot be
// opened or parsed are passed over, so nullopt remains only when none gave a number.
std::optional<bool> toggleFromLeds(const QString& ledsDir, ToggleKey key)
{
    const char* suffix = key == ToggleKey::CapsLock ? "::capslock" : key == ToggleKey::NumLock ? "::numlock" : "::scrolllock";
    std::optional<bool> state;
    const QStringList leds = QDir(ledsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& led : leds) {
        if (!led.endsWith(QLatin1String(suffix)))
            continue;
        QFile f(QDir(ledsDir).filePath(led + QStringLiteral("/brightness")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const int brightness = QString::fromLatin1(f.readAll()).trimmed().toInt(&ok);
        if (!ok)
            continue;
        state = state.value_or(false) || brightness != 0;
    }
    return state;
}

QString SystemHostFacts::userName() const
{
    // sysconf returns -1 when the system states no size, hence the fallback of 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing account is reported as success with a null `found`, so both are checked. The
    // strings of `entry` lie in `buffer`, which must outlive the conversion below.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

QString SystemHostFacts::hostName() const
{
    return QSysInfo::machineHostName();
}

QString SystemHostFacts::programPath() const
{
    return QCoreApplication::applicationFilePath();
}

QDateTime SystemHostFacts::programFileDate() const
{
    const QString path = programPath();
    if (path.isEmpty())
        return {};
    QFileInfo info(path);
    return info.exists() ? info.lastModified() : QDateTime();
}

QString SystemHostFacts::programVersion() const
{
    // A program may announce its own version; otherwise the build's version holds.
    const QString announced = QCoreApplication::applicationVersion();
    return announced.isEmpty() ? QStringLiteral(ZARED_PROGRAM_VERSION) : announced;
}

QString SystemHostFacts::hostByIp(const QString& ip) const
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // inet_pton returns 0 for text that is not a dotted IPv4 address, so host names and IPv6
    // addresses end here with an empty result.
    if (inet_pton(AF_INET, ip.trimmed().toLatin1().constData(), &address.sin_addr) != 1)
        return {};
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as if
    // they were the name.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name,
                    nullptr, 0, NI_NAMEREQD) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

void SystemHostFacts::activateKeyboardLayout(const QString& layoutId)
{
    keyboardLayout_ = layoutId;
}

AccountAndDomain splitAccountAndDomain(const QString& userName, const QString& computerName)
{
    const qsizetype backslash = userName.indexOf(QLatin1Char('\\'));
    if (backslash >= 0)
        return {userName.mid(backslash + 1), userName.left(backslash)};
    const qsizetype at = userName.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        // sssd names the DNS domain ("oms.region.local"); Windows names the
        // domain by its short (NetBIOS) name, which is the first label
        return {userName.left(at), userName.mid(at + 1).section(QLatin1Char('.'), 0, 0)};
    }
    return {userName, computerName};
}

// The label is cut before the length: "registratura-reception.region.local" becomes
// "REGISTRATURA-RE".
QString computerNameOf(const QString& hostName)
{
    return hostName.section(QLatin1Char('.'), 0, 0).toUpper().left(15);
}

QString computerName()
{
    return computerNameOf(hostFacts().hostName());
}

// Surrounding spaces are dropped, so they cannot make one host look like two.
QString workstationNameOf(const QString& hostName)
{
    return hostName.trimmed().toUpper();
}

QString workstationName()
{
    return workstationNameOf(hostFacts().hostName());
}

} // namespace zared::os
