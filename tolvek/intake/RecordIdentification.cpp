/*
 * Stops a run when case records carry a checksum that does not match their own fields.
 * CheckRecordIdentification selects the records, puts each one's key into the form the hospital
 * wrote, drops repeats and asks IdentificationFailure for a reason. The first failing record opens
 * the table in the act, and the flag that marks it open is also the result.
 */
#include "RecordIdentification.h"

#include "LoadFaults.h"

#include "tolvek/core/TolvekUtils.h"

#include <QSet>

namespace zared::intake {

namespace {

// Null becomes an empty string, which the checks below treat as a missing value.
QString field(const SqlRow& row, const char* name)
{
    const QVariant v = row.value(QString::fromLatin1(name));
    if (v.isNull())
        return QString();
    // A numeric id must read "123", never "123.0".
    if (v.typeId() == QMetaType::Double)
        return trimControl(QString::number(v.toDouble(), 'f', 0));
    return trimControl(v.toString());
}

// The column widths go with the 8, 27 and 59 given to the table rows; change them together.
const QString kRule = QStringLiteral(
    "|--------|---------------------------|-----------------------------------------------------------|");

} // namespace

QString IdentificationFailure(const IdentRecord& r, int tipStac, const QString& homeRegionCode)
{
    // Tested before the checksum, so that a home-region patient without the code gets this reason
    // and not a general one. Type of stay 1 is exempt.
    if (tipStac != 1 && r.PolObl == homeRegionCode && r.Mcod.isEmpty())
        return QStringLiteral("Запись не имеет кода прикрипления (МКОД)");
    if (r.Hash.isEmpty())
        return QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС");
    // The key as written is tried first, then its number form. For id "0001000", mcod "5" and
    // polis "77" the checksum is taken over "0001000577", then "00010005", then the same two with
    // "1000". The form without the policy counts only outside the home region. The comparison
    // heeds letter case.
    for (const QString& id : {r.Id, r.IdAsNumber}) {
        if (id.isEmpty())
            continue;
        if (tolvek::MD5String(id + r.Mcod + r.Polis) == r.Hash)
            return QString();
        if (tolvek::MD5String(id + r.Mcod) == r.Hash && r.PolObl != homeRegionCode)
            return QString();
    }
    return QStringLiteral("Неверная контрольная сумма записи");
}

bool CheckRecordIdentification(ActWriter& act, ReportFolder& folder, const IdentContext& c)
{
    // The record's number tells its key as the hospital wrote it; records alike in every field
    // the check reads are examined once.
    const QString sql = QStringLiteral(
        "select distinct s.rowid as DBF_RECNO, s.id, s.polis, s.mcod, s.hash, s.family, s.name, s.father, s.nomib, s.pol_obl\n"
        "from stacion s\n"
        "join mtl m on m.id=s.id\n"
        "where\n"
        "  (s.tip_stac=:tip_stac) and\n"
        "  (s.family is not null) and\n"
        "  (s.name is not null) and\n"
        "  (s.pol is not null) and\n"
        "  (s.nomib is not null) and\n"
        "  (s.socium is not null) and\n"
        "  (s.in_stac is not null) and\n"
        "  (s.out_stac is not null) and\n"
        "  (s.dz is not null) and\n"
        "  (((s.pol_obl is not null) and (s.obl is not null)) or (s.pol_obl<>:home)) and\n"
        "  (((s.out_stac>=:ps) and (s.out_stac<=:pp) and (s.res_lecen<>6)) or\n"
        "  ((s.dz>=:ps) and (s.dz<=:pp) and (s.res_lecen=6))) and\n"
        "  (m.oplat=:oplat and m.oplat in (1,6,7))");
    // The period is tested on dz when res_lecen is 6 and on out_stac otherwise. Records lacking a
    // required field are not selected and so never fail here. A payment kind other than 1, 6 or 7
    // selects nothing, and the run goes on.
    const QList<SqlRow> rows = folder.select(sql, {{"tip_stac", c.tipStac},
                                                   {"home", c.homeRegionCode},
                                                   {"ps", c.periodBeg},
                                                   {"pp", c.periodEnd},
                                                   {"oplat", c.oplat}});
    bool tableStarted = false;
    QSet<QStringList> examined;
    for (const SqlRow& row : rows) {
        IdentRecord r{field(row, "ID"), field(row, "POLIS"), field(row, "MCOD"),
                      field(row, "HASH"), field(row, "FAMILY"), field(row, "NAME"),
                      field(row, "FATHER"), field(row, "NOMIB"), field(row, "POL_OBL")};
        const QString written =
            trimControl(folder.keyAsWritten(QStringLiteral("stacion.dbf"), QStringLiteral("ID"), row.value(kRecordNumber).toInt()));
        // If the query gives "1000" where the file holds "0001000", the written text becomes Id
        // and the number moves to IdAsNumber. An empty written key leaves Id alone.
        if (!written.isEmpty() && written != r.Id) {
            r.IdAsNumber = r.Id;
            r.Id = written;
        }
        // Built after the key is settled, so "0001000" and "1000" count as different records.
        const QStringList fields{r.Id, r.Polis, r.Mcod, r.Hash, r.Family, r.Name, r.Father, r.Nomib, r.PolObl};
        if (examined.contains(fields))
            continue;
        examined.insert(fields);
        const QString reason = IdentificationFailure(r, c.tipStac, c.homeRegionCode);
        if (reason.isEmpty())
            continue;
        if (!tableStarted) {
            act.line();
            act.line(QStringLiteral(
                "Дальнейший формирование/прием отчета не возможен, в связи с тем, что обнаружены записи "));
            act.line(QStringLiteral("не прошедшие идентификацию в ТФ ОМС:"));
            act.line(kRule);
            act.line(QStringLiteral(
                "| № И.Б. |           ФИО             |                          Причина                          |"));
            act.line(kRule);
            tableStarted = true;
        }
        // An empty patronymic still leaves its dot, as in "Иванов И..".
        const QString shortName = r.Family + QLatin1Char(' ') + r.Name.left(1) + QLatin1Char('.')
            + r.Father.left(1) + QLatin1Char('.');
        act.line(ActWriter::row({{r.Nomib, 8}, {shortName, 27}, {reason, 59}}));
        act.line(kRule);
    }
    if (tableStarted)
        act.line();
    return tableStarted;
}

} // namespace zared::intake
