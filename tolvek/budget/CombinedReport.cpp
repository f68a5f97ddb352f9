#include "CombinedReport.h"

#include "platform/dbf/DbfTable.h"
#include "platform/localsql/LocalSql.h"
#include "platform/dialogs/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zared::budget {

namespace {

const QString NotFoundCaption = QStringLiteral("Файл не найден");
const QString FileErrorCaption = QStringLiteral("Ошибка объединения");

bool hasFile(const QString& dir, const QString& name)
{
    return !dir.isEmpty() && dbf::fileExistsIn(dir, name);
}

bool isComplete(const QString& dir)
{
    return hasFile(dir, QStringLiteral("stacion.dbf")) && hasFile(dir, QStringLiteral("mtl.dbf"))
        && hasFile(dir, QStringLiteral("operat.dbf"));
}

// One assembly: the folder, its subfolders and the workbook names of the type of stay.
class Assembly {
public:
    explicit Assembly(const CombinedRequest& r)
        : req(r)
        , folder(r.Folder)
    {
        for (const QString& code : InsurerSubfolders)
            sub.append(SubfolderPath(folder, code));
        inog = SubfolderPath(folder, OutOfTerritorySubfolder);
    }

    // sreestr + N + suffix + ".xls"
    QString book(const QString& stem, const QString& suffix = {}) const
    {
        return stem + QString::number(req.TipStac) + suffix + QStringLiteral(".xls");
    }
    QString target(const QString& name) const
    {
        const QString found = dbf::resolveFile(folder, name);
        return found.isEmpty() ? QDir(folder).filePath(name) : found;
    }

    // A copy never overwrites, and a missing source copies nothing; a copy that fails stops the
    // merge, or the report would be taken in without that file's part.
    void copy(const QString& from, const QString& name) const
    {
        const QString src = dbf::resolveFile(from, name);
        if (src.isEmpty() || hasFile(folder, name))
            return;
        if (!QFile::copy(src, QDir(folder).filePath(name)))
            throw CombineStop(FileErrorCaption, QStringLiteral("Не удалось скопировать файл %1 из папки %2 в папку отчёта")
                                                    .arg(name, QFileInfo(from).fileName()));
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

    // A workbook the merge cannot go without.
    void require(const QString& dir, const QString& code, const QString& name) const
    {
        if (!hasFile(dir, name))
            throw CombineStop(NotFoundCaption, QStringLiteral("Не найден файл \\")
                                                   + (code.isEmpty() ? QString() : code + QStringLiteral("\\")) + name);
    }

    void clear() const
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
        // A file left behind would be kept by the copies and merged as the new report's.
        for (const QString& n : names) {
            const QString path = dbf::resolveFile(folder, n);
            if (!path.isEmpty() && !QFile::remove(path))
                throw CombineStop(FileErrorCaption, QStringLiteral("Не удалось удалить файл %1 из папки отчёта")
                                                        .arg(QFileInfo(path).fileName()));
        }
    }

    InvoiceMergeOptions invoiceOptions(bool dropNeprikRows) const
    {
        InvoiceMergeOptions o;
        o.RoundTheClock = req.TipStac == 1;
        o.LpuAttach = req.LpuAttach;
        o.DropNeprikRows = dropNeprikRows;
        return o;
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
        MergeRegister(target(reg), dbf::resolveFile(b, reg));

        const QString neprikReg = book(QStringLiteral("sreestr"), QStringLiteral("_Neprik"));
        if (hasFile(a, neprikReg) && hasFile(b, neprikReg)) {
            copy(a, neprikReg);
            MergeRegister(target(neprikReg), dbf::resolveFile(b, neprikReg));
        } else {
            copy(hasFile(a, neprikReg) ? a : b, neprikReg);
        }

        const QString inv = book(QStringLiteral("sfakt"));
        require(a, ca, inv);
        require(b, cb, inv);
        copy(a, inv);
        MergeInvoice(InvoiceKind::Main, target(inv), dbf::resolveFile(b, inv), invoiceOptions(false));

        const QString on = book(QStringLiteral("sfakt"), QStringLiteral("_ON"));
        if (hasFile(a, on)) {
            copy(a, on);
            MergeInvoice(InvoiceKind::ON, target(on), dbf::resolveFile(b, on), invoiceOptions(false));
        }

        for (const auto& [kind, suffix] : extraInvoices()) {
            const QString name = book(QStringLiteral("sfakt"), suffix);
            if (hasFile(a, name) && hasFile(b, name)) {
                copy(a, name);
                MergeInvoice(kind, target(name), dbf::resolveFile(b, name), invoiceOptions(kind == InvoiceKind::Neprik));
            } else {
                copy(hasFile(a, name) ? a : b, name);
            }
        }

        const QString prof = book(QStringLiteral("profils"));
        require(a, ca, prof);
        require(b, cb, prof);
        copy(a, prof);
        MergeProfiles(target(prof), dbf::resolveFile(b, prof));

        MergeTables(req, cb, cb);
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
        MergeRegister(target(reg), dbf::resolveFile(c, reg));
        const QString inv = book(QStringLiteral("sfakt"));
        require(c, code, inv);
        require(folder, QString(), inv);
        MergeInvoice(InvoiceKind::Main, target(inv), dbf::resolveFile(c, inv), invoiceOptions(false));
        const QString neprikReg = book(QStringLiteral("sreestr"), QStringLiteral("_Neprik"));
        if (hasFile(folder, neprikReg) && hasFile(c, neprikReg))
            MergeRegister(target(neprikReg), dbf::resolveFile(c, neprikReg));
        for (const auto& [kind, suffix] : extraInvoices()) {
            const QString name = book(QStringLiteral("sfakt"), suffix);
            if (hasFile(folder, name) && hasFile(c, name))
                MergeInvoice(kind, target(name), dbf::resolveFile(c, name), invoiceOptions(false));
        }
        require(c, code, prof);
        require(folder, QString(), prof);
        MergeProfiles(target(prof), dbf::resolveFile(c, prof));
        MergeTables(req, code, code);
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
        MergeTables(req, OutOfTerritorySubfolder, QString());
    }

