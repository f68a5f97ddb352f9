#include "OtherAccount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zared::testing {

namespace {

const char* const kSetpriv = "/usr/bin/setpriv";
const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// The libraries another account's program is started with: libnss_wrapper, which gives it its
// name. A build with AddressSanitizer checks that its runtime comes first of all the libraries a
// program loads, and stops a program where a preloaded library comes before it: the runtime this
// process runs with is preloaded first. (An unsanitised program the account starts, setpriv and
// env on the way to the test's executable, runs on with it and hands it on.)
QString preloaded()
{
    QString runtime;
#if defined(__SANITIZE_ADDRESS__)
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/libasan.so")) {
                *static_cast<QString*>(found) = QFile::decodeName(info->dlpi_name);
                return 1;
            }
            return 0;
        },
        &runtime);
    if (runtime.isEmpty())
        throw std::runtime_error("the sanitizer's runtime is not among this process's libraries: it is linked statically, "
                                 "and another account's programs cannot be started with libnss_wrapper");
#endif
    return runtime.isEmpty() ? QString::fromLatin1(kNssWrapper) : runtime + u':' + QString::fromLatin1(kNssWrapper);
}

// Uids and gids of this process's accounts and groups, none of the system's.
uid_t freeId(bool group)
{
    static uid_t next = 61000;
    for (;; ++next)
        if (!(group ? static_cast<void*>(::getgrgid(next)) : static_cast<void*>(::getpwuid(next))))
            return next++;
}

struct Machine {
    QMap<QString, gid_t> groups;
    QStringList passwd;
};

Machine& machineOf(const QString& folder)
{
    static QMap<QString, Machine> machines;
    return machines[folder];
}

bool writeWhole(const QString& path, const QByteArray& text)
{
    QFile f(path + QStringLiteral(".part"));
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    QFile::remove(path);
    return QFile::rename(path + QStringLiteral(".part"), path);
}

} // namespace

bool OtherAccount::share(const QString& path, const OtherAccount& owner, int mode)
{
    const QByteArray p = QFile::encodeName(path);
    return ::chown(p.constData(), owner.uid_, owner.group_) == 0 && ::chmod(p.constData(), mode_t(mode)) == 0;
}

std::optional<OtherAccount> OtherAccount::create(const QString& name, const QString& machine, QString* whyNot,
                                                 const QString& group)
{
    if (::geteuid() != 0) {
        *whyNot = QStringLiteral("the suite runs as an ordinary account (uid %1) already, and cannot start another").arg(::geteuid());
        return std::nullopt;
    }
    for (const char* needed : {kSetpriv, kNssWrapper})
        if (!QFileInfo::exists(QString::fromLatin1(needed)))
            throw std::runtime_error(std::string(needed) + " is missing: scripts/install-deps installs it");
    Machine& m = machineOf(machine);
    if (!QDir().mkpath(machine) || ::chmod(QFile::encodeName(machine).constData(), 0755) != 0) {
        *whyNot = QStringLiteral("cannot make %1 reachable").arg(machine);
        return std::nullopt;
    }
    OtherAccount a;
    a.name_ = name;
    a.uid_ = freeId(false);
    a.gid_ = freeId(true);
    if (!m.groups.contains(group))
        m.groups.insert(group, freeId(true));
    a.group_ = m.groups.value(group);
    a.home_ = QDir(machine).filePath(name);
    a.names_ = QDir(machine).filePath(QStringLiteral(".names"));
    QDir().mkpath(a.home_);
    QDir().mkpath(a.names_);
    if (::chown(QFile::encodeName(a.home_).constData(), a.uid_, a.gid_) != 0
        || ::chmod(QFile::encodeName(a.home_).constData(), 0750) != 0) {
        *whyNot = QStringLiteral("cannot give %1 its home").arg(name);
        return std::nullopt;
    }
    ::chmod(QFile::encodeName(a.names_).constData(), 0755);
    // The names the account's programs see: root, every account of the machine, their groups.
    m.passwd << QStringLiteral("%1:x:%2:%3:%1:%4:/bin/sh").arg(name).arg(a.uid_).arg(a.gid_).arg(a.home_);
    QByteArray passwd("root:x:0:0:root:/root:/bin/sh\n"), groups("root:x:0:\n");
    QStringList members;
    for (const QString& line : m.passwd) {
        passwd += line.toUtf8() + '\n';
        const QStringList f = line.split(u':');
        groups += (f[0] + QStringLiteral(":x:") + f[3] + QStringLiteral(":\n")).toUtf8();
        members << f[0];
    }
    for (auto it = m.groups.begin(); it != m.groups.end(); ++it)
        groups += (it.key() + QStringLiteral(":x:") + QString::number(it.value()) + u':' + members.join(u',') + u'\n').toUtf8();
    if (!writeWhole(QDir(a.names_).filePath(QStringLiteral("passwd")), passwd)
        || !writeWhole(QDir(a.names_).filePath(QStringLiteral("group")), groups)) {
        *whyNot = QStringLiteral("cannot write the names of the accounts into %1").arg(a.names_);
        return std::nullopt;
    }
    for (const QString& f : {QStringLiteral("passwd"), QStringLiteral("group")})
        ::chmod(QFile::encodeName(QDir(a.names_).filePath(f)).constData(), 0644);
    // The account must reach the test's executable and the tree's files, as a clone in a home of
    // its own would let it.
    // (The shell needs no names; nothing is preloaded into it, which a sanitised build's runtime
    // would check for leaks at its end.)
    QProcess probe;
    probe.setProgram(QString::fromLatin1(kSetpriv));
    QStringList words = a.switching(true);
    words << QStringLiteral("/usr/bin/env");
    words += a.environment({QStringLiteral("LD_PRELOAD=")});
    words << QStringLiteral("/bin/sh") << QStringLiteral("-c") << QStringLiteral("test -x \"$0\"")
          << QCoreApplication::applicationFilePath();
    probe.setArguments(words.mid(1));
    probe.setProcessEnvironment(QProcessEnvironment());
    probe.start();
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        *whyNot = QStringLiteral("another account cannot reach this build (%1): clone the tree where every account "
                                 "may read it to run this test")
                      .arg(QCoreApplication::applicationFilePath());
        return std::nullopt;
    }
    return a;
}

