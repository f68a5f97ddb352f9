#pragma once

// What a run leaves in a report folder, as paths relative to it.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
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

// Every file and folder below `folder` as TreeUnder() lists them, each file with a digest of what
// it holds: a folder left byte for byte as it was gives the same list.
inline QStringList ContentsUnder(const QString& folder)
{
    QStringList contents;
    for (const QString& entry : TreeUnder(folder)) {
        QFile f(QDir(folder).filePath(entry));
        if (entry.endsWith(u'/'))
            contents << entry;
        else if (!f.open(QIODevice::ReadOnly))
            contents << entry + QStringLiteral(" (unreadable)");
        else
            contents << entry + QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
    }
    return contents;
}

} // namespace zared::intake::testing