    static std::vector<std::pair<InvoiceKind, QString>> extraInvoices()
    {
        return {{InvoiceKind::Neprik, QStringLiteral("_Neprik")},
                {InvoiceKind::FF, QStringLiteral("_FF")},
                {InvoiceKind::TF, QStringLiteral("_TF")},
                {InvoiceKind::TR, QStringLiteral("_TR")}};
    }

    const CombinedRequest& req;
    QString folder;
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
         QStringLiteral("SELECT * FROM STACION WHERE (POLIS=:c) AND (POL_OBL=:h)"),
         QStringLiteral("SELECT * FROM STACION WHERE (POL_OBL<>:h)")},
        {QStringLiteral("MTL"), QStringLiteral("mtl.dbf"), false,
         QStringLiteral("SELECT MTL.* FROM MTL LEFT JOIN STACION ON MTL.ID=STACION.ID "
                        "WHERE (STACION.POLIS=:c) AND (STACION.POL_OBL=:h) ORDER BY MTL.ID, MTL.NOM_MTL"),
         QStringLiteral("SELECT MTL.* FROM MTL JOIN STACION ON MTL.ID=STACION.ID "
                        "WHERE (STACION.POL_OBL<>:h) ORDER BY MTL.ID, MTL.NOM_MTL")},
        {QStringLiteral("OPERAT"), QStringLiteral("operat.dbf"), false,
         QStringLiteral("SELECT OPERAT.* FROM OPERAT LEFT JOIN STACION ON OPERAT.ID=STACION.ID "
                        "WHERE (STACION.POLIS=:c) AND (STACION.POL_OBL=:h)"),
         QStringLiteral("SELECT OPERAT.* FROM OPERAT LEFT JOIN STACION ON OPERAT.ID=STACION.ID WHERE (STACION.POL_OBL<>:h)")},
        {QStringLiteral("PARENTS"), QStringLiteral("parents.dbf"), true,
         QStringLiteral("SELECT PARENTS.* FROM PARENTS LEFT JOIN STACION ON PARENTS.ID=STACION.ID "
                        "WHERE (STACION.POLIS=:c) AND (STACION.POL_OBL=:h)"),
         QStringLiteral("SELECT PARENTS.* FROM PARENTS LEFT JOIN STACION ON PARENTS.ID=STACION.ID WHERE (STACION.POL_OBL<>:h)")},
        {QStringLiteral("MTLUSL"), QStringLiteral("mtlusl.dbf"), true,
         QStringLiteral("SELECT MTLUSL.* FROM MTLUSL LEFT JOIN STACION ON MTLUSL.ID=STACION.ID "
                        "WHERE (STACION.POLIS=:c) AND (STACION.POL_OBL=:h)"),
         QStringLiteral("SELECT MTLUSL.* FROM MTLUSL LEFT JOIN STACION ON MTLUSL.ID=STACION.ID WHERE (STACION.POL_OBL<>:h)")},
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
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isDir())
        return dir.filePath(name);
    for (const QString& e : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    return {};
}

void MergeTables(const CombinedRequest& request, const QString& subfolder, const QString& insurerCode)
{
    const QString subPath = SubfolderPath(request.Folder, subfolder);
    localsql::LocalDatabase source(subPath);
    for (const TableStatement& s : tableStatements()) {
        const QString targetFile = dbf::resolveFile(request.Folder, s.file);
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
            q.bindValue(QStringLiteral("h"), request.HomeTerritoryCode);
            q.exec();
            dbf::DbfTable target = dbf::DbfTable::open(targetFile, {dbf::OpenMode::ReadWrite});
            // Fields go by name; one the folder's table lacks is dropped.
            QList<int> columns;
            for (int i = 0; i < q.fieldCount(); ++i)
                if (target.hasField(q.fieldName(i)))
                    columns.append(i);
            while (q.next()) {
                dbf::FieldValues row;
                for (int i : columns)
                    row.append({q.fieldName(i), q.value(i)});
                target.append(row);
            }
        } catch (const std::exception& e) {
            throw CombineStop(FileErrorCaption, what + QStringLiteral("\n") + dialogs::describeFailure(e));
        }
    }
}

bool AssembleCombinedReport(const CombinedRequest& request)
{
    const Assembly a(request);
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
    a.clear();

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
    return true;
}

} // namespace zared::budget
