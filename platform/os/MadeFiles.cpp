/*
 * Passes paths about to be made, or just made, to the newest MakingListener, and builds strings
 * that tell a file from another of the same name. Listeners nest: the constructor saves the
 * current one in previous_ and points heard and heardMade at its own members, and the destructor
 * points them back. The note functions and makePath read these globals without a lock.
 */
#include "MadeFiles.h"

#include "FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>

namespace zared::os {

namespace {

// The runs work on the one thread of the program.
MakingListener* current = nullptr;
std::function<void(const QString&)>* heard = nullptr;
std::function<void(const QString&)>* heardMade = nullptr;

} // namespace

void noteMaking(const QString& path)
{
    if (heard && *heard && !path.isEmpty())
        (*heard)(QDir::cleanPath(QDir(path).absolutePath()));
}

void noteMade(const QString& path)
{
    // A listener built without `made` holds an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (heardMade && *heardMade && !path.isEmpty())
        (*heardMade)(QDir::cleanPath(QDir(path).absolutePath()));
}

namespace {

QString identityAt(int folder, const QByteArray& name)
{
    struct statx st {};
    if (name.isEmpty()
        || ::statx(folder, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME | STATX_CTIME, &st) != 0)
        return QString();
    // The kernel sets this bit only when it filled in a birth time. The letter b or c in the text
    // keeps the two kinds of time from comparing equal.
    const bool born = st.stx_mask & STATX_BTIME;
    const struct statx_timestamp& t = born ? st.stx_btime : st.stx_ctime;
    return QStringLiteral("%1:%2:%3:%4%5.%6")
        .arg(st.stx_dev_major)
        .arg(st.stx_dev_minor)
        .arg(st.stx_ino)
        .arg(born ? QLatin1Char('b') : QLatin1Char('c'))
        .arg(qint64(t.tv_sec))
        .arg(t.tv_nsec);
}

} // namespace

QString fileIdentity(const QString& path)
{
    return path.isEmpty() ? QString() : identityAt(AT_FDCWD, nameBytes(path));
}

QString fileIdentity(const FolderHandle& folder, const QString& name)
{
    if (!folder.isOpen() || !nameFault(name).isEmpty())
        return QString();
    return identityAt(folder.fd(), nameBytes(name));
}

bool makePath(const QString& path)
{
    if (heard && *heard) {
        // The folders not there yet, the outermost first: noted before any is made.
        QStringList missing;
        // With only /a there, /a/b/c is prepended first and /a/b after it, giving /a/b, /a/b/c.
        for (QString p = QDir::cleanPath(QDir(path).absolutePath()); !p.isEmpty(); p = QFileInfo(p).path()) {
            const QFileInfo fi(p);
            // exists() follows links and is false for a dangling one, hence isSymLink(). The root
            // is its own parent, so the last test ends the walk.
            if (fi.exists() || fi.isSymLink() || p == QFileInfo(p).path())
                break;
            missing.prepend(p);
        }
        for (const QString& p : missing)
            noteMaking(p);
    }
    return QDir().mkpath(path);
}

MakingListener::MakingListener(std::function<void(const QString&)> listen, std::function<void(const QString&)> made)
    : listen_(std::move(listen))
    , made_(std::move(made))
    , previous_(current)
{
    current = this;
    heard = &listen_;
    heardMade = &made_;
}

// Listeners must go in the reverse order of their making, since previous_ is dereferenced here.
MakingListener::~MakingListener()
{
    current = previous_;
    heard = previous_ ? &previous_->listen_ : nullptr;
    heardMade = previous_ ? &previous_->made_ : nullptr;
}

} // namespace zared::os
