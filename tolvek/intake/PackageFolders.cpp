#include "PackageFolders.h"

#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/ReportFolders.h"
#include "platform/os/MadeFiles.h"
#include "platform/os/SafeFile.h"

#include "platform/os/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace zared::intake {

namespace {

// A folder of its own (a link to one is none).
bool realFolder(const QString& path) { return os::isRealFolder(path); }

} // namespace

QString PackageWorkFolder(const QString& reportFolder, const QString& packageFileName)
{
    return QDir(QDir(reportFolder).filePath(QStringLiteral("temp"))).filePath(packageFileName);
}

QString PackageNumberText(const QString& h)
{
    const qsizetype us = h.indexOf(QLatin1Char('_'));
    if (us >= 0)
        return h.size() - us - 1 >= 5 ? h.mid(us + 5) : QStringLiteral("0");
    return h.size() >= 5 ? h.mid(4) : QStringLiteral("0");
}

void RemoveDirectoryFiles(const QString& folder, int senderNumber)
{
    if (!realFolder(folder))
        return;
    const QString n = QString::number(senderNumber);
    const QStringList names = {QStringLiteral("EMP_LIST_") + n + QStringLiteral(".XML"),
                               QStringLiteral("DEP_LIST_") + n + QStringLiteral(".XML"), QStringLiteral("HOLDING.XML")};
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        for (const QString& name : names)
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                QFile::remove(QDir(folder).filePath(entry));
}

QString FormedFolderBase(const QString& reportFolder, const QString& oplatTag, const QString& monthYear)
{
    return QDir(reportFolder).filePath(oplatTag + u'_' + monthYear);
}

QString FreeFormedFolderName(const QString& reportFolder, const QString& oplatTag, const QString& monthYear)
{
    return tolvek::FirstFreeName(FormedFolderBase(reportFolder, oplatTag, monthYear));
}

QString NameFormedPackages(const QString& reportFolder, int senderNumber, const QString& oplatTag,
                           const QString& monthYear, const tolvek::UndoNote& note)
{
    const QString temp = QDir(reportFolder).filePath(tolvek::PackageTempFolderName);
    if (!realFolder(temp))
        return {};
    RemoveDirectoryFiles(temp, senderNumber);
    // A payer without a package of its own leaves no folder among the packages.
    tolvek::RemoveEmptyPayerFolders(temp);
    const QString target = FreeFormedFolderName(reportFolder, oplatTag, monthYear);
    if (note)
        note({{tolvek::UndoStep::Kind::MoveBack, target, temp}});
    return QDir().rename(temp, target) ? target : QString();
}

namespace {

// Every folder below `folder` (no link followed), the deepest first, then `folder` itself: each
// removed when it holds nothing.
void RemoveEmptyFoldersBelow(const QString& folder)
{
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        if (!fi.isSymLink())
            RemoveEmptyFoldersBelow(fi.filePath());
    QDir().rmdir(folder);
}

} // namespace

QString FinishFormedPackages(const QString& reportFolder, int senderNumber, const QString& oplatTag,
                             const QString& monthYear, const tolvek::UndoNote& note,
                             const QList<tolvek::UndoStep>& made)
{
    const QString formed = NameFormedPackages(reportFolder, senderNumber, oplatTag, monthYear, note);
    const QString work = QDir(reportFolder).filePath(tolvek::FormingFolderName);
    if (realFolder(work)) {
        // A run keeps what it did not make: what the hospital or the user put there stays.
        const QString real = os::realFolderPath(work);
        for (const tolvek::UndoStep& step : made) {
            const QString path = step.kind == tolvek::UndoStep::Kind::Remove ? os::pathInside(step.path, real) : QString();
            if (!path.isEmpty() && !step.made.isEmpty() && os::isRegularFile(path) && os::fileIdentity(path) == step.made)
                ::unlink(os::nameBytes(path).constData());
        }
        RemoveEmptyFoldersBelow(work);
    }
    return formed;
}

void TidyAcceptedPackages(const QString& reportFolder, int senderNumber)
{
    const QString temp = QDir(reportFolder).filePath(QStringLiteral("temp"));
    if (!realFolder(temp))
        return;
    RemoveDirectoryFiles(temp, senderNumber);
    QDir().rmdir(temp); // only an empty folder goes
}

} // namespace zared::intake
