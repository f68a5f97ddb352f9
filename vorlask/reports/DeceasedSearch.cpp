/*
 * Looks for hospital stays that end after the person's recorded death. The insured-persons tables
 * are first read completely into a list of people, with those insured again or struck off later
 * marked as skipped. One prepared statement is then run for each remaining person, and its rows
 * are appended to the template's sheet. The reader and the SQL share a convention: a birth date of
 * 31.12.1899 means that the identity document is to be compared instead, so both sides must change
 * together.
 */
#include "DeceasedSearch.h"

#include "CommonU.h"
#include "ReportQueries.h"

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/ini/IniFile.h"
#include "platform/xlsx/Workbook.h"

#include <QRegularExpression>

namespace zared::vorlask {

namespace {

// The order matters: ReadDeceased keeps one list of records per entry and returns the lists in
// this order. A cause must equal an entry exactly after trimming, including its case.
const char* const kCauses[] = {"Смерть", "Умерший"};

// The width of STACION.NUMBER, in which the intake right-aligns a policy number.
constexpr int PolicyNumberWidth = 16;

// The person by name and birth date (or identity document), or by policy: two branches, each
// on its own index of the cases, joined without repeating a stage both find. The "+ 0" keep
// the engine from starting at the year's reports: the person's cases come first.
const char* const kSearchSelect =
    "select r.LPU, l.NAME LNAME, r.TIP_STAC, s.FAMILY, s.NAME, s.FATHER, s.DR, s.IN_STAC, s.OUT_STAC, r.OPLAT,"
    " m.OCNCOST, e.EXPERT_TEXT,"
    " (coalesce(s.SUM_MEK, 0) + coalesce(s.SUM_MEE, 0) + coalesce(s.SUM_EKMP, 0)) SANK, s.ID_ILL, m.NOM_MTL"
    " from STACION s join MTL m on m.ID_ILL = s.ID_ILL + 0 join REPORTS r on r.REPN = s.REPN + 0"
    " join LPU l on l.ID = r.LPU"
    " left join EXPERT_LOCKUP e on e.ID = s.EXPERT"
    " where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :dbeg and r.DATE_BEG <= :dend and r.INOGOR = '0'"
    " and cast(s.OUT_STAC as date) > :ds and m.OPLAT = r.OPLAT %lpu";

QString searchSql()
{
    // The same SELECT opens both branches of the union, so its parameters and the hospital macro
    // stand in the statement twice. The final ORDER BY counts columns of this SELECT: 4 is FAMILY,
    // 14 ID_ILL and 15 NOM_MTL, so a column added before them shifts the numbers.
    const QString select = QString::fromUtf8(kSearchSelect);
    return select
        + QStringLiteral(" and s.FAMILY = :fam and s.NAME = :nam and s.FATHER = :ot and ((s.DR = :dr) or"
                         " (trim(s.D_SERIA) || s.D_NOMBER = :DSN and cast('31.12.1899' as date) = :dr))")
        + QStringLiteral(" union ") + select
        // The intake keeps the policy right-aligned in its columns (series in 9 characters,
        // number in 16), an XML register as the hospital wrote it: the number is looked for in
        // both forms (on its index), the series without its blanks. A register number longer
        // than the column is compared whole: it finds no case rather than stopping the search.
        + QStringLiteral(" and s.NUMBER in (cast(:number as varchar(40)), cast(:numberStored as varchar(40)))"
                         " and s.NUMBER <> ''"
                         " and upper(trim(coalesce(s.SERIA, ''))) = coalesce(cast(:seria as varchar(20)), '')")
        + QStringLiteral(" order by 4, 14, 15");
}

QString tsName(int ts)
{
    static const char* const names[] = {"Круглосуточный", "Дн.при Пол.", "Дн.на Дому", "Дн.при Стац."};
    return ts >= 1 && ts <= 4 ? QString::fromUtf8(names[ts - 1]) : QString();
}

// The empty entries hold the places of codes 4 and 5, so that 6 still finds "ВМП". These codes and
// those out of range give an empty cell.
QString payName(int oplat)
{
    static const char* const names[] = {"ОМС", "Бюджет", "ДМС", "", "", "ВМП", "Реабил."};
    return oplat >= 1 && oplat <= 7 ? QString::fromUtf8(names[oplat - 1]) : QString();
}

// The pattern checks the shape and fromString the calendar: "1.2.1950" fails the first,
// "31.02.1950" the second. Either way the result is an invalid date, which sends the caller to the
// identity document.
QDate birthDay(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}$"));
    const QString t = text.trimmed();
    return form.match(t).hasMatch() ? QDate::fromString(t, QStringLiteral("dd.MM.yyyy")) : QDate();
}

} // namespace

