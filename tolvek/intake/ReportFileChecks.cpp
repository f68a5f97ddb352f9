/*
 * Checks a report folder before its data is loaded and writes what it finds to the act. Stop
 * checks return false when the run may go on, or write their closing lines and return true; the
 * duplicate listing and the reading of the register only add lines. The table and register checks
 * share one missing-files flag, the structure checks keep another, and the queries run over the
 * folder's tables with the type of stay and the period from the context. The functions about
 * changed tables serve the later phases, which must work on the data that was checked.
 */
#include "ReportFileChecks.h"

#include "CaseLoader.h"
#include "RegisterCaseSums.h"

#include "tolvek/core/FolderRoutines.h"

#include <QSet>

#include <limits>

namespace zared::intake {

namespace {

// Closes the list of missing report tables, so it speaks of both forming and intake; the
// register's stop below speaks of intake alone.
const QString kFilesMissingStop = QStringLiteral(
    "Дальнейший формирование/прием отчета не возможен, в связи с тем, что не найдены все "
    "необходимые файлы.");
const QString kRegisterMissingStop = QStringLiteral(
    "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы.");

// Local and out-of-territory patients of the period: discharged in it, or for outcome 6
// with the date DZ in it.
const char* const kPeriodCondition =
    "  (((s.out_stac>=:ps) and (s.out_stac<=:pp) and (s.res_lecen<>6)) or\n"
    "  ((s.dz>=:ps) and (s.dz<=:pp) and (s.res_lecen=6)))";

// Trimmed text of a field for the act; a null field comes out as an empty string, so a table cell
// stays blank rather than breaking the row.
QString text(const SqlRow& row, const char* field)
{
    return row.value(QString::fromLatin1(field)).toString().trimmed();
}

} // namespace

// For phases that still have the act open: the stop goes in as lines, and the caller must end the
// run on true. RequireTablesAsRead makes the same test but throws.
bool StopForTablesChangedSinceRead(ActWriter& act, ReportFolder& folder)
{
    const QStringList changed = folder.changedTables();
    if (changed.isEmpty())
        return false;
    act.line();
    act.line(TablesChangedSinceReadText(changed));
    return true;
}

// For phases after the act is written: nothing is added to it here, and the exception carries the
// same text, so the caller has to catch RunStopped to show it.
void RequireTablesAsRead(ReportFolder& folder)
{
    if (const QStringList changed = folder.changedTables(); !changed.isEmpty())
        throw RunStopped(TablesChangedSinceReadText(changed).toStdString());
}

QString TablesChangedSinceReadText(const QStringList& changed)
{
    return QStringLiteral("Дальнейший формирование/прием отчета не возможен, в связи с тем, что после проверки "
                          "отчета другой программой изменены файлы: ")
        + changed.join(QStringLiteral(", ")) + QLatin1Char('.');
}

const QList<RequiredTable>& RequiredReportTables()
{
    // Both dates are inclusive and are compared with the first day of the period. A period
    // beginning on 1 May 2010 still needs mtlusl.dbf, one beginning on 1 June 2010 does not;
    // parents.dbf is needed from 1 April 2009 on.
    static const QList<RequiredTable> tables = {
        {QStringLiteral("mtl.dbf"), QDate(1900, 1, 1), QDate(3000, 1, 1)},
        {QStringLiteral("stacion.dbf"), QDate(1900, 1, 1), QDate(3000, 1, 1)},
        {QStringLiteral("operat.dbf"), QDate(1900, 1, 1), QDate(3000, 1, 1)},
        {QStringLiteral("parents.dbf"), QDate(2009, 4, 1), QDate(3000, 1, 1)},
        {QStringLiteral("mtlusl.dbf"), QDate(2010, 1, 1), QDate(2010, 5, 1)},
    };
    return tables;
}

ReportFileChecks::ReportFileChecks(ActWriter& act, ReportFolder& folder, FileCheckContext context)
    : act_(act)
    , folder_(folder)
    , ctx_(std::move(context))
{
}

// Refused links take precedence over the plain "not found" line, since a link under the expected
// name would otherwise be reported as absent. Either line is written even when the run goes on
// with the report tables.
bool ReportFileChecks::checkOwnPackage(const QStringList& masks, const QStringList& links)
{
    // No names were looked for, so there is no package to miss and nothing is written.
    if (masks.isEmpty())
        return false;
    // A package placed as a link is never followed: said as such, by its name.
    if (!links.isEmpty())
        act_.line(QStringLiteral("Пакет XML, адресованный СМО, не принят: ") + links.join(QStringLiteral(", "))
                  + (links.size() == 1 ? QStringLiteral(" - ссылка на другой файл, а не сам пакет")
                                       : QStringLiteral(" - ссылки на другие файлы, а не сами пакеты"))
                  + QStringLiteral("; по ссылкам программа файлы не читает. Положите в папку отчета сам пакет."));
    else
        act_.line(QStringLiteral("Пакет XML, адресованный СМО, не найден: в папке отчета нет файлов ")
                  + masks.join(QStringLiteral(" и ")) + QLatin1Char('.'));
    // Report tables in the folder are taken in as the hospital's report.
    if (folder_.hasFile(QStringLiteral("mtl.dbf")) || folder_.hasFile(QStringLiteral("stacion.dbf")))
        return false;
    // Set only when the folder has neither mtl.dbf nor stacion.dbf; one of them is enough to leave
    // the verdict to the table checks.
    filesMissing_ = true;
    act_.line();
    act_.line(QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не найден пакет XML, адресованный "
                             "СМО."));
    act_.stopEndingWithRule();
    return true;
}

