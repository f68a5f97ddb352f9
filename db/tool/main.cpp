// zared-createdb: creates one of the project's databases from its SQL under db/.
//
//   zared-createdb [--seed] [--user U] [--password-env VAR] [--sql-root DIR]
//                  <report|acts|ident|disp> <path or host[/port]:path>
//
// The password is read from the environment variable named by --password-env, never from the
// command line. An existing database file is never overwritten. A database file of this machine
// is made whole or not at all: under a working name beside it, put in place once every script has
// run; a run that fails (or is killed) leaves nothing under the database's name. What went wrong
// is told in Russian; what the engine said goes to the tool's log.

#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/HostFacts.h"
#include "platform/os/ProcessIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include "platform/sourcedir/SourceDir.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace {

// What each kind of database is, as its creation is told.
const QMap<QString, QString> kindNames = {{QStringLiteral("report"), QStringLiteral("отчетов")},
                                          {QStringLiteral("acts"), QStringLiteral("актов")},
                                          {QStringLiteral("ident"), QStringLiteral("идентификации")},
                                          {QStringLiteral("disp"), QStringLiteral("диспансеризации")}};

void say(FILE* to, const QString& text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
}

// What keeps a database from being made in the folder, in Russian; empty when nothing does.
QString folderProblem(const QString& folder)
{
    const QFileInfo f(folder);
    if (!f.exists())
        return QStringLiteral("папки %1 нет; создайте ее или укажите другую").arg(folder);
    if (!f.isDir())
        return QStringLiteral("%1 не папка").arg(folder);
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("нет прав на запись в папку %1 (ее владелец %2): укажите папку, в которую вы можете писать")
            .arg(folder, f.owner().isEmpty() ? QString::number(f.ownerId()) : f.owner());
    return QString();
}

// The working name a run of this process makes `name` under. It names this workstation and the
// process whole (its number, the machine's boot and the moment it started), so a leftover is
// judged by all of it: a number another process took since, also after a reboot, is no longer
// the maker's. Hidden, and never beginning with "..": the engine takes a name so begun for the
// folder above and makes the file there.
QString workingPrefix()
{
    return QStringLiteral(".making-%1-").arg(zared::os::workstationName());
}

QString workingName(const QString& name)
{
    const zared::os::ProcessIdentity me = zared::os::thisProcess();
    return workingPrefix() + QString::number(me.pid) + QLatin1Char('_') + me.text() + QLatin1Char('-') + name;
}