QStringList OtherAccount::switching(bool resetEnvironment) const
{
    QStringList words{QString::fromLatin1(kSetpriv), QStringLiteral("--reuid=%1").arg(uid_),
                      QStringLiteral("--regid=%1").arg(gid_), QStringLiteral("--groups=%1").arg(group_)};
    if (resetEnvironment)
        words << QStringLiteral("--reset-env");
    words << QStringLiteral("--");
    return words;
}

QStringList OtherAccount::command(const QString& program, const QStringList& args) const
{
    QStringList words = switching(true);
    words << QStringLiteral("/usr/bin/env");
    words += environment();
    words << program;
    words += args;
    return words;
}

QStringList OtherAccount::environment(const QStringList& extra) const
{
    QStringList env{QStringLiteral("HOME=") + home_,
                    QStringLiteral("USER=") + name_,
                    QStringLiteral("LOGNAME=") + name_,
                    QStringLiteral("LD_PRELOAD=") + preloaded(),
                    QStringLiteral("NSS_WRAPPER_PASSWD=") + QDir(names_).filePath(QStringLiteral("passwd")),
                    QStringLiteral("NSS_WRAPPER_GROUP=") + QDir(names_).filePath(QStringLiteral("group")),
                    QStringLiteral("PATH=") + qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")),
                    QStringLiteral("LANG=") + qEnvironmentVariable("LANG", QStringLiteral("C.UTF-8")),
                    QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                    QStringLiteral("TMPDIR=") + home_,
                    QStringLiteral("XDG_CONFIG_HOME=") + home_ + QStringLiteral("/.config"),
                    QStringLiteral("XDG_DATA_HOME=") + home_ + QStringLiteral("/.local/share"),
                    QStringLiteral("XDG_RUNTIME_DIR=") + home_};
    // What the suite's own processes share is not this account's: its programs find their
    // Firebird configuration in its home, and make their own database templates.
    for (const char* key : {"FIREBIRD", "FIREBIRD_LOCK", "ZARED_TEST_TEMPLATE_DIR"})
        env << QString::fromLatin1(key) + u'=';
    // A sanitised program checks and reports as the suite's own do (their suppressions of other
    // libraries' memory among them), also where its environment is the account's alone.
    for (const char* key : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(key))
            env << QString::fromLatin1(key) + u'=' + qEnvironmentVariable(key);
    for (const QString& e : extra) {
        const QString key = e.section(u'=', 0, 0) + u'=';
        env.erase(std::remove_if(env.begin(), env.end(), [&](const QString& x) { return x.startsWith(key); }), env.end());
        env << e;
    }
    return env;
}

ChildEnd runChildTaskAs(const OtherAccount& account, const QString& name, const QStringList& args, const QString& killAt,
                        const QStringList& extraEnv, int timeoutMs)
{
    return runChildTaskThrough(account.switching(false), name, args, killAt, account.environment(extraEnv), timeoutMs);
}

} // namespace zared::testing
