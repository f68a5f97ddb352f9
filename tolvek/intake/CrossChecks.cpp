#include "CrossChecks.h"

namespace zared::intake {

namespace {

const QString kDate = QStringLiteral("dd.MM.yyyy");

QString text(const SqlRow& row, const char* field)
{
    return row.value(QString::fromLatin1(field)).toString().trimmed();
}

QDate date(const SqlRow& row, const char* field)
{
    const QVariant v = row.value(QString::fromLatin1(field));
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    const QString s = v.toString().trimmed();
    QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    return d.isValid() ? d : QDate::fromString(s, kDate);
}

bool samePerson(const TRec& a, const TRec& b)
{
    return a.Family == b.Family && a.Name == b.Name && a.Father == b.Father
        && a.Dr.toString(kDate) == b.Dr.toString(kDate);
}

// ":r0,:r1,..." with the numbers bound, so the report list never enters the SQL text.
QString repnList(const QList<int>& repns, QVariantMap& params)
{
    QStringList names;
    for (qsizetype i = 0; i < repns.size(); ++i) {
        const QString n = QStringLiteral("r%1").arg(i);
        names << QLatin1Char(':') + n;
        params.insert(n, repns.at(i));
    }
    return QLatin1Char('(') + names.join(QLatin1Char(',')) + QLatin1Char(')');
}

QVariantMap personParams(const CaseStay& s)
{
    return {{"id_ill", s.IdIll}, {"family", s.Family}, {"name", s.Name}, {"father", s.Father},
            {"dr", s.Dr}, {"in_stac", s.InStac}, {"out_stac", s.OutStac}};
}

} // namespace

QList<TRec> CollectOverlaps(const QList<TRec>& rows)
{
    QList<TRec> listed;
    if (rows.isEmpty())
        return listed;
    TRec current = rows.first();
    bool previousOverlapped = false;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const TRec& row = rows.at(i);
        const bool overlaps = samePerson(current, row) && current.OutStac > row.InStac;
        if (overlaps || previousOverlapped)
            listed.append(current);
        previousOverlapped = overlaps;
        current = row;
    }
    if (previousOverlapped)
        listed.append(current);
    return listed;
}

bool MarkOverlapsForPrint(QList<TRec>& listed, int tipStac)
{
    bool any = false;
    qsizetype begin = 0;
    while (begin < listed.size()) {
        qsizetype end = begin + 1;
        while (end < listed.size() && samePerson(listed.at(begin), listed.at(end)))
            ++end;
        bool chosen = false;
        for (qsizetype i = begin; i < end; ++i)
            chosen = chosen || listed.at(i).TipStac == tipStac;
        if (chosen) {
            for (qsizetype i = begin; i < end; ++i)
                listed[i].Print = true;
            any = true;
        }
        begin = end;
    }
    return any;
}

void ListDuplicatePatients(ActWriter& act, SqlSource& folder, const QDate& periodBeg, const QDate& periodEnd)
{
    const QList<SqlRow> rows = folder.select(
        QStringLiteral("select\n"
                       "  FAMILY,\n"
                       "  NAME,\n"
                       "  FATHER,\n"
                       "  DR,\n"
                       "  IN_STAC,\n"
                       "  OUT_STAC,\n"
                       "  CAST(count(*) AS INTEGER) cnt\n"
                       "from stacion\n"
                       "where\n"
                       "  (((out_stac>=:dPS) and (out_stac<=:dPP) and (res_lecen<>6)) or\n"
                       "  ((dz>=:dPS) and (dz<=:dPP) and (res_lecen=6)))\n"
                       "group by FAMILY,NAME,FATHER,DR,IN_STAC,OUT_STAC\n"
                       "having CAST(count(*) AS INTEGER)>1"),
        {{"dPS", periodBeg}, {"dPP", periodEnd}});
    if (rows.isEmpty()) {
        act.line(QStringLiteral("Двойных записей в базе не обнаружено."));
        return;
    }
    const QString rule = ActWriter::rule(ActWriter::rowLength({20, 15, 15, 10, 10}));
    act.line(QStringLiteral("Обнаружены двойные записи в базе:"));
    act.line(rule);
    act.line(ActWriter::row({{QStringLiteral("Фамилия"), 20},
                             {QStringLiteral("Имя"), 15},
                             {QStringLiteral("Отчество"), 15},
                             {QStringLiteral("Дата пост."), 10},
                             {QStringLiteral("Дата вып."), 10}}));
    act.line(rule);
    for (const SqlRow& r : rows) {
        act.line(ActWriter::row({{text(r, "FAMILY"), 20},
                                 {text(r, "NAME"), 15},
                                 {text(r, "FATHER"), 15},
                                 {date(r, "IN_STAC").toString(kDate), 10},
                                 {date(r, "OUT_STAC").toString(kDate), 10}}));
    }
    act.line(rule);
}