// The working files of this name that runs of this workstation killed while they made it left in
// the folder (their process is gone); a living run's stays, and so does another workstation's
// in a shared folder, which only that workstation can judge.
void removeDeadRunsFiles(const QDir& folder, const QString& name)
{
    const QString prefix = workingPrefix();
    const QString suffix = QLatin1Char('-') + name;
    for (const QString& entry : folder.entryList({QStringLiteral(".making-*")}, QDir::Files | QDir::Hidden)) {
        if (!entry.startsWith(prefix) || !entry.endsWith(suffix) || entry.size() <= prefix.size() + suffix.size())
            continue;
        const QString run = entry.mid(prefix.size(), entry.size() - prefix.size() - suffix.size());
        bool ok = false;
        const qint64 pid = run.section(QLatin1Char('_'), 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QString path = folder.filePath(entry);
        const zared::os::ProcessIdentity maker = zared::os::ProcessIdentity::of(pid, run.section(QLatin1Char('_'), 1));
        if (!zared::os::processLives(maker, QFileInfo(path).lastModified()))
            QFile::remove(path);
    }
}

struct ParamsAndWorkingFile {
    zared::db::ConnectionParams params;
    QString working;
};

int usage(const QString& problem)
{
    if (!problem.isEmpty())
        say(stderr, QStringLiteral("zared-createdb: ") + problem);
    say(stderr, QStringLiteral("Использование: zared-createdb [--seed] [--user ИМЯ] [--password-env ПЕРЕМЕННАЯ] [--sql-root ПАПКА]\n"
                               "                              <report|acts|ident|disp> <путь или сервер[/порт]:путь>\n"
                               "  report — база отчетов, acts — база актов, ident — база идентификации, disp — база диспансеризации;\n"
                               "  --seed — с начальными данными; пароль входа на сервер — в переменной окружения, которую называет --password-env;\n"
                               "  существующий файл базы не перезаписывается."));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    zared::log::setToolFile(QStringLiteral("zared-createdb"));
    QStringList args = app.arguments().mid(1);

    bool seed = false;
    QString user;
    QString passwordEnv;
    QString sqlRoot = (zared::sourceDir() + QStringLiteral("/db"));
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        if (a == u"--seed")
            seed = true;
        else if (a == u"--user") {
            if (!value(user))
                return usage(QStringLiteral("после --user нужно имя пользователя"));
        } else if (a == u"--password-env") {
            if (!value(passwordEnv))
                return usage(QStringLiteral("после --password-env нужно имя переменной окружения"));
        } else if (a == u"--sql-root") {
            if (!value(sqlRoot))
                return usage(QStringLiteral("после --sql-root нужна папка"));
        } else if (a == u"--help" || a == u"-h")
            return usage(QString());
        else if (a.startsWith(u"--"))
            return usage(QStringLiteral("неизвестный ключ %1").arg(a));
        else
            positional << a;
    }
    if (positional.size() != 2)
        return usage(QStringLiteral("нужны вид базы данных и ее путь"));
    const QString kind = positional[0];
    if (!kindNames.contains(kind))
        return usage(QStringLiteral("неизвестный вид базы данных \"%1\" (report, acts, ident или disp)").arg(kind));

    zared::db::ConnectionParams target;
    target.database = positional[1];
    target.user = user.isEmpty() ? QStringLiteral("SYSDBA") : user;
    if (!passwordEnv.isEmpty()) {
        if (!qEnvironmentVariableIsSet(passwordEnv.toLocal8Bit().constData())) {
            say(stderr, QStringLiteral("zared-createdb: переменная окружения %1 не задана").arg(passwordEnv));
            return 2;
        }
        target.password = qEnvironmentVariable(passwordEnv.toLocal8Bit().constData());
    }

    const QString scripts = QDir(sqlRoot).filePath(kind);
    const auto refuse = [&](const QString& why) {
        say(stderr, QStringLiteral("zared-createdb: база данных %1 %2 не создана: %3").arg(kindNames.value(kind), target.database, why));
        return 1;
    };
    if (!QFileInfo(scripts).isDir())
        return refuse(QStringLiteral("нет папки скриптов %1 (--sql-root)").arg(scripts));
    // The folder of a file of this machine is looked at first: the engine's own words for it are
    // English.
    const bool local = target.isEmbedded();
    const QFileInfo file(QDir::current().absoluteFilePath(target.database));
    if (local) {
        if (file.exists() || file.isSymLink())
            return refuse(QStringLiteral("Файл базы данных %1 уже есть; он не перезаписывается").arg(target.database));
        if (const QString why = folderProblem(file.absolutePath()); !why.isEmpty())
            return refuse(why);
    }
    ParamsAndWorkingFile made{target, QString()};
    if (local) {
        const QDir folder(file.absolutePath());
        removeDeadRunsFiles(folder, file.fileName());
        made.working = folder.filePath(workingName(file.fileName()));
        made.params.database = made.working;
    }
    try {
        zared::db::ensureFirebirdEnvironment();
        zared::db::createDatabaseFromFolder(made.params, scripts, seed);
        // Put in place without replacing a file another run made there meanwhile, also on a
        // share that refuses the rename flag for it or hard links (FolderHandle::renameNoReplace).
        if (local) {
            const zared::os::FolderHandle at = zared::os::FolderHandle::open(file.absolutePath());
            const bool placed = at.isOpen() && at.renameNoReplace(QFileInfo(made.working).fileName(), at, file.fileName());
            const int error = at.isOpen() ? errno : ENOENT;
            if (!placed) {
                QFile::remove(made.working);
                return refuse(error == EEXIST ? QStringLiteral("файл %1 появился, пока база создавалась; он не перезаписывается")
                                                    .arg(target.database)
                                              : zared::dialogs::systemFailureText(error, file.absoluteFilePath()));
            }
        }
    } catch (const std::exception& e) {
        if (local)
            QFile::remove(made.working);
        // A statement of the scripts is named where it stands.
        const auto* dbe = dynamic_cast<const zared::db::DbError*>(&e);
        const QString place = dbe && !dbe->context().isEmpty() && dbe->context() != made.params.database
            ? QStringLiteral(" Не выполнен оператор %1").arg(dbe->context())
            : QString();
        return refuse(zared::dialogs::describeFailure(e) + place);
    }
    say(stdout, QStringLiteral("Создана база данных %1 %2%3")
                    .arg(kindNames.value(kind), target.database, seed ? QStringLiteral(" с начальными данными") : QString()));
    return 0;
}
