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
#include <QStringList>

#include <cstdio>
#include "platform/sourcedir/SourceDir.h"

namespace {

const QStringList kinds = {QStringLiteral("report"), QStringLiteral("acts"), QStringLiteral("ident"),
                           QStringLiteral("disp")};

int usage(const QString& problem)
{
    if (!problem.isEmpty())
        std::fprintf(stderr, "zared-createdb: %s\n", qPrintable(problem));
    std::fprintf(stderr,
                 "usage: zared-createdb [--seed] [--user U] [--password-env VAR] [--sql-root DIR]\n"
                 "                      <report|acts|ident|disp> <path or host[/port]:path>\n");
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
                return usage(QStringLiteral("--user needs a value"));
        } else if (a == u"--password-env") {
            if (!value(passwordEnv))
                return usage(QStringLiteral("--password-env needs a variable name"));
        } else if (a == u"--sql-root") {
            if (!value(sqlRoot))
                return usage(QStringLiteral("--sql-root needs a folder"));
        } else if (a == u"--help" || a == u"-h")
            return usage(QString());
        else if (a.startsWith(u"--"))
            return usage(QStringLiteral("unknown option %1").arg(a));
        else
            positional << a;
    }
    if (positional.size() != 2)
        return usage(QStringLiteral("expected the database kind and its path"));
    const QString kind = positional[0];
    if (!kinds.contains(kind))
        return usage(QStringLiteral("unknown database kind \"%1\" (report, acts, ident or disp)").arg(kind));

    zared::db::ConnectionParams target;
    target.database = positional[1];
    target.user = user.isEmpty() ? QStringLiteral("SYSDBA") : user;
    if (!passwordEnv.isEmpty()) {
        if (!qEnvironmentVariableIsSet(passwordEnv.toLocal8Bit().constData())) {
            std::fprintf(stderr, "zared-createdb: the environment variable %s is not set\n", qPrintable(passwordEnv));
            return 2;
        }
        target.password = qEnvironmentVariable(passwordEnv.toLocal8Bit().constData());
    }

    try {
        zared::db::ensureFirebirdEnvironment();
        zared::db::createDatabaseFromFolder(target, QDir(sqlRoot).filePath(kind), seed);
    } catch (const zared::db::DbError& e) {
        std::fprintf(stderr, "zared-createdb: %s\n", e.what());
        return 1;
    }
    std::printf("created %s database %s%s\n", qPrintable(kind), qPrintable(target.database),
                seed ? " with seed data" : "");
    return 0;
}
