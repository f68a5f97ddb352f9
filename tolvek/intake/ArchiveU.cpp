#include "ArchiveU.h"

#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/ReportFolders.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/KillPoint.h"
#include "platform/os/SafeFile.h"
#include "platform/xlsx/TemplateNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zared::tolvek {

namespace {

QStringList WithNumber(const QStringList& patterns, int tipStac)
{
    QStringList names;
    for (const QString& p : patterns)
        names << p.arg(tipStac);
    return names;
}

// A sentence of the folder layer as a reason inside another sentence: without its full stop.
QString asReason(QString sentence)
{
    while (sentence.endsWith(u'.'))
        sentence.chop(1);
    return sentence;
}

// The account and group of a folder, by name where the machine names them.
QString accountName(uid_t uid)
{
    const passwd* pw = ::getpwuid(uid);
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid)
{
    const group* gr = ::getgrgid(gid);
    return gr && gr->gr_name ? QString::fromLocal8Bit(gr->gr_name) : QString::number(gid);
}

// Why this account may not make files in the folder, naming whose it is and who may write there;
// empty when it may. Folders that accounts share must be their group's to write (README).
QString closedFolder(const os::FolderHandle& folder)
{
    if (!folder.isOpen() || ::faccessat(folder.fd(), ".", W_OK | X_OK, AT_EACCESS) == 0)
        return QString();
    if (errno == EROFS)
        return QStringLiteral("папка %1 лежит на диске, доступном только для чтения").arg(os::shownPath(folder.path()));
    if (errno != EACCES && errno != EPERM)
        return QString();
    struct stat st {};
    if (::fstat(folder.fd(), &st) != 0)
        return QStringLiteral("нет прав на запись в папку %1").arg(os::shownPath(folder.path()));
    const QString who = (st.st_mode & S_IWGRP)
        ? QStringLiteral("писать в нее могут только ее владелец и группа %1").arg(groupName(st.st_gid))
        : QStringLiteral("писать в нее может только ее владелец");
    return QStringLiteral("нет прав на запись в папку %1: она принадлежит пользователю %2 (группа %3), %4")
        .arg(os::shownPath(folder.path()), accountName(st.st_uid), groupName(st.st_gid), who);
}

// Why the file `fromName` of `from` could not be copied into `to` as `toName`, in the user's words:
// what stands in the way is looked at (the folder's rights and owner, a folder under the name, the
// file's own rights) before the error the copy met (`error`).
QString copyFailure(const os::FolderHandle& from, const QString& fromName, const os::FolderHandle& to,
                    const QString& toName, int error)
{
    if (!to.isOpen())
        return asReason(to.error());
    if (const QString closed = closedFolder(to); !closed.isEmpty())
        return closed;
    if (to.entry(toName).isFolder())
        return QStringLiteral("в папке %1 на его месте стоит папка %2").arg(os::shownPath(to.path()), os::shownName(toName));
    if (const int fd = from.openFile(fromName, O_RDONLY); fd >= 0)
        ::close(fd);
    else if (errno == EACCES || errno == EPERM) {
        struct stat st {};
        const QString owner = ::fstatat(from.fd(), os::nameBytes(fromName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            ? accountName(st.st_uid)
            : QStringLiteral("неизвестен");
        return QStringLiteral("нет прав на чтение файла (его владелец %1)").arg(owner);
    }
    switch (error) {
    case ENAMETOOLONG:
        return QStringLiteral("имя файла длиннее, чем допускает файловая система папки %1").arg(os::shownPath(to.path()));
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("нет места на диске");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EIO:
        return QStringLiteral("ошибка чтения или записи на диск");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись в папку %1").arg(os::shownPath(to.path()));
    default:
        return error > 0 ? QStringLiteral("системная ошибка %1").arg(error) : QStringLiteral("причина неизвестна");
    }
}

void ReportFailedCopy(const QString& file, const QString& archive, const QString& why,
                      const QString& left = QString())
{
    dialogs::dialogs().error(QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось скопировать файл %1 в папку %2: %3.\n%4")
                                 .arg(os::shownPath(file), os::shownPath(archive), why,
                                      left.isEmpty() ? QStringLiteral("Файл оставлен на месте.") : left));
}

// What the archive does not take, and why: it stays where it is, as the hospital's.
void ReportLeft(const QString& why, const QString& archive)
{
    dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("%1\nОн не перенесен в папку %2 и оставлен на месте.")
                                                           .arg(why, os::shownPath(archive)));
}

// Every change of the report folder is noted before it is made (UndoStep), so that the next
// start takes back an archive its run did not live to end. The report folder and the archive
// folder are reached through their handles: nothing below them is followed, and a link, a pipe or
// a name with a line break found there stays where it is, named.
class Archiver {
public:
    Archiver(const QString& reportFolder, const QString& archiveName, UndoNote note)
        : report_(os::FolderHandle::open(reportFolder)), archivePath_(QDir(reportFolder).filePath(archiveName)),
          note_(std::move(note))
    {
        if (!report_.isOpen()) {
            refuse(report_.error());
            return;
        }
        // A link (or anything else that is no folder) under the archive's name would lead the
        // files out of the report folder: nothing goes into it, each file stays and is named, the
        // link first. A file in the way is named by the copies that fail.
        const os::FolderEntry there = report_.entry(archiveName);
        if (there.exists() && !there.isFolder()) {
            if (!there.isFile())
                dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                         report_.folder(archiveName).error()
                                             + QStringLiteral("\nФайлы отчета в нее не переносятся и остаются на месте."));
            archive_ = report_.folder(archiveName);
            return;
        }
        if (!there.exists())
            noteFirst({{UndoStep::Kind::Remove, archivePath_, {}}});
        archive_ = report_.makeFolder(archiveName);
        // An archive folder this account may not write into (another account's, in a shared report
        // folder made without the group's right to write) takes none of the files: told once, why
        // and whose it is, every file left where it is.
        closed_ = closedFolder(archive_);
        if (!closed_.isEmpty())
            dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                     QStringLiteral("Отчет не перенесен в архив: %1.\nФайлы отчета оставлены на месте; "
                                                    "дайте группе пользователей, работающих с папкой отчета, право "
                                                    "записи в эту папку.")
                                         .arg(closed_));
    }

