/*
 * Checks a budget report before it is loaded and writes what it finds into the run's act.
 * CheckBudgetReportFolder drives the sequence: licences in the report database, then the
 * conditions that stop the run, then the lists that only clear ReportAcceptable, and last the
 * cases that cannot be loaded. BudgetRun carries the shared state: the selection and period are
 * read from it, while FilesMissing, ReportAcceptable, RegisterVersionText and RefusedCaseRecords
 * are left in it for the caller. The order matters, since the payment kind query names OPLAT, a
 * column of mtl.dbf that the structure check must first have found.
 */
#include "BudgetPreLoadChecks.h"

#include "AcceptBudgetReport.h"
#include "BudgetLoad.h"

#include "platform/dialogs/Dialogs.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/TolvekUtils.h"
#include "tolvek/intake/CrossChecks.h"
#include "tolvek/intake/ReportFileChecks.h"

#include <QHash>
#include <QSet>

namespace zared::budget {

using intake::ActWriter;

namespace {

// Shared by two stops of CheckBudgetReportFolder: a missing .dbf file and a missing register
// workbook.
const QString kFilesMissingStop =
    QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы.");

// An absent or null field reads as an empty string, so callers can compare and print without
// testing for null.
QString text(const SqlRow& row, const char* field)
{
    return row.value(QString::fromLatin1(field)).toString().trimmed();
}

// A value that is no date gives an invalid QDate, which toString() turns into an empty string:
// such a cell prints blank, and two rows without the date agree on it in a comparison key.
QDate dateOf(const QVariant& v)
{
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

// The closing block of a stop: an empty line, the stop sentence, an empty line, 65 "=", an
// empty line and the signature.
void closingBlock(ActWriter& act, const QStringList& sentence)
{
    act.line();
    act.lines(sentence);
    act.stopEndingWithRule();
}

// Only names the missing files and reports whether there were some; setting FilesMissing and
// writing the closing block are left to the caller.
bool requiredFilesMissing(BudgetRun& run)
{
    ReportFolder& folder = *run.Folder;
    QStringList files = {QStringLiteral("mtl.dbf"), QStringLiteral("stacion.dbf"), QStringLiteral("operat.dbf"),
                         QStringLiteral("otpusk.dbf")};
    bool missing = false;
    for (const QString& f : files) {
        // The loop goes on after a missing file, so the act names every absent one in a single
        // run.
        if (!folder.hasFile(f)) {
            run.Act.line(QStringLiteral("Отсутствует файл ") + f + QLatin1Char('.'));
            missing = true;
        }
    }
    // That hospital prices its service stays from their services.
    if (run.State.CurLpuId == 25 && !folder.hasFile(QStringLiteral("mtlusl.dbf"))) {
        run.Act.line(QStringLiteral("Отсутствует файл mtlusl.dbf"));
        missing = true;
    }
    return missing;
}

// Finds the register workbook and keeps its version line in the run. A missing workbook does not
// stop anything here: it sets FilesMissing, and CheckBudgetReportFolder acts on that only after
// the checks of mtl.dbf.
void readRegisterVersion(BudgetRun& run)
{
    // The type of stay is part of the file name: TipStac 1 gives sreestr1.xls.
    const QString t = QString::number(run.Selection.TipStac);
    const QString xlsName = QStringLiteral("sreestr") + t + QStringLiteral(".xls");
    const tolvek::WorkbookChoice c = run.Folder->chooseWorkbook(xlsName);
    // An empty choice means no workbook can be read. The refusal text, when there is one, takes
    // the place of the plain "missing file" line.
    if (c.read.isEmpty()) {
        // A link, a pipe or a folder under the name is told as what it is.
        run.Act.line(!c.refusal.isEmpty() ? c.refusal : QStringLiteral("Отсутствует файл ") + tolvek::HospitalWorkbookNames(xlsName));
        run.FilesMissing = true;
        return;
    }
    // A null result means no version line was found; RegisterVersionText then keeps the value it
    // had.
    const QString line = intake::FindRegisterVersionLine(*run.Folder, c.read);
    if (!line.isNull())
        run.RegisterVersionText = line;
}

// True when the structure of mtl.dbf stops the run.
bool mtlStructureStops(BudgetRun& run)
{
    // A set, because three names are looked up; the comparison is case-sensitive, so the names
    // must come in upper case.
    const QStringList fieldList = run.Folder->fieldNames(QStringLiteral("mtl.dbf"));
    const QSet<QString> fields(fieldList.begin(), fieldList.end());
    // The run stops without REANIM whatever Rgps is, but the closing block is written only when
    // Rgps is 0.
    if (!fields.contains(QStringLiteral("REANIM"))) {
        if (run.Selection.Rgps == 0)
            closingBlock(run.Act, {QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не верная"),
                                   QStringLiteral("структура файла mtl.dbf(нет поля REANIM).")});
        return true;
    }
    // One missing column of the two is enough, and the sentence names both. Without this stop the
    // query of paymentKindsMissing would refer to an OPLAT that may not exist.
    if (!fields.contains(QStringLiteral("OPLAT")) || !fields.contains(QStringLiteral("OTDELENIE"))) {
        closingBlock(run.Act, {QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что не верная"),
                               QStringLiteral("структура файла mtl.dbf(нет поля OPLAT или OTDELENIE).")});
        return true;
    }
    return false;
}

// True when some patient of the report has a stay without payment kind: the list is written.
bool paymentKindsMissing(BudgetRun& run)
{
    // The subquery picks case IDs, so a case is listed once per stacion record however many of its
    // stays lack a payment kind. Null and values below 1, such as 0, both count as not filled.
    const QList<SqlRow> rows = run.Folder->select(
        QStringLiteral("select s.* from stacion s where ") + BudgetCaseFilter()
            + QStringLiteral(" and s.ID in (select m.ID from mtl m where m.OPLAT is null or m.OPLAT<1)"),
        BudgetCaseParams(run.Selection.TipStac, run.State.PeriodBeg, run.State.PeriodEnd));
    if (rows.isEmpty())
        return false;
    ActWriter& act = run.Act;
    act.line();
    act.line(QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что"));
    act.line(QStringLiteral("не у всех больных заполнен вид оплаты в mtl.dbf."));
    act.line();
    // These widths must stay equal to those in the heading and data rows below, or the rules will
    // not match the table.
    const QString rule = ActWriter::rule(ActWriter::rowLength({15, 20, 15, 20}));
    act.line(rule);
    act.line(ActWriter::row({{QStringLiteral("Ист.бол."), 15},
                             {QStringLiteral("Фамилия"), 20},
                             {QStringLiteral("Имя"), 15},
                             {QStringLiteral("Отчество"), 20}}));
    for (const SqlRow& r : rows) {
        act.line(rule);
        act.line(ActWriter::row({{text(r, "NOMIB") + QLatin1Char('/') + text(r, "NUM_KARTA"), 15},
                                 {text(r, "FAMILY"), 20},
                                 {text(r, "NAME"), 15},
                                 {text(r, "FATHER"), 20}}));
    }
    act.line(rule);
    act.stopEndingSignature();
    return true;
}

// Compares the number of records with the number of distinct IDs: IDs 1, 2, 2, 3 give 4 against 3,
// so the warning is written. The report becomes unacceptable but the run goes on, so the remaining
// lists still reach the act.
void listDoubleIds(BudgetRun& run)
{
    ReportFolder& folder = *run.Folder;
    // No condition on period or type of stay: a repeated ID anywhere in stacion.dbf counts, even
    // outside the cases being loaded.
    const qsizetype ids = folder.select(QStringLiteral("select ID from stacion order by ID"), {}).size();
    const qsizetype distinctIds = folder.select(QStringLiteral("select distinct ID from stacion"), {}).size();
    if (distinctIds >= ids)
        return;
    run.Act.line(QStringLiteral("В Н И М А Н И Е !"));
    run.Act.line(QStringLiteral("Обнаружены двойные ID."));
    run.Act.line(QStringLiteral("Прием отчета Н Е В О З М О Ж Е Н даже если ошибки будут не найдены и суммы "
                                "предоставленные ЛПУ и посчитанные в МИАЦ сойдутся."));
    // Empty when neither a phone nor a person is set; the act then gets no contact line at all.
    const QString contact = DoubleIdContactLine(run.Selection.FundPhone, run.Selection.FundContactDative);
    if (!contact.isEmpty())
        run.Act.line(contact);
    run.ReportAcceptable = false;
}

// Looks for cases of the selection that share history number, card number and admission date. The
// same number with another admission date is a separate stay and is not reported.
void listEqualCaseHistories(BudgetRun& run)
{
    ReportFolder& folder = *run.Folder;
    // All three queries below share this text and its parameters, so the two counts and the
    // printed numbers speak of the same rows. Cases without a patronymic or a birth date are left
    // out of the comparison.
    const QString from = QStringLiteral(" from stacion s where ") + BudgetCaseFilter()
        + QStringLiteral(" and s.FATHER is not null and s.DR is not null");
    const QVariantMap params = BudgetCaseParams(run.Selection.TipStac, run.State.PeriodBeg, run.State.PeriodEnd);
    const qsizetype all = folder.select(QStringLiteral("select s.NOMIB, s.NUM_KARTA, s.IN_STAC") + from, params).size();
    const qsizetype distinct =
        folder.select(QStringLiteral("select distinct s.NOMIB, s.NUM_KARTA, s.IN_STAC") + from, params).size();
    // Two rows 15/7 admitted on one day give 2 against 1 and go on to the list; equal counts mean
    // there is no repetition.
    if (distinct >= all)
        return;
    run.ReportAcceptable = false;
    run.Act.line(run.Selection.Rgps == 0
                     ? QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. "
                                      "Прием отчета Н Е В О З М О Ж Е Н.")
                     : QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. "
                                      "Прием отчета будет Н Е В О З М О Ж Е Н."));
    const QList<SqlRow> twice = folder.select(
        QStringLiteral("select s.NOMIB, s.NUM_KARTA, s.IN_STAC, CAST(count(*) AS INTEGER) as CN") + from
            + QStringLiteral(" group by s.NOMIB, s.NUM_KARTA, s.IN_STAC having CAST(count(*) AS INTEGER) > 1"),
        params);
    // One item per repeated group, so a number repeated on two different admission dates appears
    // twice in the line.
    QStringList numbers;
    for (const SqlRow& r : twice)
        numbers << text(r, "NOMIB") + QLatin1Char('/') + text(r, "NUM_KARTA");
    run.Act.line(QStringLiteral("Номера историй болезни: ") + numbers.join(QStringLiteral(", ")) + QLatin1Char('.'));
}

// Rows of any type of stay discharged (or, for a death, dead) on the period's inner days.
const QString kInnerDays = QStringLiteral(
    "(((s.OUT_STAC>:ps) and (s.OUT_STAC<:pp) and (s.RES_LECEN<>6)) or ((s.DZ>:ps) and (s.DZ<:pp) and (s.RES_LECEN=6)))");

// Besides printing, this format builds the date parts of the duplicate key, so it must keep day,
// month and year.
const QString kDate = QStringLiteral("dd.MM.yyyy");

} // namespace

// Lists patients entered more than once with the same document and the same dates. Rows of every
// type of stay are counted, but a group is printed only if at least one of its rows has the
// selected type.
void ListDuplicatePatientsB(BudgetRun& run)
{
    ReportFolder& folder = *run.Folder;
    const QVariantMap period = {{"ps", run.State.PeriodBeg}, {"pp", run.State.PeriodEnd}};
    const QList<SqlRow> rows = folder.select(
        QStringLiteral("select s.NOMIB, s.NUM_KARTA, s.ID, s.FAMILY, s.NAME, s.FATHER, s.DOKUMENT, s.SERIA, s.NUMBER, "
                       "s.IN_STAC, s.OUT_STAC, s.TIP_STAC from stacion s where ")
            + kInnerDays,
        period);
    const QList<SqlRow> distinct = folder.select(
        QStringLiteral("select distinct s.NUM_KARTA, s.FAMILY, s.NAME, s.FATHER, s.DOKUMENT, s.SERIA, s.NUMBER, "
                       "s.IN_STAC, s.OUT_STAC from stacion s where ")
            + kInnerDays,
        period);
    const QString none = QStringLiteral("Двойных записей в базе не обнаружено.");
    // Equal sizes mean no two rows agree in all the distinct fields, card number included; the
    // comparison by key is made only when some do.
    if (rows.size() == distinct.size()) {
        run.Act.line(none);
        return;
    }
    struct Entry {
        QStringList cells;
        int count = 0;
        bool chosen = false;
    };
    // The card number is not compared: the first entry equal on the rest takes the row.
    const auto key = [](const SqlRow& r) {
        // Text is upper-cased so that letter case does not separate equal patients. The parts are
        // joined by a control character, which keeps neighbouring fields from running together:
        // "AB" and "C" differ from "A" and "BC".
        return QStringList{text(r, "FAMILY").toUpper(), text(r, "NAME").toUpper(), text(r, "FATHER").toUpper(),
                           QString::number(r.value(QStringLiteral("DOKUMENT")).toInt()), text(r, "SERIA").toUpper(),
                           text(r, "NUMBER").toUpper(), dateOf(r.value(QStringLiteral("IN_STAC"))).toString(kDate),
                           dateOf(r.value(QStringLiteral("OUT_STAC"))).toString(kDate)}
            .join(QChar(0x1f));
    };
    QList<Entry> entries;
    // Maps a key to an index in entries, not to a pointer, since the list may move its elements as
    // it grows.
    QHash<QString, qsizetype> first;
    for (const SqlRow& r : distinct) {
        // Rows without a family name get no entry, so the counting loop finds no key for them and
        // passes them over.
        if (text(r, "FAMILY").isEmpty())
            continue;
        // Of equal entries (they differ in the card number) a walk from the start meets the first.
        const QString k = key(r);
        // The size before the append is the index the new entry will get. Later entries with the
        // same key are still appended but keep a count of 0, so they are never printed.
        if (!first.contains(k))
            first.insert(k, entries.size());
        entries.append({{text(r, "FAMILY"), text(r, "NAME"), text(r, "FATHER"),
                         QString::number(r.value(QStringLiteral("DOKUMENT")).toInt()), text(r, "SERIA"),
                         text(r, "NUMBER"), dateOf(r.value(QStringLiteral("IN_STAC"))).toString(kDate),
                         dateOf(r.value(QStringLiteral("OUT_STAC"))).toString(kDate)}});
    }
    for (const SqlRow& r : rows) {
        const auto it = first.constFind(key(r));
        if (it == first.constEnd())
            continue;
        Entry& e = entries[*it];
        // Counted over all rows, not the distinct ones. With one row of type 1 and one of type 2
        // the count is 2, and the entry is printed when type 1 or 2 is selected, but not for type
        // 3.
        ++e.count;
        if (r.value(QStringLiteral("TIP_STAC")).toInt() == run.Selection.TipStac)
            e.chosen = true;
    }
    const QList<int> widths = {20, 15, 15, 15, 5, 10, 10, 10};
    const QString rule = ActWriter::rule(ActWriter::rowLength(widths));
    bool any = false;
    for (const Entry& e : entries) {
        if (e.count <= 1 || !e.chosen)
            continue;
        // The heading waits for the first entry to be printed, and only then is the report marked
        // unacceptable.
        if (!any) {
            run.Act.line(QStringLiteral("Обнаружены двойные записи в базе:"));
            run.ReportAcceptable = false;
            run.Act.line(rule);
            run.Act.line(ActWriter::row({{QStringLiteral("Фамилия"), 20},
                                         {QStringLiteral("Имя"), 15},
                                         {QStringLiteral("Отчество"), 15},
                                         {QStringLiteral("Вид документа"), 15},
                                         {QStringLiteral("Серия"), 5},
                                         {QStringLiteral("Номер док."), 10},
                                         {QStringLiteral("Дата пост."), 10},
                                         {QStringLiteral("Дата вып."), 10}}));
            run.Act.line(rule);
            any = true;
        }
        QList<std::pair<QString, int>> cells;
        // Cells and widths run in parallel: a column added to one must be added to the other and
        // to the heading.
        for (qsizetype i = 0; i < widths.size(); ++i)
            cells.append({e.cells.at(i), widths.at(i)});
        run.Act.line(ActWriter::row(cells));
    }
    if (any)
        run.Act.line(rule);
    else
        run.Act.line(none);
}

// Lists stays of one patient whose dates overlap. All types of stay are read, since a stay of the
// selected type may overlap one of another type; the selected type matters only when the lines to
// print are marked.
void ListOverlappingStaysB(BudgetRun& run)
{
    const QList<SqlRow> rows = run.Folder->select(
        QStringLiteral("select s.NOMIB, s.NUM_KARTA, s.FAMILY, s.NAME, s.FATHER, s.DR, s.TIP_STAC, s.IN_STAC, s.OUT_STAC "
                       "from stacion s where ")
            + kInnerDays + QStringLiteral(" order by s.FAMILY, s.NAME, s.FATHER, s.DR, s.IN_STAC, s.OUT_STAC"),
        {{"ps", run.State.PeriodBeg}, {"pp", run.State.PeriodEnd}});
    // The query's order is kept here: one person's stays stand next to each other, by admission
    // and then discharge.
    QList<intake::TRec> stays;
    stays.reserve(rows.size());
    for (const SqlRow& r : rows)
        stays.append({text(r, "NOMIB") + QLatin1Char('/') + text(r, "NUM_KARTA"), text(r, "FAMILY"), text(r, "NAME"),
                      text(r, "FATHER"), dateOf(r.value(QStringLiteral("DR"))),
                      r.value(QStringLiteral("TIP_STAC")).toInt(), dateOf(r.value(QStringLiteral("IN_STAC"))),
                      dateOf(r.value(QStringLiteral("OUT_STAC"))), false});
    QList<intake::TRec> listed = intake::CollectOverlaps(stays);
    // False means there is nothing to print for the selected type, even if overlaps between other
    // types were collected.
    if (!intake::MarkOverlapsForPrint(listed, run.Selection.TipStac)) {
        run.Act.line(QStringLiteral("В базе не обнаружено случаев госпитализации с перекрытием сроков по выбранному "
                                    "типу стационара."));
        return;
    }
    run.ReportAcceptable = false;
    const QList<int> widths = {15, 20, 15, 15, 10, 3, 10, 10};
    const QString rule = ActWriter::rule(ActWriter::rowLength(widths));
    run.Act.line(QStringLiteral("В базе обнаружены случаи госпитализации с перекрытием сроков лечения:"));
    run.Act.line(rule);
    run.Act.line(ActWriter::row({{QStringLiteral("Ист.бол."), 15},
                                 {QStringLiteral("Фамилия"), 20},
                                 {QStringLiteral("Имя"), 15},
                                 {QStringLiteral("Отчество"), 15},
                                 {QStringLiteral("Дата рожд."), 10},
                                 {QStringLiteral("ТС"), 3},
                                 {QStringLiteral("Дата пост."), 10},
                                 {QStringLiteral("Дата вып."), 10}}));
    for (const intake::TRec& s : listed) {
        // The collected list can hold stays that were not marked for printing; they are passed
        // over.
        if (!s.Print)
            continue;
        run.Act.line(rule);
        // Names are converted only for printing; the overlap search has worked on the text as read
        // from the table.
        run.Act.line(ActWriter::row({{s.Nomib, 15},
                                     {tolvek::OemToAnsiIfOem(s.Family), 20},
                                     {tolvek::OemToAnsiIfOem(s.Name), 15},
                                     {tolvek::OemToAnsiIfOem(s.Father), 15},
                                     {s.Dr.toString(kDate), 10},
                                     {QString::number(s.TipStac), 3},
                                     {s.InStac.toString(kDate), 10},
                                     {s.OutStac.toString(kDate), 10}}));
    }
    run.Act.line(rule);
}

// True when some profile name occurs more than once with the same UR_B among the hospital's
// licences of this type of stay. Two rows of one profile with different UR_B values fall into
// separate groups and do not count.
bool HasDuplicatedBudgetLicences(SqlSource& reportDb, int lpuId, int tipStac)
{
    const QString sql = QStringLiteral(
        "SELECT P.Name, PL.UR_B, CAST(COUNT(P.name) AS INTEGER) as CN\n"
        "from PASS_LPU pl, PROFIL p\n"
        "where\n"
        "  (pl.MZ in (2,3)) and\n"
        "  (pl.PROF_CODE=p.TIP_PROF) and\n"
        "  (pl.LPU_CODE=:lpu) and\n"
        "  (pl.TIP_STAC=:tip_stac)\n"
        "group by P.Name, PL.UR_B\n"
        "having (CAST(COUNT(P.name) AS INTEGER)>1)");
    return !reportDb.select(sql, {{"lpu", lpuId}, {"tip_stac", tipStac}}).isEmpty();
}

// Writes the licences that are valid on the intake date and end within 30 days, both ends
// included: for 10 March, those ending from 10 March to 9 April. The same lines, without the
// heading, are returned for a dialog; an empty result means there were none. The date must be
// valid, which the caller checks.
QString WarnExpiringLicencesB(ActWriter& act, SqlSource& reportDb, int lpuId, int tipStac, const QDate& intakeDate)
{
    // The intake date is bound as a date, never spliced into the statement.
    const QString sql = QStringLiteral(
        "select p.NAME, pl.DATE_END\n"
        "from PASS_LPU pl, PROFIL p\n"
        "where\n"
        "  (pl.MZ in (2,3)) and\n"
        "  (pl.PROF_CODE=p.TIP_PROF) and\n"
        "  (pl.LPU_CODE=:lpu) and\n"
        "  (pl.TIP_STAC=:tip_stac) and\n"
        "  (pl.DATE_END>=:d_on) and\n"
        "  (pl.DATE_BEG<=:d_on) and\n"
        "  (pl.DATE_END<=:d_last)");
    const QList<SqlRow> rows = reportDb.select(
        sql, {{"lpu", lpuId}, {"tip_stac", tipStac}, {"d_on", intakeDate}, {"d_last", intakeDate.addDays(30)}});
    QString message;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SqlRow& r = rows.at(i);
        const QString line = text(r, "NAME") + QStringLiteral(". Окончание лицензии: ")
            + dateOf(r.value(QStringLiteral("DATE_END"))).toString(QStringLiteral("dd.MM.yyyy"));
        if (i == 0)
            act.line(QStringLiteral("Обнаружены заканчивающиеся лицензии:"));
        act.line(line);
        // The dialog text separates its lines with a carriage return; the act gets each line on
        // its own.
        message += line + QChar(13);
    }
    return message;
}

