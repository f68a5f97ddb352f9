/*
 * Turns report inputs into pieces of SQL conditions and groups query rows by hospital. Each
 * fragment carries its text together with its bound values, so a caller can join several into one
 * statement. Column names and aliases are pasted into the text as they are, while input values are
 * bound as parameters; parameter names must therefore differ within a statement. The payment
 * choices take two steps: PayChoicesOf reads the ticked boxes, and PayKindsFragment writes the
 * condition. An empty choice means nobody for payment kinds but no restriction for marked
 * hospitals.
 */
#include "ReportQueries.h"

#include "platform/db/Query.h"

#include <QRegularExpression>

namespace zared::vorlask {

namespace {

// "column in (...)" through SqlFragment::inList, its placeholders renamed to <prefix><n> so that
// two lists of one statement do not collide.
db::SqlFragment inColumn(const QString& column, const QVariantList& values, const QString& prefix)
{
    const db::SqlFragment list = db::SqlFragment::inList(values);
    static const QRegularExpression placeholder(QStringLiteral(":v(\\d+)\\b"));
    QString text = list.text();
    text.replace(placeholder, QStringLiteral(":") + prefix + QStringLiteral("\\1"));
    db::SqlFragment f(column + QStringLiteral(" in ") + text);
    // The bound names must follow the renamed text: with the prefix "ts", ":v3" becomes ":ts3" and
    // the value "v3" is bound as "ts3".
    for (const auto& [name, value] : list.values())
        f.bind(prefix + name.mid(1), value);
    return f;
}

} // namespace

int NszValue(bool plainBox, bool nszBox)
{
    if (!nszBox)
        return 0;
    // Both boxes give 2, the НСЗ box alone 1, no НСЗ box 0. PayChoicesOf casts this number to Nsz,
    // so it must stay in step with the values of that enum.
    return plainBox ? 2 : 1;
}

QList<PayChoice> PayChoicesOf(const ReportInputs& inputs)
{
    QList<PayChoice> out;
    const auto pair = [&](int oplat, bool nszBox) {
        const bool plain = inputs.payKinds.contains(oplat);
        // With neither box ticked the kind is left out altogether. The plain box alone still
        // limits it to cases without НСЗ.
        if (!plain && !nszBox)
            return;
        out << PayChoice{oplat, Nsz(NszValue(plain, nszBox))};
    };
    // The order is fixed as 1, 2, 6, 7 whatever the order of ticking, so the same choice yields
    // the same SQL.
    pair(1, inputs.nszOms);
    if (inputs.payKinds.contains(2))
        out << PayChoice{2, Nsz::Any};
    pair(6, inputs.nszVmp);
    if (inputs.payKinds.contains(7))
        out << PayChoice{7, Nsz::Any};
    return out;
}

db::SqlFragment PayKindsFragment(const QList<PayChoice>& choices, const QString& oplatColumn,
                                 const QString& dopfondColumn, const QString& prefix)
{
    // No kind chosen must select nothing; an empty list of alternatives would leave invalid SQL.
    if (choices.isEmpty())
        return db::SqlFragment(QStringLiteral("(1 = 0)"));
    QStringList parts;
    std::vector<std::pair<QString, int>> values;
    for (int i = 0; i < choices.size(); ++i) {
        const QString name = prefix + QString::number(i);
        QString part = QStringLiteral("%1 = :%2").arg(oplatColumn, name);
        if (choices[i].nsz == Nsz::Without)
            part += QStringLiteral(" and coalesce(%1, 0) <> 1").arg(dopfondColumn);
        else if (choices[i].nsz == Nsz::Only)
            part += QStringLiteral(" and %1 = 1").arg(dopfondColumn);
        parts << QStringLiteral("(") + part + QStringLiteral(")");
        values.emplace_back(name, choices[i].oplat);
    }
    // The outer parentheses keep the "or" alternatives together when the fragment is joined to
    // others with "and".
    db::SqlFragment f(QStringLiteral("(") + parts.join(QStringLiteral(" or ")) + QStringLiteral(")"));
    for (const auto& [name, value] : values)
        f.bind(name, value);
    return f;
}

db::SqlFragment ResidenceFragment(Residence residence, const QString& inogorColumn, const QString& prefix)
{
    if (residence == Residence::LocalAndOther)
        return db::SqlFragment::neutral();
    if (residence == Residence::None)
        return db::SqlFragment(QStringLiteral("1 = 0")); // neither residence: nobody
    // Here the prefix is the whole parameter name. A row with a null in the column matches neither
    // Local nor Other.
    db::SqlFragment f(QStringLiteral("%1 = :%2").arg(inogorColumn, prefix));
    f.bind(prefix, residence == Residence::Local ? QStringLiteral("0") : QStringLiteral("1"));
    return f;
}

db::SqlFragment TipStacSetFragment(const QList<int>& types, const QString& column)
{
    QVariantList values;
    for (int t : types) {
        if (t < 1 || t > 4)
            throw ReportInputError(QStringLiteral("Неизвестный тип стационара: %1").arg(t));
        values << t;
    }
    // The prefix is fixed, as is "lpu" for hospitals, so two such lists of the same sort in one
    // statement would share parameter names.
    return inColumn(column, values, QStringLiteral("ts"));
}

db::SqlFragment PeriodFragment(const QString& column, const QDate& dateBeg, const QDate& dateEnd, const QString& prefix)
{
    // Both ends are included; the prefix "p" gives the parameters pDB and pDE.
    db::SqlFragment f(QStringLiteral("%1 between :%2DB and :%2DE").arg(column, prefix));
    f.bind(prefix + QStringLiteral("DB"), dateBeg);
    f.bind(prefix + QStringLiteral("DE"), dateEnd);
    return f;
}

db::SqlFragment HospitalListFragment(const QString& column, const QList<int>& ids)
{
    QVariantList values;
    for (int id : ids)
        values << id;
    return inColumn(column, values, QStringLiteral("lpu"));
}

db::SqlFragment MarkedHospitalsFragment(const QString& column, const QList<int>& marked)
{
    return marked.isEmpty() ? db::SqlFragment::neutral() : HospitalListFragment(column, marked);
}

db::SqlFragment SampleTypeFragment(int sampleType, const QString& caseAlias)
{
    // Any value other than 1 is treated as type 0.
    if (sampleType == 1)
        return db::SqlFragment(QStringLiteral("%1.SUM_MEK is null").arg(caseAlias));
    return db::SqlFragment(QStringLiteral("coalesce(%1.PR_NOV, 0) = 0").arg(caseAlias));
}

db::SqlFragment StageOneFragment(const QString& m)
{
    // Keeps a case unless one of its operations belongs to a stage other than 1 of the case's KSG,
    // by a stage row in force on the operation's date. An empty DATEEND means still in force, an
    // empty STAGE counts as 1, and a case without operations is kept.
    return db::SqlFragment(QStringLiteral(
        "not exists (select 1 from OPERAT o_st join STAGE_KSG sk_st on sk_st.USLUG = o_st.USLUG"
        " where o_st.ID_ILL = %1.ID_ILL and o_st.NOM_MTL = %1.NOM_MTL and sk_st.KSG = %1.KSG_ID"
        " and sk_st.DATEBEG <= o_st.DATE_OPER and (sk_st.DATEEND >= o_st.DATE_OPER or sk_st.DATEEND is null)"
        " and coalesce(sk_st.STAGE, 1) <> 1)").arg(m));
}

QString LaterStagesTable()
{
    // The same stage test as in StageOneFragment, so change both together. It has no alias, which
    // the caller must add; distinct stops several operations of one case from multiplying rows in
    // a join.
    return QStringLiteral(
        "(select distinct o_st.ID_ILL, o_st.NOM_MTL, sk_st.KSG from OPERAT o_st join STAGE_KSG sk_st on sk_st.USLUG = o_st.USLUG"
        " where sk_st.DATEBEG <= o_st.DATE_OPER and (sk_st.DATEEND >= o_st.DATE_OPER or sk_st.DATEEND is null)"
        " and coalesce(sk_st.STAGE, 1) <> 1)");
}

std::map<int, std::vector<FieldRow>> RowsByHospital(db::Query& q, const QString& lpuColumn)
{
    std::map<int, std::vector<FieldRow>> out;
    for (q.open(); !q.eof(); q.next()) {
        FieldRow row;
        for (const QString& name : q.resultSet()->names)
            row.emplace(name, q.fieldByName(name));
        // Rows keep the query's order within a hospital, while hospitals come out by id. One
        // without rows has no entry in the map.
        out[q.fieldByName(lpuColumn).asInt()].push_back(std::move(row));
    }
    q.close();
    return out;
}

} // namespace zared::vorlask
