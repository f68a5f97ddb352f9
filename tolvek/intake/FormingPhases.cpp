#include "FormingPhases.h"

#include "IntakeAdapters.h"
#include "PackageFolders.h"
#include "ReportFileChecks.h"

#include "tolvek/intake/ArchiveU.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/IntakeRoutines.h"
#include "FormingFolders.h"
#include "tolvek/core/ReportFolders.h"
#include "tolvek/core/ReportPeriod.h"
#include "tolvek/core/TolvekUtils.h"
#include "tolvek/core/WorkbookChoice.h"
#include "tolvek/pricing/InsurerSplit.h"

#include "platform/db/Connection.h"
#include "platform/dbf/HospitalTables.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localsql/LocalSql.h"
#include "platform/os/KillPoint.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/MadeFiles.h"
#include "platform/os/SafeFile.h"
#include "platform/xlsx/TemplateNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace zared::intake {

namespace {

// The report folder, reached as the run named it; a folder that is not there is refused by name.
os::FolderHandle reportHandle(const QString& folder)
{
    os::FolderHandle h = os::FolderHandle::open(folder);
    if (!h.isOpen())
        throw os::FolderError(h.error());
    return h;
}

// The folder `relative` of the report folder when it is one of its own; a handle that is not open
// when nothing stands there; anything else (a link, a file) is refused by name: the forming would
// write through it out of the report folder.
os::FolderHandle ownFolder(const os::FolderHandle& report, const QString& relative)
{
    const os::FolderEntry e = report.entry(relative);
    if (!e.exists())
        return {};
    os::FolderHandle h = report.folder(relative);
    if (!h.isOpen())
        throw os::FolderError(h.error());
    return h;
}

// The same, made when it is not there.
os::FolderHandle madeFolder(const os::FolderHandle& report, const QString& relative)
{
    os::FolderHandle h = report.makeFolder(relative);
    if (!h.isOpen())
        throw os::FolderError(h.error());
    return h;
}

// The regular file of that name in the folder, any letter case; of a workbook named ".xls" and
// the ".xlsx" this program forms of it, the one this run formed (`formed`, names) whatever times
// the hospital's files bear (a hospital whose clock runs ahead sends tables dated after the
// moment the run formed its own), else the one every intake reads (tolvek::ChooseHospitalWorkbook).
// Its name in the folder; empty when none. Something under the name that is no file (a link, a
// pipe) is none; two workbooks that cannot be told apart stop the forming, naming both: neither
// goes to the payer in the other's place.
QString fileIn(const os::FolderHandle& folder, const QString& name, const QStringList& formed)
{
    if (name.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive))
        for (const QString& own : formed)
            if (own.compare(name + u'x', Qt::CaseInsensitive) == 0)
                if (const os::FolderEntry e = folder.find(own); e.isFile())
                    return e.name;
    const tolvek::WorkbookChoice c = tolvek::ChooseHospitalWorkbook(folder, name);
    if (c.undecided)
        throw std::runtime_error(c.refusal.toStdString());
    return c.read;
}

// The forming stops, naming the file, when a copy of it cannot be made: the copy an earlier run
// left there would go to the payer in its place.
[[noreturn]] void throwNotCopied(const QString& file, const QString& target)
{
    throw std::runtime_error(QStringLiteral("Не удалось скопировать файл %1 в папку %2")
                                 .arg(os::shownPath(file), os::shownPath(target))
                                 .toStdString());
}

// Copies the file of the folder (the workbook this run formed over the hospital's, when there is
// one) into the target folder as it is now, replacing a copy an earlier run left there.
void copyInto(const os::FolderHandle& folder, const QString& name, const os::FolderHandle& target,
              const QStringList& formed = {})
{
    const QString source = fileIn(folder, name, formed);
    if (!source.isEmpty() && !tolvek::CopyAfresh(folder, source, target))
        throwNotCopied(folder.filePath(source), target.path());
}

} // namespace

void AppendToAct(const QString& actFile, const QStringList& lines)
{
    if (lines.isEmpty() || actFile.isEmpty())
        return;
    // The act itself: never through a link, never waiting on what is no file.
    const int fd = os::openRegularFile(actFile, O_WRONLY | O_APPEND);
    if (fd < 0)
        return;
    QStringEncoder enc("windows-1251");
    QByteArray out;
    out += "\r\n";
    for (const QString& l : lines)
        out += QByteArray(enc.encode(l)) + "\r\n";
    if (os::writeAll(fd, out))
        ::fsync(fd);
    ::close(fd);
}

