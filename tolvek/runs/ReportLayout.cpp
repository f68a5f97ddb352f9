#include "ReportLayout.h"

#include "platform/os/FolderHandle.h"

#include <QDir>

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

namespace {

// A folder of its own (a link to one is none).
bool RealFolder(const QString& path) { return os::isRealFolder(path); }

} // namespace

void RemoveEmptyPayerFolders(const QString& folder)
{
    if (!RealFolder(folder))
        return;
    for (const QString& payer : {InsurerFolder(2778), InsurerFolder(2779), OutOfTerritoryFolderName}) {
        const QString sub = QDir(folder).filePath(payer);
        if (RealFolder(sub))
            QDir().rmdir(sub); // only an empty folder goes
    }
}

void RemoveEmptyWorkFolders(const QString& reportFolder)
{
    if (reportFolder.isEmpty())
        return;
    const QString temp = QDir(reportFolder).filePath(PackageTempFolderName);
    if (!RealFolder(temp))
        return;
    RemoveEmptyPayerFolders(temp);
    QDir().rmdir(temp);
}

} // namespace zared::tolvek
