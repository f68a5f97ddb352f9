#include "PackageFolders.h"

#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/ReportFolders.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/MadeFiles.h"
#include "platform/os/SafeFile.h"

#include <QDir>

#include <cerrno>

namespace zared::intake {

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

void RemoveDirectoryFiles(const os::FolderHandle& folder, int senderNumber)
{
    if (!folder.isOpen())
        return;
    const QString n = QString::number(senderNumber);
    const QStringList names = {QStringLiteral("EMP_LIST_") + n + QStringLiteral(".XML"),
                               QStringLiteral("DEP_LIST_") + n + QStringLiteral(".XML"), QStringLiteral("HOLDING.XML")};
    // A link under a name goes itself; a folder stays.
    for (const os::FolderEntry& entry : folder.entries())
        if (!entry.isFolder())
            for (const QString& name : names)
                if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
                    folder.remove(entry.name);
}

QString FormedFolderBase(const QString& reportFolder, const QString& oplatTag, const QString& monthYear)
{
    return QDir(reportFolder).filePath(oplatTag + u'_' + monthYear);
}

QString FreeFormedFolderName(const QString& reportFolder, const QString& oplatTag, const QString& monthYear)
{
    return tolvek::FirstFreeName(FormedFolderBase(reportFolder, oplatTag, monthYear));
}

namespace {

// The month's folder of formed packages: the first of "<kind>_<month><year>", then with "_1",
// "_2", ... under which nothing stands in the report folder (a link counts).
QString freeFormedName(const os::FolderHandle& report, const QString& oplatTag, const QString& monthYear)
{
    const QString base = oplatTag + u'_' + monthYear;
    QString name = base;
    for (int i = 1; report.entry(name).exists(); ++i)
        name = base + u'_' + QString::number(i);
    return name;
}

// The payers' folders of the work folder go when empty (a link is never followed).
void removeEmptyPayerFolders(const os::FolderHandle& temp)
{
    for (const QString& payer : {tolvek::InsurerFolder(2778), tolvek::InsurerFolder(2779), tolvek::OutOfTerritoryFolderName})
        if (temp.entry(payer).isFolder())
            temp.removeFolder(payer); // only an empty folder goes
}

// Every folder below `folder` (no link followed), the deepest first: each removed when it holds
// nothing.
void removeEmptyFoldersBelow(const os::FolderHandle& folder)
{
    for (const os::FolderEntry& e : folder.entries()) {
        if (!e.isFolder())
            continue;
        if (const os::FolderHandle below = folder.folder(e.name); below.isOpen())
            removeEmptyFoldersBelow(below);
        folder.removeFolder(e.name);
    }
}

} // namespace

QString NameFormedPackages(const QString& reportFolder, int senderNumber, const QString& oplatTag,
                           const QString& monthYear, const tolvek::UndoNote& note, const os::FolderHandle* held,
                           QString* why)
{
    const auto refused = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QString();
    };
    const os::FolderHandle report = os::FolderHandle::open(reportFolder);
    if (!report.isOpen())
        return refused(report.error());
    const QString tempName = tolvek::PackageTempFolderName;
    // "temp" as a folder of the report folder's own: a link under its name is never renamed, nor
    // followed.
    const os::FolderHandle temp = report.folder(tempName);
    if (!temp.isOpen())
        return refused(temp.error());
    // The folder the run formed its packages in, held since: another folder put under its name
    // meanwhile holds none of them, and is not given the month's name in their place.
    if (held && held->isOpen() && !temp.isSameFolder(*held))
        return refused(QStringLiteral("Папка %1 заменена другой во время формирования: пакеты сформированы не в ней.")
                           .arg(os::shownPath(temp.path())));
    RemoveDirectoryFiles(temp, senderNumber);
    // A payer without a package of its own leaves no folder among the packages.
    removeEmptyPayerFolders(temp);
    const QString target = freeFormedName(report, oplatTag, monthYear);
    if (note)
        note({{tolvek::UndoStep::Kind::MoveBack, report.filePath(target), temp.path()}});
    if (!report.renameNoReplace(tempName, report, target)) {
        const int error = errno;
        return refused(QStringLiteral("Папку %1 не удалось переименовать в %2: %3.")
                           .arg(os::shownPath(temp.path()), os::shownName(target), dialogs::systemReason(error)));
    }
    // What took the month's name is the folder of the packages, not one put in its place between
    // the look and the rename.
    if (const os::FolderEntry named = report.entry(target); named.device != temp.device() || named.inode != temp.inode())
        return refused(QStringLiteral("Папка %1 заменена другой во время формирования: пакеты сформированы не в ней.")
                           .arg(os::shownPath(temp.path())));
    return report.filePath(target);
}

QString FinishFormedPackages(const QString& reportFolder, int senderNumber, const QString& oplatTag,
                             const QString& monthYear, const tolvek::UndoNote& note,
                             const QList<tolvek::UndoStep>& made, const os::FolderHandle* held, QString* why)
{
    const QString formed = NameFormedPackages(reportFolder, senderNumber, oplatTag, monthYear, note, held, why);
    const os::FolderHandle report = os::FolderHandle::open(reportFolder);
    if (!report.isOpen() || !report.entry(tolvek::FormingFolderName).isFolder())
        return formed;
    // A run keeps what it did not make: what the hospital or the user put there stays. Each file
    // the run recorded as made is looked for below the working folder one folder at a time, no
    // link followed, and goes only while it is that file.
    const QString prefix = tolvek::FormingFolderName + u'/';
    for (const tolvek::UndoStep& step : made) {
        if (step.kind != tolvek::UndoStep::Kind::Remove || step.made.isEmpty())
            continue;
        // Noted by the path the run reached the report folder by, or by its real path.
        QString relative = QDir(report.path()).relativeFilePath(QDir::cleanPath(step.path));
        if (!relative.startsWith(prefix))
            relative = QDir(os::realFolderPath(report.path())).relativeFilePath(QDir::cleanPath(step.path));
        if (!relative.startsWith(prefix) || relative.contains(QStringLiteral("../")))
            continue;
        const os::FolderHandle parent = report.folder(relative.section(u'/', 0, -2));
        const QString name = relative.section(u'/', -1);
        if (parent.isOpen() && parent.entry(name).isFile() && os::fileIdentity(parent, name) == step.made)
            parent.remove(name);
    }
    if (const os::FolderHandle work = report.folder(tolvek::FormingFolderName); work.isOpen())
        removeEmptyFoldersBelow(work);
    report.removeFolder(tolvek::FormingFolderName);
    return formed;
}

void TidyAcceptedPackages(const QString& reportFolder, int senderNumber)
{
    const os::FolderHandle report = os::FolderHandle::open(reportFolder);
    if (!report.isOpen())
        return;
    const os::FolderHandle temp = report.folder(tolvek::PackageTempFolderName);
    if (!temp.isOpen())
        return;
    RemoveDirectoryFiles(temp, senderNumber);
    report.removeFolder(tolvek::PackageTempFolderName); // only an empty folder goes
}

} // namespace zared::intake
