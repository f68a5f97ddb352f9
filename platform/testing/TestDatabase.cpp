/*
 * Gives tests their databases by copying prepared template files instead of running the scripts
 * for each one. An embedded database lives in a temporary folder owned by its object, which also
 * holds one open connection; a server database is copied into the folder named by the environment
 * and is reached through the server's address. In both cases the file must be in place before a
 * connection to it is opened.
 */
#include "TestDatabase.h"

#include "platform/db/DatabaseTemplates.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdEnvironment.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include "platform/sourcedir/SourceDir.h"

namespace zared::testing {

namespace {

// QTemporaryDir reports a failed creation only through its state, so the folder is checked here,
// before a copy is tried into a place that does not exist.
QString newDatabasePath(const TempDir& dir, const QString& stem)
{
    if (!QFileInfo(dir.path()).isDir())
        throw zared::db::DbError(QStringLiteral("Cannot make a temporary folder for the test database"));
    return dir.file(stem + QStringLiteral(".fdb"));
}

// The database is a bare path with no host before it, unlike TestServer::address, and no password
// is set.
zared::db::ConnectionParams embedded(const QString& path)
{
    zared::db::ConnectionParams p;
    p.database = path;
    p.user = QStringLiteral("SYSDBA");
    return p;
}

} // namespace

QString TestDatabase::templateOf(const QString& name, bool seed)
{
    return zared::db::databaseTemplate((zared::sourceDir() + QStringLiteral("/db/")) + name, seed);
}

// The object exists before the copy is made because its dir_ supplies the target folder; if a
// later step throws, the unique_ptr removes the folder again. Plain new is used since make_unique
// cannot reach the private constructor.
std::unique_ptr<TestDatabase> TestDatabase::create(const QString& name, bool seed)
{
    const QString from = templateOf(name, seed);
    std::unique_ptr<TestDatabase> db(new TestDatabase);
    db->path_ = newDatabasePath(db->dir_, name);
    zared::db::copyDatabaseFile(from, db->path_);
    db->connection_ = db->connect();
    return db;
}

std::unique_ptr<TestDatabase> TestDatabase::createEmpty()
{
    const QString from = zared::db::emptyDatabaseTemplate();
    std::unique_ptr<TestDatabase> db(new TestDatabase);
    db->path_ = newDatabasePath(db->dir_, QStringLiteral("empty"));
    zared::db::copyDatabaseFile(from, db->path_);
    db->connection_ = db->connect();
    return db;
}

TestDatabase::~TestDatabase()
{
    // The connection must let go of the file before dir_, destroyed after this body, removes the
    // folder.
    connection_.reset();
}

zared::db::ConnectionParams TestDatabase::params() const
{
    return embedded(path_);
}

// The caller owns the result and should drop it before this object, whose folder goes with it.
std::unique_ptr<zared::db::Connection> TestDatabase::connect(zared::db::StatementPath path) const
{
    auto c = std::make_unique<zared::db::Connection>(path);
    c->open(params());
    return c;
}

std::optional<TestServer> TestServer::fromEnvironment(QString* whyNot, ServerLocks locks)
{
    const char* serverKey = locks == ServerLocks::Engine ? "ZARED_TEST_FB_ENGINE_LOCKS_SERVER" : "ZARED_TEST_FB_SERVER";
    const char* dirKey = locks == ServerLocks::Engine ? "ZARED_TEST_FB_ENGINE_LOCKS_DIR" : "ZARED_TEST_FB_DIR";
    TestServer s;
    s.server = qEnvironmentVariable(serverKey);
    s.password = qEnvironmentVariable("ZARED_TEST_FB_PASSWORD");
    s.dir = qEnvironmentVariable(dirKey);
    // All missing variables are gathered before giving up, so one skip message names them all. The
    // password variable is the same for both kinds of server.
    QStringList missing;
    if (s.server.isEmpty())
        missing << QString::fromLatin1(serverKey);
    if (s.password.isEmpty())
        missing << QStringLiteral("ZARED_TEST_FB_PASSWORD");
    if (s.dir.isEmpty())
        missing << QString::fromLatin1(dirKey);
    if (!missing.isEmpty()) {
        if (whyNot)
            *whyNot = QStringLiteral("needs the private Firebird server that scripts/test starts (%1 not set)")
                          .arg(missing.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    zared::db::ensureFirebirdEnvironment();
    QDir().mkpath(s.dir);
    return s;
}

QString TestServer::address(const QString& fileName) const
{
    return server + u':' + QDir(dir).filePath(fileName);
}

zared::db::ConnectionParams TestServer::sysdba(const QString& fileName) const
{
    zared::db::ConnectionParams p;
    p.database = address(fileName);
    p.user = QStringLiteral("SYSDBA");
    p.password = password;
    return p;
}

// The process id separates test programs running side by side, the time separates runs that get
// the same id, and the counter, shared by all TestServer objects of the process, separates calls
// within one millisecond.
QString TestServer::uniqueFileName(const QString& stem) const
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("%1-%2-%3-%4.fdb")
        .arg(stem)
        .arg(QCoreApplication::applicationPid())
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(++counter);
}

// The copy goes through the file system, not the server, so this process must be able to write to
// `dir`. The bare name returned is what address() and sysdba() take.
QString TestServer::fromTemplate(const QString& stem, const QString& name, bool seed) const
{
    const QString file = uniqueFileName(stem);
    zared::db::copyDatabaseFile(TestDatabase::templateOf(name, seed), QDir(dir).filePath(file));
    return file;
}

} // namespace zared::testing
