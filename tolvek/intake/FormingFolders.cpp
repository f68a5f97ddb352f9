#include "FormingFolders.h"

#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/FileCopy.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/KillPoint.h"
#include "platform/os/MadeFiles.h"
#include "platform/os/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace zared::tolvek {

namespace {

const char* const kTables[] = {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf"};

QString joined(const QStringList& names) { return names.join(QLatin1Char('/')); }

// The folders the forming writes into, below the report folder: each a folder of its own or not
// there yet. A link under one of their names (or anything else that is no folder) would lead the
// forming's tables, documents and act out of the report folder: the forming is refused, naming it.
void RequireOwnFolders(const os::FolderHandle& report, const QStringList& folders)
{
    for (const QString& f : folders) {
        const os::FolderEntry e = report.entry(f);
        if (e.exists() && !e.isFolder())
            throw os::FolderError(report.folder(f).error());
    }
}

void RemoveOnechCost(const os::FolderHandle& report, const QString& relative)
{
    const os::FolderHandle folder = report.folder(relative);
    if (!folder.isOpen())
        return;
    os::FolderEntry file = folder.entry(OnechCostFileName);
    if (!file.exists())
        file = folder.find(OnechCostFileName);
    if (!file.exists())
        return;
    // A link under the name goes itself, never what it leads to.
    if (file.isFolder() || !folder.remove(file.name)) {
        const int error = file.isFolder() ? EISDIR : errno;
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Не удалось удалить файл: ") + folder.filePath(file.name)
                                                               + u'\r' + QStringLiteral("код ошибки - ")
                                                               + QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace

QString PrepareFormingFolders(const QString& reportFolder, const QString& oplatFolder, int tipStac, const UndoNote& note)
{
    const os::FolderHandle report = os::FolderHandle::open(reportFolder);
    if (!report.isOpen())
        throw os::FolderError(report.error());
    const QString forming = QDir(reportFolder).filePath(FormingFolderName);
    const QString stac = StayTypeFolder(tipStac);
    const QString stacRelative = joined({FormingFolderName, stac});
    const QStringList payers = {InsurerFolder(2778), InsurerFolder(2989), InsurerFolder(2779), OutOfTerritoryFolderName};
    // The forming's working folders and its archive folder's tree, which the archive merges the
    // working folders into.
    QStringList own = {FormingFolderName, stacRelative, joined({stacRelative, InsurerFolder(2778)}),
                       joined({stacRelative, InsurerFolder(2779)}), joined({stacRelative, OutOfTerritoryFolderName})};
    if (!oplatFolder.isEmpty()) {
        own << oplatFolder << joined({oplatFolder, stac});
        for (const QString& p : payers)
            own << joined({oplatFolder, stac, p});
    }
    RequireOwnFolders(report, own);

    // What the preparation makes: the folders not there yet, and in the insurer folders the
    // hospital's tables that have no copy there (a copy made earlier stays). All of it is noted as
    // the run's own before any of it is made, each folder before what it holds.
    QList<UndoStep> made;
    QList<std::pair<QString, QString>> copies; // the table of the report folder, the payer folder
    const auto makes = [&](const QString& relative) {
        if (!report.entry(relative).exists())
            made.append({UndoStep::Kind::Remove, QDir(reportFolder).filePath(relative), {}});
    };
    makes(FormingFolderName);
    makes(stacRelative);
    for (const int insurer : {2778, 2779}) {
        const QString target = joined({stacRelative, InsurerFolder(insurer)});
        makes(target);
        const os::FolderHandle there = report.folder(target);
        for (const char* table : kTables) {
            const QString name = QString::fromLatin1(table);
            const os::FolderEntry source = report.find(name);
            // Only a file is copied: a named pipe, a device or a link under a table's name (a report
            // folder holds whatever its senders put there) is no table of the hospital's; the
            // intake's reading of the table refuses it.
            if (!source.isFile() || (there.isOpen() && there.find(name).exists()))
                continue;
            made.append({UndoStep::Kind::Remove, QDir(reportFolder).filePath(joined({target, name})), {}});
            copies.append({source.name, joined({target, name})});
        }
    }
    if (note && !made.isEmpty())
        note(made);

    const os::FolderHandle formingFolder = report.makeFolder(FormingFolderName);
    if (!formingFolder.isOpen())
        throw os::FolderError(formingFolder.error());
    // The archive folder and its stay-type folder's insurer subfolders lose the cost file.
    if (!oplatFolder.isEmpty()) {
        RemoveOnechCost(report, oplatFolder);
        for (const QString& sub : payers)
            RemoveOnechCost(report, joined({oplatFolder, stac, sub}));
    }

    // The insurer folders receive the hospital's tables.
    for (const int insurer : {2778, 2779}) {
        const os::FolderHandle payer = report.makeFolder(joined({stacRelative, InsurerFolder(insurer)}));
        if (!payer.isOpen())
            throw os::FolderError(payer.error());
    }
    os::killPoint("forming.noted");
    for (const auto& [source, dest] : copies) {
        const os::FolderHandle payer = report.folder(dest.section(QLatin1Char('/'), 0, -2));
        payer.copyFile(report, source, dest.section(QLatin1Char('/'), -1), true, "forming.copy.part");
        os::killPoint("forming.prepare");
    }
    os::killPoint("forming.prepared");
    return forming;
}

bool CopyAfresh(const os::FolderHandle& folder, const QString& name, const os::FolderHandle& target)
{
    const os::FolderEntry there = target.find(name);
    const os::FolderEntry source = folder.find(name);
    if (!source.isFile()) {
        // The report has no such table, and what stands in the payer's folder under its name is no
        // file of its own (a link to another hospital's table, a pipe): the split would work on it.
        // It is never followed or split: it is named.
        if (there.exists() && !there.isFile() && !there.isFolder())
            throw os::FolderError(os::notAFileReason(target.filePath(there.name), there.kind)
                                  + QStringLiteral(" Удалите его из папки и сформируйте отчет снова."));
        return true;
    }
    const QString dest = there.exists() ? there.name : source.name;
    if (there.isFile() && target.sameContents(dest, folder, source.name))
        return true;
    // A folder there is no copy to replace; a link there is replaced by the copy, never followed.
    if (there.isFolder())
        return false;
    return target.copyFile(folder, source.name, dest);
}

QStringList CopyTablesAfresh(const os::FolderHandle& report, const os::FolderHandle& target)
{
    QStringList left;
    for (const char* table : kTables)
        if (!CopyAfresh(report, QString::fromLatin1(table), target))
            left << report.filePathOf(QString::fromLatin1(table));
    return left;
}

} // namespace zared::tolvek
