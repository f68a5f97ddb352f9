/*
 * Makes a new Firebird database through the client library's own create call and fills it from a
 * folder of SQL scripts. Creation leaves no attachment behind; the scripts run over an ordinary
 * Connection opened afterwards on the same target. The numbered scripts of the folder run first,
 * then the stamp is recorded, then the optional seed scripts run.
 */
#include "DatabaseCreator.h"

#include "DbError.h"
#include "FbApi.h"
#include "FirebirdEnvironment.h"
#include "SchemaSync.h"
#include "ScriptRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <ibase.h>

#include <string>

namespace zared::db {

void createDatabase(const ConnectionParams& target, bool forcedWrites)
{
    if (target.database.trimmed().isEmpty())
        throw DbError(QStringLiteral("Не указан путь к базе данных"));
    // A "host:path" target names a file on the server's side, which a local file check cannot see,
    // so only a plain path is tested.
    if (target.isEmbedded() && QFileInfo::exists(target.database))
        throw DbError(QStringLiteral("Файл базы данных %1 уже есть; он не перезаписывается")
                          .arg(target.database));
    ensureFirebirdEnvironment();

    std::string dpb;
    dpb.push_back(char(isc_dpb_version1));
    detail::addDpbString(dpb, char(isc_dpb_user_name),
                 (target.user.isEmpty() ? QString::fromLatin1(kEmbeddedUser) : target.user).toUtf8());
    if (!target.password.isEmpty())
        detail::addDpbString(dpb, char(isc_dpb_password), target.password.toUtf8());
    detail::addDpbString(dpb, char(isc_dpb_set_db_charset), QByteArrayLiteral("UTF8"));
    detail::addDpbString(dpb, char(isc_dpb_lc_ctype), QByteArrayLiteral("UTF8"));
    dpb.push_back(char(isc_dpb_sql_dialect));
    dpb.push_back(char(4));
    // The length is passed because the text holds zero bytes: without it append would stop after
    // the first one.
    dpb.append("\x03\x00\x00\x00", 4); // dialect 3, little-endian 32-bit
    dpb.push_back(char(isc_dpb_page_size));
    dpb.push_back(char(4));
    // Low byte first: 0x00, 0x20 is 0x2000, or 8192.
    dpb.append("\x00\x20\x00\x00", 4); // 8192
    dpb.push_back(char(isc_dpb_force_write));
    dpb.push_back(char(1));
    dpb.push_back(char(forcedWrites ? 1 : 0));

    const QByteArray path = target.database.toUtf8();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle handle = 0;
    // A path length of 0 tells the client library that the path ends at its null byte.
    if (isc_create_database(status, 0, path.constData(), &handle, short(dpb.size()), dpb.data(), 0)) {
        throw DbError(detail::firebirdStatusText(status), int(isc_sqlcode(status)), target.database,
                      long(status[1]));
    }
    isc_detach_database(status, &handle);
}

QStringList numberedScripts(const QString& folder)
{
    // Three digits of fixed width make name order the run order: 020-b.sql comes before 100-a.sql,
    // while 20-b.sql is passed over. A folder that does not exist gives an empty list.
    static const QRegularExpression pattern(QStringLiteral("^\\d{3}-.*\\.sql$"));
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        if (pattern.match(name).hasMatch())
            files << dir.filePath(name);
    return files;
}

void createDatabaseFromFolder(const ConnectionParams& target, const QString& sqlFolder, bool seed,
                              bool forcedWrites)
{
    // Checked before anything is created: a file left by a failed attempt would make the next call
    // for the same plain path refuse.
    if (!QFileInfo(sqlFolder).isDir())
        throw DbError(QStringLiteral("Нет папки скриптов базы данных %1").arg(sqlFolder));
    createDatabase(target, forcedWrites);
    Connection connection;
    connection.open(target);
    ScriptRunner runner(connection);
    for (const QString& file : numberedScripts(sqlFolder))
        runner.runFile(file);
    // A database made from the scripts is up to date: the upkeep at start has nothing to do.
    recordStamp(connection, scriptStamp(sqlFolder));
    if (seed)
        for (const QString& file : numberedScripts(QDir(sqlFolder).filePath(QStringLiteral("seed"))))
            runner.runFile(file);
}

} // namespace zared::db