// Goes through the whole table list before stopping, so that the hospital learns of every missing
// file from one act.
bool ReportFileChecks::checkRequiredTables()
{
    // Clears the flag that readRegisterVersion() also sets. This check therefore has to run before
    // the register is read, or a missing register would be forgotten by checkRegisterPresent().
    filesMissing_ = false;
    for (const RequiredTable& t : RequiredReportTables()) {
        const bool required = t.from <= ctx_.periodBeg && ctx_.periodBeg <= t.until;
        if (!required)
            continue;
        // A link or what is no file under the table's name is told as what it is.
        if (const QString refused = folder_.refusedFile(t.name); !refused.isEmpty()) {
            // The refusal is asked for before hasFile(), so its own wording is written in place of
            // "absent"; both cases count as missing.
            act_.line(refused);
            filesMissing_ = true;
        } else if (!folder_.hasFile(t.name)) {
            act_.line(QStringLiteral("Отсутствует файл ") + t.name + QLatin1Char('.'));
            filesMissing_ = true;
        }
    }
    if (!filesMissing_)
        return false;
    act_.line();
    act_.line(kFilesMissingStop);
    act_.stopEndingWithRule();
    return true;
}

// Takes the first cell with the word, matched with its capital letter. The null result for "none"
// matters: readRegisterVersion() tests for it to decide whether to keep the earlier value.
QString FindRegisterVersionLine(ReportFolder& folder, const QString& workbookFileName)
{
    // The version line stands in the number column below the table; the other columns the
    // control checks read of the register come with it, so that the workbook is read once.
    const QList<QStringList> columns =
        folder.sheetColumns(workbookFileName, kRegisterColumns, kRegisterFirstRow, std::numeric_limits<int>::max());
    // Index 0 is column 2 of the sheet, the first entry of kRegisterColumns; changing the order of
    // that list would make this search another column. value(0) gives an empty list when no
    // columns came back.
    for (const QString& cell : columns.value(0))
        if (cell.contains(QStringLiteral("Версия")))
            return cell;
    return QString();
}

