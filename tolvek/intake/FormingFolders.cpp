#include "FormingFolders.h"

#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/FileCopy.h"
#include "platform/os/KillPoint.h"
#include "platform/os/MadeFiles.h"
#include "platform/os/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zared::tolvek {

namespace {

void RemoveOnechCost(const QString& folder)
{
    QString file = QDir(folder).filePath(OnechCostFileName);
    if (!QFileInfo::exists(file))
        file = dbf::resolveFile(folder, OnechCostFileName);
    if (file.isEmpty())
        return;
    QFile f(file);
    if (!f.remove()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Не удалось удалить файл: ") + file
                                                               + u'\r' + QStringLiteral("код ошибки - ")
                                                               + f.errorString());
    }
}

} // namespace

QString PrepareFormingFolders(const QString& reportFolder, const QString& oplatFolder, int tipStac, const UndoNote& note)
{
    const QDir report(reportFolder);
    const QString forming = report.filePath(FormingFolderName);
    const QString stac = StayTypeFolder(tipStac);
    const QDir stacDir(QDir(forming).filePath(stac));

    // What the preparation makes: the folders not there yet, and in the insurer folders the
    // hospital's tables that have no copy there (a copy made earlier stays). All of it is noted as
    // the run's own before any of it is made, each folder before what it holds.
    QList<UndoStep> made;
    QList<std::pair<QString, QString>> copies; // source, copy
    const auto makes = [&made](const QString& folder) {
        if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink())
            made.append({UndoStep::Kind::Remove, folder, {}});
    };
    makes(forming);
    makes(stacDir.path());
    for (const int insurer : {2778, 2779}) {
        const QString target = stacDir.filePath(InsurerFolder(insurer));
        makes(target);
        for (const char* table : {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf"}) {
            const QString name = QString::fromLatin1(table);
            const QString source = dbf::resolveFile(reportFolder, name);
            const QString dest = QDir(target).filePath(name);
            // Only a file is copied: a named pipe or a device under a table's name (a report folder
            // holds whatever its senders put there) would hold the run for good; the intake's
            // reading of the table refuses it.
            if (source.isEmpty() || !QFileInfo(source).isFile() || QFileInfo::exists(dest)
                || !dbf::resolveFile(target, name).isEmpty())
                continue;
            made.append({UndoStep::Kind::Remove, dest, {}});
            copies.append({source, dest});
        }
    }
    if (note && !made.isEmpty())
        note(made);

    report.mkpath(FormingFolderName);
    // The archive folder and its stay-type folder's insurer subfolders lose the cost file.
    const QString archive = report.filePath(oplatFolder);
    RemoveOnechCost(archive);
    const QDir archiveStac(QDir(archive).filePath(stac));
    for (const QString& sub : {InsurerFolder(2778), InsurerFolder(2989), InsurerFolder(2779), OutOfTerritoryFolderName})
        RemoveOnechCost(archiveStac.filePath(sub));

    // The insurer folders receive the hospital's tables.
    for (const int insurer : {2778, 2779})
        QDir().mkpath(stacDir.filePath(InsurerFolder(insurer)));
    os::killPoint("forming.noted");
    for (const auto& [source, dest] : copies) {
        if (QFile::copy(source, dest))
            os::noteMade(dest);
        os::killPoint("forming.prepare");
    }
    os::killPoint("forming.prepared");
    return forming;
}

namespace {

// The file of that name in the folder, any letter case; empty when none. `filesOnly`: only a
// file is taken, never a named pipe or a device under a name of that table.
QString entryNamed(const QString& folder, const QString& name, bool filesOnly = false)
{
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && (!filesOnly || QFileInfo(QDir(folder).filePath(entry)).isFile()))
            return QDir(folder).filePath(entry);
    return QString();
}

} // namespace

bool CopyAfresh(const QString& folder, const QString& name, const QString& target)
{
    const QString source = entryNamed(folder, name, true);
    if (source.isEmpty())
        return true;
    const QString there = entryNamed(target, name);
    const QString dest = there.isEmpty() ? QDir(target).filePath(QFileInfo(source).fileName()) : there;
    if (os::isRegularFile(dest) && os::SameFileContents(source, dest))
        return true;
    // A link under the copy's name goes, never followed; a folder there is no copy to replace.
    const QFileInfo at(dest);
    if (at.isSymLink())
        QFile::remove(dest);
    else if (at.isDir())
        return false;
    return os::ShellCopyFiles(source, dest);
}

QStringList CopyTablesAfresh(const QString& reportFolder, const QString& target)
{
    QStringList left;
    for (const char* table : {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf"})
        if (!CopyAfresh(reportFolder, QString::fromLatin1(table), target))
            left << dbf::resolveFile(reportFolder, QString::fromLatin1(table));
    return left;
}

} // namespace zared::tolvek