void ListOverlappingStays(ActWriter& act, SqlSource& folder, const QDate& periodBeg, const QDate& periodEnd,
                          int tipStac)
{
    const QList<SqlRow> rows = folder.select(
        QStringLiteral("select\n"
                       "  NOMIB,\n"
                       "  FAMILY,\n"
                       "  NAME,\n"
                       "  FATHER,\n"
                       "  DR,\n"
                       "  TIP_STAC,\n"
                       "  IN_STAC,\n"
                       "  OUT_STAC\n"
                       "from stacion\n"
                       "where\n"
                       "  (((out_stac>:ps) and (out_stac<:pp) and (res_lecen<>6)) or\n"
                       "  ((dz>:ps) and (dz<:pp) and (res_lecen=6)))\n"
                       "order by family, name, father, dr, in_stac, out_stac"),
        {{"ps", periodBeg}, {"pp", periodEnd}});
    QList<TRec> stays;
    stays.reserve(rows.size());
    for (const SqlRow& r : rows) {
        stays.append(TRec{text(r, "NOMIB"), text(r, "FAMILY"), text(r, "NAME"), text(r, "FATHER"),
                          date(r, "DR"), r.value(QStringLiteral("TIP_STAC")).toInt(), date(r, "IN_STAC"),
                          date(r, "OUT_STAC"), false});
    }
    QList<TRec> listed = CollectOverlaps(stays);
    if (!MarkOverlapsForPrint(listed, tipStac)) {
        act.line(QStringLiteral("В базе не обнаружено случаев госпитализации с перекрытием сроков по "
                                "выбранному типу стационара."));
        return;
    }
    const QList<int> widths = {10, 20, 15, 15, 10, 3, 10, 10};
    const QString rule = ActWriter::rule(ActWriter::rowLength(widths));
    act.line(QStringLiteral("В базе обнаружены случаи госпитализации с перекрытием сроков лечения:"));
    act.line(rule);
    act.line(ActWriter::row({{QStringLiteral("Ист.бол."), 10},
                             {QStringLiteral("Фамилия"), 20},
                             {QStringLiteral("Имя"), 15},
                             {QStringLiteral("Отчество"), 15},
                             {QStringLiteral("Дата рожд."), 10},
                             {QStringLiteral("ТС"), 3},
                             {QStringLiteral("Дата пост."), 10},
                             {QStringLiteral("Дата вып."), 10}}));
    for (const TRec& s : listed) {
        if (!s.Print)
            continue;
        act.line(rule);
        act.line(ActWriter::row({{s.Nomib, 10},
                                 {s.Family, 20},
                                 {s.Name, 15},
                                 {s.Father, 15},
                                 {s.Dr.toString(kDate), 10},
                                 {QString::number(s.TipStac), 3},
                                 {s.InStac.toString(kDate), 10},
                                 {s.OutStac.toString(kDate), 10}}));
    }
    act.line(rule);
}

QString OplatShortText(int oplat)
{
    switch (oplat) {
    case 1: return QStringLiteral("ОМС");
    case 2: return QStringLiteral("Бюджет");
    case 6: return QStringLiteral("ВМП");
    case 7: return QStringLiteral("Реабил.");
    default: return QString();
    }
}

QString TipStacShortText(int tipStac)
{
    switch (tipStac) {
    case 1: return QStringLiteral("КС");
    case 2: return QStringLiteral("Ст.при Пол.");
    case 3: return QStringLiteral("Ст.на Дому");
    case 4: return QStringLiteral("Ст.при Стац.");
    default: return QString();
    }
}

