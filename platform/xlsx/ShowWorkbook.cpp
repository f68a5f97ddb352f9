#include "ShowWorkbook.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace zared::xlsx {

namespace {
const char* const kKey = "Output/Folder";
}

QString outputFolderSetting()
{
    const QSettings settings;
    const QString folder = settings.value(QLatin1String(kKey)).toString();
    if (!folder.isEmpty())
        return folder;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("ZARED"));
}

void setOutputFolderSetting(const QString& folder)
{
    QSettings settings;
    settings.setValue(QLatin1String(kKey), folder);
}

bool isHeadless()
{
    if (qEnvironmentVariableIntValue("ZARED_HEADLESS") == 1)
        return true;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

QString showWorkbook(Workbook& book, const QString& baseName, const ShowOptions& options)
{
    QString name = baseName.trimmed();
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." || name == u".."
        || name.contains(QChar(0)))
        throw Error(QStringLiteral("Недопустимое имя файла: \"%1\"").arg(baseName));
    if (!name.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        name += QStringLiteral(".xlsx");
    const QString folder = options.outputFolder.isEmpty() ? outputFolderSetting() : options.outputFolder;
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Не удается создать папку \"%1\"").arg(folder));
    const QString path = QDir(folder).filePath(name);
    book.saveAs(path);
    const bool headless = options.headless < 0 ? isHeadless() : options.headless == 1;
    if (headless)
        qInfo("Workbook saved: %s", qUtf8Printable(QDir::toNativeSeparators(path)));
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    return path;
}

} // namespace zared::xlsx