namespace {

// The act's and the closing message's line of each template not found.
QStringList missingTemplates(const tolvek::TolvekRunState& st, const QStringList& templates)
{
    QStringList out;
    for (const QString& name : templates)
        out << QStringLiteral("Не найден файл-шаблон ")
                + (st.TemplateDir.isEmpty() ? name + QStringLiteral(" (папка шаблонов не задана)")
                                            : xlsx::templatePath(st.TemplateDir, name));
    return out;
}

// Ends the run: the documents named were stopped by a missing template or the spreadsheet
// program.
[[noreturn]] void throwNotFormed(const QString& documents, const pricing::DocumentsOutcome& o)
{
    throw std::runtime_error((documents + QStringLiteral(" не сформированы: не найден файл-шаблон ")
                              + (o.skipped.isEmpty() ? QStringLiteral("или программа таблиц не запускается")
                                                     : o.skipped.join(QStringLiteral(", "))))
                                 .toStdString());
}

} // namespace

bool SplitOutOfTerritory(const SplitInput& in)
{
    const QString n = QString::number(in.TipStac);
    const os::FolderHandle report = reportHandle(in.ReportFolder);
    const QString root = tolvek::FormingFolderName;
    const QString stac = root + u'/' + in.StacFolder;
    const QString copy = stac + u'/' + tolvek::OutOfTerritoryFolderName;
    const QStringList parts = {copy, root, stac + u'/' + tolvek::InsurerFolder(2778), stac + u'/' + tolvek::InsurerFolder(2779)};
    const QStringList oneTime = {QStringLiteral("sfakti") + n + QStringLiteral("_ON.xls"),
                                 QStringLiteral("sfakt") + n + QStringLiteral("_ON.xls")};
    if (in.Progress)
        in.Progress(QStringLiteral("Выборка данных..."), 0, 0);

    // The tables' keys compare as the numbers they hold, as the intake read them: a stay whose
    // key a hospital program wrote as text stays with its case.
    localsql::LocalDatabaseOptions keyed;
    keyed.numericKeys = hospital::keyFields();
    bool inog = false;
    {
        localsql::LocalDatabase db(report, keyed);
        inog = localsql::runLocal(db, QStringLiteral("select * from stacion.dbf where (pol_obl<>:home) and (tip_stac=:ts)"),
                                  {{"home", in.HomeRegionCode}, {"ts", in.TipStac}})
                   .size()
            > 0;
    }
    if (!inog) {
        for (const QString& part : parts)
            if (const os::FolderHandle h = ownFolder(report, part); h.isOpen())
                copyInto(report, tolvek::OnechCostFileName, h);
        const os::FolderHandle rootFolder = madeFolder(report, root);
        for (const QString& name : oneTime) {
            const QString source = fileIn(report, name, in.Formed);
            if (source.isEmpty())
                continue;
            if (in.Note)
                in.Note({tolvek::MoveStep(rootFolder.filePath(source), report.filePath(source))});
            copyInto(report, name, rootFolder, in.Formed);
            if (rootFolder.entry(source).exists())
                report.remove(source);
        }
        return false;
    }

    const os::FolderHandle copyFolder = madeFolder(report, copy);
    for (const QString& name : {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"),
                                QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf"),
                                QStringLiteral("sfakti") + n + QStringLiteral(".xls"), oneTime.first(),
                                QStringLiteral("sfakti") + n + QStringLiteral("_FF.xls"),
                                QStringLiteral("sfakti") + n + QStringLiteral("_TF.xls"),
                                QStringLiteral("sreestri") + n + QStringLiteral(".xls"),
                                QStringLiteral("profilsi") + n + QStringLiteral(".xls")})
        copyInto(report, name, copyFolder, in.Formed);
    for (const QString& part : parts)
        if (const os::FolderHandle h = ownFolder(report, part); h.isOpen())
            copyInto(report, tolvek::OnechCostFileName, h);
    const os::FolderHandle rootFolder = madeFolder(report, root);
    for (const QString& name : oneTime)
        copyInto(report, name, rootFolder, in.Formed);

    // The copy keeps only the out-of-territory patients; a record whose key holds no number
    // ("12A") or nothing reads as NULL, belongs to no case the intake took in and goes too.
    localsql::LocalDatabase db(copyFolder, keyed);
    const bool parents = db.hasTable(QStringLiteral("parents"));
    const bool mtlusl = db.hasTable(QStringLiteral("mtlusl"));
    const QString local = QStringLiteral(" WHERE ID is null or ID in (SELECT id FROM STACION WHERE POL_OBL=:home)");
    int step = 0;
    auto advance = [&] {
        if (in.Progress)
            in.Progress(QStringLiteral("Выборка данных по иногородним..."), ++step, 6);
    };
    advance();
    for (const auto& [table, present] : {std::pair{QStringLiteral("mtl.dbf"), true}, {QStringLiteral("operat.dbf"), true},
                                         {QStringLiteral("parents.dbf"), parents}, {QStringLiteral("MTLUSL"), mtlusl}}) {
        if (present)
            localsql::runLocal(db, QStringLiteral("DELETE FROM ") + table + local, {{"home", in.HomeRegionCode}});
        advance();
    }
    localsql::runLocal(db, QStringLiteral("DELETE FROM STACION WHERE POL_OBL=:home or ID is null"),
                       {{"home", in.HomeRegionCode}});
    for (const QString& t : {QStringLiteral("operat"), QStringLiteral("mtl"), QStringLiteral("stacion")})
        tolvek::PackDbf(copyFolder, db.tableFile(t).section(u'/', -1));
    if (parents)
        tolvek::PackDbf(copyFolder, db.tableFile(QStringLiteral("parents")).section(u'/', -1));
    if (mtlusl)
        tolvek::PackDbf(copyFolder, db.tableFile(QStringLiteral("mtlusl")).section(u'/', -1));
    advance();
    return true;
}