// A missing workbook does not stop the run here: the flag is raised, the checks in between can
// still write their lines, and checkRegisterPresent() turns the flag into the stop.
void ReportFileChecks::readRegisterVersion()
{
    // Type of stay 2 gives "sreestr2.xls".
    const QString xlsName = QStringLiteral("sreestr") + QString::number(ctx_.tipStac) + QStringLiteral(".xls");
    // A register formed by this program is the same workbook as .xlsx, chosen as the checks and
    // the comparison choose it; which was read is said with the other documents of the half.
    const tolvek::WorkbookChoice reg = folder_.chooseWorkbook(xlsName);
    if (reg.read.isEmpty()) {
        // A link, a pipe or a folder under the name is told as what it is.
        act_.line(!reg.refusal.isEmpty() ? reg.refusal
                                         : QStringLiteral("Отсутствует файл ") + tolvek::HospitalWorkbookNames(xlsName));
        filesMissing_ = true;
        return;
    }
    // Set before the line is searched for, so a workbook without a version line still counts as
    // read.
    registerVersionRead = true;
    const QString line = FindRegisterVersionLine(folder_, reg.read);
    if (!line.isNull())
        registerVersionLine = line;
}

// Compares names in upper case, so "app_kd" in the file satisfies APP_KD; the names passed in
// `required` must themselves be upper case. A table that yields no field names fails.
bool ReportFileChecks::structureStop(const QString& table, const QStringList& required)
{
    const QStringList fields = folder_.fieldNames(table);
    QSet<QString> have;
    for (const QString& f : fields)
        have.insert(f.toUpper());
    // Reset on each call, so the flag describes the last table tested. checkStructure() returns at
    // the first failure, which keeps a later good table from clearing it.
    dbfStructureBad_ = false;
    for (const QString& f : required)
        dbfStructureBad_ = dbfStructureBad_ || !have.contains(f);
    if (!dbfStructureBad_)
        return false;
    // The empty list keeps the stop to its general wording, without naming fields.
    writeStructureStop(table, {});
    return true;
}

