/*
 * Feeds the pricing from the report database and takes its results back. The reference tables are
 * loaded whole into memory, the stages of a report or of the recalculation are read as flat rows,
 * and the calculator runs over them through a store that answers its lookups and takes its writes.
 * The store holds writes back and sends them in batches: stage costs first, then the case totals
 * that the server sums from those stages, then stages written after their totals. Its own queries
 * flush what is waiting before they read. Amounts are held in hundredths of a kopeck and rounded
 * to kopecks when written.
 */
#include "SqlPricing.h"

#include "platform/db/SqlText.h"
#include "platform/db/Transaction.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>

namespace zared::pricing {

namespace {

// Money counts hundredths of a kopeck, so a column holding 12.34 is read as 1234 kopecks and
// becomes 123400. money() below is the way back; the two factors of 100 must stay in step.
Money moneyOf(const db::Field& f) { return f.asKopecks() * 100; }

// Keeps a null price apart from a price of zero, which moneyOf alone would not promise.
std::optional<Money> optMoney(const db::Field& f)
{
    if (f.isNull())
        return std::nullopt;
    return moneyOf(f);
}

// Null stays "no value" instead of turning into a number that could be compared with real codes.
std::optional<int> optInt(const db::Field& f)
{
    if (f.isNull())
        return std::nullopt;
    return f.asInt();
}

// A column of blanks counts as null, and a value comes back trimmed: " A01 " gives "A01", "   "
// gives nothing. Text columns read with plain asString() get neither treatment.
std::optional<QString> optText(const db::Field& f)
{
    const QString s = f.asString().trimmed();
    if (f.isNull() || s.isEmpty())
        return std::nullopt;
    return s;
}

// The names of the two date columns are passed in because the tables differ: DBEG and DEND,
// DATEBEG and DATEEND, or DATEFROM and DATETO.
Validity validity(const db::Query& q, const char* beg, const char* end)
{
    return Validity{q.fieldByName(QLatin1String(beg)).asDate(), q.fieldByName(QLatin1String(end)).asDate()};
}

// Asks the server's own catalogue, where names created without quotes stand in capitals. The name
// must therefore be passed in capitals, or an existing table is reported as absent.
bool tableExists(db::Connection& c, const QString& name)
{
    return !c.scalar(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = :n"),
                     {{QStringLiteral("n"), name}})
                .isNull();
}

// Common head of both stage queries; the callers append their "where", so the trailing blank
// matters. The stage is left-joined: a case without stages still gives a row, with null stage
// columns, unless the caller's condition on m drops it. IS_MEK is 1 only for a SUM_MEK that is
// present and zero: null gives 0, 0 gives 1, 150 gives 0.
const char* kStageSelect =
    "select m.id, s.id_ill, m.nom_mtl, m.kod_mes, m.profile, m.pr_oms, m.stac_diag, m.startd, m.finish,"
    " m.oplat mtl_oplat, m.intensiv, m.app_kd, m.rslt rslt_mtl, m.criteries, m.dreanim, m.cost_sf, m.vmp_met,"
    " m.stan_obsl, m.stan_lecen,"
    " s.out_stac, s.dz, s.sres_lechen, s.sishod_lece, s.family, s.name, s.father, s.pol, s.dr, s.vozrast,"
    " s.rankin, s.nomib, s.repn, r.tip_stac, r.lpu, r.date_end, l.ur_ksg, k.oms,"
    " iif((coalesce(s.sum_mek, 0)=0) and s.sum_mek is not null, 1, 0) is_mek"
    " from stacion s"
    " join reports r on r.repn = s.repn"
    " left join lpu l on l.id = r.lpu"
    " left join mtl m on m.id_ill = s.id_ill"
    " left join lst_koiki k on k.tip = m.profile ";

// The stages the pricing takes (m the stage, s its case): of the ordinary kind (VIDMTL 0) and of
// the payment kind :oplat; of kinds 1 and 7 those without a standard code and those whose
// standard, valid at the discharge, is valid from the month's first day :deps to its last day
// :depp (MES for codes of seven characters and more, MES_IT for shorter ones); of kind 6 those
// with a code. A stage is taken once however many book rows fit it. The other stages stay
// unpriced: the act lists them among those without a bed-day cost.
const char* kPricedStage =
    "m.oplat = :oplat and m.vidmtl = 0 and ("
    " ((:oplat = 1 or :oplat = 7) and (coalesce(trim(m.kod_mes), '') = ''"
    "  or (char_length(trim(m.kod_mes)) >= 7 and exists (select 1 from mes x where x.kod = trim(m.kod_mes)"
    "      and x.datefrom <= s.out_stac and (x.dateto >= s.out_stac or x.dateto is null)"
    "      and x.datefrom <= :deps and (x.dateto >= :depp or x.dateto is null)))"
    "  or (char_length(trim(m.kod_mes)) < 7 and exists (select 1 from mes_it x"
    "      where cast(x.kod as varchar(11)) = trim(m.kod_mes)"
    "      and x.datefrom <= :deps and (x.dateto >= :depp or x.dateto is null)))))"
    " or (:oplat = 6 and coalesce(trim(m.kod_mes), '') <> ''))";

// Opens the query itself, so all parameters must be set before the call. The order of the result
// is that of the query's "order by". Columns are found by alias, hence MTL_OPLAT and RSLT_MTL
// rather than the bare column names.
std::vector<StageRow> readStages(db::Query& q)
{
    std::vector<StageRow> rows;
    db::FieldsByName f(q);
    for (q.open(); !q.eof(); q.next()) {
        StageRow r;
        r.id = f("ID").asInt();
        r.idIll = f("ID_ILL").asInt();
        r.nomMtl = f("NOM_MTL").asInt();
        r.kodMes = f("KOD_MES").asString();
        r.profile = f("PROFILE").asInt();
        r.prOms = f("PR_OMS").asInt();
        r.stacDiag = f("STAC_DIAG").asString();
        r.startd = f("STARTD").asDate();
        r.finish = f("FINISH").asDate();
        r.mtlOplat = f("MTL_OPLAT").asInt();
        r.intensiv = f("INTENSIV").asInt();
        r.appKd = f("APP_KD").asInt();
        r.rsltMtl = f("RSLT_MTL").asInt();
        r.criteries = f("CRITERIES").asString();
        r.dreanim = f("DREANIM").asString();
        // On null the member keeps the value StageRow starts with; a null is not read as a cost of
        // zero here.
        if (!f("COST_SF").isNull())
            r.costSf = f("COST_SF").asDouble();
        r.vmpMet = f("VMP_MET").asString();
        r.stanObsl = f("STAN_OBSL").asInt();
        r.stanLecen = f("STAN_LECEN").asInt();
        r.outStac = f("OUT_STAC").asDate();
        // The case's DZ is read as a date when it holds one; otherwise the discharge date stands.
        r.dz = f("DZ").asDate();
        // DZ may be a text column, so a date written as "05.03.2016" is tried next. Text in
        // another form fails to parse and falls through to the discharge date.
        if (!r.dz.isValid())
            r.dz = QDate::fromString(f("DZ").asString().trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!r.dz.isValid())
            r.dz = r.outStac;
        r.sresLechen = f("SRES_LECHEN").asInt();
        r.sishodLece = f("SISHOD_LECE").asInt();
        r.family = f("FAMILY").asString();
        r.name = f("NAME").asString();
        r.father = f("FATHER").asString();
        r.pol = f("POL").asInt();
        r.dr = f("DR").asDate();
        r.vozrast = f("VOZRAST").asInt();
        // Kept optional, unlike the neighbouring numbers, so that a missing value is not taken for
        // a score of 0.
        r.rankin = optInt(f("RANKIN"));
        r.nomib = f("NOMIB").asString();
        r.repn = f("REPN").asInt();
        r.tipStac = f("TIP_STAC").asInt();
        r.lpu = f("LPU").asInt();
        r.reportDateEnd = f("DATE_END").asDate();
        r.urKsg = f("UR_KSG").asString().trimmed();
        r.oms = f("OMS").asInt();
        r.isMek = f("IS_MEK").asInt();
        rows.push_back(r);
    }
    return rows;
}

} // namespace

// Reads each table completely, without a date filter: the validity periods travel with the rows,
// so one loaded set serves cases of different dates. Each query lives in its own block and is gone
// before the next one opens. The result is a snapshot; later changes to the tables are not seen by
// a run that has started.
GrouperTables loadGrouperTables(db::Connection& c)
{
    GrouperTables t;
    {
        db::Query q(c, QStringLiteral("select id, ksg_id, mkb, uslug, dop_mkb, criteria_code, los, pol, vozr, ts, dbeg, dend"
                                      " from spr_ksg_group"));
        for (q.open(); !q.eof(); q.next()) {
            KsgGroupRule g;
            g.id = q.fieldByName(QStringLiteral("ID")).asInt();
            g.ksgId = q.fieldByName(QStringLiteral("KSG_ID")).asInt();
            // The optional columns of a rule keep "not filled in" apart from a real value, for
            // texts through optText and for numbers through optInt.
            g.mkb = optText(q.fieldByName(QStringLiteral("MKB")));
            g.uslug = optText(q.fieldByName(QStringLiteral("USLUG")));
            g.dopMkb = optText(q.fieldByName(QStringLiteral("DOP_MKB")));
            g.criteriaCode = optText(q.fieldByName(QStringLiteral("CRITERIA_CODE")));
            g.los = optInt(q.fieldByName(QStringLiteral("LOS")));
            g.pol = optInt(q.fieldByName(QStringLiteral("POL")));
            g.vozr = optInt(q.fieldByName(QStringLiteral("VOZR")));
            g.ts = q.fieldByName(QStringLiteral("TS")).asInt();
            g.valid = validity(q, "DBEG", "DEND");
            t.groups.push_back(g);
        }
    }
    {
        db::Query q(c, QStringLiteral("select ksg_id, ts, oplat, gr, sgr, ovshort, ovlong, rec_ksg, dbeg, dend from spr_ksg"));
        for (q.open(); !q.eof(); q.next()) {
            KsgRow k;
            k.ksgId = q.fieldByName(QStringLiteral("KSG_ID")).asInt();
            k.ts = q.fieldByName(QStringLiteral("TS")).asInt();
            k.oplat = q.fieldByName(QStringLiteral("OPLAT")).asInt();
            k.gr = optInt(q.fieldByName(QStringLiteral("GR")));
            k.sgr = optInt(q.fieldByName(QStringLiteral("SGR")));
            k.ovShort = q.fieldByName(QStringLiteral("OVSHORT")).asInt();
            k.ovLong = q.fieldByName(QStringLiteral("OVLONG")).asInt();
            k.recKsg = optText(q.fieldByName(QStringLiteral("REC_KSG")));
            k.valid = validity(q, "DBEG", "DEND");
            t.ksgs.push_back(k);
        }
    }
    {
        db::Query q(c, QStringLiteral("select ksg, ts, r_ur, g_ur, k_ur, n_ur, f_ur, dbeg, dend from spr_ksg_cost"));
        for (q.open(); !q.eof(); q.next()) {
            KsgCostRow k;
            k.ksg = q.fieldByName(QStringLiteral("KSG")).asInt();
            k.ts = q.fieldByName(QStringLiteral("TS")).asInt();
            // The index in cost[] is the numeric value of TariffColumn, and tariffColumnName must
            // yield one of the five names selected above. A new tariff column needs the enum, the
            // select list and this bound changed together. A null tariff stays empty rather than
            // zero.
            for (int i = 0; i < 5; ++i)
                k.cost[i] = optMoney(q.fieldByName(tariffColumnName(static_cast<TariffColumn>(i))));
            k.valid = validity(q, "DBEG", "DEND");
            t.costs.push_back(k);
        }
    }
    {
        db::Query q(c, QStringLiteral("select grp, kf, dbeg, dend from group_kf"));
        for (q.open(); !q.eof(); q.next())
            t.groupKf.push_back({q.fieldByName(QStringLiteral("GRP")).asInt(), q.fieldByName(QStringLiteral("KF")).asDouble(),
                                 validity(q, "DBEG", "DEND")});
    }
    {
        db::Query q(c, QStringLiteral("select mkb, kod_obl from ksg16_politravm"));
        for (q.open(); !q.eof(); q.next())
            t.politrauma.push_back({q.fieldByName(QStringLiteral("MKB")).asString().trimmed(),
                                    optInt(q.fieldByName(QStringLiteral("KOD_OBL")))});
    }
    {
        db::Query q(c, QStringLiteral("select ksg, uslug, stage, cost, kv, datebeg, dateend from stage_ksg"));
        for (q.open(); !q.eof(); q.next()) {
            StageKsgRow s;
            s.ksg = q.fieldByName(QStringLiteral("KSG")).asInt();
            s.uslug = optText(q.fieldByName(QStringLiteral("USLUG")));
            s.stage = optInt(q.fieldByName(QStringLiteral("STAGE")));
            s.cost = optMoney(q.fieldByName(QStringLiteral("COST")));
            // Tested for null first, so that an absent factor leaves kv as StageKsgRow starts it.
            if (!q.fieldByName(QStringLiteral("KV")).isNull())
                s.kv = q.fieldByName(QStringLiteral("KV")).asDouble();
            s.valid = validity(q, "DATEBEG", "DATEEND");
            t.stageKsg.push_back(s);
        }
    }
    {
        db::Query q(c, QStringLiteral("select uslug, ts, cost, type_uslug, dbeg, dend from usl_cost"));
        for (q.open(); !q.eof(); q.next())
            t.uslCost.push_back({q.fieldByName(QStringLiteral("USLUG")).asString(), q.fieldByName(QStringLiteral("TS")).asInt(),
                                 optMoney(q.fieldByName(QStringLiteral("COST"))),
                                 optInt(q.fieldByName(QStringLiteral("TYPE_USLUG"))), validity(q, "DBEG", "DEND")});
    }
    {
        db::Query q(c, QStringLiteral("select uslug, ts, grp, sgr, dbeg, dend from usl_group"));
        for (q.open(); !q.eof(); q.next())
            t.uslGroup.push_back({q.fieldByName(QStringLiteral("USLUG")).asString(), q.fieldByName(QStringLiteral("TS")).asInt(),
                                  optInt(q.fieldByName(QStringLiteral("GRP"))), optInt(q.fieldByName(QStringLiteral("SGR"))),
                                  validity(q, "DBEG", "DEND")});
    }
    {
        db::Query q(c, QStringLiteral("select mkb, grp, kf, dbeg, dend from cop_kf"));
        for (q.open(); !q.eof(); q.next())
            t.copKf.push_back({q.fieldByName(QStringLiteral("MKB")).asString().trimmed(), optInt(q.fieldByName(QStringLiteral("GRP"))),
                               q.fieldByName(QStringLiteral("KF")).asDouble(), validity(q, "DBEG", "DEND")});
    }
    {
        db::Query q(c, QStringLiteral("select id, vmp_mes, met_kod, vmp_kod, diags, uslug, cost, anaestes, grp, datefrom, dateto from vmp"));
        for (q.open(); !q.eof(); q.next()) {
            VmpMethod v;
            v.id = q.fieldByName(QStringLiteral("ID")).asInt();
            v.vmpMes = q.fieldByName(QStringLiteral("VMP_MES")).asString();
            v.metKod = q.fieldByName(QStringLiteral("MET_KOD")).asString();
            v.vmpKod = q.fieldByName(QStringLiteral("VMP_KOD")).asString();
            v.diags = q.fieldByName(QStringLiteral("DIAGS")).asString();
            v.uslug = q.fieldByName(QStringLiteral("USLUG")).asString();
            v.cost = optMoney(q.fieldByName(QStringLiteral("COST")));
            v.anaestes = q.fieldByName(QStringLiteral("ANAESTES")).asString();
            v.grp = optInt(q.fieldByName(QStringLiteral("GRP")));
            v.valid = validity(q, "DATEFROM", "DATETO");
            t.vmp.push_back(v);
        }
    }
    {
        // The inner join gives one plan row per index and month; an index without monthly rows
        // does not appear at all.
        db::Query q(c, QStringLiteral("select p.lpu, p.oplat, p.ts, p.profile, pm.n_month, pm.ry_m, pm.gy_m, pm.ky_m"
                                      " from planindex p join plan2month pm on pm.plan_idx = p.id"));
        for (q.open(); !q.eof(); q.next())
            t.plans.push_back({q.fieldByName(QStringLiteral("LPU")).asInt(), q.fieldByName(QStringLiteral("OPLAT")).asInt(),
                               q.fieldByName(QStringLiteral("TS")).asInt(), q.fieldByName(QStringLiteral("PROFILE")).asInt(),
                               q.fieldByName(QStringLiteral("N_MONTH")).asInt(), q.fieldByName(QStringLiteral("RY_M")).asDouble(),
                               q.fieldByName(QStringLiteral("GY_M")).asDouble(), q.fieldByName(QStringLiteral("KY_M")).asDouble()});
    }
    {
        db::Query q(c, QStringLiteral("select mkb_old, mkb_new from mkb_to_mkb14"));
        for (q.open(); !q.eof(); q.next())
            t.mkbToMkb14.insert(q.fieldByName(QStringLiteral("MKB_OLD")).asString(), q.fieldByName(QStringLiteral("MKB_NEW")).asString());
    }
    // Standard terms; a code may carry several validity periods, the later row wins.
    for (const auto& [table, target] : {std::pair{QStringLiteral("MES"), &t.mesSrok}, std::pair{QStringLiteral("MES_IT"), &t.mesItSrok}}) {
        // A database without the table leaves its map empty instead of failing the whole load.
        if (!tableExists(c, table))
            continue;
        // The ascending order is what makes the latest period win, because insert() replaces the
        // earlier term: a code with 10 days from 2013 and 12 days from 2014 ends with 12. The cast
        // gives the code as text in both tables, so one loop can read them.
        db::Query q(c, QStringLiteral("select cast(kod as varchar(20)) kod, srok from ") + table // fixed table name
                           + QStringLiteral(" order by datefrom"));
        for (q.open(); !q.eof(); q.next())
            target->insert(q.fieldByName(QStringLiteral("KOD")).asString().trimmed(), q.fieldByName(QStringLiteral("SROK")).asInt());
    }
    {
        db::Query q(c, QStringLiteral("select id from lpu where fed_lpu = 1"));
        for (q.open(); !q.eof(); q.next())
            t.federalHospitals.insert(q.fieldByName(QStringLiteral("ID")).asInt());
    }
    {
        db::Query q(c, QStringLiteral("select holiday from holiday"));
        for (q.open(); !q.eof(); q.next())
            t.holidays.insert(q.fieldByName(QStringLiteral("HOLIDAY")).asDate());
    }
    {
        // Sorted by day, so each hospital's list is built in date order.
        db::Query q(c, QStringLiteral("select lpu_code, except_day, day_type from holiday_except order by except_day"));
        for (q.open(); !q.eof(); q.next())
            t.exceptions[q.fieldByName(QStringLiteral("LPU_CODE")).asInt()].push_back(
                {q.fieldByName(QStringLiteral("EXCEPT_DAY")).asDate(), q.fieldByName(QStringLiteral("DAY_TYPE")).asInt()});
    }
    // Comes last, when every table above is filled: rows added afterwards would not have been
    // there for it to work on.
    t.index();
    return t;
}

// Stages of one report that the conditions of kPricedStage admit. A payment kind other than 1, 6
// or 7 fits none of its branches and gives an empty list. The stages of a case come next to each
// other and in stage order, since the case number follows the discharge date in the sort.
std::vector<StageRow> loadReportStages(db::Connection& connection, int repn, int oplat, const QDate& monthStart)
{
    db::Query q(connection, QLatin1String(kStageSelect) + QStringLiteral("where s.repn = :repn and ")
                                + QLatin1String(kPricedStage) + QStringLiteral(" order by s.out_stac, s.id_ill, m.nom_mtl"));
    q.setParam(QStringLiteral("repn"), repn);
    q.setParam(QStringLiteral("oplat"), oplat);
    // monthStart must be the first day of the month, because the last day is derived from it: 1
    // February 2016 plus one month less one day gives 29 February. A standard has to cover this
    // whole span, not just the discharge date.
    q.setParam(QStringLiteral("deps"), monthStart);
    q.setParam(QStringLiteral("depp"), monthStart.addMonths(1).addDays(-1));
    return readStages(q);
}

// No condition touches m, so a case without stages also comes as a row here. SUM_MEK is required
// to be null, hence IS_MEK is 0 in all these rows.
std::vector<StageRow> loadRecalculationStages(db::Connection& connection)
{
    // Every stage of the accepted day-hospital reports of the year, whatever its kind or standard:
    // the recalculation takes them all, as it always has.
    db::Query q(connection, QLatin1String(kStageSelect)
                                + QStringLiteral("where (r.see1=1) and (r.see2=1) and r.oplat<>6 and"
                                                 " s.sum_mek is null and r.tip_stac<>1"
                                                 " order by r.tip_stac, r.repn, s.id_ill, m.nom_mtl"));
    return readStages(q);
}

namespace {

// The columns a stage write sets, in the order of stageValues(); the last four only for period
// years other than 2014.
const char* const kStageColumns[] = {"KD", "KDFMTL", "OCNCOST", "DOPCOST", "COP1COST", "COP2COST", "COP3COST",
                                     "PR_OMS", "KDOMS", "KDMES", "KDSVMES", "KDNOT", "OCNCOSTPOMES", "OCNCOSTSVMES",
                                     "COSTINTENSIV", "APP_COST", "MOD_FFOMS_COST", "MOD_ZARED_COST", "MOD_KD",
                                     "MOD_TRAIN_COST", "KSG_ID", "ONECH_COST", "UR_COST", "KF_COST", "CALC_COMMENT",
                                     "CALC_KF"};
// The first 22 of the 26 columns, up to ONECH_COST. The columns are cut by position, so a column
// meant for both layouts must be inserted before UR_COST, and this number raised with it.
constexpr int kStageColumns2014 = 22;

// Rows of one server call: the stage write carries two long texts a row, and a call's inputs
// must stay within the server's 64 KB.
constexpr int kStagesPerCall = 16;
// A case row is four short values, without the long texts of a stage, so more rows go into one
// call.
constexpr int kCasesPerCall = 32;
// A service row is just a cost and a key, which allows the largest batch of the three.
constexpr int kServicesPerCall = 64;
// Case totals kept before they are written (with the stages they sum, which go first).
constexpr int kCasesWaiting = 256;

// Rounds to whole kopecks first and then drops the two extra digits, so the division loses
// nothing: 123456 is rounded to 123500 or 123400 by roundKopecks, never cut off by the division
// itself.
QVariant money(Money v) { return db::detail::kopecksToDecimal(roundKopecks(v) / 100); }

// The values are matched to the statement by position, so this list must follow kStageColumns
// exactly, with the key last: 22 values and the id, 23 in all, or 26 and the id, 27, for an
// extended write. The length has to suit the batch the row is added to.
QVariantList stageValues(const StageWrite& w)
{
    QVariantList v{w.kd,           w.kdfmtl,       money(w.ocnCost),  money(w.dopCost),   money(w.cop1),
                   money(w.cop2),  money(w.cop3),  w.prOms,           w.kdOms,            w.kdMes,
                   w.kdSvMes,      w.kdNot,        money(w.costPoMes), money(w.costSvMes), money(w.costIntensiv),
                   money(w.appCost), money(w.ffoms), money(w.zared),  w.modKd,            money(w.modTrain),
                   w.ksgId,        money(w.onech)};
    // An absent factor or code list is written as null, which also clears what an earlier pricing
    // left in the column.
    if (w.extended)
        v << w.careLevel << (w.kf ? QVariant(*w.kf) : QVariant()) << w.comment
          << (w.kfCodes ? QVariant(*w.kfCodes) : QVariant());
    v << w.id;
    return v;
}

// Builds "update mtl set KD=:KD, KDFMTL=:KDFMTL, ... where id=:ID" from the first `columns` names.
// The names come from the fixed table above, so no outside text enters the SQL.
std::unique_ptr<db::StatementBatch> stageBatch(db::Connection& c, int columns)
{
    QString set;
    std::vector<std::pair<QString, QString>> params;
    for (int i = 0; i < columns; ++i) {
        const QString col = QLatin1String(kStageColumns[i]);
        set += (i ? QStringLiteral(", ") : QString()) + col + QStringLiteral("=:") + col;
        // Each parameter is declared with the type of the column it goes to, so a change of the
        // column's type needs no change here.
        params.emplace_back(col, QStringLiteral("type of column mtl.") + col);
    }
    // The key is declared after the columns because stageValues() appends it last.
    params.emplace_back(QStringLiteral("ID"), QStringLiteral("type of column mtl.id"));
    return std::make_unique<db::StatementBatch>(c, QStringLiteral("update mtl set ") + set + QStringLiteral(" where id=:ID"),
                                                std::move(params), kStagesPerCall);
}

// Adds the time from its construction to the end of its scope to two counters, also when the scope
// is left by an exception. It holds references, so the counters must outlive it. Two timers open
// at once would count the same time twice in the total; this is why the store's methods call
// flush(), which has timers of its own, before starting theirs or after closing them.
class Timer {
public:
    Timer(qint64& sink, qint64& part) : sink_(sink), part_(part) { t_.start(); }
    ~Timer()
    {
        const qint64 ns = t_.nsecsElapsed();
        sink_ += ns;
        part_ += ns;
    }

private:
    qint64& sink_;
    qint64& part_;
    QElapsedTimer t_;
};

} // namespace

// Creates the queries and batches once, to be used again for every case with new parameters. Both
// stage layouts are made, since a run may write either.
SqlPricingStore::SqlPricingStore(db::Connection& c) : connection_(c)
{
    opers_ = std::make_unique<db::Query>(
        c, QStringLiteral("select o.id, o.nom_mtl, o.uslug, o.date_oper, o.anaesthes, o.multi, o.npl from operat o"
                          " where o.id_ill = :id_ill"));
    diags_ = std::make_unique<db::Query>(c, QStringLiteral("select d.diag, d.status from diags d where d.mtl_id = :mtl_id"));
    eco_ = std::make_unique<db::Query>(c, QStringLiteral("select eco_stages_out from get_eco_info(:id_ill)"));
    // Takes the latest first-stage cycle of the same hospital, birth date and card number
    // discharged no later than the case. It counts if its report is accepted or is the current one
    // and the case has no SUM_MEK, or if it ended in an earlier year than the report: for a report
    // ending in March 2017 a cycle of 2016 counts without acceptance. Where no report date is
    // found, the last day of 2016 stands in.
    ecoStart_ = std::make_unique<db::Query>(
        c, QStringLiteral("select first 1 coalesce(cast(r.date_end as date), date '2016-12-31') as fd from maked_eco mk"
                          " left join stacion s on s.id_ill=mk.id_ill left join reports r on r.repn=s.repn"
                          " where mk.lpu_id=:lpu and mk.dr=:dr and mk.nomib=:nomib and (mk.out_stac<=:out_stac) and"
                          " ((((r.see1=1 and r.see2=1) or (s.repn=:repn)) and s.sum_mek is null) or"
                          " (extract(year from mk.out_stac) < extract(year from cast(:start_drep as date))))"
                          " and (mk.stage=1) order by mk.out_stac desc, mk.stage desc"));
    // All 26 columns here and the shortened list on the next line; writeStage() picks between the
    // two.
    upMtl_ = stageBatch(c, int(std::size(kStageColumns)));
    upMtl2014_ = stageBatch(c, kStageColumns2014);
    // The case's sum of its stages goes to both of its columns: summed once, not once a column.
    upStac_ = std::make_unique<db::StatementBatch>(
        c,
        QStringLiteral("merge into stacion s"
                       " using (select sum(m.ocncost) as cost from mtl m where m.id_ill=:p_id_ill and m.oplat=:oplat) t"
                       " on s.id_ill=:p_id_ill"
                       " when matched then update set KDMTL=:p_KDMTL, COPALLCOSTMTL=:p_CopAllCostMTL,"
                       " OCNCOSTMTL=t.cost, MTLCOSTMTL=t.cost"),
        std::vector<std::pair<QString, QString>>{{QStringLiteral("p_KDMTL"), QStringLiteral("type of column stacion.kdmtl")},
                                                 {QStringLiteral("p_CopAllCostMTL"), QStringLiteral("type of column stacion.copallcostmtl")},
                                                 {QStringLiteral("p_id_ill"), QStringLiteral("type of column stacion.id_ill")},
                                                 {QStringLiteral("oplat"), QStringLiteral("type of column mtl.oplat")}},
        kCasesPerCall);
    upOper_ = std::make_unique<db::StatementBatch>(
        c, QStringLiteral("update operat o set o.cost=:cost where o.id=:id"),
        std::vector<std::pair<QString, QString>>{{QStringLiteral("cost"), QStringLiteral("type of column operat.cost")},
                                                 {QStringLiteral("id"), QStringLiteral("type of column operat.id")}},
        kServicesPerCall);
    // One number of days goes into four columns of the stage; its costs are not touched.
    mekMtl_ = std::make_unique<db::Query>(
        c, QStringLiteral("update MTL m set m.kdoms=:KD, m.kd=:KD, m.KDFMTL=:KD, m.KDMES=:KD where m.id=:id"));
    mekStac_ = std::make_unique<db::Query>(c, QStringLiteral("update STACION s set s.KDMTL=:KDMTL where s.id_ill=:id_ill"));
}

// Sends the totals and trailing stages that still wait, so a caller need not flush at the end. The
// connection must still be alive then. During the unwinding of an exception nothing is sent, as
// the run has failed already.
SqlPricingStore::~SqlPricingStore()
{
    if (std::uncaught_exceptions() > 0 || (caseOrder_.empty() && trailingStages_.empty()))
        return;
    // An exception leaving a destructor would end the program, so a failed write is logged and
    // turned into a rollback instead.
    try {
        flush();
    } catch (const std::exception& e) {
        // The totals are lost: a guard left without commit makes the whole transaction roll
        // back, so that it cannot commit without them.
        qCritical("Case totals could not be written: %s", e.what());
        db::Transaction::abandon(connection_);
    }
}

namespace {

OperRow readOper(const db::Query& q)
{
    OperRow o;
    o.id = q.fieldByName(QStringLiteral("ID")).asInt();
    o.nomMtl = q.fieldByName(QStringLiteral("NOM_MTL")).asInt();
    o.uslug = q.fieldByName(QStringLiteral("USLUG")).asString();
    o.dateOper = q.fieldByName(QStringLiteral("DATE_OPER")).asDate();
    o.anaesthes = optInt(q.fieldByName(QStringLiteral("ANAESTHES")));
    o.multi = optInt(q.fieldByName(QStringLiteral("MULTI")));
    o.npl = q.fieldByName(QStringLiteral("NPL")).asInt();
    return o;
}

} // namespace

// Replaces a query per case or stage with three per report. From then on the lookups answer from
// these maps, and a case or stage outside the loaded reports gets an empty answer, so `rows` must
// cover everything the run will ask about. The maps do not go stale through the store's own
// writes: those change costs and days, which are not among the columns kept here.
void SqlPricingStore::prefetch(const std::vector<StageRow>& rows)
{
    Timer t(elapsedNs_, statementNs_[0]);
    QSet<int> repns, cases;
    for (const auto& r : rows) {
        // Sets, because a report and a case repeat on each of their stages; every report is
        // queried once.
        repns.insert(r.repn);
        cases.insert(r.idIll);
    }
    opersByCase_.clear();
    diagsByStage_.clear();
    casesWithCycle_.clear();
    db::Query o(connection_, QStringLiteral("select o.id, o.id_ill, o.nom_mtl, o.uslug, o.date_oper, o.anaesthes, o.multi, o.npl"
                                            " from operat o join stacion s on s.id_ill = o.id_ill where s.repn = :repn"));
    db::Query d(connection_, QStringLiteral("select d.mtl_id, d.diag, d.status from diags d"
                                            " join mtl m on m.id = d.mtl_id where m.repn = :repn"));
    db::Query e(connection_, QStringLiteral("select distinct mk.id_ill from maked_eco mk"
                                            " join stacion s on s.id_ill = mk.id_ill where s.repn = :repn"));
    for (int repn : repns) {
        o.setParam(QStringLiteral("repn"), repn);
        for (o.open(); !o.eof(); o.next()) {
            const int ill = o.fieldByName(QStringLiteral("ID_ILL")).asInt();
            // The query returns the whole report, while the run may price only part of its cases;
            // the services of the others are not kept.
            if (cases.contains(ill))
                opersByCase_[ill].push_back(readOper(o));
        }
        d.setParam(QStringLiteral("repn"), repn);
        for (d.open(); !d.eof(); d.next())
            diagsByStage_[d.fieldByName(QStringLiteral("MTL_ID")).asInt()].push_back(
                {d.fieldByName(QStringLiteral("DIAG")).asString().trimmed(), d.fieldByName(QStringLiteral("STATUS")).asInt()});
        e.setParam(QStringLiteral("repn"), repn);
        for (e.open(); !e.eof(); e.next())
            casesWithCycle_.insert(e.fieldByName(QStringLiteral("ID_ILL")).asInt());
    }
    // By id within each case, the same order the direct query in caseOperations() gives, so both
    // ways lead to the same pricing.
    for (auto& v : opersByCase_)
        std::sort(v.begin(), v.end(), [](const OperRow& a, const OperRow& b) { return a.id < b.id; });
    // Set after all reports are read: if a first prefetch fails midway, the lookups go on asking
    // the database instead of trusting half-filled maps.
    prefetched_ = true;
}

std::vector<OperRow> SqlPricingStore::caseOperations(int idIll)
{
    // An unknown case yields an empty list, just as a case without services does.
    if (prefetched_)
        return opersByCase_.value(idIll);

    // The waiting writes reach the server before the read, so the answer reflects them. It stands
    // before the timer to keep its time out of this statement's share.
    flush();
    Timer t(elapsedNs_, statementNs_[0]);
    std::vector<OperRow> rows;
    opers_->setParam(QStringLiteral("id_ill"), idIll);
    for (opers_->open(); !opers_->eof(); opers_->next())
        rows.push_back(readOper(*opers_));
    opers_->close();
    // Sorted here: an "order by" on the key makes the server walk the whole key index.
    std::sort(rows.begin(), rows.end(), [](const OperRow& a, const OperRow& b) { return a.id < b.id; });
    return rows;
}

// Works as caseOperations() does, but by stage and without sorting.
std::vector<DiagRow> SqlPricingStore::stageDiags(int mtlId)
{
    if (prefetched_)
        return diagsByStage_.value(mtlId);
    flush();
    Timer t(elapsedNs_, statementNs_[1]);
    std::vector<DiagRow> rows;
    diags_->setParam(QStringLiteral("mtl_id"), mtlId);
    for (diags_->open(); !diags_->eof(); diags_->next())
        rows.push_back({diags_->fieldByName(QStringLiteral("DIAG")).asString().trimmed(),
                        diags_->fieldByName(QStringLiteral("STATUS")).asInt()});
    diags_->close();
    return rows;
}

QString SqlPricingStore::ecoStages(int idIll)
{
    // A case without any cycle row gets the procedure's empty answer without asking it.
    if (prefetched_ && !casesWithCycle_.contains(idIll))
        return QString();
    flush();
    Timer t(elapsedNs_, statementNs_[2]);
    eco_->setParam(QStringLiteral("id_ill"), idIll);
    eco_->open();
    // The procedure may return no row; that becomes an empty string, the same answer as for a case
    // without a cycle.
    const QString s = eco_->isEmpty() ? QString() : eco_->fieldByName(QStringLiteral("ECO_STAGES_OUT")).asString().trimmed();
    eco_->close();
    return s;
}

// Always asks the database, even after prefetch(), because the answer depends on other cases and
// reports. The date returned is the end of the report holding the cycle, not the discharge date of
// the cycle; no value means that no cycle fits.
std::optional<QDate> SqlPricingStore::ecoCycleStart(const StageRow& row)
{
    flush();
    Timer t(elapsedNs_, statementNs_[3]);
    ecoStart_->setParam(QStringLiteral("lpu"), row.lpu);
    ecoStart_->setParam(QStringLiteral("dr"), row.dr);
    ecoStart_->setParam(QStringLiteral("nomib"), row.nomib);
    ecoStart_->setParam(QStringLiteral("out_stac"), row.outStac);
    ecoStart_->setParam(QStringLiteral("repn"), row.repn);
    ecoStart_->setParam(QStringLiteral("start_drep"), row.reportDateEnd);
    ecoStart_->open();
    std::optional<QDate> fd;
    if (!ecoStart_->isEmpty())
        fd = ecoStart_->fieldByName(QStringLiteral("FD")).asDate();
    ecoStart_->close();
    return fd;
}

// Queues a stage's results, or sets them aside when the case's totals are already waiting.
void SqlPricingStore::writeStage(const StageWrite& w)
{
    db::StatementBatch& batch = w.extended ? *upMtl_ : *upMtl2014_;
    // On a change of layout everything goes out before lastStageBatch_ moves on. Trailing stages
    // are added to whichever batch that pointer names, and a 27-value row in the 23-column batch
    // would not fit its statement.
    if (&batch != lastStageBatch_)
        flush();
    lastStageBatch_ = &batch;
    Timer t(elapsedNs_, statementNs_[4]);
    // A stage written after its case's totals were asked for must wait for them: the totals
    // sum the stage costs as they stood when they were asked for.
    if (caseWrites_.contains(w.idIll))
        trailingStages_.push_back({w.idIll, stageValues(w)});
    else
        batch.add(stageValues(w));
}

// Queues the totals of a case. The sum of the stage costs is not passed in: the server computes it
// from the stages of kind `oplat` when the row is sent, and writes null if the case has none.
void SqlPricingStore::writeCase(int idIll, int kdMtl, Money copAllCost, int oplat)
{
    {
        Timer t(elapsedNs_, statementNs_[5]);
        // A later write of the case's totals replaces an earlier one that is still waiting: it
        // sets the same columns, and the stages that came between are written before it.
        if (!caseWrites_.contains(idIll))
            caseOrder_.push_back(idIll);
        // The order is that of the batch's parameters: days, extra cost, case, payment kind. The
        // case keeps its first place in caseOrder_ while its values are replaced.
        caseWrites_.insert(idIll, QVariantList{kdMtl, money(copAllCost), idIll, oplat});
    }
    // The new totals must include the case's stages set aside since the earlier ones. For stage 1,
    // totals, stage 2, totals, stage 2 moves to the batch here and the one remaining total sums
    // both stages. Stages of other cases stay aside, and the stable partition keeps the order on
    // both sides.
    if (!trailingStages_.empty()) {
        Timer t(elapsedNs_, statementNs_[4]);
        auto waiting = std::stable_partition(trailingStages_.begin(), trailingStages_.end(),
                                             [&](const auto& s) { return s.first != idIll; });
        for (auto it = waiting; it != trailingStages_.end(); ++it)
            lastStageBatch_->add(std::move(it->second));
        trailingStages_.erase(waiting, trailingStages_.end());
    }
    // Limits what is held in memory: the 256th waiting case sends everything.
    if (caseOrder_.size() >= std::size_t(kCasesWaiting))
        flush();
}

// No cost writes null, clearing an earlier one; a cost of zero is written as zero.
void SqlPricingStore::writeServiceCost(int operId, std::optional<Money> cost)
{
    Timer t(elapsedNs_, statementNs_[6]);
    upOper_->add({cost ? money(*cost) : QVariant(), operId});
}

// Sends everything that waits, in an order that must be kept: stages, the case totals summed from
// them, then the stages set aside. Totals sent first would sum the old costs still in the table.
// Service costs enter no sum here, so their place is free.
void SqlPricingStore::flush()
{
    {
        Timer t(elapsedNs_, statementNs_[4]);
        upMtl_->flush();
        upMtl2014_->flush();
    }
    {
        Timer t(elapsedNs_, statementNs_[5]);
        // take() also removes the case from caseWrites_, so a stage written after the flush goes
        // straight into a batch again.
        for (int idIll : caseOrder_)
            upStac_->add(caseWrites_.take(idIll));
        caseOrder_.clear();
        upStac_->flush();
    }
    {
        Timer t(elapsedNs_, statementNs_[4]);
        // Reached after the totals are on the server, so these stages can no longer change them.
        // lastStageBatch_ is set whenever this list has rows, because writeStage() sets it before
        // adding any.
        for (auto& s : trailingStages_)
            lastStageBatch_->add(std::move(s.second));
        trailingStages_.clear();
        upMtl_->flush();
        upMtl2014_->flush();
    }
    Timer t(elapsedNs_, statementNs_[6]);
    upOper_->flush();
}

// Executed at once, not batched. The flush comes first because a batched update of the same stage,
// sent later, would overwrite these days.
void SqlPricingStore::writeSanctionedStage(int mtlId, int kd)
{
    flush();
    Timer t(elapsedNs_, statementNs_[7]);
    mekMtl_->setParam(QStringLiteral("KD"), kd);
    mekMtl_->setParam(QStringLiteral("id"), mtlId);
    mekMtl_->exec();
}

// The same order as for the stage: a waiting total of this case goes out first, so that the days
// written here are the ones that stay.
void SqlPricingStore::writeSanctionedCase(int idIll, int kdMtl)
{
    flush();
    Timer t(elapsedNs_, statementNs_[8]);
    mekStac_->setParam(QStringLiteral("KDMTL"), kdMtl);
    mekStac_->setParam(QStringLiteral("id_ill"), idIll);
    mekStac_->exec();
}

// Prices one report and writes the results to the same connection. Unlike the recalculation it
// opens no transaction of its own. An unknown report number gives payment kind 0, which no stage
// matches, so the run gets no rows.
ReportPricingResult PriceReport(db::Connection& connection, int repn, const RunSettings& settings)
{
    const GrouperTables tables = loadGrouperTables(connection);
    // The report's own payment kind is the one its intake prices.
    const int oplat = connection.scalar(QStringLiteral("select oplat from reports where repn = :repn"),
                                        {{QStringLiteral("repn"), repn}})
                          .toInt();
    const std::vector<StageRow> rows = loadReportStages(connection, repn, oplat, settings.reportMonthStart);
    // Declared before the calculator that refers to it, so it outlives it; totals that still wait
    // are written when it is destroyed on return.
    SqlPricingStore store(connection);
    CaseCostCalculator calc(tables, store);
    calc.settings = settings;
    calc.startRun();
    ReportPricingResult result;
    result.calls = calc.runRows(rows, false);
    result.reportCostSum = calc.ReportCostSum;
    result.nullList = calc.NullList;
    return result;
}

// Reprices the stored cases of many reports in one go, with the same tables, store and calculator
// as PriceReport.
RecalculationResult RecalculateStoredCases(db::Connection& connection, const RunSettings& settings)
{
    RecalculationResult result;
    // One transaction covers the reading and the writing. An exception before the commit leaves
    // this guard uncommitted and the whole recalculation is rolled back, so stored cases are not
    // left half repriced.
    db::Transaction tr(connection);
    const GrouperTables tables = loadGrouperTables(connection);
    const std::vector<StageRow> rows = loadRecalculationStages(connection);
    SqlPricingStore store(connection);
    CaseCostCalculator calc(tables, store);
    calc.settings = settings;
    calc.startRun();
    // Counts the stage rows read, while `calls` is what the calculator reports; the message shows
    // the latter.
    result.rows = static_cast<int>(rows.size());
    result.calls = calc.runRows(rows, true);
    tr.commit();
    result.nullList = calc.NullList;
    result.message = QStringLiteral("Done!!! ") + QString::number(result.calls) + QStringLiteral(" Records changed");
    return result;
}

} // namespace zared::pricing