bool FormingPhases::SelectHalf(IntakeRun& run, int population)
{
    return Rest ? Rest->SelectHalf(run, population) : false;
}

bool FormingPhases::LoadXmlHalf(IntakeRun& run, int population)
{
    return Rest ? Rest->LoadXmlHalf(run, population) : false;
}

bool FormingPhases::CheckHospitalDocuments(IntakeRun& run, int population)
{
    return Rest ? Rest->CheckHospitalDocuments(run, population) : false;
}

void FormingPhases::LoadHalf(IntakeRun& run, int population)
{
    if (Rest)
        Rest->LoadHalf(run, population);
}

void FormingPhases::PrepareStoredHalf(IntakeRun& run, int population)
{
    if (Rest)
        Rest->PrepareStoredHalf(run, population);
}

void FormingPhases::CheckHalf(IntakeRun& run, int population)
{
    if (Rest)
        Rest->CheckHalf(run, population);
}

void FormingPhases::CostHalf(IntakeRun& run, int population, bool present)
{
    if (Rest)
        Rest->CostHalf(run, population, present);
}

void FormingPhases::HalfDocuments(IntakeRun& run, int population, int copy)
{
    run.Progress(QStringLiteral("Формирование счет-фактуры..."));
    if (population == 0) {
        // The whole report's own documents of the local patients, the fund as payer. A missing
        // template has been told in its message box and ends the run.
        const pricing::DocumentsOutcome o = pricing::MakeWholeReportDocuments(run.State, setup(run), copy, run.RepnInogCost);
        formed_ += o.saved;
        if (o.stopped)
            throwNotFormed(QStringLiteral("Документы отчета"), o);
    } else {
        // The out-of-territory patients' documents: a group whose template is missing is left
        // out, said in the act and listed at the end of the run.
        const pricing::DocumentsOutcome o = pricing::MakeOutOfTerritoryDocuments(run.State, setup(run), run.RepnInogCost);
        formed_ += o.saved;
        if (o.stopped)
            throwNotFormed(QStringLiteral("Документы иногородних больных"), o);
        const QStringList lines = missingTemplates(run.State, o.skipped);
        for (const QString& line : lines)
            run.Act.line(line);
        documentsMissing_ += lines;
    }
    if (Rest)
        Rest->HalfDocuments(run, population, copy);
}

void FormingPhases::Summary(IntakeRun& run)
{
    if (Rest)
        Rest->Summary(run);
}

