#include "PackageFolders.h"

#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/ReportFolders.h"

#include "platform/os/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QString FinishFormedPackages(const QString& reportFolder, int senderNumber, const QString& oplatTag,
                             const QString& monthYear, const tolvek::UndoNote& note)
{
    const QString formed = NameFormedPackages(reportFolder, senderNumber, oplatTag, monthYear, note);
    const QString work = QDir(reportFolder).filePath(tolvek::FormingFolderName);
    if (realFolder(work)) {
        tolvek::EmptyFolder(work);
        QDir().rmdir(work);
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
