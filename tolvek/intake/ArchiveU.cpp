#include "ArchiveU.h"

#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/ReportFolders.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/KillPoint.h"
#include "platform/xlsx/TemplateNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <functional>

namespace zared::tolvek {

namespace {

QStringList WithNumber(const QStringList& patterns, int tipStac)
{
    QStringList names;
    for (const QString& p : patterns)
        names << p.arg(tipStac);
    return names;
}

void ReportFailedCopy(const QString& file, const QString& archive)
{
    dialogs::dialogs().error(QStringLiteral("Ошибка"),
                             QStringLiteral("Не удалось скопировать файл %1 в папку %2.\nФайл оставлен на месте.")
                                 .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(archive)));
}

// Every change of the report folder is noted before it is made (UndoStep), so that the next
// start takes back an archive its run did not live to end.
class Archiver {
public:
    Archiver(const QString& reportFolder, const QString& archiveName, UndoNote note)
        : report_(reportFolder), archive_(QDir(reportFolder).filePath(archiveName)), note_(std::move(note))
    {
        if (!QFileInfo::exists(archive_))
            noteFirst({{UndoStep::Kind::Remove, archive_, {}}});
        QDir().mkpath(archive_);
    }

    // A copy in the archive; the file in the report folder stays.
    void copy(const QString& name)
    {
        const QString source = dbf::resolveFile(report_, name);
        if (source.isEmpty())
            return;
        const QString dest = QDir(archive_).filePath(QFileInfo(source).fileName());
        QList<UndoStep> steps{copyingTo(dest)};
        if (!QFileInfo::exists(dest))
            steps.prepend({UndoStep::Kind::Remove, dest, {}});
        noteFirst(steps);
        if (ShellCopyFiles(source, dest) && SameFileContents(source, dest)) {
            result.copied << dest;
        } else {
            result.failed << source;
            ReportFailedCopy(source, archive_);
        }
        os::killPoint("archive.file");
    }

    // A copy in the archive (under `name`, else the file's own), then the file is deleted where
    // it was; the path of the copy, or empty when the file stays. A crash test may stop the
    // process between the two (`killAt`).
    QString move(const QString& source, const char* killAt = "archive.file", const QString& name = {})
    {
        const QString dest = QDir(archive_).filePath(name.isEmpty() ? QFileInfo(source).fileName() : name);
        noteFirst({MoveStep(dest, source), copyingTo(dest)});
        if (!ShellCopyFiles(source, dest) || !SameFileContents(source, dest)) {
            result.failed << source;
            ReportFailedCopy(source, archive_);
            return QString();
        }
        result.copied << dest;
        os::killPoint(killAt);
        if (QFile::remove(source))
            result.moved << source;
        return dest;
    }

    // The workbook as our document builders write it (.xlsx) and as the old ones did (.xls).
    void moveWorkbook(const QString& oldName)
    {
        QStringList names{xlsx::outputFileName(oldName)};
        if (!names.contains(oldName, Qt::CaseInsensitive))
            names << oldName;
        for (const QString& name : names) {
            const QString source = dbf::resolveFile(report_, name);
            if (!source.isEmpty())
                move(source);
        }
    }

    // The act; its new path, or empty when it did not move.
    QString moveAct(const QString& actFile)
    {
        if (actFile.isEmpty() || !QFileInfo(actFile).isFile())
            return QString();
        // Beside, never over, an act of an earlier forming of the same minute.
        return move(actFile, "archive.act", QFileInfo(FreeActPath(archive_, QFileInfo(actFile).fileName())).fileName());
    }

    // Everything below `folder` merged into the archive, replacing what is there; the folder
    // goes only when every file was copied.
    void moveTree(const QString& folder)
    {
        struct Entry {
            QString source, dest;
            bool dir;
        };
        QList<Entry> entries;
        QList<UndoStep> steps;
        const std::function<void(const QString&, const QString&)> plan = [&](const QString& from, const QString& to) {
            for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                                 | QDir::System)) {
                const QString dest = QDir(to).filePath(fi.fileName());
                if (fi.isDir() && !fi.isSymLink()) {
                    if (!QFileInfo::exists(dest))
                        steps << UndoStep{UndoStep::Kind::Remove, dest, {}};
                    entries.append({fi.filePath(), dest, true});
                    plan(fi.filePath(), dest);
                } else {
                    steps << MoveStep(dest, fi.filePath()) << copyingTo(dest);
                    entries.append({fi.filePath(), dest, false});
                }
            }
        };
        plan(folder, archive_);
        noteFirst(steps);
        for (const Entry& e : entries) {
            if (e.dir ? !QDir().mkpath(e.dest) : !ShellCopyFiles(e.source, e.dest)) {
                result.failed << folder;
                ReportFailedCopy(folder, archive_);
                return;
            }
            if (!e.dir)
                os::killPoint("archive.tree");
        }
        DeleteFolderTree(folder);
    }

    const QString& archive() const { return archive_; }
    ArchiveResult result;

private:
    // A copy is written under a working name beside its target (ShellCopyFiles): a copy cut
    // short leaves it, the run's own, to go with the rest.
    static UndoStep copyingTo(const QString& dest)
    {
        return {UndoStep::Kind::Remove, dest + QStringLiteral(".part"), {}};
    }

    void noteFirst(const QList<UndoStep>& steps)
    {
        if (note_ && !steps.isEmpty())
            note_(steps);
    }

    QString report_;
    QString archive_;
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
        return none;
    }
    Archiver a(reportFolder, state.OplatFolder, note);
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
    const QString forming = QDir(reportFolder).filePath(FormingFolderName);
    const QFileInfo formingInfo(forming);
    if (formingInfo.isDir() && !formingInfo.isSymLink())
        a.moveTree(forming);
    return a.result;
}

ArchiveResult ArchiveBudgetReport(const QString& reportFolder, int tipStac, TolvekRunState& state,
                                  db::Connection* reportDb, const UndoNote& note, const std::function<void()>& tablesCopied)
{
    Archiver a(reportFolder, BudgetFolderName, note);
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
