#include "FirebirdEnvironment.h"

#include "DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace zared::db {

namespace {

const char* const firebirdLibDir = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

void require(bool ok, const QString& what)
{
    if (!ok)
        throw DbError(QStringLiteral("Cannot prepare the Firebird configuration folder: %1").arg(what));
}

void copyIfMissing(const QString& from, const QString& to)
{
    if (QFileInfo::exists(to))
        return;
    require(QFile::copy(from, to), from + QStringLiteral(" -> ") + to);
}

void linkIfMissing(const QString& target, const QString& link)
{
    if (QFileInfo(link).exists() || QFileInfo(link).isSymLink())
        return;
    require(QFile::link(target, link), link);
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
    if (!QFileInfo::exists(databases)) {
        QFile f(databases);
        require(f.open(QIODevice::WriteOnly), databases);
    }
    const QString conf = root.filePath(QStringLiteral("firebird.conf"));
    if (!QFileInfo::exists(conf)) {
        QFile f(conf);
        require(f.open(QIODevice::WriteOnly), conf);
        f.write("ServerMode = SuperClassic\nUdfAccess = None\n");
    }
    // A page cache that holds a hospital's month (64 MB of 8 KB pages) instead of the engine's
    // 256 pages, which the intake of a few thousand cases outgrows; added to a folder made before.
    QFile f(conf);
    require(f.open(QIODevice::ReadWrite), conf);
    const QByteArray text = f.readAll();
    if (!text.contains("\nDefaultDbCachePages") && !text.startsWith("DefaultDbCachePages")) {
        require(f.seek(f.size()), conf);
        require(f.write(QByteArray(text.endsWith('\n') || text.isEmpty() ? "" : "\n") + "DefaultDbCachePages = 8192\n") > 0, conf);
    }
}

QString ensureFirebirdEnvironment()
{
    const QByteArray current = qgetenv("FIREBIRD");
    if (!current.isEmpty())
        return QString::fromLocal8Bit(current);
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = base + QStringLiteral("/zared/firebird");
    makePrivateFirebirdRoot(dir);
    qputenv("FIREBIRD", QFile::encodeName(dir));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(dir + QStringLiteral("/lock")));
    return dir;
}

} // namespace zared::db