void StoredStayChecks::CheckStoredOverlap(const QList<int>& repns, const CaseStay& stay, CheckedCase& checked)
{
    QVariantMap params = personParams(stay);
    params.insert(QStringLiteral("date_beg"), ctx_.PeriodBeg);
    params.insert(QStringLiteral("lpu"), ctx_.LpuId);
    params.insert(QStringLiteral("tip_stac"), ctx_.TipStac);
    // "s.repn+0" keeps the server from reaching the stays through the run's reports (every stay
    // of the report for every case, which grows with the square of the report) instead of
    // through the person index; the same holds for the repeated-stay look-up below.
    const QString sql =
        QStringLiteral(
            "select s.nomib, r.tip_stac, r.oplat, r.repn from stacion s\n"
            "join mtl m on m.id_ill=s.id_ill\n"
            "join reports r on r.repn=s.repn+0\n"
            "where s.family=:family and s.name=:name and s.father=:father and s.dr=:dr\n"
            "     and ((s.in_stac between :in_stac and :out_stac) or (s.out_stac between :in_stac and :out_stac))\n"
            "     and (s.in_stac<>:out_stac and s.out_stac<>:in_stac) and s.id_ill<>:id_ill and s.sum_mek is null and\n"
            // The reviewed reports are those of the run's period start from another hospital
            // or of another type of stay than the report being taken in.
            "     ((r.date_beg=:date_beg and r.see1=1 and r.see2=1\n"
            "     and (r.lpu<>:lpu or r.tip_stac<>:tip_stac)) or (r.repn in ")
        + repnList(repns, params) + QStringLiteral("))");
    QString oplatText;
    QString stacText;
    for (const SqlRow& r : db_.select(sql, params)) {
        const QString o = OplatShortText(r.value(QStringLiteral("OPLAT")).toInt());
        const QString t = TipStacShortText(r.value(QStringLiteral("TIP_STAC")).toInt());
        if (!o.isEmpty())
            oplatText = o;
        if (!t.isEmpty())
            stacText = t;
        checked.Blocking = true;
        checked.RowErrText += QStringLiteral("Пересечение сроков с №") + text(r, "NOMIB") + QLatin1Char(' ')
            + oplatText + QStringLiteral(" (") + stacText + QStringLiteral(");");
    }
}

bool StoredStayChecks::CheckRepeatedStay(const QList<int>& repns, const CaseStay& stay, CheckedCase& checked)
{
    QVariantMap params = personParams(stay);
    params.insert(QStringLiteral("nom_mtl"), stay.NomMtl);
    const QString sql =
        QStringLiteral(
            "select r.tip_stac, r.oplat, r.repn, CAST(count(uc.uslug) AS INTEGER) u_cnt, "
            "CAST(count(uc1.uslug) AS INTEGER) u_cnt1 from stacion s\n"
            "join mtl m on m.id_ill=s.id_ill\n"
            "join reports r on r.repn=s.repn+0\n"
            "left join operat o1 on o1.id_ill=:id_ill and o1.nom_mtl=:nom_mtl\n"
            "left join usl_cost uc1 on uc1.uslug=o1.uslug and (uc1.ts=r.tip_stac or (uc1.ts=5 and r.tip_stac<>1)) "
            "and uc1.dbeg<=o1.date_oper and (uc1.dend>=o1.date_oper or uc1.dend is null)\n"
            "left join operat o on o.id_ill=m.id_ill and o.nom_mtl=m.nom_mtl\n"
            "left join usl_cost uc on uc.uslug=o.uslug and (uc.ts=r.tip_stac or (uc.ts=5 and r.tip_stac<>1)) "
            "and uc.dbeg<=s.out_stac and (uc.dend>=s.out_stac or uc.dend is null)\n"
            "where s.family=:family and s.name=:name and s.father=:father and s.dr=:dr\n"
            "     and s.in_stac=:in_stac and s.out_stac=:out_stac and s.id_ill<>:id_ill and s.sum_mek is null and\n"
            "((m.stac_diag <> 'N18.5') or (r.tip_stac <> 1)) and\n"
            "     (r.repn in ")
        + repnList(repns, params) + QStringLiteral(")\ngroup by r.tip_stac, r.oplat, r.repn");
    const QList<SqlRow> rows = db_.select(sql, params);
    QString oplatText;
    QString stacText;
    for (const SqlRow& r : rows) {
        const QString o = OplatShortText(r.value(QStringLiteral("OPLAT")).toInt());
        const QString t = TipStacShortText(r.value(QStringLiteral("TIP_STAC")).toInt());
        if (!o.isEmpty())
            oplatText = o;
        if (!t.isEmpty())
            stacText = t;
        if (r.value(QStringLiteral("U_CNT")).toInt() == 0 && r.value(QStringLiteral("U_CNT1")).toInt() == 0) {
            sanctions_.AddMek(checked.RowErrText,
                              QStringLiteral("Запись дублируется в ") + oplatText + QStringLiteral(" (")
                                  + stacText + QLatin1Char(')'),
                              71, stay.IdIll, checked.RowErrText, 1);
        }
    }
    return !rows.isEmpty();
}

} // namespace zared::intake