    // The report folder cannot be reached: nothing is archived.
    bool refused() const { return !report_.isOpen(); }

    // A copy in the archive; the file in the report folder stays.
    void copy(const QString& name)
    {
        if (refused())
            return;
        const os::FolderEntry source = report_.find(name);
        if (!source.exists())
            return;
        if (!source.isFile()) {
            leave(os::notAFileReason(report_.filePath(source.name), source.kind), report_.filePath(source.name));
            return;
        }
        if (!closed_.isEmpty()) {
            notArchived(report_.filePath(source.name));
            return;
        }
        const QString dest = archive_.filePath(source.name);
        QList<UndoStep> steps{copyingTo(dest)};
        if (!archive_.entry(source.name).exists())
            steps.prepend({UndoStep::Kind::Remove, dest, {}});
        if (archive_.isOpen())
            noteFirst(steps);
        errno = 0;
        const bool copied = archive_.isOpen() && archive_.copyFile(report_, source.name, source.name);
        const int error = errno;
        if (copied && archive_.sameContents(source.name, report_, source.name)) {
            result.copied << dest;
        } else {
            notArchived(report_.filePath(source.name));
            ReportFailedCopy(report_.filePath(source.name), archivePath_,
                             copied ? kChangedWhileCopied : copyFailure(report_, source.name, archive_, source.name, error));
        }
        os::killPoint("archive.file");
    }

