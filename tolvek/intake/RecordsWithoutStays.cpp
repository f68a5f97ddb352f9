/*
 * Finds rows of the report tables whose ID leads nowhere and lists them in the act. The search
 * runs both ways: patients without a stay first, then stays, operations, parents and services
 * without a patient. Records whose ID could not be read as a number are taken out of both results.
 * The writer keeps the order of the search, which is by file and then by record.
 */
#include "RecordsWithoutStays.h"

#include "ActWriter.h"
#include "CaseLoader.h"

#include <QSet>

namespace zared::intake {

namespace {

QString fieldText(const SqlRow& row, const char* name)
{
    return load::FieldText(row.value(QString::fromLatin1(name))).trimmed();
}

// The search for rows without a patient selects no NOMIB or FAMILY, so only patients of
// stacion.dbf can bring these two.
RecordWithoutStay record(const QString& file, const SqlRow& row)
{
    return {file, row.value(QStringLiteral("RECNO")).toInt(), fieldText(row, "ID"), fieldText(row, "NOMIB"),
            fieldText(row, "FAMILY")};
}

// The records of the file whose ID holds a value that does not read as a number: the load names
// them with the value as found and leaves their case out; they are no records of an empty key.
QSet<int> recordsOfUnreadableKeys(ReportFolder& folder, const QString& file)
{
    // Holds record numbers, which the searches compare with the rowid of their rows.
    QSet<int> out;
    for (const localsql::UnconvertedValue& v : folder.unconvertedValues(file))
        if (v.field.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            out.insert(v.record);
    return out;
}

} // namespace

// An empty ID equals nothing in SQL, so a record without one is found as belonging to no stay. A
// patient whose RES_LECEN is null meets neither branch of the period test and is not listed.
QList<RecordWithoutStay> FindRecordsWithoutStays(ReportFolder& folder, int tipStac, const QDate& periodBeg,
                                                 const QDate& periodEnd)
{
    QList<RecordWithoutStay> out;
    // Both tables are needed: with one of them absent, every row of the other would look orphaned.
    if (!folder.hasFile(QStringLiteral("stacion.dbf")) || !folder.hasFile(QStringLiteral("mtl.dbf")))
        return out;
    // Collected before the query so that a patient with an unreadable key, who can match no stay,
    // is not reported here as well.
    const QSet<int> stacionKeys = recordsOfUnreadableKeys(folder, QStringLiteral("stacion.dbf"));
    // The report's patients (of both populations) without a stay of any payment kind.
    for (const SqlRow& r : folder.select(
             QStringLiteral("select s.rowid as RECNO, s.ID, s.NOMIB, s.FAMILY from stacion s\n"
                            "where (s.TIP_STAC=:tip) and\n"
                            "  (((s.OUT_STAC>=:ps) and (s.OUT_STAC<=:pp) and (s.RES_LECEN<>6)) or\n"
                            "   ((s.DZ>=:ps) and (s.DZ<=:pp) and (s.RES_LECEN=6))) and\n"
                            "  not exists (select 1 from mtl m where m.ID=s.ID)\n"
                            "order by s.rowid"),
             {{"tip", tipStac}, {"ps", periodBeg}, {"pp", periodEnd}}))
        if (!stacionKeys.contains(r.value(QStringLiteral("RECNO")).toInt()))
            out << record(QStringLiteral("stacion.dbf"), r);
    // The rows that hang off a patient who is not there.
    for (const QString& file : {QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"), QStringLiteral("parents.dbf"),
                                QStringLiteral("mtlusl.dbf")}) {
        // A table that is absent or has no ID column is passed over, as the query below would have
        // nothing to join on.
        if (!folder.hasFile(file) || !folder.fieldNames(file).contains(QStringLiteral("ID")))
            continue;
        // Cuts the four characters of ".dbf": "operat.dbf" is queried as "operat".
        const QString table = file.left(file.size() - 4);
        const QSet<int> unreadable = recordsOfUnreadableKeys(folder, file);
        for (const SqlRow& r : folder.select(QStringLiteral("select t.rowid as RECNO, t.ID from ") + table
                                                 + QStringLiteral(" t where not exists (select 1 from stacion s "
                                                                  "where s.ID=t.ID)\norder by t.rowid"),
                                             {}))
            if (!unreadable.contains(r.value(QStringLiteral("RECNO")).toInt()))
                out << record(file, r);
    }
    return out;
}

void WriteRecordsWithoutStays(ActWriter& act, const QList<RecordWithoutStay>& records)
{
    if (records.isEmpty())
        return;
    act.line();
    act.line(QStringLiteral("Обнаружены записи, не относящиеся ни к одному этапу лечения; они не приняты:"));
    for (const RecordWithoutStay& r : records) {
        // Record 12 of mtl.dbf with ID 305 gives "mtl.dbf, запись 12, ID 305: в stacion.dbf нет
        // больного с этим ID."; case number and surname come before the colon when present.
        QString line = r.file + QStringLiteral(", запись ") + QString::number(r.record) + QStringLiteral(", ID ")
            + (r.id.isEmpty() ? QStringLiteral("не заполнен") : r.id);
        if (!r.nomib.isEmpty())
            line += QStringLiteral(", ист.бол. ") + r.nomib;
        if (!r.family.isEmpty())
            line += QLatin1Char(' ') + r.family;
        // The file tells which way the search went, and so which table lacks the partner.
        line += r.file.compare(QLatin1String("stacion.dbf"), Qt::CaseInsensitive) == 0
            ? QStringLiteral(": в mtl.dbf нет ни одного этапа лечения с этим ID.")
            : QStringLiteral(": в stacion.dbf нет больного с этим ID.");
        act.line(line);
    }
}

} // namespace zared::intake
