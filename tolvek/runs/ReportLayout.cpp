#include "ReportLayout.h"

#include "platform/os/FolderHandle.h"

#include <QDir>
#include <QFileInfo>

namespace zared::tolvek {

QString StayTypeFolder(int tipStac)
{
    switch (tipStac) {
    case 1: return QStringLiteral("Стационар");
    case 2: return QStringLiteral("СтДнПол");
    case 3: return QStringLiteral("СтДом");
    case 4: return QStringLiteral("СтДнСт");
    default: return QString();
    }
}

QString OplatFolderFor(int oplat)
{
    switch (oplat) {
    case 1: return QStringLiteral("ОМС");
    case 6: return QStringLiteral("ВМП");
    case 7: return QStringLiteral("Реабилитация");
    default: return QString();
    }
}

QString InsurerFolder(int insurerCode) { return QString::number(insurerCode); }

void RemoveEmptyPayerFolders(const os::FolderHandle& folder)
{
    // At the folder's descriptor: only an empty folder of its own goes, never one a link leads to.
    for (const QString& payer : {InsurerFolder(2778), InsurerFolder(2779), OutOfTerritoryFolderName})
        if (folder.entry(payer).isFolder())
            folder.removeFolder(payer);
}

void RemoveEmptyPayerFolders(const QString& folder)
{
    // The folder itself as one of its own: a link under its name leads elsewhere.
    const QString clean = QDir::cleanPath(folder);
    const os::FolderHandle h = os::FolderHandle::openBelow(QFileInfo(clean).path(), QFileInfo(clean).fileName());
    if (h.isOpen())
        RemoveEmptyPayerFolders(h);
}

void RemoveEmptyWorkFolders(const QString& reportFolder)
{
    if (reportFolder.isEmpty())
        return;
    const os::FolderHandle report = os::FolderHandle::open(reportFolder);
    const os::FolderHandle temp = report.folder(PackageTempFolderName);
    if (!temp.isOpen())
        return;
    RemoveEmptyPayerFolders(temp);
    report.removeFolder(PackageTempFolderName);
}

} // namespace zared::tolvek
