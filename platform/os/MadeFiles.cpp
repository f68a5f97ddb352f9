#include "MadeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace zared::os {

namespace {

// The runs work on the one thread of the program.
MakingListener* current = nullptr;
std::function<void(const QString&)>* heard = nullptr;

} // namespace

void noteMaking(const QString& path)
{
    if (heard && *heard && !path.isEmpty())
        (*heard)(QDir::cleanPath(QDir(path).absolutePath()));
}

bool makePath(const QString& path)
{
    if (heard && *heard) {
        // The folders not there yet, the outermost first: noted before any is made.
        QStringList missing;
        for (QString p = QDir::cleanPath(QDir(path).absolutePath()); !p.isEmpty(); p = QFileInfo(p).path()) {
            const QFileInfo fi(p);
            if (fi.exists() || fi.isSymLink() || p == QFileInfo(p).path())
                break;
            missing.prepend(p);
        }
        for (const QString& p : missing)
            noteMaking(p);
    }
    return QDir().mkpath(path);
}

MakingListener::MakingListener(std::function<void(const QString&)> listen)
    : listen_(std::move(listen))
    , previous_(current)
{
    current = this;
    heard = &listen_;
}

MakingListener::~MakingListener()
{
    current = previous_;
    heard = previous_ ? &previous_->listen_ : nullptr;
}

} // namespace zared::os