// Builds the sentence from whichever settings are filled: a phone 12-34 without a person ends in
// "обратиться по тел. 12-34." Settings of blanks only count as empty.
QString DoubleIdContactLine(const QString& phone, const QString& personDative)
{
    // A setting left empty is left out of the sentence; with neither there is no one to name.
    const QString number = phone.trimmed();
    const QString person = personDative.trimmed();
    if (number.isEmpty() && person.isEmpty())
        return {};
    QString line = QStringLiteral("Для устранения ошибки ЛПУ должно обратиться");
    if (!number.isEmpty())
        line += QStringLiteral(" по тел. ") + number;
    if (!person.isEmpty())
        line += QStringLiteral(" к ") + person;
    // A name written with initials already ends the sentence.
    return line + (line.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
}

// Returns true when the run must stop, false when loading may go on. False does not mean the
// report is acceptable: that is told by ReportAcceptable, which the lists below may have cleared.
bool CheckBudgetReportFolder(BudgetRun& run)
{
    const int lpu = run.State.CurLpuId;
    const int tip = run.Selection.TipStac;
    // Duplicated licence profiles do not stop the run here; the flag is kept in the run, and the
    // check for expiring licences is skipped.
    run.DupLicenceProfiles = HasDuplicatedBudgetLicences(run.ReportSql(), lpu, tip);
    if (!run.DupLicenceProfiles) {
        const QDate intakeDate = QDate::fromString(run.Selection.IntakeDateText, QStringLiteral("dd.MM.yyyy"));
        // An unreadable intake date costs only the licence check: the act says so and the folder
        // is still examined.
        if (!intakeDate.isValid()) {
            run.Act.line(QStringLiteral("Дата приема \"") + run.Selection.IntakeDateText
                         + QStringLiteral("\" не является датой: сроки лицензий не проверены."));
        } else {
            const QString message = WarnExpiringLicencesB(run.Act, run.ReportSql(), lpu, tip, intakeDate);
            if (!message.isEmpty()) {
                dialogs::dialogs().information(QStringLiteral("Внимание, обнаружены заканчивающиеся лицензии..."),
                                               message);
                run.Beep();
            }
        }
    }

    // Must come before everything that queries mtl.dbf or stacion.dbf.
    if (requiredFilesMissing(run)) {
        run.FilesMissing = true;
        if (run.Selection.Rgps == 0)
            closingBlock(run.Act, {kFilesMissingStop});
        return true;
    }
    if (run.Selection.Rgps == 0)
        readRegisterVersion(run);
    if (mtlStructureStops(run))
        return true;
    if (paymentKindsMissing(run))
        return true;
    // If mtl.dbf stopped the run above, the act already has the line on the missing workbook but
    // not this block.
    if (run.FilesMissing) {
        // The register workbook is missing (taking in only).
        closingBlock(run.Act, {kFilesMissingStop});
        return true;
    }
    // None of these four returns a stop, so the act gathers the findings of all of them in one
    // run.
    listDoubleIds(run);
    listEqualCaseHistories(run);
    ListDuplicatePatientsB(run);
    ListOverlappingStaysB(run);
    // A case holding a value that cannot be loaded as it stands is named and not taken in.
    const intake::UnloadableCases unloadable =
        FindUnloadableBudgetCases(*run.Folder, tip, run.State.PeriodBeg, run.State.PeriodEnd);
    intake::WriteLoadFaults(run.Act, unloadable.faults, int(unloadable.records.size()));
    intake::WriteUnreadableMemos(run.Act, unloadable.memos);
    // Record numbers of stacion.dbf, kept so that the selection of cases can leave these records
    // out.
    run.RefusedCaseRecords = unloadable.records;
    return false;
}

} // namespace zared::budget