    // A copy of `name` of `from` in the archive folder `to` (under `destName`, else its own), then
    // the file is deleted where it was; the path of the copy, or empty when the file stays. A crash
    // test may stop the process between the two (`killAt`).
    QString move(const os::FolderHandle& from, const QString& name, const os::FolderHandle& to,
                 const char* killAt = "archive.file", const QString& destName = {})
    {
        const QString target = destName.isEmpty() ? name : destName;
        const QString dest = to.filePath(target);
        const QString source = from.filePath(name);
        if (!closed_.isEmpty()) {
            notArchived(source);
            return QString();
        }
        if (to.isOpen())
            noteFirst({MoveStep(dest, source), copyingTo(dest)});
        errno = 0;
        const bool copied = to.isOpen() && to.copyFile(from, name, target);
        const int error = errno;
        if (!copied || !to.sameContents(target, from, name)) {
            notArchived(source);
            ReportFailedCopy(source, to.isOpen() ? to.path() : archivePath_,
                             copied ? kChangedWhileCopied : copyFailure(from, name, to, target, error));
            return QString();
        }
        result.copied << dest;
        os::killPoint(killAt);
        if (from.remove(name))
            result.moved << source;
        return dest;
    }

    // The workbook as our document builders write it (.xlsx) and as the old ones did (.xls).
    void moveWorkbook(const QString& oldName)
    {
        if (refused())
            return;
        QStringList names{xlsx::outputFileName(oldName)};
        if (!names.contains(oldName, Qt::CaseInsensitive))
            names << oldName;
        for (const QString& name : names) {
            const os::FolderEntry source = report_.find(name);
            if (source.isFile())
                move(report_, source.name, archive_);
            else if (source.exists())
                leave(os::notAFileReason(report_.filePath(source.name), source.kind), report_.filePath(source.name));
        }
    }

    // The act; its new path, or empty when it did not move.
    QString moveAct(const QString& actFile)
    {
        if (refused() || actFile.isEmpty() || !os::isRegularFile(actFile))
            return QString();
        const QFileInfo act(actFile);
        const os::FolderHandle home = os::FolderHandle::open(act.absolutePath());
        // Beside, never over, an act of an earlier forming of the same minute.
        return move(home, act.fileName(), archive_, "archive.act",
                    archive_.isOpen() ? QFileInfo(FreeActPath(archive_.path(), act.fileName())).fileName() : act.fileName());
    }

