#include "FolderRoutines.h"
#include "WorkbookChoice.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/MadeFiles.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/ZipPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace zared::tolvek {

namespace {

QFileInfoList Entries(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::NoSort);
}

bool IsRealDir(const QFileInfo& fi) { return os::isRealFolder(fi.filePath()); }

} // namespace

bool CopyFolderTree(const QString& Source, const QString& Target, bool StopOnFailure, bool Overwrite)
{
    if (!IsRealDir(QFileInfo(Source)))
        return false;
    if (!QDir().mkpath(Target))
        return false;
    bool result = true;
    for (const QFileInfo& fi : Entries(Source)) {
        const QString dest = QDir(Target).filePath(fi.fileName());
        if (IsRealDir(fi)) {
            result = CopyFolderTree(fi.filePath(), dest, StopOnFailure, Overwrite);
        } else if (!Overwrite && QFileInfo::exists(dest)) {
            result = true;
        } else {
            result = ShellCopyFiles(fi.filePath(), dest);
        }
        if (!result && StopOnFailure)
            return false;
    }
    return result;
}

QString FirstFreeName(const QString& base)
{
    const auto taken = [](const QString& path) {
        const QFileInfo fi(path);
        return fi.exists() || fi.isSymLink();
    };
    QString name = base;
    for (int i = 1; taken(name); ++i)
        name = base + u'_' + QString::number(i);
    return name;
}

bool DeleteFolderTree(const QString& Folder)
{
    for (const QFileInfo& fi : Entries(Folder)) {
        if (IsRealDir(fi)) {
            DeleteFolderTree(fi.filePath());
            continue;
        }
        QFile f(fi.filePath());
        if (!fi.isSymLink())
            f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
        if (!f.remove())
            dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Could NOT delete ") + fi.filePath());
    }
    QDir().rmdir(Folder);
    return true;
}

namespace {

bool RemoveFile(const os::FolderHandle& folder, const QString& name)
{
    return folder.remove(name);
}

FileRemover removeFile = RemoveFile;

// One pass: files deleted, subfolders emptied and removed; what stays is listed. The folder is
// walked through its handle: every name as its bytes (a name in another code page goes as any
// other), a link removed as the link it is, never followed.
void EmptyPass(const os::FolderHandle& folder, QStringList& notDeleted)
{
    for (const os::FolderEntry& e : folder.entries()) {
        const QString shown = os::shownPath(folder.filePath(e.name));
        if (e.isFolder()) {
            const os::FolderHandle below = folder.folder(e.name);
            if (below.isOpen())
                EmptyPass(below, notDeleted);
            if (!folder.removeFolder(e.name) && folder.entry(e.name).exists())
                notDeleted << shown;
        } else if (!removeFile(folder, e.name)) {
            notDeleted << shown;
        }
    }
}

} // namespace

FileRemover SetFileRemover(FileRemover remover)
{
    const FileRemover before = removeFile;
    removeFile = remover ? remover : RemoveFile;
    return before;
}

bool EmptyFolder(const QString& Folder, QStringList* notDeleted)
{
    QStringList left;
    if (IsRealDir(QFileInfo(Folder))) {
        const os::FolderHandle folder = os::FolderHandle::open(Folder);
        if (folder.isOpen())
            EmptyPass(folder, left);
    }
    if (!left.isEmpty()) {
        dialogs::dialogs().warning(QStringLiteral("Предупреждение"),
                                   QStringLiteral("Не удалось удалить:\n") + left.join(u'\n'));
    }
    if (notDeleted)
        *notDeleted = left;
    return true;
}

QString PackFileCopy(const QString& file, const QString& archiver)
{
    const QFileInfo info(file);
    QFile source(file);
    if (!info.isFile() || !source.open(QIODevice::ReadOnly))
        return QString();
    const QString name = info.fileName();
    const int dot = name.indexOf(u'.');
    const QString stem = dot < 0 ? name + u'.' : name.left(dot + 1);
    const QString program = archiver.trimmed();
    if (!program.isEmpty()) {
        const QString packed = info.dir().filePath(stem + QStringLiteral("rar"));
        QFile::remove(packed);
        QProcess p;
        p.setProgram(program);
        p.setArguments({QStringLiteral("a"), QStringLiteral("-ep"), packed, info.absoluteFilePath()});
        p.setWorkingDirectory(info.absolutePath());
        p.start();
        if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit
            || p.exitCode() != 0 || !QFileInfo(packed).isFile())
            return QString();
        return packed;
    }
    const QString packed = info.dir().filePath(stem + QStringLiteral("zip"));
    try {
        xlsx::ZipWriter zip;
        zip.add(name, source.readAll());
        zip.save(packed);
    } catch (const std::exception&) {
        return QString();
    }
    return packed;
}

WorkbookChoice HospitalWorkbookChoice(const QString& folder, const QString& xlsName)
{
    const os::FolderHandle handle = os::FolderHandle::open(folder);
    if (!handle.isOpen())
        return {};
    return ChooseHospitalWorkbook(handle, xlsName);
}

QString HospitalWorkbookPath(const QString& folder, const QString& xlsName)
{
    const WorkbookChoice c = HospitalWorkbookChoice(folder, xlsName);
    return c.read.isEmpty() ? QString() : QDir(folder).filePath(c.read);
}

QString HospitalWorkbookNames(const QString& xlsName, const QString& prefix)
{
    return prefix + xlsName + QStringLiteral(" или ") + prefix + xlsName + u'x';
}

} // namespace zared::tolvek
