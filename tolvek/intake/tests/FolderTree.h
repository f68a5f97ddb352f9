#pragma once

// What a run leaves in a report folder, as paths relative to it.

#include <QDir>
#include <QDirIterator>
#include <QStringList>

namespace zared::intake::testing {

// The folders below `folder` that hold nothing.
inline QStringList EmptyFoldersUnder(const QString& folder)
{
    QStringList empty;
    for (QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString d = it.next();
        if (QDir(d).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            empty << QDir(folder).relativeFilePath(d);
    }
    empty.sort();
    return empty;
}

// Every file and folder below `folder` ("ОМС/", "ОМС/stacion.dbf", ...), sorted; the acts
// ("*.txt") left out when asked.
inline QStringList TreeUnder(const QString& folder, bool withActs = true)
{
    QStringList tree;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        const QFileInfo fi(path);
        if (!withActs && fi.isFile() && fi.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0)
            continue;
        tree << QDir(folder).relativeFilePath(path) + (fi.isDir() ? QStringLiteral("/") : QString());
    }
    tree.sort();
    return tree;
}

} // namespace zared::intake::testing