    // Everything below the report folder's `folder` merged into the archive, replacing what is
    // there; the folder goes only when every file was copied. What is no file or folder of its own
    // (a link, a pipe) or bears a name no file of ours may (a line break in it) stays, named, and
    // with it the folders that hold it.
    void moveTree(const QString& folder)
    {
        if (refused())
            return;
        const os::FolderHandle root = report_.folder(folder);
        if (!root.isOpen()) {
            leave(root.error(), report_.filePath(folder));
            return;
        }
        if (!closed_.isEmpty()) {
            notArchived(root.path());
            return;
        }
        if (!archive_.isOpen()) {
            notArchived(root.path());
            dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                     QStringLiteral("Папка %1 не перенесена в папку %2: %3.\nОна оставлена на месте.")
                                         .arg(os::shownPath(root.path()), os::shownPath(archivePath_),
                                              asReason(archive_.error())));
            return;
        }
        struct Entry {
            QString relative; // below `folder`, and below the archive folder
            bool dir;
        };
        QList<Entry> entries;
        QList<UndoStep> steps;
        QStringList kept; // folders that hold what stays
        bool planned = true;
        const std::function<void(const os::FolderHandle&, const QString&)> plan = [&](const os::FolderHandle& from,
                                                                                      const QString& relative) {
            for (const os::FolderEntry& e : from.entries()) {
                const QString rel = relative.isEmpty() ? e.name : relative + u'/' + e.name;
                const QString fault = os::nameFault(e.name);
                if (!fault.isEmpty() || (!e.isFile() && !e.isFolder())) {
                    leave(fault.isEmpty() ? os::notAFileReason(from.filePath(e.name), e.kind)
                                          : QStringLiteral("Файл %1 не переносится: %2.").arg(os::shownPath(from.filePath(e.name)), fault),
                          from.filePath(e.name));
                    kept << relative;
                    continue;
                }
                const QString dest = archive_.filePath(rel);
                const os::FolderEntry there = archive_.entry(rel);
                if (e.isFolder()) {
                    if (there.exists() && !there.isFolder()) {
                        leave(archive_.folder(rel).error(), from.filePath(e.name));
                        kept << rel;
                        planned = false;
                        continue;
                    }
                    if (!there.exists())
                        steps << UndoStep{UndoStep::Kind::Remove, dest, {}};
                    entries.append({rel, true});
                    plan(from.folder(e.name), rel);
                } else {
                    steps << MoveStep(dest, from.filePath(e.name)) << copyingTo(dest);
                    entries.append({rel, false});
                }
            }
        };
        plan(root, QString());
        noteFirst(steps);
        // What stops the merge is named: the file (or folder) and why; the forming folder stays.
        const QString treeLeft = QStringLiteral("Папка %1 оставлена на месте.").arg(os::shownPath(root.path()));
        for (const Entry& e : entries) {
            const QString dir = e.relative.section(u'/', 0, -2);
            const QString name = e.relative.section(u'/', -1);
            if (e.dir) {
                const os::FolderHandle made = archive_.makeFolder(e.relative);
                if (!made.isOpen()) {
                    notArchived(root.path());
                    const os::FolderHandle above = dir.isEmpty() ? archive_ : archive_.folder(dir);
                    const QString closed = closedFolder(above);
                    dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                             QStringLiteral("Не удалось создать папку %1: %2.\n%3")
                                                 .arg(os::shownPath(archive_.filePath(e.relative)),
                                                      closed.isEmpty() ? asReason(made.error()) : closed, treeLeft));
                    return;
                }
            } else {
                const os::FolderHandle to = dir.isEmpty() ? archive_ : archive_.folder(dir);
                const os::FolderHandle from = dir.isEmpty() ? root : root.folder(dir);
                errno = 0;
                if (!to.copyFile(from, name, name)) {
                    const int error = errno;
                    notArchived(root.path());
                    ReportFailedCopy(from.filePath(name), to.isOpen() ? to.path() : archive_.filePath(dir),
                                     copyFailure(from, name, to, name, error), treeLeft);
                    return;
                }
            }
            if (!e.dir)
                os::killPoint("archive.tree");
        }
        // Every file went into the archive: the files go, then the folders, the deepest first; a
        // folder that holds what stays stays with it.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (it->dir)
                root.removeFolder(it->relative);
            else
                root.remove(it->relative);
        }
        if (planned && kept.isEmpty())
            report_.removeFolder(folder);
    }

    const os::FolderHandle& archive() const { return archive_; }
    ArchiveResult result;

private:
    // A copy is written under a working name beside its target: a copy cut short leaves it, the
    // run's own, to go with the rest.
    static UndoStep copyingTo(const QString& dest)
    {
        const qsizetype slash = dest.lastIndexOf(u'/');
        return {UndoStep::Kind::Remove, dest.left(slash + 1) + os::workingName(dest.mid(slash + 1)), {}};
    }

    void notArchived(const QString& path)
    {
        result.failed << path;
        result.notArchived << path;
    }

    void noteFirst(const QList<UndoStep>& steps)
    {
        if (note_ && !steps.isEmpty())
            note_(steps);
    }

    // The report folder cannot be reached: nothing is archived, and the user is told why.
    void refuse(const QString& why)
    {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), why + QStringLiteral("\nАрхивирование не выполнено."));
        notArchived(report_.path());
    }

    void leave(const QString& why, const QString& path)
    {
        result.failed << path;
        ReportLeft(why, archivePath_);
    }

    // A copy whose bytes differ from the file's: the file changed while it was copied.
    static inline const QString kChangedWhileCopied =
        QStringLiteral("копия не совпала с файлом: файл изменился, пока копировался");

    os::FolderHandle report_;
    os::FolderHandle archive_;
    QString archivePath_;
    QString closed_; // why the archive folder takes no file: the account may not write into it
    UndoNote note_;
};

QList<int> RunReportNumbers(const TolvekRunState& state)
{
    QList<int> numbers;
    auto add = [&numbers](int repn) {
        if (repn > 0 && !numbers.contains(repn))
            numbers << repn;
    };
    for (const auto& population : state.RepnList)
        for (const rRepn& r : population)
            add(r.RepN);
    add(state.RepnLocal);
    add(state.RepnInog);
    add(state.CurRepN);
    return numbers;
}

} // namespace

