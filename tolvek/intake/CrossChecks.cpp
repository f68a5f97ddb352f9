#include "CrossChecks.h"

#include <QHash>

#include <algorithm>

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

// The text as the database compares it: trailing blanks do not count.
QString blankTrimmed(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

QDate dateOf(const QVariant& v)
{
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

QVariantMap personParams(const CaseStay& s)
{
    return {{"id_ill", s.IdIll}, {"family", s.Family}, {"name", s.Name}, {"father", s.Father},
            {"dr", s.Dr}, {"in_stac", s.InStac}, {"out_stac", s.OutStac}};
}

} // namespace

QString BoundRepnList(const QList<int>& repns, QVariantMap& params)
{
    QStringList names;
    for (qsizetype i = 0; i < repns.size(); ++i) {
        const QString n = QStringLiteral("r%1").arg(i);
        names << QLatin1Char(':') + n;
        params.insert(n, repns.at(i));
    }
    return QLatin1Char('(') + names.join(QLatin1Char(',')) + QLatin1Char(')');
}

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

// A stored stay of a person of the run's reports as it was read, with what the checks ask of it.
struct StoredStayChecks::Candidate {
    int idIll = 0;
    QString nomib;
    int oplat = 0;              // of its report
    int tipStac = 0;            // of its report
    int stages = 0;             // a row of the overlap statement each
    QDate in;
    QDate out;
    bool wholeDays = false;     // both dates without a time of day (else the database judges)
    bool noMek = false;         // no first-level sum when read
    bool reviewedReport = false; // in a reviewed report of the period of another hospital or type of stay
    bool runReport = false;     // in one of this run's reports
    bool repeatReport = false;  // with a stage the repeat check looks at, in this run's reports
};

// A person as the statements compare one: names without trailing blanks, date of birth.
struct StoredStayChecks::Person {
    QString family;
    QString name;
    QString father;
    QDate dr;
    bool operator==(const Person&) const = default;
    friend size_t qHash(const Person& p, size_t seed = 0) { return qHashMulti(seed, p.family, p.name, p.father, p.dr); }
};

struct StoredStayChecks::Candidates {
    QList<int> repns;
    QHash<Person, QList<Candidate>> byPerson; // each person's stays by case number
};

StoredStayChecks::StoredStayChecks(SqlSource& reportDb, IntakeSanctions& sanctions, StoredStayContext context)
    : db_(reportDb), sanctions_(sanctions), ctx_(context)
{
}

StoredStayChecks::~StoredStayChecks() = default;

void StoredStayChecks::CaseRemoved(int idIll)
{
    removed_.insert(idIll);
}

void StoredStayChecks::readCandidates(const QList<int>& repns)
{
    QVariantMap params{{"date_beg", ctx_.PeriodBeg}, {"lpu", ctx_.LpuId}, {"tip_stac", ctx_.TipStac}};
    const QString run = BoundRepnList(repns, params);
    // The report conditions of the two checks' statements, as they stand there.
    const QString reviewed =
        QStringLiteral("r.date_beg=:date_beg and r.see1=1 and r.see2=1 and (r.lpu<>:lpu or r.tip_stac<>:tip_stac)");
    const QString inRun = QStringLiteral("r.repn in ") + run;
    const QString overlap = QLatin1Char('(') + reviewed + QStringLiteral(") or (") + inRun + QLatin1Char(')');
    const QString repeat = QStringLiteral("((m.stac_diag <> 'N18.5') or (r.tip_stac <> 1)) and (r.repn in ") + run
        + QLatin1Char(')');
    // Every person of the run's reports once, then that person's stays through the person index,
    // a row per stage.
    const QList<SqlRow> rows = db_.select(
        QStringLiteral("select p.family, p.name, p.father, p.dr, s.id_ill, s.nomib, r.oplat, r.tip_stac, s.in_stac, "
                       "s.out_stac,\n"
                       "  iif(cast(s.in_stac as date)=s.in_stac and cast(s.out_stac as date)=s.out_stac, 1, 0) as whole_days,\n"
                       "  iif(s.sum_mek is null, 1, 0) as no_mek,\n"
                       "  iif(")
            + reviewed + QStringLiteral(", 1, 0) as reviewed_report,\n  iif(") + inRun
            + QStringLiteral(", 1, 0) as run_report,\n  iif(") + repeat
            + QStringLiteral(", 1, 0) as repeat_report\n"
                             "from (select distinct family, name, father, dr from stacion where repn in ")
            + run
            + QStringLiteral(") p\n"
                             "join stacion s on s.family=p.family and s.name=p.name and s.father=p.father and s.dr=p.dr\n"
                             "join mtl m on m.id_ill=s.id_ill\n"
                             "join reports r on r.repn=s.repn+0\n"
                             "where (")
            + overlap + QStringLiteral(") or (") + repeat + QLatin1Char(')'),
        params);
    auto read = std::make_unique<Candidates>();
    read->repns = repns;
    for (const SqlRow& r : rows) {
        const Person person{blankTrimmed(r.value(QStringLiteral("FAMILY")).toString()),
                            blankTrimmed(r.value(QStringLiteral("NAME")).toString()),
                            blankTrimmed(r.value(QStringLiteral("FATHER")).toString()), dateOf(r.value(QStringLiteral("DR")))};
        QList<Candidate>& stays = read->byPerson[person];
        const int id = r.value(QStringLiteral("ID_ILL")).toInt();
        auto c = std::find_if(stays.begin(), stays.end(), [id](const Candidate& x) { return x.idIll == id; });
        if (c == stays.end()) {
            stays.append(Candidate{id, text(r, "NOMIB"), r.value(QStringLiteral("OPLAT")).toInt(),
                                   r.value(QStringLiteral("TIP_STAC")).toInt(), 0, dateOf(r.value(QStringLiteral("IN_STAC"))),
                                   dateOf(r.value(QStringLiteral("OUT_STAC"))), r.value(QStringLiteral("WHOLE_DAYS")).toInt() == 1,
                                   r.value(QStringLiteral("NO_MEK")).toInt() == 1,
                                   r.value(QStringLiteral("REVIEWED_REPORT")).toInt() == 1,
                                   r.value(QStringLiteral("RUN_REPORT")).toInt() == 1, false});
            c = stays.end() - 1;
        }
        ++c->stages;
        c->repeatReport = c->repeatReport || r.value(QStringLiteral("REPEAT_REPORT")).toInt() == 1;
    }
    for (QList<Candidate>& stays : read->byPerson)
        std::sort(stays.begin(), stays.end(), [](const Candidate& a, const Candidate& b) { return a.idIll < b.idIll; });
    read_ = std::move(read);
}

const QList<StoredStayChecks::Candidate>* StoredStayChecks::personStays(const QList<int>& repns, const CaseStay& stay)
{
    // A value the statement would bind as unknown, or a run without reports, is left to it.
    if (!ReadOnce || repns.isEmpty() || stay.Family.isNull() || stay.Name.isNull() || stay.Father.isNull()
        || !stay.Dr.isValid() || !stay.InStac.isValid() || !stay.OutStac.isValid())
        return nullptr;
    if (!read_ || read_->repns != repns)
        readCandidates(repns);
    const auto it = read_->byPerson.constFind(
        Person{blankTrimmed(stay.Family), blankTrimmed(stay.Name), blankTrimmed(stay.Father), stay.Dr});
    // The case's person was not read under these values: the database compares them.
    return it == read_->byPerson.constEnd() ? nullptr : &it.value();
}

namespace {

// One row of the overlap: its payment kind and type of stay carry over to a row that has none.
void addOverlap(CheckedCase& checked, QString& oplatText, QString& stacText, const QString& nomib, int oplat, int tipStac)
{
    const QString o = OplatShortText(oplat);
    const QString t = TipStacShortText(tipStac);
    if (!o.isEmpty())
        oplatText = o;
    if (!t.isEmpty())
        stacText = t;
    checked.Blocking = true;
    checked.RowErrText +=
        QStringLiteral("Пересечение сроков с №") + nomib + QLatin1Char(' ') + oplatText + QStringLiteral(" (") + stacText + QStringLiteral(");");
}

} // namespace

void StoredStayChecks::CheckStoredOverlap(const QList<int>& repns, const CaseStay& stay, CheckedCase& checked)
{
    QList<OverlapRow> rows; // a row per stage of each stay found, in the order of the cases
    const QList<Candidate>* stays = personStays(repns, stay);
    bool ask = stays == nullptr;
    QList<const Candidate*> found;
    for (qsizetype i = 0; !ask && i < stays->size(); ++i) {
        const Candidate& c = stays->at(i);
        if (c.idIll == stay.IdIll || !(c.reviewedReport || c.runReport) || removed_.contains(c.idIll))
            continue;
        if (!c.wholeDays) {
            ask = true;
            break;
        }
        const bool within = (c.in >= stay.InStac && c.in <= stay.OutStac) || (c.out >= stay.InStac && c.out <= stay.OutStac);
        if (!within || c.in == stay.OutStac || c.out == stay.InStac)
            continue;
        // The same stay twice in this run's reports is the repeated stay's to judge.
        if (!c.reviewedReport && c.in == stay.InStac && c.out == stay.OutStac)
            continue;
        // A sum this run wrote since may have been set or lifted.
        if (sanctions_.WrittenCases.contains(c.idIll))
            ask = true;
        else if (c.noMek)
            found << &c;
    }
    if (!ask) {
        for (const Candidate* c : found)
            for (int n = 0; n < c->stages; ++n)
                rows << OverlapRow{c->idIll, c->nomib, c->oplat, c->tipStac, c->runReport};
    } else {
        QVariantMap params = personParams(stay);
        params.insert(QStringLiteral("date_beg"), ctx_.PeriodBeg);
        params.insert(QStringLiteral("lpu"), ctx_.LpuId);
        params.insert(QStringLiteral("tip_stac"), ctx_.TipStac);
        const QString run = BoundRepnList(repns, params);
        // The reviewed reports are those of the run's period start from another hospital or of
        // another type of stay than the report being taken in.
        const QString reviewed = QStringLiteral("r.date_beg=:date_beg and r.see1=1 and r.see2=1\n"
                                                "     and (r.lpu<>:lpu or r.tip_stac<>:tip_stac)");
        // "s.repn+0" keeps the server from reaching the stays through the run's reports (every
        // stay of the report for every case, which grows with the square of the report) instead
        // of through the person index; the same holds for the repeated-stay look-up below. The
        // rows come in the order of the cases, as the stays read at once give them; "+0" sorts
        // the few rows found instead of walking the stages' case index for them.
        const QString sql =
            QStringLiteral("select s.id_ill, s.nomib, r.tip_stac, r.oplat, r.repn,\n"
                           "  iif(") + reviewed + QStringLiteral(", 1, 0) as reviewed_report,\n"
                           "  iif(r.repn in ") + run + QStringLiteral(", 1, 0) as run_report,\n"
                           "  iif(s.in_stac=:in_stac and s.out_stac=:out_stac, 1, 0) as same_dates\n"
                           "from stacion s\n"
                           "join mtl m on m.id_ill=s.id_ill\n"
                           "join reports r on r.repn=s.repn+0\n"
                           "where s.family=:family and s.name=:name and s.father=:father and s.dr=:dr\n"
                           "     and ((s.in_stac between :in_stac and :out_stac) or (s.out_stac between :in_stac and :out_stac))\n"
                           "     and (s.in_stac<>:out_stac and s.out_stac<>:in_stac) and s.id_ill<>:id_ill and s.sum_mek is null and\n"
                           "     ((") + reviewed + QStringLiteral(") or (r.repn in ") + run
            + QStringLiteral("))\norder by s.id_ill+0");
        for (const SqlRow& r : db_.select(sql, params)) {
            const bool inReviewed = r.value(QStringLiteral("REVIEWED_REPORT")).toInt() == 1;
            if (!inReviewed && r.value(QStringLiteral("SAME_DATES")).toInt() == 1)
                continue;
            rows << OverlapRow{r.value(QStringLiteral("ID_ILL")).toInt(), text(r, "NOMIB"),
                               r.value(QStringLiteral("OPLAT")).toInt(), r.value(QStringLiteral("TIP_STAC")).toInt(),
                               r.value(QStringLiteral("RUN_REPORT")).toInt() == 1};
        }
    }
    // A stay of this run refused earlier for overlapping this one is found all the same, though
    // the passes have removed it since: each of the two stays finds the other.
    const auto has = [](const QList<OverlapRow>& list, int idIll) {
        return std::any_of(list.cbegin(), list.cend(), [idIll](const OverlapRow& r) { return r.idIll == idIll; });
    };
    const QList<OverlapRow> told = toldBy_.value(stay.IdIll);
    const QList<OverlapRow> before = rows;
    for (const OverlapRow& t : told)
        if (!has(before, t.idIll))
            rows << t;
    std::stable_sort(rows.begin(), rows.end(), [](const OverlapRow& a, const OverlapRow& b) { return a.idIll < b.idIll; });
    QString oplatText;
    QString stacText;
    for (const OverlapRow& r : rows)
        addOverlap(checked, oplatText, stacText, r.nomib, r.oplat, r.tipStac);
    // The stays of this run it overlaps find it when their turn comes.
    QList<OverlapRow> own;
    for (const OverlapRow& r : rows) {
        if (!r.runReport || has(toldBy_.value(r.idIll), stay.IdIll))
            continue;
        if (own.isEmpty())
            own = ownRows(stay, stays);
        toldBy_[r.idIll] += own;
    }
}

QList<StoredStayChecks::OverlapRow> StoredStayChecks::ownRows(const CaseStay& stay, const QList<Candidate>* stays)
{
    QList<OverlapRow> own;
    if (stays)
        for (const Candidate& c : *stays)
            if (c.idIll == stay.IdIll)
                for (int n = 0; n < c.stages; ++n)
                    own << OverlapRow{c.idIll, c.nomib, c.oplat, c.tipStac, c.runReport};
    if (!own.isEmpty())
        return own;
    for (const SqlRow& r : db_.select(QStringLiteral("select s.nomib, r.oplat, r.tip_stac from stacion s\n"
                                                     "join mtl m on m.id_ill=s.id_ill\n"
                                                     "join reports r on r.repn=s.repn\n"
                                                     "where s.id_ill=:id_ill"),
                                      {{"id_ill", stay.IdIll}}))
        own << OverlapRow{stay.IdIll, text(r, "NOMIB"), r.value(QStringLiteral("OPLAT")).toInt(),
                          r.value(QStringLiteral("TIP_STAC")).toInt(), true};
    return own;
}

bool StoredStayChecks::CheckRepeatedStay(const QList<int>& repns, const CaseStay& stay, CheckedCase& checked)
{
    // Memory tells which cases repeat no stay; the rest ask the database, whose statement also
    // weighs the operations' tariffs of both cases.
    const QList<Candidate>* stays = personStays(repns, stay);
    bool ask = stays == nullptr;
    for (qsizetype i = 0; !ask && i < stays->size(); ++i) {
        const Candidate& c = stays->at(i);
        if (c.idIll == stay.IdIll || !c.repeatReport || removed_.contains(c.idIll)
            || (!c.noMek && !sanctions_.WrittenCases.contains(c.idIll)))
            continue;
        ask = !c.wholeDays || (c.in == stay.InStac && c.out == stay.OutStac);
    }
    if (!ask)
        return false;
    QVariantMap params = personParams(stay);
    params.insert(QStringLiteral("nom_mtl"), stay.NomMtl);
    const QString sql =
        QStringLiteral(
            "select r.tip_stac, r.oplat, r.repn, CAST(count(uc.uslug) AS INTEGER) u_cnt, "
            "CAST(count(uc1.uslug) AS INTEGER) u_cnt1, "
            "CAST(list(distinct CAST(s.id_ill AS varchar(12)), ',') AS varchar(8000)) partners from stacion s\n"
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
        + BoundRepnList(repns, params) + QStringLiteral(")\ngroup by r.tip_stac, r.oplat, r.repn");
    const QList<SqlRow> rows = db_.select(sql, params);
    QString oplatText;
    QString stacText;
    bool found = false;
    for (const SqlRow& r : rows) {
        const QString o = OplatShortText(r.value(QStringLiteral("OPLAT")).toInt());
        const QString t = TipStacShortText(r.value(QStringLiteral("TIP_STAC")).toInt());
        if (!o.isEmpty())
            oplatText = o;
        if (!t.isEmpty())
            stacText = t;
        QSet<int> partners;
        for (const QString& id : r.value(QStringLiteral("PARTNERS")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            partners.insert(id.trimmed().toInt());
        // The repeat is of the case's stay: a later stage of a case already sanctioned for
        // repeating these cases finds nothing new, and the case carries the sanction once.
        if (repeats_.value(stay.IdIll).contains(partners))
            continue;
        found = true;
        if (r.value(QStringLiteral("U_CNT")).toInt() == 0 && r.value(QStringLiteral("U_CNT1")).toInt() == 0) {
            sanctions_.AddMek(checked.RowErrText,
                              QStringLiteral("Запись дублируется в ") + oplatText + QStringLiteral(" (")
                                  + stacText + QLatin1Char(')'),
                              71, stay.IdIll, checked.RowErrText, 1);
            repeats_[stay.IdIll].append(partners);
        }
    }
    return found;
}

} // namespace zared::intake
