#include "PlanSummaryJob.h"

#include "EconomistReports.h"

#include "CommonU.h"
#include "ReportQueries.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <map>

namespace zared::vorlask {

const QList<int>& PlanSummaryHospitals()
{
    static const QList<int> ids = [] {
        QList<int> l;
        for (int i = 1; i <= 30; ++i)
            l << i;
        l << 55 << 70 << 85 << 78 << 77 << 34 << 35 << 36 << 37 << 38 << 40 << 43 << 44 << 75 << 48 << 45 << 56
          << 57 << 117 << 115 << 31 << 72 << 116 << 51 << 52 << 53 << 76 << 69;
        return l;
    }();
    return ids;
}

QString PlanSummaryPeriodTitle(const ReportInputs& in, int workYear)
{
    QString suffix = QStringLiteral(" (");
    if (in.sampleType == 0) { // "Оказанная помощь"
        suffix += QStringLiteral("без повторных");
        if (in.withMee || in.withEkmp)
            suffix += QStringLiteral("; с учётом ");
    } else {
        suffix += QStringLiteral("с учётом МЭК,");
    }
    if (in.withMee)
        suffix += QStringLiteral("МЭЭ,");
    if (in.withEkmp)
        suffix += QStringLiteral("ЭКМП");
    if (suffix.endsWith(u','))
        suffix.back() = u')';
    else
        suffix += u')';
    return QStringLiteral("за период ") + MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(in.monthTo)
        + QStringLiteral(" ") + QString::number(workYear) + suffix;
}

QString PlanSummaryPayTitle(const ReportInputs& in)
{
    QString t = QStringLiteral("Виды оплат: ");
    if (in.nszOms)
        t += QStringLiteral("НСЗ(ОМС), ");
    else if (in.payKinds.contains(1))
        t += QStringLiteral("ОМС(в т.ч. НСЗ), ");
    if (in.payKinds.contains(6))
        t += QStringLiteral("ВМП, ");
    if (in.payKinds.contains(7))
        t += QStringLiteral("Реабилитация, ");
    if (t.size() >= 2 && t.at(t.size() - 2) == u',')
        t.chop(2);
    return t;
}

QStringList PlanSummaryJob::inputKeys() const
{
    return {QStringLiteral("from"),    QStringLiteral("to"),      QStringLiteral("oplat"), QStringLiteral("nsz-oms"),
            QStringLiteral("nsz-vmp"), QStringLiteral("sample"), QStringLiteral("mee"),   QStringLiteral("ekmp")};
}

void PlanSummaryJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    CheckPayKinds(in, {1, 6, 7}, QStringLiteral("Виды оплаты отчета: ОМС (1), ВМП (6), реабилитация (7)"));
}

namespace {

// Plan of one hospital: bed days and money in hundredths, hospitalisations whole.
struct Plan {
    qint64 ksKd = 0, ksG = 0, ksCost = 0, dsKd = 0, dsG = 0, dsCost = 0;
};
// Facts of one hospital, money in kopecks.
struct Fact {
    qint64 ksKd = 0, ksCnt = 0, ksOcn = 0, ksOnech = 0, ksMee = 0, ksEkmp = 0;
    qint64 dsKd = 0, dsCnt = 0, dsOcn = 0, dsOnech = 0, dsMee = 0, dsEkmp = 0;
    qint64 vmpCnt = 0;
};

// Whole roubles of an amount in kopecks, rounded half away from zero.
qint64 wholeRoubles(qint64 kopecks)
{
    return kopecks >= 0 ? (kopecks + 50) / 100 : -((-kopecks + 50) / 100);
}

QString money(const char* expr, const char* name)
{
    return QStringLiteral("cast(cast(coalesce(%1, 0) as numeric(18,2)) as varchar(32)) %2")
        .arg(QString::fromUtf8(expr), QString::fromUtf8(name));
}

} // namespace

void PlanSummaryJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const bool oms = in.payKinds.contains(1), vmp = in.payKinds.contains(6);
    const int oplat1 = oms || in.nszOms ? 1 : 0;
    const int oplat2 = vmp || in.nszVmp ? 6 : 0;
    const int oplat3 = in.payKinds.contains(7) ? 7 : 0;
    const int dfOms = in.nszOms ? 2 : 0;
    const int dfVmp = in.nszVmp ? 2 : 0;

    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("t42F.xlt"));
    book->activate(1);
    xlsx::Worksheet& s = book->sheet(1);
    s.setText(4, 2, PlanSummaryPeriodTitle(in, year));
    s.setText(5, 2, PlanSummaryPayTitle(in));

    // Plans of all hospitals at once: types of stay 2 to 4 count as day hospitals.
    db::Query plan(run.report(), QStringLiteral(
        "select p.LPU,"
        " %1, %2, %3, %4, %5, %6"
        " from PLANINDEX p join PLAN2MONTH p2 on p2.PLAN_IDX = p.ID"
        " where p.OPLAT in (:oplat1, :oplat2, :oplat3) and p2.N_MONTH >= :begM and p2.N_MONTH <= :endM"
        " group by p.LPU")
            .arg(money("sum(iif(p.TS = 1, coalesce(p2.SY_M, 0) + coalesce(p2.GY_M, 0) + coalesce(p2.RY_M, 0)"
                       " + coalesce(p2.KY_M, 0), 0))", "KS_PKD"),
                 QStringLiteral("cast(sum(iif(p.TS = 1, coalesce(p2.PGR_M, 0) + coalesce(p2.PGS_M, 0)"
                                " + coalesce(p2.PGG_M, 0) + coalesce(p2.PGK_M, 0), 0)) as bigint) KS_PG"),
                 money("sum(iif(p.TS = 1, coalesce(p2.SUM_R, 0) + coalesce(p2.SUM_S, 0) + coalesce(p2.SUM_G, 0)"
                       " + coalesce(p2.SUM_K, 0), 0))", "KS_COST"),
                 money("sum(iif(p.TS <> 1, coalesce(p2.SY_M, 0) + coalesce(p2.GY_M, 0) + coalesce(p2.RY_M, 0)"
                       " + coalesce(p2.KY_M, 0), 0))", "DS_PKD"),
                 QStringLiteral("cast(sum(iif(p.TS <> 1, coalesce(p2.PGR_M, 0) + coalesce(p2.PGS_M, 0)"
                                " + coalesce(p2.PGG_M, 0) + coalesce(p2.PGK_M, 0), 0)) as bigint) DS_PG"),
                 money("sum(iif(p.TS <> 1, coalesce(p2.SUM_R, 0) + coalesce(p2.SUM_S, 0) + coalesce(p2.SUM_G, 0)"
                       " + coalesce(p2.SUM_K, 0), 0))", "DS_COST")));
    plan.setParam(QStringLiteral("oplat1"), oplat1);
    plan.setParam(QStringLiteral("oplat2"), oplat2);
    plan.setParam(QStringLiteral("oplat3"), oplat3);
    plan.setParam(QStringLiteral("begM"), in.monthFrom);
    plan.setParam(QStringLiteral("endM"), in.monthTo);
    std::map<int, Plan> plans;
    for (plan.open(); !plan.eof(); plan.next()) {
        Plan& p = plans[plan.fieldByName(QStringLiteral("LPU")).asInt()];
        p.ksKd = plan.fieldByName(QStringLiteral("KS_PKD")).asKopecks();
        p.ksG = plan.fieldByName(QStringLiteral("KS_PG")).asInt64();
        p.ksCost = plan.fieldByName(QStringLiteral("KS_COST")).asKopecks();
        p.dsKd = plan.fieldByName(QStringLiteral("DS_PKD")).asKopecks();
        p.dsG = plan.fieldByName(QStringLiteral("DS_PG")).asInt64();
        p.dsCost = plan.fieldByName(QStringLiteral("DS_COST")).asKopecks();
    }

    // Facts of all hospitals at once. A case's МЭЭ and ЭКМП sums join only its first stage of
    // the payment kind, so that a case of several stages gives them once; whether a stage is
    // its case's first is looked up once per stage (a look-up in each of the four sums that
    // take it did it twice), and only for a case that has such a sum: the mark weighs nothing
    // else, and a look-up for every stage of the year cost a third of the report.
    db::Query fact(run.report(), QStringLiteral(
        "select x.LPU,"
        " cast(coalesce(sum(iif(x.TIP_STAC = 1, x.KDOMS, 0)), 0) as bigint) KS_KDOMS,"
        " cast(count(distinct iif(x.TIP_STAC = 1, x.ID_ILL, null)) as integer) KS_CNT,"
        " %1, %2, %3, %4,"
        " cast(coalesce(sum(iif(x.TIP_STAC <> 1, x.KDOMS, 0)), 0) as bigint) DS_KDOMS,"
        " cast(count(distinct iif(x.TIP_STAC <> 1, x.ID_ILL, null)) as integer) DS_CNT,"
        " %5, %6, %7, %8,"
        " cast(count(distinct iif((x.OPLAT = 6 and x.VIDMTL = 0), x.M_ID_ILL, null)) as integer) VMP_CNT"
        " from (select r.LPU, r.TIP_STAC, m.KDOMS, s.ID_ILL, m.ID_ILL M_ID_ILL, m.OPLAT, m.VIDMTL, m.OCNCOST,"
        "  m.ONECH_COST, s.SUM_MEE, s.SUM_EKMP,"
        "  case when coalesce(s.SUM_MEE, 0) = 0 and coalesce(s.SUM_EKMP, 0) = 0 then 0"
        "   when m.NOM_MTL = (select min(m1.NOM_MTL) from MTL m1 where m1.ID_ILL = m.ID_ILL and m1.OPLAT = r.OPLAT)"
        "   then 1 else 0 end FIRST_STAY"
        "  from MTL m join STACION s on s.ID_ILL = m.ID_ILL join REPORTS r on r.REPN = s.REPN"
        "  where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT in (:oplat1, :oplat2, :oplat3) and m.OPLAT = r.OPLAT"
        "  and ((coalesce(s.DOPFOND, 0) = :df_OMS) or (2 = :df_OMS) or (r.OPLAT <> 1))"
        "  and ((coalesce(s.DOPFOND, 0) = :df_VMP) or (2 = :df_VMP) or (r.OPLAT <> 6))"
        "  and extract(month from r.DATE_BEG) >= :begM and extract(month from r.DATE_END) <= :endM"
        "  and %sel) x"
        " group by x.LPU")
            .arg(money("sum(iif(x.TIP_STAC = 1, x.OCNCOST, 0))", "KS_OCN"),
                 money("sum(iif(x.TIP_STAC = 1, x.ONECH_COST, 0))", "KS_ONECH"),
                 money("sum(iif(x.TIP_STAC = 1 and x.FIRST_STAY = 1, x.SUM_MEE, 0))", "KS_MEE"),
                 money("sum(iif(x.TIP_STAC = 1 and x.FIRST_STAY = 1, x.SUM_EKMP, 0))", "KS_EKMP"),
                 money("sum(iif(x.TIP_STAC <> 1, x.OCNCOST, 0))", "DS_OCN"),
                 money("sum(iif(x.TIP_STAC <> 1, x.ONECH_COST, 0))", "DS_ONECH"),
                 money("sum(iif(x.TIP_STAC <> 1 and x.FIRST_STAY = 1, x.SUM_MEE, 0))", "DS_MEE"),
                 money("sum(iif(x.TIP_STAC <> 1 and x.FIRST_STAY = 1, x.SUM_EKMP, 0))", "DS_EKMP")));
    fact.setParam(QStringLiteral("oplat1"), oplat1);
    fact.setParam(QStringLiteral("oplat2"), oplat2);
    fact.setParam(QStringLiteral("oplat3"), oplat3);
    fact.setParam(QStringLiteral("df_OMS"), dfOms);
    fact.setParam(QStringLiteral("df_VMP"), dfVmp);
    fact.setParam(QStringLiteral("begM"), in.monthFrom);
    fact.setParam(QStringLiteral("endM"), in.monthTo);
    fact.setMacro(QStringLiteral("sel"), SampleTypeFragment(in.sampleType, QStringLiteral("s")));
    std::map<int, Fact> facts;
    for (fact.open(); !fact.eof(); fact.next()) {
        Fact& f = facts[fact.fieldByName(QStringLiteral("LPU")).asInt()];
        const auto n = [&](const char* name) { return fact.fieldByName(QString::fromUtf8(name)).asInt64(); };
        const auto k = [&](const char* name) { return fact.fieldByName(QString::fromUtf8(name)).asKopecks(); };
        f = {n("KS_KDOMS"), n("KS_CNT"), k("KS_OCN"), k("KS_ONECH"), k("KS_MEE"), k("KS_EKMP"),
             n("DS_KDOMS"), n("DS_CNT"), k("DS_OCN"), k("DS_ONECH"), k("DS_MEE"), k("DS_EKMP"), n("VMP_CNT")};
    }

    QMap<int, QString> names;
    {
        db::Query l(run.report(), QStringLiteral("select ID, NAME from LPU"));
        for (l.open(); !l.eof(); l.next())
            names.insert(l.fieldByName(QStringLiteral("ID")).asInt(), l.fieldByName(QStringLiteral("NAME")).asString());
    }

    // ЭКО of the working year 2014: the day-hospital ОМС services of the services list, a
    // treatment in several stages counted once (a row continues the one before it when it is
    // the same patient and service at a later stage); the row before is remembered from one
    // hospital to the next.
    std::map<int, qint64> ivf;
    if (year == 2014) {
        db::Query count(run.report(), QStringLiteral(
            "select cast(count(distinct mu.RDB$DB_KEY) as integer) CNT from REPORTS r"
            " join MTLUSL mu on mu.REPN = r.REPN"
            " join LST_USL lu on lu.KOD = mu.USLUG and (lu.DATE_BEG is null or r.DATE_BEG >= lu.DATE_BEG)"
            "   and (r.DATE_BEG <= lu.DATE_END or lu.DATE_END is null)"
            " where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = 1 and r.LPU = :lpu"
            " and extract(month from r.DATE_BEG) >= :begM and extract(month from r.DATE_END) <= :endM"));
        db::Query services(run.report(), QStringLiteral(
            "select s.FAMILY, s.NAME, s.FATHER, s.DR, mu.USLUG, mu.DOKAZ, coalesce(mu.STAGE, 0) STAGE"
            " from STACION s join MTL m on m.ID_ILL = s.ID_ILL join REPORTS r on r.REPN = s.REPN"
            " join MTLUSL mu on mu.ID_ILL = m.ID_ILL and mu.NOM_MTL = m.NOM_MTL"
            " where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = 1 and m.OPLAT = r.OPLAT and r.TIP_STAC <> 1 and r.LPU = :lpu"
            " and extract(month from r.DATE_BEG) >= :begM and extract(month from r.DATE_END) <= :endM"
            " and exists (select 1 from LST_USL lu1 where lu1.KOD = mu.USLUG"
            "   and coalesce(lu1.STAGE, 0) = coalesce(mu.STAGE, 0))"
            " order by s.FAMILY, s.NAME, s.FATHER, s.DR, mu.USLUG, mu.DOKAZ, 7"));
        QStringList previous;
        int previousStage = 0;
        for (int id : PlanSummaryHospitals()) {
            run.checkCancel();
            count.close();
            count.setParam(QStringLiteral("lpu"), id);
            count.setParam(QStringLiteral("begM"), in.monthFrom);
            count.setParam(QStringLiteral("endM"), in.monthTo);
            count.open();
            if (count.fieldByName(QStringLiteral("CNT")).asInt() <= 0)
                continue;
            services.close();
            services.setParam(QStringLiteral("lpu"), id);
            services.setParam(QStringLiteral("begM"), in.monthFrom);
            services.setParam(QStringLiteral("endM"), in.monthTo);
            qint64 treatments = 0;
            for (services.open(); !services.eof(); services.next()) {
                const QStringList key = {services.fieldByName(QStringLiteral("FAMILY")).asString(),
                                         services.fieldByName(QStringLiteral("NAME")).asString(),
                                         services.fieldByName(QStringLiteral("FATHER")).asString(),
                                         services.fieldByName(QStringLiteral("DR")).asDate().toString(Qt::ISODate),
                                         services.fieldByName(QStringLiteral("USLUG")).asString()};
                const int stage = services.fieldByName(QStringLiteral("STAGE")).asInt();
                if (!(key == previous && stage != 0 && stage > previousStage))
                    ++treatments;
                previous = key;
                previousStage = stage;
            }
            ivf[id] = treatments;
        }
    }

    const QString ratioS = QStringLiteral("=IF(RC[-6]=0,\"нет плана\",RC[-3]/RC[-6])");
    const QString ratioT = QStringLiteral("=IF(RC[-6]=0,\"нет плана\",RC[-2]/RC[-6])");
    const QString ratioAB = QStringLiteral("=IF(RC[-7]=0,\"нет плана\",RC[-4]/RC[-7])");
    const auto ratios = [&](int row) {
        s.setFormulaR1C1(row, 19, ratioS);
        s.setFormulaR1C1(row, 20, ratioT);
        s.setFormulaR1C1(row, 28, ratioAB);
        s.setFormulaR1C1(row, 29, ratioT);
    };
    const QList<int>& list = PlanSummaryHospitals();
    run.progress(0, int(list.size()));
    for (int k = 1; k <= list.size(); ++k) {
        run.checkCancel();
        const int id = list[k - 1];
        const int row = 10 + k;
        const Plan p = plans.count(id) ? plans[id] : Plan{};
        const Fact f = facts.count(id) ? facts[id] : Fact{};
        s.setNumber(row, 1, k);
        s.setText(row, 2, names.value(id));
        s.setNumber(row, 12, double(p.ksKd) / 100.0);
        s.setNumber(row, 13, double(p.ksG));
        s.setNumber(row, 14, double(wholeRoubles(p.ksCost)));
        s.setNumber(row, 21, double(p.dsKd) / 100.0);
        s.setNumber(row, 22, double(p.dsG));
        s.setNumber(row, 23, double(wholeRoubles(p.dsCost)));
        s.setNumber(row, 15, double(f.ksKd));
        s.setNumber(row, 16, double(f.ksCnt));
        s.setNumber(row, 17, double(f.vmpCnt));
        const qint64 ks = f.ksOcn - f.ksOnech - (in.withMee ? f.ksMee : 0) - (in.withEkmp ? f.ksEkmp : 0);
        s.setNumber(row, 18, double(ks) / 100.0);
        s.setNumber(row, 24, double(f.dsKd));
        s.setNumber(row, 25, double(f.dsCnt));
        s.setNumber(row, 26, double(ivf.count(id) ? ivf[id] : 0));
        const qint64 ds = f.dsOcn - f.dsOnech - (in.withMee ? f.dsMee : 0) - (in.withEkmp ? f.dsEkmp : 0);
        s.setNumber(row, 27, double(ds) / 100.0);
        ratios(row);
        run.progress(k);
    }
    constexpr int kTotal = 69;
    for (int c = 3; c <= 29; ++c)
        if (c != 19 && c != 20 && c != 28 && c != 29)
            s.setFormulaR1C1(kTotal, c, QStringLiteral("=SUM(R[-58]C:R[-1]C)"));
    ratios(kTotal);
    run.save(*book, QStringLiteral("t42F.xlt"));
}

} // namespace zared::vorlask