QStringList OmsArchiveWorkbooks(int tipStac)
{
    return WithNumber({QStringLiteral("sreestr%1.xls"), QStringLiteral("sreestr%1_Neprik.xls"),
                       QStringLiteral("sfakt%1.xls"), QStringLiteral("sfakt%1_Neprik.xls"),
                       QStringLiteral("sfakt%1_FF.xls"), QStringLiteral("sfakt%1_TF.xls"),
                       QStringLiteral("sfakt%1_TR.xls"), QStringLiteral("profils%1.xls"),
                       QStringLiteral("sreestri%1.xls"), QStringLiteral("sfakti%1.xls"),
                       QStringLiteral("sfakti%1_FF.xls"), QStringLiteral("sfakti%1_TF.xls"),
                       QStringLiteral("profilsi%1.xls")},
                      tipStac);
}

QStringList BudgetArchiveWorkbooks(int tipStac)
{
    return WithNumber({QStringLiteral("sreestr%1.xls"), QStringLiteral("sfakt%1.xls"), QStringLiteral("profils%1.xls")},
                      tipStac);
}

ArchiveResult ArchiveOmsReport(const QString& reportFolder, int tipStac, TolvekRunState& state,
                               db::Connection* reportDb, const UndoNote& note, const std::function<void()>& tablesCopied)
{
    // The archive folder is a subfolder of the report folder, never the report folder itself.
    if (!IsPlainFolderName(state.OplatFolder)) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Не задана папка архива отчета (вид оплаты). Архивирование не выполнено."));
        ArchiveResult none;
        none.failed << reportFolder;
        none.notArchived << reportFolder;
        return none;
    }
    Archiver a(reportFolder, state.OplatFolder, note);
    if (a.refused())
        return a.result;
    for (const char* table : {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf"})
        a.copy(QString::fromLatin1(table));
    if (tablesCopied)
        tablesCopied();
    for (const QString& name : OmsArchiveWorkbooks(tipStac))
        a.moveWorkbook(name);

    const QString oldAct = state.ActFileName;
    const QString newAct = a.moveAct(oldAct);
    if (!newAct.isEmpty()) {
        // The report rows of this run that name the act follow it into the archive.
        if (reportDb && reportDb->isOpen()) {
            for (const int repn : RunReportNumbers(state)) {
                db::Query q(*reportDb, QStringLiteral("update REPORTS set FILE_OSH = :p_PATH"
                                                      " where REPN = :p_REPN and FILE_OSH = :p_OLD"));
                q.setParam(QStringLiteral("p_PATH"), newAct);
                q.setParam(QStringLiteral("p_REPN"), repn);
                q.setParam(QStringLiteral("p_OLD"), oldAct);
                q.exec();
            }
        }
        state.ActFileName = newAct;
    }

    // The stay-type and insurer folders of the forming mode go into the archive folder; the
    // forming folder is removed only when everything in it was copied.
    if (os::FolderHandle::open(reportFolder).entry(FormingFolderName).exists())
        a.moveTree(FormingFolderName);
    return a.result;
}

ArchiveResult ArchiveBudgetReport(const QString& reportFolder, int tipStac, TolvekRunState& state,
                                  db::Connection* reportDb, const UndoNote& note, const std::function<void()>& tablesCopied)
{
    Archiver a(reportFolder, BudgetFolderName, note);
    if (a.refused())
        return a.result;
    for (const char* table : {"stacion.dbf", "mtl.dbf", "otpusk.dbf", "operat.dbf", "mtlusl.dbf"})
        a.copy(QString::fromLatin1(table));
    if (tablesCopied)
        tablesCopied();
    for (const QString& name : BudgetArchiveWorkbooks(tipStac))
        a.moveWorkbook(name);

    const QString newAct = a.moveAct(state.ActFileName);
    if (!newAct.isEmpty()) {
        state.ActFileName = newAct;
        if (reportDb && reportDb->isOpen()) {
            TDM::upRep(*reportDb, state.CurRepN, newAct);
        }
    }
    return a.result;
}

} // namespace zared::tolvek
