#include "FirebirdEnvironment.h"

#include "DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

#include <pwd.h>
#include <unistd.h>

namespace zared::db {

namespace {

const char* const firebirdLibDir = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

void require(bool ok, const QString& what)
{
    if (!ok)
        throw DbError(QStringLiteral("Не удалось подготовить папку настроек Firebird программ: %1").arg(what));
}

// Several programs may start at the same moment on a new home and fill the folder together:
// each file is made under a name of its own maker and renamed into place, so nobody reads half
// a file, and a file another start put there meanwhile (the same content) is simply replaced.
QString workingName(const QString& path)
{
    static std::atomic<unsigned> made{0};
    return QStringLiteral("%1.part-%2-%3").arg(path).arg(::getpid()).arg(made++);
}

void putInPlace(const QString& working, const QString& path)
{
    if (std::rename(QFile::encodeName(working).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(working);
        require(false, path);
    }
}

void copyIfMissing(const QString& from, const QString& to)
{
    if (QFileInfo::exists(to))
        return;
    const QString working = workingName(to);
    require(QFile::copy(from, working), from + QStringLiteral(" -> ") + to);
    putInPlace(working, to);
}

void linkIfMissing(const QString& target, const QString& link)
{
    if (QFileInfo(link).exists() || QFileInfo(link).isSymLink())
        return;
    const QString working = workingName(link);
    require(QFile::link(target, working), link);
    putInPlace(working, link);
}

void writeWhole(const QString& path, const QByteArray& text)
{
    const QString working = workingName(path);
    QFile f(working);
    require(f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush(), path);
    f.close();
    putInPlace(working, path);
}

} // namespace

void makePrivateFirebirdRoot(const QString& dir)
{
    const QString lib = QString::fromLatin1(firebirdLibDir);
    QDir root(dir);
    require(root.mkpath(QStringLiteral("intl")) && root.mkpath(QStringLiteral("lock")), dir);
    linkIfMissing(lib + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins")));
    linkIfMissing(lib + QStringLiteral("/lib"), root.filePath(QStringLiteral("lib")));
    copyIfMissing(lib + QStringLiteral("/firebird.msg"), root.filePath(QStringLiteral("firebird.msg")));
    copyIfMissing(lib + QStringLiteral("/plugins.conf"), root.filePath(QStringLiteral("plugins.conf")));
    // The character-set library must be a real copy: through a link WIN1251 and the other
    // non-built-in character sets fail.
    copyIfMissing(lib + QStringLiteral("/intl/libfbintl.so"), root.filePath(QStringLiteral("intl/libfbintl.so")));
    copyIfMissing(lib + QStringLiteral("/intl/fbintl.conf"), root.filePath(QStringLiteral("intl/fbintl.conf")));
    const QString databases = root.filePath(QStringLiteral("databases.conf"));
    if (!QFileInfo::exists(databases))
        writeWhole(databases, QByteArray());
    const QString conf = root.filePath(QStringLiteral("firebird.conf"));
    QByteArray text("ServerMode = SuperClassic\nUdfAccess = None\n");
    bool changed = true;
    if (QFileInfo::exists(conf)) {
        QFile f(conf);
        require(f.open(QIODevice::ReadOnly), conf);
        text = f.readAll();
        changed = false;
    }
    // A page cache that holds a hospital's month (64 MB of 8 KB pages) instead of the engine's
    // 256 pages, which the intake of a few thousand cases outgrows; added to a folder made before.
    if (!text.contains("\nDefaultDbCachePages") && !text.startsWith("DefaultDbCachePages")) {
        text += QByteArray(text.endsWith('\n') || text.isEmpty() ? "" : "\n") + "DefaultDbCachePages = 8192\n";
        changed = true;
    }
    if (changed)
        writeWhole(conf, text);
}

QString programsFirebirdFolder()
{
    // HOME, else the account's home folder of the system's account database (a program started
    // without HOME shares the folder of the account's other programs, not one under "/").
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = QFile::decodeName(pw->pw_dir);
    return QDir::cleanPath(home + QStringLiteral("/.local/share/zared/firebird"));
}

QString ensureFirebirdEnvironment()
{
    const QByteArray current = qgetenv("FIREBIRD");
    if (!current.isEmpty())
        return QString::fromLocal8Bit(current);
    const QString dir = programsFirebirdFolder();
    makePrivateFirebirdRoot(dir);
    qputenv("FIREBIRD", QFile::encodeName(dir));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(dir + QStringLiteral("/lock")));
    return dir;
}

} // namespace zared::db
