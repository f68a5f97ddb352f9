/*
 * Saves a workbook under a free name in the output folder and hands the file to the user.
 * showWorkbook checks the name, makes the folder, reserves a path with claimFreePath, saves over
 * the reserved file and passes it to presentSavedFile. That one tries the installed opener, then
 * logs in a headless run, and otherwise asks the desktop; a message appears when nothing opened
 * the file. The installed opener is process-wide state.
 */
#include "ShowWorkbook.h"

#include "platform/dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zared::xlsx {

namespace {
const char* const kKey = "Output/Folder";

// Returned by reference so that setFileOpener can swap the same object presentSavedFile reads. An
// empty function means no opener is installed.
FileOpener& installedOpener()
{
    static FileOpener opener;
    return opener;
}

// xdg-open is started detached and counts as a success even when no program handles the
// type, so the desktop's association is asked first.
bool desktopOpener(const QString& path)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        const QString type = QMimeDatabase().mimeTypeForFile(path).name();
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
        // Only a query that ended well and printed nothing proves that no program is associated. A
        // timeout, a failed query or a missing xdg-mime falls through to the attempt to open.
        if (query.waitForFinished(5000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
            && query.readAllStandardOutput().trimmed().isEmpty())
            return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}
} // namespace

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
    // A console program has a plain QCoreApplication, or none yet, and so no desktop to show
    // anything on; both fail the cast.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

FileOpener setFileOpener(FileOpener opener)
{
    FileOpener previous = std::move(installedOpener());
    installedOpener() = std::move(opener);
    return previous;
}

QString savedFileMessage(const QString& path)
{
    return QStringLiteral("Файл сохранен:\n%1\nПрограмма для его открытия не найдена, откройте файл вручную.")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

void presentSavedFile(const QString& path, int headless)
{
    bool opened = false;
    // An installed opener goes before the headless test, so tests can exercise this path without a
    // display.
    if (installedOpener()) {
        opened = installedOpener()(path);
    } else if (headless < 0 ? isHeadless() : headless == 1) {
        qInfo("Workbook saved: %s", qUtf8Printable(QDir::toNativeSeparators(path)));
        return;
    } else {
        opened = desktopOpener(path);
    }
    if (!opened)
        dialogs::dialogs().information(QStringLiteral("Информация"), savedFileMessage(path));
}

QString claimFreePath(const QString& folder, const QString& baseName, const QString& extension)
{
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString path = dir.filePath(n == 1 ? baseName + extension
                                                 : QStringLiteral("%1 (%2)%3").arg(baseName).arg(n).arg(extension));
        // O_EXCL makes testing and creating one step, so two programs cannot claim the same name.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name leads to the next number. Other failures, such as a folder without
        // write permission, would repeat for each n and keep the loop running for ever.
        if (errno != EEXIST)
            throw Error(QStringLiteral("Не удается создать файл \"%1\"").arg(path));
    }
}

QString showWorkbook(Workbook& book, const QString& baseName, const ShowOptions& options)
{
    QString name = baseName.trimmed();
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." || name == u".."
        || name.contains(QChar(0)))
        throw Error(QStringLiteral("Недопустимое имя файла: \"%1\"").arg(baseName));
    if (name.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        name.chop(5);
    // Checked again because removing the extension can leave a bad name: ".xlsx" becomes empty and
    // "..xlsx" becomes ".".
    if (name.isEmpty() || name == u"." || name == u"..")
        throw Error(QStringLiteral("Недопустимое имя файла: \"%1\"").arg(baseName));
    const QString folder = options.outputFolder.isEmpty() ? outputFolderSetting() : options.outputFolder;
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Не удается создать папку \"%1\"").arg(folder));
    const QString path = claimFreePath(folder, name, QStringLiteral(".xlsx"));
    // A failed save must not leave the reserved empty file behind. Presenting happens after this
    // block, so an error there does not delete a workbook already saved.
    try {
        book.saveAs(path);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    presentSavedFile(path, options.headless);
    return path;
}

} // namespace zared::xlsx
