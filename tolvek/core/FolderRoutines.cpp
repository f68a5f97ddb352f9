/*
 * Copies, deletes and empties folder trees, finds free names, packs a file beside itself and
 * locates a hospital's workbook. Copying and deleting a tree work by paths and recurse only into
 * what IsRealDir accepts, while emptying and packing work through folder handles, their path
 * overloads merely opening the handle. Failures are handled by kind: deletions report to the user
 * in a dialog, packing hands the reason back to the caller. The file remover is the one piece of
 * state shared between calls.
 */
#include "FolderRoutines.h"
#include "WorkbookChoice.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/HeldFile.h"
#include "platform/os/MadeFiles.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/xlsx/ZipPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace zared::tolvek {

namespace {

QFileInfoList Entries(const QString& folder)
{
    // Hidden and system entries, which include broken links, have to be listed too: one left out
    // would stay behind and keep rmdir from removing its folder.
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
            // A subfolder is entered even when its copy exists and Overwrite is off, so files
            // missing below it are still filled in; Overwrite is decided file by file.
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
    // exists() follows a link and is false for one whose target is gone, so the link itself is
    // tested as well.
    const auto taken = [](const QString& path) {
        const QFileInfo fi(path);
        return fi.exists() || fi.isSymLink();
    };
    QString name = base;
    // The number is appended to base each time, not to the last name tried: with "R" and "R_1"
    // taken the result is "R_2".
    for (int i = 1; taken(name); ++i)
        name = base + u'_' + QString::number(i);
    return name;
}

bool DeleteFolderTree(const QString& Folder)
{
    for (const QFileInfo& fi : Entries(Folder)) {
        if (IsRealDir(fi)) {
            // The call removes the subfolder itself at its end, so children go before their
            // parent.
            DeleteFolderTree(fi.filePath());
            continue;
        }
        QFile f(fi.filePath());
        // Changing permissions through a link would alter its target, so a link is removed without
        // it.
        if (!fi.isSymLink())
            f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
        if (!f.remove())
            dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Could NOT delete ") + fi.filePath());
    }
    // rmdir takes only an empty folder: a file that could not be deleted keeps its folder and the
    // folders above it.
    QDir().rmdir(Folder);
    return true;
}

namespace {

bool RemoveFile(const os::FolderHandle& folder, const QString& name)
{
    return folder.remove(name);
}

// EmptyPass deletes files through this pointer, which SetFileRemover swaps for the whole process.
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
            // Tried even when the subfolder could not be opened. A failure counts only if the
            // entry is still there. If file x in subfolder A stays, the list gets A/x first and
            // then A.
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
    // Null puts the standard removal back; a caller can also restore what it replaced by passing
    // in the returned pointer.
    removeFile = remover ? remover : RemoveFile;
    return before;
}

bool EmptyFolder(const QString& Folder, QStringList* notDeleted)
{
    // The folder itself as one of its own: a link under its name leads elsewhere.
    const QString clean = QDir::cleanPath(Folder);
    // The cleaned path has no trailing slash, which would make fileName() empty: "/rep/a/" is
    // opened as "a" below "/rep".
    return EmptyFolder(os::FolderHandle::openBelow(QFileInfo(clean).path(), QFileInfo(clean).fileName()), notDeleted);
}

bool EmptyFolder(const os::FolderHandle& folder, QStringList* notDeleted)
{
    QStringList left;
    // A folder that is not open leaves the list empty, so no message appears.
    if (folder.isOpen())
        EmptyPass(folder, left);
    if (!left.isEmpty()) {
        dialogs::dialogs().warning(QStringLiteral("Предупреждение"),
                                   QStringLiteral("Не удалось удалить:\n") + left.join(u'\n'));
    }
    if (notDeleted)
        *notDeleted = left;
    return true;
}

QString PackFileCopy(const QString& file, const QString& archiver, QString* why)
{
    const QFileInfo info(file);
    return PackFileCopy(os::FolderHandle::open(info.path()), info.fileName(), archiver, why);
}

QString PackFileCopy(const os::FolderHandle& folder, const QString& name, const QString& archiver, QString* why)
{
    // Every failure below returns through this, which pairs the empty result with its reason.
    const auto failed = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (!folder.isOpen())
        return failed(folder.error());
    // The file as it is found, held open: a link put under its name meanwhile is never read. A
    // protocol is a few pages; anything of another size under its name is not packed.
    constexpr qint64 kMaxPackedBytes = 64LL * 1024 * 1024;
    const os::HeldFile source = os::HeldFile::open(folder, name, kMaxPackedBytes);
    if (!source.isOpen())
        return failed(source.error());
    // The first dot counts, not the last: "P1.02.doc" gives the stem "P1." and the archive
    // "P1.rar"; a name without a dot, "act", gives "act.rar".
    const int dot = name.indexOf(u'.');
    const QString stem = dot < 0 ? name + u'.' : name.left(dot + 1);
    const QString program = archiver.trimmed();
    if (!program.isEmpty()) {
        // The archiver reads and writes by paths: it works in a folder of our own, on a copy of
        // the file, and its archive is put beside the file at the folder's descriptor.
        QTemporaryDir own;
        const os::FolderHandle work = own.isValid() ? os::FolderHandle::open(own.path()) : os::FolderHandle();
        const QString packedName = stem + QStringLiteral("rar");
        // One test covers both failures: no temporary folder, or one that could not be opened.
        if (!work.isOpen())
            return failed(QStringLiteral("не удалось создать рабочую папку для архиватора в %1")
                              .arg(os::shownPath(QDir::tempPath())));
        if (!work.copyFrom(source.fd(), name, false)) {
            // Taken at once, because the calls that build the message may overwrite errno.
            const int error = errno;
            return failed(QStringLiteral("не удалось скопировать файл %1 в рабочую папку архиватора %2: %3")
                              .arg(os::shownPath(folder.filePath(name)), os::shownPath(work.path()),
                                   dialogs::systemReason(error)));
        }
        QProcess p;
        p.setProgram(program);
        // In RAR's syntax "a" adds to an archive and "-ep" leaves paths out of the stored names,
        // so the temporary folder does not show up in the archive.
        p.setArguments({QStringLiteral("a"), QStringLiteral("-ep"), work.filePath(packedName), work.filePath(name)});
        p.setWorkingDirectory(work.path());
        p.start();
        const QString shownProgram = os::shownPath(program);
        if (!p.waitForStarted())
            return failed(QStringLiteral("архиватор %1 не запустился (проверьте путь к нему в разделе [Programs] "
                                         "файла настроек и право на его запуск)")
                              .arg(shownProgram));
        // -1 waits without a time limit, so the caller is blocked until the archiver ends.
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
            return failed(QStringLiteral("архиватор %1 завершился аварийно").arg(shownProgram));
        if (p.exitCode() != 0)
            return failed(QStringLiteral("архиватор %1 завершился с кодом ошибки %2").arg(shownProgram).arg(p.exitCode()));
        // A zero exit code is not enough: the archive must exist as a file before it is copied
        // out.
        if (!work.entry(packedName).isFile())
            return failed(QStringLiteral("архиватор %1 не создал архив %2").arg(shownProgram, os::shownName(packedName)));
        // The copy must be made before this block ends, since the temporary folder is deleted with
        // `own`, on the failure returns too.
        if (!folder.copyFile(work, packedName, packedName, false)) {
            const int error = errno;
            return failed(QStringLiteral("не удалось записать архив %1: %2")
                              .arg(os::shownPath(folder.filePath(packedName)), dialogs::systemReason(error)));
        }
        return folder.filePath(packedName);
    }
    const QString packedName = stem + QStringLiteral("zip");
    // Exceptions from reading or zipping become a reason in `why`, so the caller sees the same
    // empty result as with the archiver.
    try {
        const std::optional<QByteArray> bytes = source.bytes();
        if (!bytes)
            return failed(QStringLiteral("не удалось прочитать файл %1").arg(os::shownPath(folder.filePath(name))));
        xlsx::ZipWriter zip;
        zip.add(name, *bytes);
        zip.save(folder, packedName);
    } catch (const std::exception& e) {
        return failed(dialogs::describeFailure(e));
    }
    return folder.filePath(packedName);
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
    // An empty name covers both a folder that could not be opened and a choice that reads nothing;
    // joining it would return the folder's own path.
    return c.read.isEmpty() ? QString() : QDir(folder).filePath(c.read);
}

QString HospitalWorkbookNames(const QString& xlsName, const QString& prefix)
{
    // The second name is the first plus "x", so xlsName is expected to end in ".xls".
    return prefix + xlsName + QStringLiteral(" или ") + prefix + xlsName + u'x';
}

} // namespace zared::tolvek