pricing::DocumentsSetup FormingPhases::setup(IntakeRun& run) const
{
    const tolvek::TolvekRunState& st = run.State;
    pricing::DocumentsSetup s;
    s.reportDb = run.Env().reportDb;
    s.actsDb = ActsDb;
    s.lpuId = st.CurLpuId;
    s.forming = true;
    s.stacIndex = run.Selection.TipStac - 1;
    s.vidOpIndex = run.Selection.VidOpIndex >= 0 ? run.Selection.VidOpIndex : st.CurOplat - 1;
    s.localCostRepN = run.RepnLocalCost;
    // The documents go into the report folder as reached now, held by its descriptor; the
    // packages into the run's work folder, one for the whole run.
    s.outputFolder = reportHandle(run.Selection.ReportFolder);
    if (!run.State.RepDir.isEmpty()) {
        if (!run.Packages || run.Packages->reportFolder() != run.State.RepDir)
            run.Packages = std::make_shared<pricing::UploadFolder>(run.State.RepDir);
        s.uploadFolder = run.Packages;
    }
    s.insurerShortNames = InsurerShortNames;
    s.whoDetail = run.Selection.WhoDetail;
    s.year = run.Selection.YearText.toInt();
    s.monthIndex = run.Selection.monthIndex(st.PeriodBeg);
    s.reportMonthEnd = st.PeriodEnd.isValid() ? tolvek::MonthEnd(st.PeriodEnd) : QDate();
    s.today = (run.Env().now ? run.Env().now() : QDateTime::currentDateTime()).date();
    s.progress = [&run](int position, int maximum) { run.Step(position, maximum); };
    return s;
}

bool FormingPhases::PayersDocuments(IntakeRun& run, const pricing::DocumentsSetup& docs, bool outOfTerritoryDocuments)
{
    tolvek::TolvekRunState& st = run.State;
    const QString stac = tolvek::FormingFolderName + u'/'
        + (st.StacFolder.isEmpty() ? tolvek::StayTypeFolder(run.Selection.TipStac) : st.StacFolder);
    // A stop is told in the act; the run ends without its later steps.
    auto told = [&](const pricing::DocumentsOutcome& o) {
        run.Act.phaseEnd();
        NotFormed += missingTemplates(st, o.skipped);
        AppendToAct(st.ActFileName, o.notes);
        if (o.stopped)
            st.FormingStops += o.notes;
        return !o.stopped;
    };
    for (const int code : {2778, 2779}) {
        run.Progress(QStringLiteral("Выборка данных по СМО ") + InsurerShortNames.value(QString::number(code),
                                                                                        QString::number(code))
                     + QStringLiteral("..."));
        os::FolderHandle insurerFolder;
        if (!st.UploadMode) {
            const os::FolderHandle report = reportHandle(run.Selection.ReportFolder);
            insurerFolder = ownFolder(report, stac + u'/' + tolvek::InsurerFolder(code));
            if (!insurerFolder.isOpen()) {
                // The intake button makes the insurers' copies; without one there is nothing to split.
                NotFormed << QStringLiteral("документы СМО %1: нет копии отчета %2")
                                 .arg(code)
                                 .arg(os::shownPath(report.filePath(stac + u'/' + tolvek::InsurerFolder(code))));
                continue;
            }
        }
        if (!told(pricing::MakeInsurerReport(st, docs, insurerFolder, QString::number(code))))
            return false;
        os::killPoint("forming.payer");
    }
    if (st.UploadMode && st.RepnCount[1] > 0) {
        if (outOfTerritoryDocuments) {
            // The out-of-territory patients' documents the fund's package carries.
            const pricing::DocumentsOutcome o = pricing::MakeOutOfTerritoryDocuments(st, docs, run.RepnInogCost);
            if (!told(o))
                return false;
        }
        if (!told(pricing::MakeReportDocuments(st, docs, pricing::PopulationFilter::outOfTerritory(run.Selection.HomeRegionCode),
                                               true)))
            return false;
    }
    return true;
}

void MarkHeldUploads(IntakeRun& run)
{
    tolvek::TolvekRunState& st = run.State;
    if (!run.HoldsUploadMarks || !run.Env().reportDb)
        return;
    for (const tolvek::HeldUploadMark& mark : std::as_const(st.HeldUploadMarks)) {
        QVariantMap params;
        QStringList names;
        for (qsizetype i = 0; i < mark.repns.size(); ++i) {
            names << QStringLiteral(":r%1").arg(i);
            params.insert(QStringLiteral("r%1").arg(i), mark.repns.at(i));
        }
        if (!names.isEmpty())
            run.Env().reportDb->execute(QStringLiteral("update reports set uploaded = 1 where repn in (")
                                            + names.join(QStringLiteral(", ")) + u')',
                                        params);
    }
    st.HeldUploadMarks.clear();
}

