#include "DatabaseTemplates.h"

#include "DatabaseCreator.h"
#include "DbError.h"
#include "FirebirdEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace zared::db {

namespace {

QString templateFolder()
{
    const QString shared = qEnvironmentVariable("ZARED_TEST_TEMPLATE_DIR");
    if (!shared.isEmpty()) {
        if (!QDir().mkpath(shared))
            throw DbError(QStringLiteral("Cannot make the folder of database templates %1").arg(shared));
        return shared;
    }
    static QTemporaryDir own;
    if (!own.isValid())
        throw DbError(QStringLiteral("Cannot make a temporary folder for database templates"));
    return own.path();
}

// The scripts' folder as it is now, so that a template made before a script changed is never
// taken for the new one.
QByteArray folderDigest(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QDir base(folder);
    for (const QString& file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("Cannot read the database script %1").arg(file));
        hash.addData(base.relativeFilePath(file).toUtf8());
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(f.readAll());
        hash.addData(QByteArrayView("\0", 1));
    }
    return hash.result().toHex().left(16);
}

// Holds an exclusive lock on a file for as long as it lives: the processes that need the same
// template wait while the first makes it.
class FileLock {
public:
    explicit FileLock(const QString& path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
            throw DbError(QStringLiteral("Cannot lock %1").arg(path));
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

ConnectionParams embedded(const QString& path)
{
    ConnectionParams p;
    p.database = path;
    p.user = QStringLiteral("SYSDBA");
    return p;
}

// The path of a closed database made once by `make` under the name `key`: made by the first
// process that asks for it, under a working name renamed when whole, so that a process killed
// while making it leaves nothing another could take.
QString templateDatabase(const QString& key, const std::function<void(const QString& path)>& make)
{
    ensureFirebirdEnvironment();
    const QDir folder(templateFolder());
    const QString path = folder.filePath(key + QStringLiteral(".fdb"));
    const FileLock lock(path + QStringLiteral(".lock"));
    if (QFileInfo::exists(path))
        return path;
    const QString working = folder.filePath(key + QStringLiteral(".making"));
    QFile::remove(working);
    make(working);
    if (::rename(QFile::encodeName(working).constData(), QFile::encodeName(path).constData()) != 0)
        throw DbError(QStringLiteral("Cannot keep the database template %1").arg(path));
    return path;
}

} // namespace

QString databaseTemplate(const QString& sqlFolder, bool seed)
{
    const QString key = QStringLiteral("%1%2-%3")
                            .arg(QFileInfo(sqlFolder).fileName(), seed ? QStringLiteral("-seed") : QString(),
                                 QString::fromLatin1(folderDigest(sqlFolder)));
    return templateDatabase(key, [&](const QString& path) {
        createDatabaseFromFolder(embedded(path), sqlFolder, seed, /*forcedWrites=*/false);
    });
}

QString emptyDatabaseTemplate()
{
    return templateDatabase(QStringLiteral("empty"),
                            [](const QString& path) { createDatabase(embedded(path), /*forcedWrites=*/false); });
}

void copyDatabaseFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw DbError(QStringLiteral("Cannot copy the database %1 to %2").arg(from, to));
}

void createThrowawayDatabase(const QString& path, const QString& sqlFolder, bool seed)
{
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("The database %1 already exists").arg(path));
    copyDatabaseFile(databaseTemplate(sqlFolder, seed), path);
}

} // namespace zared::db
