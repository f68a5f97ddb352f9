// zared-createdb: creates one of the project's databases from its SQL under db/.
//
//   zared-createdb [--seed] [--user U] [--password-env VAR] [--sql-root DIR]
//                  <report|acts|ident|disp> <path or host[/port]:path>
//
// The password is read from the environment variable named by --password-env, never from the
// command line. An existing database file is never overwritten.

#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QStringList>

#include "platform/sourcedir/SourceDir.h"

#include <cstdio>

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

    try {
        zared::db::ensureFirebirdEnvironment();
        zared::db::createDatabaseFromFolder(target, QDir(sqlRoot).filePath(kind), seed);
    } catch (const zared::db::DbError& e) {
        say(stderr, QStringLiteral("zared-createdb: база данных %1 %2 не создана: %3")
                        .arg(kindNames.value(kind), target.database, QString::fromUtf8(e.what())));
        return 1;
    }
    say(stdout, QStringLiteral("Создана база данных %1 %2%3")
                    .arg(kindNames.value(kind), target.database, seed ? QStringLiteral(" с начальными данными") : QString()));
    return 0;
}
