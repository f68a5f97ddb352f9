#include "CombinedReport.h"

#include "platform/dbf/DbfTable.h"
#include "platform/dbf/HospitalTables.h"
#include "platform/localsql/LocalSql.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/HostFacts.h"
#include "tolvek/runs/ActJournal.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/runs/StagedInstall.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <memory>

#include <cerrno>
#include <sys/stat.h>

namespace zared::budget {

// What MergeTables does, into the tables of `targetFolder` from the subfolder at `subPath`
// (named `subfolder` in the messages).
void AppendSubfolderTables(const QString& targetFolder, const QString& subPath, const QString& subfolder,
                           const QString& insurerCode, const QString& homeTerritoryCode);

namespace {

const QString NotFoundCaption = QStringLiteral("Файл не найден");
const QString FileErrorCaption = QStringLiteral("Ошибка объединения");

bool isWorkbook(const QString& name)
{
    return name.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive);
}

// What the merge refuses, naming it: the report folder is left as it was found.
[[noreturn]] void refuse(const QString& why)
{
    throw CombineStop(FileErrorCaption, why + QStringLiteral("\nОбъединённый отчёт не собран, файлы папки отчёта не изменены."));
}

// What the assembly under way says of the workbooks it chose (for the intake's act).
QStringList* chosenNotes = nullptr;

// The file of that name in `dir`, any letter case; of a workbook named ".xls" and the ".xlsx" this
// program's forming saves of it, the one every intake reads (tolvek::ChooseHospitalWorkbook), and
// which it was is noted where both stood. Empty when there is none. Only a file of the folder's
// own is taken: a link (to another hospital's table, to a folder elsewhere) or a named pipe under
// the name is never opened or copied, and stops the merge, named; so do two workbooks of one kind
// that cannot be told apart.
QString fileIn(const QString& dir, const QString& name)
{
    if (dir.isEmpty())
        return {};
    const os::FolderHandle folder = os::FolderHandle::open(dir);
    if (!isWorkbook(name)) {
        const os::FolderEntry e = folder.find(name);
        if (e.exists() && !e.isFile())
            refuse(os::notAFileReason(folder.filePath(e.name), e.kind));
        return e.isFile() ? folder.filePath(e.name) : QString();
    }
    for (const QString& n : {name, name + u'x'}) {
        const os::FolderEntry e = folder.find(n);
        if (e.exists() && !e.isFile())
            refuse(os::notAFileReason(folder.filePath(e.name), e.kind));
    }
    const tolvek::WorkbookChoice c = tolvek::ChooseHospitalWorkbook(folder, name);
    if (!c.refusal.isEmpty())
        refuse(QStringLiteral("Папка %1: ").arg(os::shownPath(dir)) + c.refusal);
    if (!c.note.isEmpty() && chosenNotes) {
        const QString note = QStringLiteral("Папка %1: ").arg(os::shownPath(dir)) + c.note;
        if (!chosenNotes->contains(note))
            chosenNotes->append(note);
    }
    return c.read.isEmpty() ? QString() : folder.filePath(c.read);
}

bool hasFile(const QString& dir, const QString& name)
{
    return !fileIn(dir, name).isEmpty();
}

// Where the messages place a file: in the subfolder `code` (\2779\sfakt1.xls), or in the report
// folder when `code` is empty (\sfakt1.xls).
QString shownFolder(const QString& code)
{
    return QStringLiteral("\\") + (code.isEmpty() ? QString() : code + QStringLiteral("\\"));
}

bool isComplete(const QString& dir)
{
    return hasFile(dir, QStringLiteral("stacion.dbf")) && hasFile(dir, QStringLiteral("mtl.dbf"))
        && hasFile(dir, QStringLiteral("operat.dbf"));
}

// One assembly: the report folder's subfolders, the workbook names of the type of stay, and
// the folder the combined set is built in.
class Assembly {
public:
    explicit Assembly(const CombinedRequest& r)
        : req(r)
    {
        // Something under a part's name that is no folder of its own (a link to another
        // hospital's folder) is named, and nothing is merged.
        const os::FolderHandle report = os::FolderHandle::open(r.Folder);
        for (const os::FolderEntry& e : report.entries())
            for (const QString& part : InsurerSubfolders + QStringList{OutOfTerritorySubfolder})
                if (!e.isFolder() && e.kind != os::EntryKind::File && e.name.compare(part, Qt::CaseInsensitive) == 0)
                    refuse(report.folder(e.name).error());
        for (const QString& code : InsurerSubfolders)
            sub.append(SubfolderPath(r.Folder, code));
        inog = SubfolderPath(r.Folder, OutOfTerritorySubfolder);
    }