QList<ArchivedPerson> ReadDeceased(const QString& polisPath, const QString& archivePath)
{
    QSet<QString> insured;
    {
        const dbf::DbfTable polis = dbf::DbfTable::open(polisPath);
        for (dbf::DbfCursor c(polis); !c.eof(); c.next())
            insured.insert(c.record().text(QStringLiteral("PERSONAL")).trimmed());
    }
    const dbf::DbfTable archive = dbf::DbfTable::open(archivePath);
    // The latest strike-off of each person over all archive records (the second cursor).
    QHash<QString, QDate> latest;
    // Only record numbers are kept in this pass. The skip rule needs the latest date over the
    // whole archive, so the people are built in a second pass, once that is known.
    QList<int> byCause[2];
    for (dbf::DbfCursor c(archive); !c.eof(); c.next()) {
        const dbf::DbfRecord& r = c.record();
        const QString personal = r.text(QStringLiteral("PERSONAL")).trimmed();
        const QDate del = r.toDate(QStringLiteral("DATEDEL"));
        auto it = latest.find(personal);
        if (it == latest.end())
            latest.insert(personal, del);
        else if (del > it.value())
            it.value() = del;
        const QString cause = r.text(QStringLiteral("CAUSE")).trimmed();
        for (int k = 0; k < 2; ++k)
            if (cause == QString::fromUtf8(kCauses[k]))
                byCause[k] << r.recordNumber();
    }
    QList<ArchivedPerson> out;
    for (const QList<int>& numbers : byCause)
        for (int recno : numbers) {
            const dbf::DbfRecord r = archive.record(recno);
            ArchivedPerson p;
            p.personal = r.text(QStringLiteral("PERSONAL")).trimmed();
            p.family = r.text(QStringLiteral("FAMILY")).trimmed();
            p.name = r.text(QStringLiteral("NAME")).trimmed();
            p.father = r.text(QStringLiteral("FATHER")).trimmed();
            p.dr = birthDay(r.text(QStringLiteral("BIRTHDAY")));
            if (!p.dr.isValid()) {
                // The identity document takes the place of the birth date.
                p.dr = QDate(1899, 12, 31);
                // Joined without a separator, as the statement joins D_SERIA and D_NOMBER: "1234"
                // and "567890" become "1234567890".
                p.dsn = r.text(QStringLiteral("SERIAPASP")).trimmed() + r.text(QStringLiteral("NUMBERPASP")).trimmed();
            }
            const QString kind = r.text(QStringLiteral("TYPE_POLIS")).trimmed();
            // Only these two kinds have a series and number of their own. For the others PERSONAL1
            // serves as the number and the series stays unset, which the statement's coalesce
            // turns into a match with cases that have no series.
            if (kind == QStringLiteral("С") || kind == QStringLiteral("В")) {
                p.seria = r.text(QStringLiteral("SERIA")).trimmed().toUpper();
                p.number = r.text(QStringLiteral("NUMBER")).trimmed().toUpper();
            } else {
                p.number = r.text(QStringLiteral("PERSONAL1")).trimmed().toUpper();
            }
            p.dateDel = r.toDate(QStringLiteral("DATEDEL"));
            // The comparison is strict, so a person's latest record does not rule itself out. With
            // strike-offs on 10.03 and 05.06 the March record is skipped and the June one stays,
            // unless the person is insured again; two records of the same date both stay.
            p.skipped = insured.contains(p.personal) || latest.value(p.personal) > p.dateDel;
            out << p;
        }
    return out;
}

QStringList DeceasedSearchJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpus"), QStringLiteral("ts-set")};
}

void DeceasedSearchJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const ReportContext& ctx = run.context();
    const int who = ctx.settings ? ctx.settings->readInteger(QStringLiteral("Params"), QStringLiteral("Who_Detail"), 1) : 1;
    if (who <= 2)
        run.message(QStringLiteral("Данная выборка производится только по местному населению\nи только для СМО"));
    std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("DPac.xlt"));

    const QString folder = ctx.settings ? ctx.settings->readString(QStringLiteral("Params"), QStringLiteral("PolPath"), QString())
                                        : QString();
    const QString polis = folder.isEmpty() ? QString() : dbf::resolveFile(folder, QStringLiteral("polis.dbf"));
    const QString archive = folder.isEmpty() ? QString() : dbf::resolveFile(folder, QStringLiteral("archive.dbf"));
    QList<ArchivedPerson> persons;
    try {
        // An unset folder, an unresolved file and a table that fails while being read all end in
        // the same message to the user.
        if (polis.isEmpty() || archive.isEmpty())
            throw ReportInputError(RegisterNotReadyText);
        persons = ReadDeceased(polis, archive);
    } catch (const dbf::DbfError&) {
        throw ReportInputError(RegisterNotReadyText);
    }

    xlsx::Worksheet& ws = book->sheet(1);
    ws.setText(1, 1, ws.text(1, 1).trimmed() + QLatin1Char(' ') + MonthName(in.monthFrom) + QLatin1Char('-')
                         + MonthName(in.monthTo) + QLatin1Char(' ') + QString::number(ctx.workYear));

    // One statement for every person, prepared once and run again with the person's values: the
    // search reads in one transaction, in which the statement stays prepared.
    db::Transaction reading(run.report());
    db::Query q(run.report(), searchSql());
    // Both bounds are first days of a month and apply to the report's begin date, not to the
    // discharge. For months 2 to 4 they are 01.02 and 01.04, so a report beginning on 1 April is
    // still included.
    q.setParam(QStringLiteral("dbeg"), QDate(ctx.workYear, in.monthFrom, 1));
    q.setParam(QStringLiteral("dend"), QDate(ctx.workYear, in.monthTo, 1));
    db::SqlFragment lpus; // none marked: every hospital the query can reach
    if (!in.selLpu.isEmpty()) {
        // The fragment is rebuilt from its text to put "and" in front, so its values have to be
        // bound again. Without a selection the macro stays empty and the statement needs no
        // dangling condition.
        const db::SqlFragment list = HospitalListFragment(QStringLiteral("r.LPU"), in.selLpu);
        lpus = db::SqlFragment(QStringLiteral("and ") + list.text());
        for (const auto& [name, value] : list.values())
            lpus.bind(name, value);
    }
    q.setMacro(QStringLiteral("lpu"), lpus);
    int row = 4;
    int processed = 0;
    int found = 0;
    run.progress(0, int(persons.size()));
    for (const ArchivedPerson& p : persons) {
        run.checkCancel();
        // Skipped people count too, so that progress reaches the total: of 10 people with 3
        // skipped, 10 are reported as processed and 7 are searched.
        ++processed;
        run.progress(processed);
        if (p.skipped)
            continue;
        q.close();
        q.setParam(QStringLiteral("fam"), p.family);
        q.setParam(QStringLiteral("nam"), p.name);
        q.setParam(QStringLiteral("ot"), p.father);
        q.setParam(QStringLiteral("dr"), p.dr);
        q.setParam(QStringLiteral("DSN"), p.dsn);
        q.setParam(QStringLiteral("seria"), p.seria);
        // Both forms are bound: "123456" as it stands and with ten blanks before it. For a number
        // of 16 characters the two are equal.
        q.setParam(QStringLiteral("number"), p.number);
        // Never cut to the column: cut, a longer number could name another policy.
        q.setParam(QStringLiteral("numberStored"),
                   p.number.size() > PolicyNumberWidth ? p.number : p.number.rightJustified(PolicyNumberWidth, QLatin1Char(' ')));
        // The statement wants a discharge day later than this one and casts OUT_STAC to a date
        // first. A discharge at 14:00 on the day of death is therefore not found, one on the next
        // day is.
        q.setParam(QStringLiteral("ds"), p.dateDel);
        for (q.open(); !q.eof(); q.next()) {
            const auto f = [&](const char* name) { return q.fieldByName(QString::fromUtf8(name)); };
            ws.setText(row, 1, f("LNAME").asString().trimmed());
            ws.setText(row, 2, f("FAMILY").asString().trimmed());
            ws.setText(row, 3, f("NAME").asString().trimmed());
            ws.setText(row, 4, f("FATHER").asString().trimmed());
            ws.setText(row, 5, f("DR").asDate().toString(QStringLiteral("dd.MM.yyyy")));
            ws.setText(row, 6, p.dateDel.toString(QStringLiteral("dd.MM.yyyy")));
            ws.setText(row, 7, f("IN_STAC").asDate().toString(QStringLiteral("dd.MM.yyyy")));
            ws.setText(row, 8, f("OUT_STAC").asDate().toString(QStringLiteral("dd.MM.yyyy")));
            ws.setText(row, 9, tsName(f("TIP_STAC").asInt()));
            ws.setText(row, 10, payName(f("OPLAT").asInt()));
            ws.setNumber(row, 11, double(f("OCNCOST").asKopecks()) / 100.0);
            ws.setText(row, 12, f("EXPERT_TEXT").asString().trimmed());
            // The sanctions are summed from the case, while each row is a stage, so a case with
            // two stages shows the same amount on both rows and adds 2 to the found count.
            ws.setNumber(row, 13, double(f("SANK").asKopecks()) / 100.0);
            ++row;
            ++found;
        }
    }
    // The last cursor is closed before the transaction it reads in is ended.
    q.close();
    reading.commit();
    run.memo(QStringLiteral("Найдено случаев: %1").arg(found));
    run.message(QStringLiteral("Обработано %1 записей").arg(processed));
    run.save(*book, QStringLiteral("DPac.xlt"));
}

} // namespace zared::vorlask
