/*
 * Works out which hospital a stored row belongs to and deals with rows that stay under a code the
 * book LPU no longer has. A change to a row first passes its hospital to the common "take"
 * functions, which needs the lookup from table and key to hospital. The one list kLeftTables
 * drives the counting, the wording and the removal of left rows, so a table added there takes part
 * in all three. Deletions of a single kind go through DeleteRowsLeftUnder(), which takes the
 * hospital and then looks again whether the book has it.
 */
#include "HospitalRows.h"

#include "CommonU.h"
#include "LicenceBook.h"

#include "common/LockOrder.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"

#include <QHash>

#include <algorithm>

namespace zared::vorlask {

namespace {

// Per table whose rows belong to a hospital, how its row `:id` names the hospital.
const QHash<QString, QString>& hospitalOfRow()
{
    // The keys are in upper case because hospitalOf() looks them up that way. PLAN2MONTH and
    // PLAN_DIV are resolved through their parents, up to the LPU of the PLANINDEX row.
    static const QHash<QString, QString> sql{
        {QStringLiteral("PASS_LPU"), QStringLiteral("select LPU_CODE from PASS_LPU where ID = :id")},
        {QStringLiteral("PASS_POL"), QStringLiteral("select LPU_CODE from PASS_POL where ID = :id")},
        {QStringLiteral("HOLIDAY_EXCEPT"), QStringLiteral("select LPU_CODE from HOLIDAY_EXCEPT where ID = :id")},
        {QStringLiteral("BRANCH"), QStringLiteral("select ID_LPU from BRANCH where ID = :id")},
        {QStringLiteral("BRANCHPR"), QStringLiteral("select ID_LPU from BRANCHPR where ID = :id")},
        {QStringLiteral("PLANINDEX"), QStringLiteral("select LPU from PLANINDEX where ID = :id")},
        {QStringLiteral("PLAN2MONTH"),
         QStringLiteral("select p.LPU from PLAN2MONTH m join PLANINDEX p on p.ID = m.PLAN_IDX where m.ID = :id")},
        {QStringLiteral("PLAN_DIV"), QStringLiteral("select p.LPU from PLAN_DIV d join PLAN2MONTH m on m.ID = d.PLAN2MONTH_ID "
                                                    "join PLANINDEX p on p.ID = m.PLAN_IDX where d.ID = :id")},
        {QStringLiteral("PLAN_KOEK"), QStringLiteral("select LPU from PLAN_KOEK where ID = :id")},
        {QStringLiteral("PISTAC"), QStringLiteral("select LPU from PISTAC where ID = :id")},
        {QStringLiteral("AVL_MODERN"), QStringLiteral("select LPU from AVL_MODERN where ID = :id")},
    };
    return sql;
}

} // namespace

// Gives each hospital code once, in the order of first appearance, and skips empty fields: 5,
// empty, 7, 5 gives 5 and 7.
QList<int> HospitalsOfFile(const dbf::DbfTable& file, const QString& field)
{
    QList<int> lpus;
    for (dbf::DbfCursor c(file); !c.eof(); c.next())
        if (!c.record().isNull(field) && !lpus.contains(int(c.record().toInt(field))))
            lpus << int(c.record().toInt(field));
    return lpus;
}

namespace {

// The hospital that row `id` of `table` belongs to as stored now; nothing for a table of no
// hospital or a row that is not there.
QList<int> hospitalOf(db::Connection& report, const QString& table, const QVariant& id)
{
    // A null key names no stored row, so there is nothing to look up.
    if (id.isNull())
        return {};
    // The hospital's own row: the hospital itself, also when another workplace deleted it.
    if (table.compare(QLatin1String("LPU"), Qt::CaseInsensitive) == 0)
        return {id.toInt()};
    const QString sql = hospitalOfRow().value(table.toUpper());
    if (sql.isEmpty())
        return {};
    const QVariant stored = report.scalar(sql, {{QStringLiteral("id"), id}});
    // A missing row and an empty hospital field both end as an empty list, so callers cannot tell
    // them apart.
    return stored.isNull() ? QList<int>() : QList<int>{stored.toInt()};
}

} // namespace

namespace {

// The books' tables whose rows are a hospital's own, which of their rows name code :l and what
// they hold. The row list of the territorial programme's report (SORT_LPU_TPGG) is not among
// them: the economists keep it by code, with names of its own, and it may name a code before the
// book has it; a hospital added under the code takes its row, as the report means. The
// hospital's federal codes go with what the registers brought under the codes only it holds,
// all by the one procedure the hospital's deletion runs too (byCodes).
struct LeftTable {
    // `table` and `where` go straight into the SQL text, with :l as the hospital's code. `what` is
    // the wording for the user, and being Russian it is read as UTF-8. byCodes marks the rows that
    // SP_DELETELPU_MCOD removes, which the plain deletes must skip.
    const char* table;
    const char* where;
    const char* what;
    bool byCodes;
};
// A macro and not a constant, because the compiler has to join it with the neighbouring string
// literals in the table below.
#define OWN_CODES "(select MCOD from LPU_OWN_MCOD where LPU_ID = :l)"
// The order here is the order of the counts shown and of the plain deletes. XML_FILES rows count
// only while no REPORTS row has their REPN.
const LeftTable kLeftTables[] = {
    {"PASS_LPU", "LPU_CODE = :l", "лицензии ЛПУ", false},
    {"PASS_POL", "LPU_CODE = :l", "лицензии поликлиники", false},
    {"PLANINDEX", "LPU = :l", "плановые показатели по профилям", false},
    {"PISTAC", "LPU = :l", "плановые показатели по стационару", false},
    {"PLAN_KOEK", "LPU = :l", "план коек", false},
    {"HOLIDAY_EXCEPT", "LPU_CODE = :l", "исключения календаря", false},
    {"BRANCH", "ID_LPU = :l", "отделения", false},
    {"BRANCHPR", "ID_LPU = :l", "профили коек отделений", false},
    {"TRAINING_COST", "LPU = :l", "тарифы на переподготовку", false},
    {"ONECH_COST", "LPU = :l", "одноканальное финансирование", false},
    {"AVL_MODERN", "LPU = :l", "модернизация по месяцам", false},
    {"LPU_MCOD", "LPU_ID = :l", "коды ЛПУ", true},
    {"VRACHI", "MCOD in " OWN_CODES, "врачи по кодам ЛПУ", true},
    {"DEPARTAMENT", "MCOD in " OWN_CODES, "отделения по кодам ЛПУ", true},
    {"PROFILE_LIST", "DEP_CODE in (select d.DEP_CODE from DEPARTAMENT d where d.MCOD in " OWN_CODES ")",
     "профили отделений по кодам ЛПУ", true},
    {"XML_FILES", "LPU_MCOD in " OWN_CODES " and not exists (select 1 from REPORTS r where r.REPN = XML_FILES.REPN)",
     "счета пакетов XML по кодам ЛПУ", true},
};
#undef OWN_CODES

// The query asks for the key itself, so a null answer means that the book has no such hospital.
bool inBook(db::Connection& report, int lpu)
{
    return !report.scalar(QStringLiteral("select ID from LPU where ID = :l"), {{QStringLiteral("l"), lpu}}).isNull();
}

} // namespace

// The rows of a hospital that is in the book are its own, not left over, so the answer for it is
// empty. Otherwise there is one entry per table that still holds rows; tables with none are left
// out, so an empty list means nothing was found.
QList<RowsLeft> RowsLeftUnder(db::Connection& report, int lpu)
{
    QList<RowsLeft> left;
    if (inBook(report, lpu))
        return left;
    for (const LeftTable& t : kLeftTables) {
        const int n = report
                          .scalar(QStringLiteral("select count(*) from %1 where %2").arg(QLatin1String(t.table), QLatin1String(t.where)),
                                  {{QStringLiteral("l"), lpu}})
                          .toInt();
        if (n > 0)
            left.append({QString::fromUtf8(t.what), n, QString::fromLatin1(t.table)});
    }
    return left;
}

// REPORTS is not in kLeftTables, so RowsLeftUnder() does not count the reports and RowsLeftText()
// does not mention them; they have this count of their own, with the same rule for a hospital in
// the book.
int ReportsLeftUnder(db::Connection& report, int lpu)
{
    if (inBook(report, lpu))
        return 0;
    return report.scalar(QStringLiteral("select count(*) from REPORTS where LPU = :l"), {{QStringLiteral("l"), lpu}}).toInt();
}

// Two bed plan rows and four departments read "план коек: 2, отделения: 4"; an empty list gives an
// empty text.
QString RowsLeftText(const QList<RowsLeft>& rows)
{
    QStringList parts;
    for (const RowsLeft& r : rows)
        parts << QStringLiteral("%1: %2").arg(r.what).arg(r.count);
    return parts.join(QStringLiteral(", "));
}

// Builds the count as text to be placed in a larger query. `lpu` replaces :l literally, so it must
// be an SQL expression, such as a column of the outer query, and no condition in kLeftTables may
// hold another parameter whose name begins with "l". The table name is matched in upper case, as
// the list spells it.
QString RowsLeftCountSql(const QString& table, const QString& lpu)
{
    for (const LeftTable& t : kLeftTables)
        if (table == QLatin1String(t.table))
            return QStringLiteral("select count(*) from %1 where %2")
                .arg(QLatin1String(t.table), QString::fromLatin1(t.where).replace(QStringLiteral(":l"), lpu));
    Q_ASSERT_X(false, "RowsLeftCountSql", "a table whose rows no hospital leaves");
    // Where assertions are off, an unknown table still gets a valid statement, counting 0:
    // rdb$database is Firebird's one-row table.
    return QStringLiteral("select 0 from rdb$database");
}

bool RowsLeftHoldLicences(const QList<RowsLeft>& rows)
{
    // The test goes by the table name, so the Russian wording can change freely.
    return std::any_of(rows.begin(), rows.end(), [](const RowsLeft& r) {
        return r.table == QLatin1String("PASS_LPU") || r.table == QLatin1String("PASS_POL");
    });
}

// Deletes what kLeftTables lists under the code and returns the journal lines for the licences
// that went. It does not check that the book lacks the hospital, and it does not write the lines:
// both are left to the caller, with WriteLicenceJournal() for the second.
QStringList RemoveRowsLeftUnder(db::Connection& report, int lpu, const QDateTime& now)
{
    const QVariantMap code{{QStringLiteral("l"), lpu}};
    // The bed-profile licences as they stand before they go, for their lines in the journal.
    QStringList journal;
    {
        db::Query ids(report, QStringLiteral("select ID from PASS_LPU where LPU_CODE = :l order by ID"));
        ids.setParam(QStringLiteral("l"), lpu);
        QList<int> keys;
        for (ids.open(); !ids.eof(); ids.next())
            keys << ids.fieldByName(QStringLiteral("ID")).asInt();
        // The lines need the old values, so the licences have to be read before the deletes below.
        // A key whose row is not found gives no line.
        const LicenceBook licences(report, lpu);
        for (int id : keys)
            if (const std::optional<LicenceRow> row = licences.read(false, id)) {
                const JournalValues old = JournalValues::of(*row);
                // A deletion has old values but no new ones, hence the null pointer.
                journal << LicenceJournalLine(QStringLiteral("DELETE"), &old, nullptr, ComputerName, now);
            }
    }
    report.execute(QStringLiteral("execute procedure SP_DELETELPU_MCOD (:l)"), code);
    // The months of a plan row and their splits go with it (the tables' triggers).
    for (const LeftTable& t : kLeftTables)
        if (!t.byCodes)
            report.execute(QStringLiteral("delete from %1 where %2").arg(QLatin1String(t.table), QLatin1String(t.where)), code);
    return journal;
}

// The lines go out in one append, joined by CR LF, and an empty list does not touch the journal. A
// refusal becomes an exception carrying the reason, so a caller cannot miss it.
void WriteLicenceJournal(const QStringList& lines)
{
    QString refused;
    if (!lines.isEmpty() && !AppendLicenceJournal(LicenseJournalDir, lines.join(QStringLiteral("\r\n")), &refused))
        throw LicenceJournalRefused(refused);
}

// Moves the months of `from` to `lpu`, then adds those still missing up to twelve. If `from` had
// months 1 to 9, these change hands and 10, 11 and 12 are inserted. The move has to come first:
// filling beforehand would put months in the way of the moved ones. A `from` of 0, or equal to
// `lpu`, moves nothing, and a repeated call adds nothing.
void GiveModernMonths(db::Connection& report, int lpu, int from)
{
    if (from != 0 && from != lpu)
        report.execute(QStringLiteral("update AVL_MODERN set LPU = :l where LPU = :from"),
                       {{QStringLiteral("l"), lpu}, {QStringLiteral("from"), from}});
    for (int month = 1; month <= 12; ++month)
        report.execute(QStringLiteral("insert into AVL_MODERN (LPU, MONTHS) select :l, :m from rdb$database "
                                      "where not exists (select 1 from AVL_MODERN where LPU = :l and MONTHS = :m)"),
                       {{QStringLiteral("l"), lpu}, {QStringLiteral("m"), month}});
}

// The frame for deleting one kind of left rows. The hospital is taken before the book is asked, so
// that the answer is not one from before the taking. If the hospital is in the book by then,
// `remove` is not run and the call ends without an error; a caller that must know has to look for
// itself.
void DeleteRowsLeftUnder(db::Connection& report, int lpu, const QString& named, const std::function<void()>& remove)
{
    db::inTurn(report, named, [&](db::Turn&) {
        TakeHospitalsToDelete(report, {lpu});
        if (!inBook(report, lpu))
            db::taking(named, remove);
    });
}

// Both deletes name the hospital as well as the department, so a department number belonging to
// another hospital matches nothing. The bed profiles go before the department they refer to.
void DeleteLeftDepartment(db::Connection& report, int lpu, int branch)
{
    DeleteRowsLeftUnder(report, lpu, QStringLiteral("отделение ЛПУ %1").arg(lpu), [&] {
        const QVariantMap row{{QStringLiteral("l"), lpu}, {QStringLiteral("b"), branch}};
        report.execute(QStringLiteral("delete from BRANCHPR where ID_LPU = :l and ID_BRANCH = :b"), row);
        report.execute(QStringLiteral("delete from BRANCH where ID_LPU = :l and ID = :b"), row);
    });
}

// Removes all the months under the code at once; the other left rows stay.
void DeleteLeftModernMonths(db::Connection& report, int lpu)
{
    DeleteRowsLeftUnder(report, lpu, QStringLiteral("модернизация по месяцам ЛПУ %1").arg(lpu), [&] {
        report.execute(QStringLiteral("delete from AVL_MODERN where LPU = :l"), {{QStringLiteral("l"), lpu}});
    });
}

// Runs the same procedure as RemoveRowsLeftUnder(), but leaves the tables not marked byCodes
// alone.
void DeleteLeftFederalCodes(db::Connection& report, int lpu)
{
    DeleteRowsLeftUnder(report, lpu, QStringLiteral("коды ЛПУ %1").arg(lpu), [&] {
        report.execute(QStringLiteral("execute procedure SP_DELETELPU_MCOD (:l)"), {{QStringLiteral("l"), lpu}});
    });
}

// `more` is for hospitals the stored row does not name yet. When a row moves from hospital 5 to 7,
// passing 7 gives the list 7, 5, and both are taken in one call. For a new row with a null key,
// `more` is the whole list.
void TakeHospitalsOfRow(db::Connection& report, const QString& table, const QVariant& id, const QList<int>& more)
{
    TakeHospitalsToWrite(report, more + hospitalOf(report, table, id));
}

// A deletion brings in no new hospital, so the stored one is enough.
void TakeHospitalsOfRowToDelete(db::Connection& report, const QString& table, const QVariant& id)
{
    TakeHospitalsToDelete(report, hospitalOf(report, table, id));
}

} // namespace zared::vorlask