void FormingPhases::FormingSplit(IntakeRun& run)
{
    os::killPoint("forming.split");
    // The act may have stood on the screen for long: the reports must still be the run's.
    run.StillHoldsReports();
    tolvek::TolvekRunState& st = run.State;
    const QString folder = run.Selection.ReportFolder;
    NotFormed = documentsMissing_;
    documentsMissing_.clear();
    st.FormingStops.clear();
    // A hospital's own tables (not packages): split into the payers' copies and archived, each
    // copy made afresh and checked to be of the tables as the run read them.
    const bool tables = !st.UploadMode;
    // What the split, the payers' copies and the archive take from the report folder is what the
    // run checked and loaded.
    const auto asRead = [&run] {
        if (run.Folder)
            RequireTablesAsRead(*run.Folder);
    };
    if (tables) {
        asRead();
        SplitInput in;
        in.ReportFolder = folder;
        in.TipStac = run.Selection.TipStac;
        in.HomeRegionCode = run.Selection.HomeRegionCode;
        in.StacFolder = st.StacFolder.isEmpty() ? tolvek::StayTypeFolder(in.TipStac) : st.StacFolder;
        in.Progress = [&run](const QString& text, int position, int maximum) {
            run.Progress(text);
            run.Step(position, maximum);
        };
        in.Note = run.Act.undoNote();
        for (const QString& path : std::as_const(formed_))
            if (QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
                in.Formed << QFileInfo(path).fileName();
        SplitOutOfTerritory(in);
        const os::FolderHandle report = reportHandle(folder);
        for (const int code : {2778, 2779})
            if (const os::FolderHandle insurer
                = ownFolder(report, tolvek::FormingFolderName + u'/' + in.StacFolder + u'/' + tolvek::InsurerFolder(code));
                insurer.isOpen())
                if (const QStringList left = tolvek::CopyTablesAfresh(report, insurer); !left.isEmpty())
                    throwNotCopied(left.first(), insurer.path());
        asRead();
    }

    const pricing::DocumentsSetup docs = setup(run);
    if (!PayersDocuments(run, docs, false))
        return;
    if (tables) {
        run.StillHoldsReports();
        asRead();
        const QString act = st.ActFileName;
        const tolvek::ArchiveResult archived =
            tolvek::ArchiveOmsReport(folder, run.Selection.TipStac, st, run.Env().reportDb, run.Act.undoNote(), asRead);
        // Killed from here on, the run's act is looked for where the archive put it.
        if (st.ActFileName != act)
            run.Act.actMoved(st.ActFileName);
        // The archive ends the forming. A report the archive could not take whole (its files left
        // in the report folder, each named with why) is not sent on: no package goes out and no
        // report is marked uploaded, as though it had been formed to its end.
        const bool sendable = !st.SenderList.isEmpty() && !st.SenderList.first().Recipients.isEmpty();
        if (sendable && !archived.notArchived.isEmpty()) {
            const QString note = QStringLiteral("пакеты СМО и ТФОМС: не сформированы, отчеты не отмечены выгруженными: "
                                                "отчет не перенесен в архив %1 целиком (причина названа в сообщениях "
                                                "выше), его файлы остались в папке отчета. Устраните причину и "
                                                "сформируйте отчет заново.")
                                     .arg(os::shownPath(QDir(folder).filePath(st.OplatFolder)));
            NotFormed << note;
            AppendToAct(st.ActFileName, {QStringLiteral("Не сформированы ") + note});
        }
        // The packages the report was prepared and numbered for go out too: each insurer's
        // ("H" + hospital + insurer, the name the insurer's intake looks for) and the fund's of
        // the out-of-territory patients, under the month's name beside the archive.
        if (sendable && archived.notArchived.isEmpty()) {
            run.StillHoldsReports();
            st.UploadMode = true;
            const bool formed = PayersDocuments(run, docs, true);
            st.UploadMode = false;
            if (!formed)
                return;
            // Packages left under the working name would be taken for unfinished ones: say so,
            // and why. Their reports are marked uploaded once the packages stand under the
            // month's name.
            QString why;
            if (NameFormedPackages(st.RepDir, st.SenderList.first().Number, st.OplatTag,
                                   tolvek::MonthName(run.Selection.monthIndex(st.PeriodBeg) + 1) + run.Selection.YearText,
                                   run.Act.undoNote(), run.Packages ? &run.Packages->held() : nullptr, &why)
                    .isEmpty())
                NotFormed << QStringLiteral("пакеты СМО и ТФОМС не переименованы, отчеты не отмечены выгруженными: ") + why;
            else
                MarkHeldUploads(run);
        }
    }
    // A template missing for the tables' documents is missing for the packages' too: told once.
    NotFormed.removeDuplicates();
    if (!NotFormed.isEmpty())
        dialogs::dialogs().warning(QStringLiteral("Внимание"),
                                   QStringLiteral("Не сформированы документы:\n")
                                       + NotFormed.join(u'\n'));
    if (Rest)
        Rest->FormingSplit(run);
}

} // namespace zared::intake