// Ends the act for both kinds of structure failure. The sentence about fields appears only when
// some are given, in the singular for one and the plural for several.
void ReportFileChecks::writeStructureStop(const QString& table, const QStringList& missing)
{
    act_.line();
    act_.line(QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что не верная"));
    act_.line(QStringLiteral("структура файла ") + table);
    if (!missing.isEmpty())
        act_.line((missing.size() == 1 ? QStringLiteral("В файле %1 нет поля %2, без которого случаи не загружаются.")
                                       : QStringLiteral("В файле %1 нет полей %2, без которых случаи не загружаются."))
                      .arg(table, missing.join(QStringLiteral(", "))));
    act_.line(QStringLiteral("Последняя версия программы \"Медикорт\" доступна на сайте ") + ctx_.fundSite);
    act_.stopEndingWithRule();
}

// Tests the marker fields of the two main tables first, then the load's own needs table by table.
// It stops at the first table that fails, so one act names the fields of one table only.
bool ReportFileChecks::checkStructure()
{
    if (structureStop(QStringLiteral("mtl.dbf"), {"APPEND", "APP_KD", "VR_SPEC"}))
        return true;
    if (structureStop(QStringLiteral("stacion.dbf"), {"VPOLIS", "MCOD", "HASH"}))
        return true;
    // Every other field the load reads: a table without one would stop the load half-way with
    // no word of which table lacks what.
    for (const QString& table : {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"),
                                 QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf")}) {
        // A table that is absent, or that the load does not read for this period, cannot hold the
        // load up; whether an absent one was required is checkRequiredTables()'s question.
        if (!folder_.hasFile(table) || !LoadReadsTable(table, ctx_.periodBeg))
            continue;
        const QStringList fields = folder_.fieldNames(table);
        QStringList missing;
        for (const QString& f : FieldsTheLoadNeeds(table))
            if (!fields.contains(f, Qt::CaseInsensitive))
                missing << f;
        if (missing.isEmpty())
            continue;
        // The two structureStop() calls above left the flag false, so it has to be raised here for
        // dbfStructureBad() to agree with the stop.
        dbfStructureBad_ = true;
        writeStructureStop(table, missing);
        return true;
    }
    return false;
}

// Finds stays with at least one mtl row whose payment kind is null or below 1. The subquery only
// tests membership, so a stay with three such stages is listed once. Stays lacking one of the
// required fields are not looked at.
bool ReportFileChecks::checkPaymentKinds()
{
    const QString sql = QStringLiteral(
        "select s.* from stacion s\n"
        "where\n"
        "  (s.tip_stac=:tip_stac) and\n"
        "  (s.family is not null) and\n"
        "  (s.name is not null) and\n"
        "  (s.pol is not null) and\n"
        "  (s.obl is not null) and\n"
        "  (s.nomib is not null) and\n"
        "  (s.socium is not null) and\n"
        "  (s.in_stac is not null) and\n"
        "  (s.out_stac is not null) and\n"
        "  (s.dz is not null) and\n"
        "  (s.pol_obl is not null) and\n")
        + QLatin1String(kPeriodCondition) + QStringLiteral(" and\n"
        "  (s.pol_obl=:home) and\n"
        "  (s.id in\n"
        "     (select id\n"
        "      from mtl\n"
        "      where oplat is null or oplat<1)\n"
        "  )");
    // The same :ps and :pp serve both halves of the period condition. With outcome 6, a stay
    // discharged after the period still counts when its DZ lies within it.
    const QList<SqlRow> rows = folder_.select(sql, {{"tip_stac", ctx_.tipStac},
                                                    {"ps", ctx_.periodBeg},
                                                    {"pp", ctx_.periodEnd},
                                                    {"home", ctx_.homeRegionCode}});
    if (rows.isEmpty())
        return false;
    act_.line();
    act_.line(QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что"));
    act_.line(QStringLiteral("не у всех больных заполнен вид оплаты в mtl.dbf."));
    act_.line();
    const QString rule = ActWriter::rule(ActWriter::rowLength({15, 20, 15, 20}));
    act_.line(rule);
    act_.line(ActWriter::row({{QStringLiteral("Ист.бол."), 15},
                              {QStringLiteral("Фамилия"), 20},
                              {QStringLiteral("Имя"), 15},
                              {QStringLiteral("Отчество"), 20}}));
    // A rule goes above each row and one more after the loop, so the heading and the last patient
    // are both closed off.
    for (const SqlRow& r : rows) {
        act_.line(rule);
        act_.line(ActWriter::row({{text(r, "NOMIB"), 15},
                                  {text(r, "FAMILY"), 20},
                                  {text(r, "NAME"), 15},
                                  {text(r, "FATHER"), 20}}));
    }
    act_.line(rule);
    // This stop ends with the signature ending, unlike the file and structure stops, which end
    // with a rule.
    act_.stopEndingSignature();
    return true;
}

// Relies on the flag left by readRegisterVersion(); the line naming the missing workbook is
// already in the act, so only the stop is added.
bool ReportFileChecks::checkRegisterPresent()
{
    if (!filesMissing_)
        return false;
    act_.line();
    act_.line(kRegisterMissingStop);
    act_.stopEndingWithRule();
    return true;
}

// Compares the number of rows with the number of different values, for record ids first and then
// for case numbers. The two tests are independent, and both warnings can appear in one act.
void ReportFileChecks::listDuplicates()
{
    // A key that holds no number reads as none; such keys are told apart by their text, as the
    // hospital wrote them ("12A" and "1.5" are two keys, not one empty key twice).
    QHash<int, QString> noNumber;
    // Maps the record number to the raw text of an ID that did not convert; the query below
    // returns the same record number as DBF_RECNO, which joins the two.
    for (const localsql::UnconvertedValue& v : folder_.unconvertedValues(QStringLiteral("stacion.dbf")))
        if (v.field.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            noNumber.insert(v.record, v.text);
    const QList<SqlRow> ids = folder_.select(QStringLiteral("select rowid as DBF_RECNO, id from stacion"), {});
    QSet<QString> distinctIds;
    for (const SqlRow& r : ids) {
        const auto text = noNumber.constFind(r.value(kRecordNumber).toInt());
        // The leading quote keeps a text key apart from numeric ones. Records with IDs 5, 5, 12A
        // and 1.5 give four rows but three keys, so the warning is written; two blank IDs also
        // count as a repeat.
        distinctIds.insert(text != noNumber.constEnd() ? QLatin1Char('"') + *text : r.value(QStringLiteral("ID")).toString());
    }
    if (ids.size() > distinctIds.size()) {
        act_.line(QStringLiteral("В Н И М А Н И Е !"));
        act_.line(QStringLiteral("Обнаружены двойные ID."));
        act_.line(QStringLiteral(
            "Прием отчета Н Е В О З М О Ж Е Н даже если ошибки будут не найдены и суммы "
            "предоставленные ЛПУ и посчитанные в ТФ ОМС сойдутся."));
    }

    // The shared tail of three queries: both counts and the list of numbers must filter alike, or
    // the warning could name no number. It asks for more than checkPaymentKinds() does:
    // patronymic, birth date and card number must be filled too.
    const QString complete = QStringLiteral(
        "from stacion s\n"
        "where\n"
        "  (s.tip_stac=:tip_stac) and\n"
        "  (s.family is not null) and (s.name is not null) and (s.father is not null) and\n"
        "  (s.pol is not null) and (s.dr is not null) and (s.obl is not null) and\n"
        "  (s.nomib is not null) and (s.socium is not null) and (s.in_stac is not null) and\n"
        "  (s.out_stac is not null) and (s.dz is not null) and (s.pol_obl is not null) and\n"
        "  (s.num_karta is not null) and\n")
        + QLatin1String(kPeriodCondition) + QLatin1Char('\n');
    const QVariantMap params = {{"tip_stac", ctx_.tipStac}, {"ps", ctx_.periodBeg}, {"pp", ctx_.periodEnd}};
    const qsizetype all = folder_.select(QStringLiteral("select s.nomib ") + complete, params).size();
    const qsizetype distinct =
        folder_.select(QStringLiteral("select distinct s.nomib ") + complete, params).size();
    // With 120 rows and 118 different numbers the warning follows; equal counts end the method
    // here.
    if (all <= distinct)
        return;
    act_.line(ctx_.intakeMode
                  ? QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории "
                                   "болезни. Прием отчета Н Е В О З М О Ж Е Н.")
                  : QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории "
                                   "болезни. Прием отчета будет Н Е В О З М О Ж Е Н."));
    // Grouping gives each repeated number once, however many records share it, in order.
    const QList<SqlRow> twice = folder_.select(
        QStringLiteral("select s.nomib ") + complete
            + QStringLiteral("group by s.nomib\nhaving CAST(count(*) AS INTEGER) > 1\norder by s.nomib"),
        params);
    QStringList numbers;
    for (const SqlRow& r : twice)
        numbers << text(r, "NOMIB");
    act_.line(QStringLiteral("Номера историй болезни: ") + numbers.join(QStringLiteral(", "))
              + QLatin1Char('.'));
}

// Groups the joined rows by profile name and age group, not by profile code, so two codes with one
// name also count as a repeat. Only licences with MZ 1 or 3 take part, and any group left by the
// HAVING clause makes the answer true.
bool HasDuplicatedLicences(SqlSource& reportDb, int lpuId, int tipStac)
{
    const QString sql = QStringLiteral(
        "SELECT P.Name, PL.VOZRAST, CAST(COUNT(P.name) AS INTEGER) as CN\n"
        "from PASS_LPU pl, PROFIL p\n"
        "where\n"
        "  (pl.MZ in (1,3)) and\n"
        "  (pl.PROF_CODE=p.TIP_PROF) and\n"
        "  (pl.LPU_CODE=:lpu) and\n"
        "  (pl.TIP_STAC=:tip_stac)\n"
        "group by P.Name, PL.VOZRAST\n"
        "having (CAST(COUNT(P.name) AS INTEGER)>1)");
    return !reportDb.select(sql, {{"lpu", lpuId}, {"tip_stac", tipStac}}).isEmpty();
}

} // namespace zared::intake
