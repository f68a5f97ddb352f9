/*
 * Archives a report folder into a subfolder of itself: data tables are copied, workbooks and the
 * act are moved. ArchiveOmsReport and ArchiveBudgetReport both drive one Archiver, which compares
 * each copy with its source before counting it or deleting the source, and gathers the outcome in
 * its result. A failed file is shown in a dialog and listed, and the run goes on with the next
 * one. When the act moves, its new path goes into the run state, which later steps read, and into
 * the report database if that is open. The OMS variant also folds the forming folder into the
 * archive.
 */
#include "ArchiveU.h"

#include "FolderRoutines.h"
#include "ReportFolders.h"
#include "RunState.h"
#include "TDM.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/TemplateNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace zared::tolvek {

namespace {

// Puts the number in place of %1 in each pattern, keeping their order: with tipStac 2,
// "sfakt%1_FF.xls" gives "sfakt2_FF.xls".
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

class Archiver {
public:
    Archiver(const QString& reportFolder, const QString& archiveName)
        : report_(reportFolder), archive_(QDir(reportFolder).filePath(archiveName))
    {
        // mkpath also succeeds when the folder exists, so archiving again goes into the same
        // folder.
        QDir().mkpath(archive_);
    }

    // A copy in the archive; the file in the report folder stays.
    void copy(const QString& name)
    {
        const QString source = dbf::resolveFile(report_, name);
        // A table that is not in the folder is skipped silently and counts as neither copied nor
        // failed.
        if (source.isEmpty())
            return;
        // The copy takes the file name that was found, which need not be spelled like the name
        // asked for.
        const QString dest = QDir(archive_).filePath(QFileInfo(source).fileName());
        if (ShellCopyFiles(source, dest) && SameFileContents(source, dest)) {
            result.copied << dest;
        } else {
            result.failed << source;
            ReportFailedCopy(source, archive_);
        }
    }

    // A copy in the archive, then the file is deleted where it was; the path of the copy, or
    // empty when the file stays.
    QString move(const QString& source)
    {
        const QString dest = QDir(archive_).filePath(QFileInfo(source).fileName());
        // The content comparison must stay ahead of the removal below: after it the archive holds
        // the only copy.
        if (!ShellCopyFiles(source, dest) || !SameFileContents(source, dest)) {
            result.failed << source;
            ReportFailedCopy(source, archive_);
            return QString();
        }
        result.copied << dest;
        // A source is listed as moved only when its removal succeeded; its copy is in the copied
        // list either way.
        if (QFile::remove(source))
            result.moved << source;
        return dest;
    }

    // The workbook as our document builders write it (.xlsx) and as the old ones did (.xls).
    void moveWorkbook(const QString& oldName)
    {
        QStringList names{xlsx::outputFileName(oldName)};
        // When both names are the same apart from case, the file is tried once, so a failure is
        // not reported twice.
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
        // No act to move is not a failure: the empty result tells the callers to leave the run
        // state and the database alone.
        if (actFile.isEmpty() || !QFileInfo(actFile).isFile())
            return QString();
        return move(actFile);
    }

    const QString& archive() const { return archive_; }
    // Copied holds paths in the archive, while moved and failed hold source paths; a moved file is
    // therefore in both copied and moved.
    ArchiveResult result;

private:
    QString report_;
    QString archive_;
};

// The run's report numbers, each once and in the order met, with zero and negative ones dropped.
// For example, 12, 0 and 12 in RepnList, RepnLocal 12, RepnInog 15 and CurRepN 15 give 12, 15.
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

// Names a run may have produced, not ones it must have: moveWorkbook passes over those it does not
// find.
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
                               db::Connection* reportDb)
{
    // The archive folder is a subfolder of the report folder, never the report folder itself.
    if (!IsPlainFolderName(state.OplatFolder)) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Не задана папка архива отчета (вид оплаты). Архивирование не выполнено."));
        // The report folder itself is listed as failed, so the caller can tell this refusal from a
        // run that found nothing to archive.
        ArchiveResult none;
        none.failed << reportFolder;
        return none;
    }
    Archiver a(reportFolder, state.OplatFolder);
    for (const char* table : {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf"})
        a.copy(QString::fromLatin1(table));
    for (const QString& name : OmsArchiveWorkbooks(tipStac))
        a.moveWorkbook(name);

    // Kept because the update below finds rows by the old path, while the run state is given the
    // new one.
    const QString oldAct = state.ActFileName;
    const QString newAct = a.moveAct(oldAct);
    if (!newAct.isEmpty()) {
        // The report rows of this run that name the act follow it into the archive.
        if (reportDb && reportDb->isOpen()) {
            for (const int repn : RunReportNumbers(state)) {
                // Matching FILE_OSH as well as the number leaves alone a row of this run that
                // names another file.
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
    if (QFileInfo(forming).isDir()) {
        if (CopyFolderTree(forming, a.archive(), true, true)) {
            DeleteFolderTree(forming);
        } else {
            // The forming folder stays whole here, even if part of it has already reached the
            // archive.
            a.result.failed << forming;
            ReportFailedCopy(forming, a.archive());
        }
    }
    return a.result;
}

ArchiveResult ArchiveBudgetReport(const QString& reportFolder, int tipStac, TolvekRunState& state,
                                  db::Connection* reportDb)
{
    // The folder name does not come from the run state, so there is no check of it as in
    // ArchiveOmsReport.
    Archiver a(reportFolder, BudgetFolderName);
    for (const char* table : {"stacion.dbf", "mtl.dbf", "otpusk.dbf", "operat.dbf", "mtlusl.dbf"})
        a.copy(QString::fromLatin1(table));
    for (const QString& name : BudgetArchiveWorkbooks(tipStac))
        a.moveWorkbook(name);

    const QString newAct = a.moveAct(state.ActFileName);
    if (!newAct.isEmpty()) {
        // The run state follows the act even when no database is open.
        state.ActFileName = newAct;
        if (reportDb && reportDb->isOpen()) {
            // Only the current report is updated here, not every number of the run as in
            // ArchiveOmsReport.
            TDM::upRep(*reportDb, state.CurRepN, newAct);
        }
    }
    return a.result;
}

} // namespace zared::tolvek
