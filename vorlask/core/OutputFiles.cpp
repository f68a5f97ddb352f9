/*
 * Chooses where a produced document is saved, writes it there and presents it, and turns field
 * values into text for display. ShowOutputWorkbook only derives the name and passes saving as a
 * callback to ShowOutputFile, which creates the folder, claims a name, writes and then presents
 * the file. The folder is looked up at each call, so a changed override applies from the next
 * document on.
 */
#include "OutputFiles.h"

#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zared::vorlask {

namespace {
QString& folderOverride()
{
    // The local static is created at the first call, so the override does not depend on the
    // initialisation order of other files.
    static QString folder;
    return folder;
}
} // namespace

QString OutputFolder()
{
    return folderOverride().isEmpty() ? xlsx::outputFolderSetting() : folderOverride();
}

void SetOutputFolderOverride(const QString& folder)
{
    folderOverride() = folder;
}

// Tries "t17.xlsx", then "t17 (2).xlsx", "t17 (3).xlsx" and so on. The name is only tested, not
// reserved, unlike the one ShowOutputFile claims. The link test is needed because exists() follows
// a link and is false when its target is gone.
QString FreeOutputPath(const QString& folder, const QString& baseName, const QString& extension)
{
    const QDir dir(folder);
    QString path = dir.filePath(baseName + extension);
    for (int n = 2; QFileInfo(path).exists() || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(baseName).arg(n).arg(extension));
    return path;
}

QString ShowOutputFile(const QString& baseName, const QString& extension,
                       const std::function<void(const QString&)>& write)
{
    const QString folder = OutputFolder();
    if (!QDir().mkpath(folder))
        throw xlsx::Error(QStringLiteral("Не удается создать папку \"%1\"").arg(folder));
    // The name is claimed before writing, so that a file appearing meanwhile is never overwritten.
    const QString path = xlsx::claimFreePath(folder, baseName, extension);
    try {
        write(path);
    } catch (...) {
        // A failed write must not leave a partial document under the claimed name. Presenting
        // comes after this block, so a failure there keeps the finished file.
        QFile::remove(path);
        throw;
    }
    xlsx::presentSavedFile(path);
    return path;
}

QString ShowOutputWorkbook(xlsx::Workbook& book, const QString& oldName)
{
    // Backslashes are turned first because QFileInfo splits at them only on Windows; otherwise a
    // whole old path would be taken for the name.
    const QString fileName = xlsx::outputFileName(QFileInfo(QString(oldName).replace(u'\\', u'/')).fileName());
    return ShowOutputFile(QFileInfo(fileName).completeBaseName(), QStringLiteral(".xlsx"),
                          [&book](const QString& path) { book.saveAs(path); });
}

} // namespace zared::vorlask

namespace zared::vorlask {

QString FieldText(const QVariant& v)
{
    if (v.isNull())
        return QString();
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Midnight is taken as "no time given", so a value stamped exactly 00:00:00 shows its date
        // only.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("dd.MM.yyyy"));
        return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3", and 12.50 gives
        // "12.5".
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

} // namespace zared::vorlask