    // sreestr + N + suffix + ".xls": the name hospitals send it by.
    QString book(const QString& stem, const QString& suffix = {}) const
    {
        return stem + QString::number(req.TipStac) + suffix + QStringLiteral(".xls");
    }
    QString target(const QString& name) const
    {
        const QString found = fileIn(folder, name);
        return found.isEmpty() ? QDir(folder).filePath(name) : found;
    }

    // A copy keeps the file's own name, never overwrites, and a missing source copies nothing;
    // a copy that fails stops the merge, or the report would be taken in without that file's
    // part.
    void copy(const QString& from, const QString& name) const
    {
        const QString src = fileIn(from, name);
        if (src.isEmpty() || hasFile(folder, name))
            return;
        const QString own = QFileInfo(src).fileName();
        if (!os::FolderHandle::open(folder).copyFile(os::FolderHandle::open(from), own, own, false))
            throw CombineStop(FileErrorCaption, QStringLiteral("Не удалось скопировать файл %1 из папки %2 в папку отчёта")
                                                    .arg(own, QFileInfo(from).fileName()));
    }
    void copyAll(const QString& from, const QStringList& names) const
    {
        for (const QString& n : names)
            copy(from, n);
    }
    void copyTables(const QString& from, bool withCostFile) const
    {
        copyAll(from, {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"),
                       QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf")});
        if (withCostFile)
            copy(from, QStringLiteral("onechcost.dat"));
    }

    // A workbook the merge cannot go without; `dir` is the subfolder `code`, or the combined
    // set when `code` is empty.
    void require(const QString& dir, const QString& code, const QString& name) const
    {
        if (!hasFile(dir, name))
            throw CombineStop(NotFoundCaption,
                              QStringLiteral("Не найден файл ") + tolvek::HospitalWorkbookNames(name, shownFolder(code)));
    }

    // The report files of a folder: those the combined set replaces.
    QStringList reportFiles() const
    {
        QStringList names = {QStringLiteral("mtl.dbf"), QStringLiteral("stacion.dbf"), QStringLiteral("operat.dbf"),
                             QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf")};
        for (const char* stem : {"sfakt", "sreestr", "profils", "sfakti", "sreestri", "profilsi"})
            names << book(QString::fromLatin1(stem));
        names << book(QStringLiteral("sfakt"), QStringLiteral("_FF")) << book(QStringLiteral("sfakt"), QStringLiteral("_TF"))
              << book(QStringLiteral("sfakt"), QStringLiteral("_TR")) << book(QStringLiteral("sfakti"), QStringLiteral("_FF"))
              << book(QStringLiteral("sfakti"), QStringLiteral("_TF")) << book(QStringLiteral("sfakt"), QStringLiteral("_Neprik"))
              << book(QStringLiteral("sreestr"), QStringLiteral("_Neprik")) << book(QStringLiteral("sfakt"), QStringLiteral("_ON"))
              // An old out-of-territory ON invoice would otherwise be taken with the new report.
              << book(QStringLiteral("sfakti"), QStringLiteral("_ON")) << QStringLiteral("onechcost.dat");
        return names;
    }

    // The invoice `name` of `addedDir` summed into the combined set's; `baseCode` and
    // `addedCode` say where the messages place the two workbooks.
    void mergeInvoice(InvoiceKind kind, const QString& name, const QString& addedDir, bool dropNeprikRows,
                      const QString& baseCode, const QString& addedCode) const
    {
        const QString base = target(name);
        const QString added = fileIn(addedDir, name);
        InvoiceMergeOptions o;
        o.RoundTheClock = req.TipStac == 1;
        o.LpuAttach = req.LpuAttach;
        o.DropNeprikRows = dropNeprikRows;
        o.BaseName = shownFolder(baseCode) + QFileInfo(base).fileName();
        o.AddedName = shownFolder(addedCode) + QFileInfo(added).fileName();
        MergeInvoice(kind, base, added, o);
    }

    // The second insurer into the 2778 base.
    void mergeSecond() const
    {
        const QString& a = sub[0];
        const QString& b = sub[1];
        const QString ca = InsurerSubfolders[0];
        const QString cb = InsurerSubfolders[1];
        const QString reg = book(QStringLiteral("sreestr"));
        require(a, ca, reg);
        require(b, cb, reg);
        copy(a, reg);
        MergeRegister(target(reg), fileIn(b, reg));

        const QString neprikReg = book(QStringLiteral("sreestr"), QStringLiteral("_Neprik"));
        if (hasFile(a, neprikReg) && hasFile(b, neprikReg)) {
            copy(a, neprikReg);
            MergeRegister(target(neprikReg), fileIn(b, neprikReg));
        } else {
            copy(hasFile(a, neprikReg) ? a : b, neprikReg);
        }

        const QString inv = book(QStringLiteral("sfakt"));
        require(a, ca, inv);
        require(b, cb, inv);
        copy(a, inv);
        mergeInvoice(InvoiceKind::Main, inv, b, false, ca, cb);

        const QString on = book(QStringLiteral("sfakt"), QStringLiteral("_ON"));
        if (hasFile(a, on)) {
            copy(a, on);
            mergeInvoice(InvoiceKind::ON, on, b, false, ca, cb);
        }

        for (const auto& [kind, suffix] : extraInvoices()) {
            const QString name = book(QStringLiteral("sfakt"), suffix);
            if (hasFile(a, name) && hasFile(b, name)) {
                copy(a, name);
                mergeInvoice(kind, name, b, kind == InvoiceKind::Neprik, ca, cb);
            } else {
                copy(hasFile(a, name) ? a : b, name);
            }
        }

        const QString prof = book(QStringLiteral("profils"));
        require(a, ca, prof);
        require(b, cb, prof);
        copy(a, prof);
        MergeProfiles(target(prof), fileIn(b, prof));

        appendTables(b, cb, cb);
    }

    // The third insurer: the base when nothing came before it, else merged into the base.
    void mergeThird() const
    {
        const QString& c = sub[2];
        const QString code = InsurerSubfolders[2];
        const QString prof = book(QStringLiteral("profils"));
        if (!hasFile(folder, prof)) {
            copyTables(c, false);
            copyAll(c, {book(QStringLiteral("sfakt")), prof, book(QStringLiteral("sreestr")),
                        book(QStringLiteral("sfakt"), QStringLiteral("_FF")), book(QStringLiteral("sfakt"), QStringLiteral("_TF")),
                        book(QStringLiteral("sreestr"), QStringLiteral("_Neprik")),
                        book(QStringLiteral("sfakt"), QStringLiteral("_Neprik"))});
            return;
        }
        const QString reg = book(QStringLiteral("sreestr"));
        require(c, code, reg);
        require(folder, QString(), reg);
        MergeRegister(target(reg), fileIn(c, reg));
        const QString inv = book(QStringLiteral("sfakt"));
        require(c, code, inv);
        require(folder, QString(), inv);
        mergeInvoice(InvoiceKind::Main, inv, c, false, QString(), code);
        const QString neprikReg = book(QStringLiteral("sreestr"), QStringLiteral("_Neprik"));
        if (hasFile(folder, neprikReg) && hasFile(c, neprikReg))
            MergeRegister(target(neprikReg), fileIn(c, neprikReg));
        for (const auto& [kind, suffix] : extraInvoices()) {
            const QString name = book(QStringLiteral("sfakt"), suffix);
            if (hasFile(folder, name) && hasFile(c, name))
                mergeInvoice(kind, name, c, false, QString(), code);
        }
        require(c, code, prof);
        require(folder, QString(), prof);
        MergeProfiles(target(prof), fileIn(c, prof));
        appendTables(c, code, code);
    }

    // The out-of-territory part is copied, never summed; incomplete, it is left out.
    void addOutOfTerritory() const
    {
        const QStringList books = {book(QStringLiteral("sreestri")), book(QStringLiteral("sfakti")),
                                   book(QStringLiteral("profilsi"))};
        if (!isComplete(inog))
            return;
        for (const QString& b : books)
            if (!hasFile(inog, b))
                return;
        copyAll(inog, books);
        copyAll(inog, {book(QStringLiteral("sfakti"), QStringLiteral("_FF")), book(QStringLiteral("sfakti"), QStringLiteral("_TF")),
                       book(QStringLiteral("sfakti"), QStringLiteral("_ON"))});
        appendTables(inog, OutOfTerritorySubfolder, QString());
    }

    void appendTables(const QString& subPath, const QString& subfolder, const QString& insurerCode) const
    {
        AppendSubfolderTables(folder, subPath, subfolder, insurerCode, req.HomeTerritoryCode);
    }

    static std::vector<std::pair<InvoiceKind, QString>> extraInvoices()
    {
        return {{InvoiceKind::Neprik, QStringLiteral("_Neprik")},
                {InvoiceKind::FF, QStringLiteral("_FF")},
                {InvoiceKind::TF, QStringLiteral("_TF")},
                {InvoiceKind::TR, QStringLiteral("_TR")}};
    }

    const CombinedRequest& req;
    QString folder;  // where the combined set is built (a working folder beside the report files)
    QStringList sub; // "2778", "2779", "2989"; empty where missing
    QString inog;
};

struct TableStatement {
    QString table;
    QString file;
    bool optional;
    QString insurer;   // rows of one insurer of the home territory
    QString outside;   // rows of out-of-territory patients
};

const QList<TableStatement>& tableStatements()
{
    static const QList<TableStatement> s = {
        {QStringLiteral("STACION"), QStringLiteral("stacion.dbf"), false,
         QStringLiteral("SELECT STACION.rowid AS DBF_RECNO, STACION.* FROM STACION WHERE (POLIS=:c) AND (POL_OBL=:h)"),
         QStringLiteral("SELECT STACION.rowid AS DBF_RECNO, STACION.* FROM STACION WHERE (POL_OBL<>:h)")},
        {QStringLiteral("MTL"), QStringLiteral("mtl.dbf"), false,
         QStringLiteral("SELECT MTL.rowid AS DBF_RECNO, MTL.* FROM MTL LEFT JOIN STACION ON MTL.ID=STACION.ID "
                        "WHERE (STACION.POLIS=:c) AND (STACION.POL_OBL=:h) ORDER BY MTL.ID, MTL.NOM_MTL"),
         QStringLiteral("SELECT MTL.rowid AS DBF_RECNO, MTL.* FROM MTL JOIN STACION ON MTL.ID=STACION.ID "
                        "WHERE (STACION.POL_OBL<>:h) ORDER BY MTL.ID, MTL.NOM_MTL")},
        {QStringLiteral("OPERAT"), QStringLiteral("operat.dbf"), false,
         QStringLiteral("SELECT OPERAT.rowid AS DBF_RECNO, OPERAT.* FROM OPERAT LEFT JOIN STACION ON OPERAT.ID=STACION.ID "
                        "WHERE (STACION.POLIS=:c) AND (STACION.POL_OBL=:h)"),
         QStringLiteral("SELECT OPERAT.rowid AS DBF_RECNO, OPERAT.* FROM OPERAT LEFT JOIN STACION ON OPERAT.ID=STACION.ID WHERE (STACION.POL_OBL<>:h)")},
        {QStringLiteral("PARENTS"), QStringLiteral("parents.dbf"), true,
         QStringLiteral("SELECT PARENTS.rowid AS DBF_RECNO, PARENTS.* FROM PARENTS LEFT JOIN STACION ON PARENTS.ID=STACION.ID "
                        "WHERE (STACION.POLIS=:c) AND (STACION.POL_OBL=:h)"),
         QStringLiteral("SELECT PARENTS.rowid AS DBF_RECNO, PARENTS.* FROM PARENTS LEFT JOIN STACION ON PARENTS.ID=STACION.ID WHERE (STACION.POL_OBL<>:h)")},
        {QStringLiteral("MTLUSL"), QStringLiteral("mtlusl.dbf"), true,
         QStringLiteral("SELECT MTLUSL.rowid AS DBF_RECNO, MTLUSL.* FROM MTLUSL LEFT JOIN STACION ON MTLUSL.ID=STACION.ID "
                        "WHERE (STACION.POLIS=:c) AND (STACION.POL_OBL=:h)"),
         QStringLiteral("SELECT MTLUSL.rowid AS DBF_RECNO, MTLUSL.* FROM MTLUSL LEFT JOIN STACION ON MTLUSL.ID=STACION.ID WHERE (STACION.POL_OBL<>:h)")},
    };
    return s;
}

} // namespace

bool IsTerritoryCode(const QString& code)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z]{1,4}$"));
    return pattern.match(code).hasMatch();
}

QString SubfolderPath(const QString& folder, const QString& name)
{
    // A part of the combined report is a folder of the report folder's own: a link under a part's
    // name leads to another hospital's files, which are never taken as this hospital's.
    const os::FolderHandle dir = os::FolderHandle::open(folder);
    const os::FolderEntry exact = dir.entry(name);
    if (exact.isFolder())
        return QDir(folder).filePath(name);
    for (const os::FolderEntry& e : dir.entries())
        if (e.isFolder() && e.name.compare(name, Qt::CaseInsensitive) == 0)
            return QDir(folder).filePath(e.name);
    return {};
}

void AppendSubfolderTables(const QString& targetFolder, const QString& subPath, const QString& subfolder,
                           const QString& insurerCode, const QString& homeTerritoryCode)
{
    // The tables' keys compare as the numbers they hold, as the intake reads them: a stay whose key
    // a hospital program wrote as text joins its case.
    localsql::LocalDatabaseOptions keyed;
    keyed.numericKeys = hospital::keyFields();
    localsql::LocalDatabase source(subPath, keyed);
    for (const TableStatement& s : tableStatements()) {
        const QString targetFile = dbf::resolveFile(targetFolder, s.file);
        if (s.optional && (targetFile.isEmpty() || !hasFile(subPath, s.file)))
            continue;
        const QString what = QStringLiteral("Ошибка при объединении отчёта: %1/%2.dbf").arg(subfolder, s.table);
        if (targetFile.isEmpty())
            throw CombineStop(FileErrorCaption, what + QStringLiteral("\nНет таблицы ") + s.file
                                                                        + QStringLiteral(" в папке отчёта"));
        try {
            localsql::LocalQuery q(source, insurerCode.isEmpty() ? s.outside : s.insurer);
            if (!insurerCode.isEmpty())
                q.bindValue(QStringLiteral("c"), insurerCode);
            q.bindValue(QStringLiteral("h"), homeTerritoryCode);
            q.exec();
            dbf::DbfTable target = dbf::DbfTable::open(targetFile, {dbf::OpenMode::ReadWrite});
            // Fields go by name; one the folder's table lacks is dropped (the record's number too).
            QList<int> columns;
            for (int i = 0; i < q.fieldCount(); ++i)
                if (target.hasField(q.fieldName(i)))
                    columns.append(i);
            // A key goes as the hospital wrote it ("0000001000"): its checksum may be made over that.
            const QStringList keys = hospital::keyFields().value(s.file);
            const int record = q.fieldIndex(QStringLiteral("DBF_RECNO"));
            while (q.next()) {
                dbf::FieldValues row;
                for (int i : columns) {
                    const std::optional<QString> written = keys.contains(q.fieldName(i), Qt::CaseInsensitive)
                        ? source.keyAsWritten(s.table, q.fieldName(i), q.value(record).toLongLong())
                        : std::nullopt;
                    row.append({q.fieldName(i), written ? QVariant(*written) : q.value(i)});
                }
                target.append(row);
            }
        } catch (const std::exception& e) {
            throw CombineStop(FileErrorCaption, what + QStringLiteral("\n") + dialogs::describeFailure(e));
        }
    }
}

void MergeTables(const CombinedRequest& request, const QString& subfolder, const QString& insurerCode)
{
    AppendSubfolderTables(request.Folder, SubfolderPath(request.Folder, subfolder), subfolder, insurerCode,
                          request.HomeTerritoryCode);
}

namespace {

// Puts the combined set built in `staging` in place of the report files of `folder`. The old
// files are moved aside first; when a move fails every file goes back where it was, so the
// folder is left as it was found. Cut by a kill, the install is finished or put back by the
// next start (tolvek/runs/StagedInstall.h).
void InstallCombinedSet(const Assembly& a, const QString& folder, const QString& staging)
{
    QSet<QString> replaced;
    for (const QString& n : a.reportFiles()) {
        replaced.insert(n.toLower());
        if (isWorkbook(n))
            replaced.insert(n.toLower() + u'x');
    }
    try {
        tolvek::InstallStagedFiles(folder, staging, replaced);
    } catch (const tolvek::StagedInstallFailed& e) {
        throw CombineStop(FileErrorCaption,
                          QStringLiteral("Не удалось записать файл %1 в папку отчёта: файлы папки отчёта не изменены").arg(e.File));
    }
}

// The working folder's entry in the journal while the folder is in use.
class WorkEntry {
public:
    WorkEntry(const CombinedRequest& r, const QString& staging)
        : path_(tolvek::OpenWorkEntry(r.JournalFolder, r.RunHost.isEmpty() ? os::workstationName() : r.RunHost,
                                      r.RunPid ? r.RunPid : QCoreApplication::applicationPid(), staging))
    {
    }
    ~WorkEntry() { tolvek::CloseWorkEntry(path_); }
    WorkEntry(const WorkEntry&) = delete;
    WorkEntry& operator=(const WorkEntry&) = delete;

private:
    QString path_;
};

// The working folder in the report folder, noted in the journal before it is made: killed at
// any moment, the next start finds its entry and finishes or removes the folder, or finds no
// folder and lets the entry go. Removed with everything in it, then its entry, at the end.
class StagingFolder {
public:
    explicit StagingFolder(const CombinedRequest& r)
    {
        const os::FolderHandle report = os::FolderHandle::open(r.Folder);
        if (!report.isOpen())
            throw CombineStop(FileErrorCaption, report.error());
        for (int attempt = 0; attempt < 100 && path_.isEmpty(); ++attempt) {
            const QString name = tolvek::StagingFolderPrefix
                + QString::number(QRandomGenerator::global()->bounded(Q_INT64_C(1) << 36), 36).rightJustified(7, u'0');
            const QString candidate = report.filePath(name);
            if (report.entry(name).exists())
                continue;
            try {
                entry_ = std::make_unique<WorkEntry>(r, candidate);
            } catch (const std::exception& e) {
                throw CombineStop(FileErrorCaption, dialogs::describeFailure(e));
            }
            if (::mkdirat(report.fd(), os::nameBytes(name).constData(), 0700) == 0) {
                path_ = candidate;
                break;
            }
            const int error = errno;
            entry_.reset();
            if (error != EEXIST)
                throw CombineStop(FileErrorCaption, QStringLiteral("Не удалось создать рабочую папку в папке отчёта %1: %2")
                                                        .arg(r.Folder, dialogs::systemReason(error)));
        }
        if (path_.isEmpty())
            throw CombineStop(FileErrorCaption,
                              QStringLiteral("Не удалось создать рабочую папку в папке отчёта %1").arg(r.Folder));
    }
    ~StagingFolder()
    {
        QDir(path_).removeRecursively();
        entry_.reset();
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const QString& path() const { return path_; }

private:
    // Declared first: it outlives the folder.
    std::unique_ptr<WorkEntry> entry_;
    QString path_;
};

} // namespace

bool AssembleCombinedReport(const CombinedRequest& request, QStringList* notes)
{
    QStringList chosen;
    chosenNotes = &chosen;
    const auto forget = qScopeGuard([] { chosenNotes = nullptr; });
    Assembly a(request);
    if (a.sub[0].isEmpty() && a.sub[1].isEmpty() && a.sub[2].isEmpty() && a.inog.isEmpty())
        return false;
    const bool c2778 = isComplete(a.sub[0]);
    const bool c2779 = isComplete(a.sub[1]);
    const bool c2989 = isComplete(a.sub[2]);
    // Without a base the folder's own report would be deleted for nothing.
    if (!c2778 && !c2779 && !c2989)
        throw CombineStop(NotFoundCaption,
                          QStringLiteral("Не найдена папка страховой компании (2778, 2779 или 2989) с файлами stacion.dbf, "
                                         "mtl.dbf и operat.dbf: объединённый отчёт не собран, файлы папки отчёта не изменены"));

    // The combined set is built beside the report files, in a working folder of its own, and
    // takes their place only when whole: a stop leaves the report folder as it was found.
    // The entry comes before the folder and outlives it: a kill never leaves the folder without it.
    const StagingFolder staging(request);
    a.folder = staging.path();

    const QStringList baseBooks = {a.book(QStringLiteral("sfakt")),
                                   a.book(QStringLiteral("profils")),
                                   a.book(QStringLiteral("sreestr")),
                                   a.book(QStringLiteral("sfakt"), QStringLiteral("_FF")),
                                   a.book(QStringLiteral("sfakt"), QStringLiteral("_TF")),
                                   a.book(QStringLiteral("sfakt"), QStringLiteral("_Neprik")),
                                   a.book(QStringLiteral("sreestr"), QStringLiteral("_Neprik")),
                                   a.book(QStringLiteral("sfakt"), QStringLiteral("_ON"))};
    if (c2778) {
        a.copyTables(a.sub[0], true);
        if (c2779)
            a.mergeSecond();
        else
            a.copyAll(a.sub[0], baseBooks);
    } else if (c2779) {
        a.copyTables(a.sub[1], true);
        a.copyAll(a.sub[1], baseBooks);
    }
    if (c2989)
        a.mergeThird();
    a.addOutOfTerritory();
    InstallCombinedSet(a, request.Folder, staging.path());
    if (notes)
        *notes = chosen;
    return true;
}

} // namespace zared::budget
