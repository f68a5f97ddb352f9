/*
 * Fills a report database with a made-up year and supplies the inputs that jobs run over it.
 * SeedAnalysisYear clears the tables and derives each row by arithmetic on running numbers:
 * hospitals, profiles and plans first, then reports, then cases with their stages and operations.
 * EnrichAnalysisYear updates those case and stage rows in place, so it has to run after the
 * seeding; it builds persons, diagnoses and dates from ID_ILL and from the discharge dates and
 * profiles already written. YearJobInput needs no database and only maps a job's input key to
 * text.
 */
#include "AnalysisSeeder.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace zared::bench {

namespace {
// Stages use profiles 1 to 20 only. The loops below that run to Profiles + 1 turn the extra step
// into profile 99, which so has plans but no stages.
constexpr int Profiles = 20;
}

int SeedAnalysisYear(db::Connection& c, const SeedSize& size)
{
    // Rows that carry another table's key go before the rows they point to: operations and stages
    // before cases, cases before reports, plan months before plans, plans before hospitals. The
    // deletes are issued before the transaction below is opened.
    for (const char* t : {"OPERAT", "MTL", "STACION", "REPORTS", "PLAN2MONTH", "PLANINDEX", "LPU", "PROFIL"})
        c.execute(QStringLiteral("delete from ") + QLatin1String(t));
    db::Transaction t(c);
    db::Query lpu(c, QStringLiteral("insert into LPU (ID, NAME, LPU_GRPS, OLD_GRPS, LPU_SELO, UR_KSG) values (:id, :n, :g, 0, :s, :ur)"));
    static const char* const levels[] = {"RS", "SG", "GK", "KF"};
    for (int h = 1; h <= size.hospitals; ++h) {
        lpu.setParam("id", h);
        lpu.setParam("n", QStringLiteral("Больница %1").arg(h));
        // The remainders spread the hospitals evenly: hospital 1 gets group 2 and level SG,
        // hospital 4 group 5 and level RS, hospital 5 group 1 and level SG again.
        lpu.setParam("g", 1 + h % 5);
        lpu.setParam("s", h % 7 == 0 ? 1 : 0);
        lpu.setParam("ur", QString::fromLatin1(levels[h % 4]));
        lpu.exec();
    }
    db::Query prof(c, QStringLiteral("insert into PROFIL (TIP_PROF, NAME) values (:id, :n)"));
    for (int p = 1; p <= Profiles + 1; ++p) {
        prof.setParam("id", p > Profiles ? 99 : p);
        prof.setParam("n", QStringLiteral("Профиль %1").arg(p > Profiles ? 99 : p));
        prof.exec();
    }
    db::Query plan(c, QStringLiteral("insert into PLANINDEX (ID, LPU, OPLAT, TS, PROFILE, NSZ, YEARMIDBED, YEARWORKBED,"
                                     " LONGTIMEILL) values (:id, :lpu, 1, 1, :p, 0, 20, 330, 9)"));
    db::Query month(c, QStringLiteral("insert into PLAN2MONTH (PLAN_IDX, N_MONTH, RY_M, SY_M, GY_M, KY_M, PGR_M, PGS_M,"
                                      " PGG_M, PGK_M, SUM_R, SUM_S, SUM_G, SUM_K) values (:idx, :m, 50, 40, 30, 20, 5, 4,"
                                      " 3, 2, 50000.50, 40000.40, 30000.30, 20000.20)"));
    // Plan ids run on across hospitals, because PLAN2MONTH refers to a plan by this id alone.
    // Sixty hospitals with 21 profiles make 1260 plans and 15120 month rows.
    int planId = 0;
    for (int h = 1; h <= size.hospitals; ++h)
        for (int p = 1; p <= Profiles + 1; ++p) {
            plan.setParam("id", ++planId);
            plan.setParam("lpu", h);
            plan.setParam("p", p > Profiles ? 99 : p);
            plan.exec();
            for (int m = 1; m <= 12; ++m) {
                month.setParam("idx", planId);
                month.setParam("m", m);
                month.exec();
            }
        }
    db::Query rep(c, QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1,"
                                    " SEE2) values (:r, :lpu, 1, 1, '0', :db, :de, 1, 1)"));
    // Reports are numbered hospital by hospital, twelve in a row. With r counted from 0, r = 12 is
    // report 13: hospital 1 + 12 / 12 = 2, month 1 + 12 % 12 = 1. The case loop relies on this
    // numbering to find a report's month.
    const int reports = size.hospitals * 12;
    for (int r = 0; r < reports; ++r) {
        const QDate beg(size.year, 1 + r % 12, 1);
        rep.setParam("r", r + 1);
        rep.setParam("lpu", 1 + r / 12);
        rep.setParam("db", QDateTime(beg, QTime()));
        rep.setParam("de", QDateTime(beg.addDays(beg.daysInMonth() - 1), QTime()));
        rep.exec();
    }
    db::Query st(c, QStringLiteral("insert into STACION (ID_ILL, REPN, FAMILY, OPLAT, DOPFOND, OUT_STAC, SUM_MEE)"
                                   " values (:id, :r, 'ПАЦИЕНТ', 1, :df, :out, :mee)"));
    db::Query mtl(c, QStringLiteral("insert into MTL (ID, ID_ILL, NOM_MTL, REPN, OPLAT, PR_OMS, KD, KDOMS, OCNCOST,"
                                    " FINISH, KSG_ID) values (:id, :ill, :n, :r, 1, :p, 6, 6, 12345.67, :fin, 5)"));
    db::Query op(c, QStringLiteral("insert into OPERAT (ID_ILL, REPN, NOM_MTL, USLUG, DATE_OPER) values (:ill, :r, 1, 'A16.1', :d)"));
    int stageId = 0;
    for (int i = 1; i <= size.stays; ++i) {
        // Cases go round the reports in turn: with 720 reports case 1 falls in report 2 and case
        // 720 in report 1. At least one hospital is needed when there are stays, or this divides
        // by zero.
        const int r = 1 + i % reports;
        // The month is worked back from the report number, so the discharge on the 15th lies
        // inside the report's own period. Report 14 gives 1 + 13 % 12 = 2, February, as the report
        // loop gave it.
        const QDate out(size.year, 1 + (r - 1) % 12, 15);
        st.setParam("id", i);
        st.setParam("r", r);
        st.setParam("df", i % 50 == 0 ? 1 : 0);
        st.setParam("out", QDateTime(out, QTime(10, 0)));
        // An empty QVariant writes null, so only every 40th case has this sum. Readers tell a case
        // without a sum from one with a sum of zero by that null.
        st.setParam("mee", i % 40 == 0 ? QVariant(100.5) : QVariant());
        st.exec();
        // Odd cases get two stages and even ones a single stage, so 100000 cases make 150000
        // stages. Stage ids run on over all cases, and the last one is the count returned.
        const int stages = 1 + i % 2;
        for (int n = 1; n <= stages; ++n) {
            mtl.setParam("id", ++stageId);
            mtl.setParam("ill", i);
            mtl.setParam("n", n);
            mtl.setParam("r", r);
            // The two stages of a case get neighbouring profiles: case 1 has 3 and 4. The
            // remainder keeps the value within 1 to 20, so case 19 has 1 and 2.
            mtl.setParam("p", 1 + (i + n) % Profiles);
            mtl.setParam("fin", out);
            mtl.exec();
        }
        // The operation is written for stage number 1, which every case has; a higher number would
        // miss the cases of one stage.
        if (i % 25 == 0) {
            op.setParam("ill", i);
            op.setParam("r", r);
            op.setParam("d", out);
            op.exec();
        }
    }
    // KSG 5 and service A16.1 are the ones written into the stages and operations above. Change
    // them in all these places together, or the reference rows no longer match the cases.
    c.execute(QStringLiteral("insert into STAGE_KSG (KSG, USLUG, STAGE, DATEBEG) values (5, 'A16.1', 2, '2000-01-01')"));
    c.execute(QStringLiteral("insert into SPR_KSG_GROUP (KSG_ID, USLUG, TS, DBEG) values (5, 'A16.1', 1, '2000-01-01')"));
    t.commit();
    return stageId;
}

// One statement per table keeps the fill quick. (Persons shared by dozens of cases would make
// the readmission and overlap lists hundreds of thousands of rows long, which no region's year
// has.)
void EnrichAnalysisYear(db::Connection& c, int overlapEvery)
{
    // Wherever a person is formed, a case number divisible by 20 is lowered by one, so case 20
    // gets the name, birth date and diagnosis of case 19. Case 4000, discharged on 15 May, is
    // admitted on 10 April, before case 3999 leaves on 15 April. The overlap falls on one person
    // only if overlapEvery is a multiple of 20, and it must not be zero, being a divisor.
    c.execute(QStringLiteral(
        "update STACION set POL = 1 + mod(ID_ILL, 2), VOZRAST = mod(ID_ILL, 90), VOZRASTM = 0,"
        " DR = dateadd(-mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 90) year"
        "   to cast(extract(year from OUT_STAC) || '-07-01' as date)),"
        " IN_STAC = dateadd(iif(mod(ID_ILL, :overlap) = 0, -35, -6) day to OUT_STAC),"
        " STAC_DIAGS = case mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 7) when 0 then 'I21.0' when 1 then 'I63.5' when 2 then 'J18.9'"
        "   when 3 then 'K35.8' when 4 then 'O80.0' when 5 then 'C50.9' else 'N18.5' end,"
        " NAPR_DIAG = 'Z00.0', POLIS = case mod(ID_ILL, 3) when 0 then '2779' else '2778' end,"
        " SUM_MEK = case when mod(ID_ILL, 33) = 0 then 250.25 end,"
        " RSLT = case when mod(ID_ILL, 97) = 0 then 105 else 101 end,"
        " ISHOD = case when mod(ID_ILL, 97) = 0 then 104 else 101 end,"
        " EMERGENCY = mod(ID_ILL, 2), RAION = 'Р' || mod(ID_ILL, 12), OBL = 1,"
        " NAME = 'ИМЯ' || (ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0)), FATHER = 'ОТЧ', NUMBER = lpad(ID_ILL, 16, '0'),"
        " IDCASE = ID_ILL"),
              {{"overlap", overlapEvery}});
    // The diagnosis expression repeats the one for STACION and must stay the same, so that a stage
    // carries its case's diagnosis. It goes by ID_ILL, while the tariff code, level and doctor go
    // by the stage's own ID. Starting six days before FINISH agrees with the six bed days the
    // seeder wrote.
    c.execute(QStringLiteral(
        "update MTL set STAC_DIAG = case mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 7) when 0 then 'I21.0' when 1 then 'I63.5' when 2 then 'J18.9'"
        "   when 3 then 'K35.8' when 4 then 'O80.0' when 5 then 'C50.9' else 'N18.5' end,"
        " STARTD = dateadd(-6 day to FINISH), OTDELENIE = PR_OMS, PROFILE = PR_OMS, PROFIL_BED = PR_OMS,"
        " KOD_MES = 'st' || lpad(mod(ID, 300), 2, '0') || '.001', VID_POM = 31, URMES = 1 + mod(ID, 3),"
        " RSLT = 101, ISHOD = 101, VR_SPEC = '27', PRVS = 27, IDDOKT = 'В' || mod(ID, 200)"));
    // The seeder's staged service is a paid one too.
    c.execute(QStringLiteral("insert into USL_COST (USLUG, TS, COST, TYPE_USLUG, DBEG) values ('A16.1', 1, 1500, 1, '2000-01-01')"));
}

// The first match wins, so a test on both key and job has to stand before the general test of the
// same key. With "oplat", report-80 gets 6 and the other jobs 1; with "date", report-129 gets 1
// January and the others 31 December. An unknown key falls through to "0".
QString YearJobInput(const QString& job, const QString& key, int year)
{
    if (key == u"groups" && job == u"an-diag")
        return QStringLiteral("1,2,3,4,6"); // its window has no fifth group
    if (key == u"ident")
        return QStringLiteral("F,N");
    if (key == u"oplat" && job == u"report-80")
        return QStringLiteral("6"); // the high-tech care summary takes that kind only
    if (key == u"from")
        return QStringLiteral("1");
    if (key == u"to")
        return QStringLiteral("12");
    if (key == u"ts" || key == u"ts-set" || key == u"oplat" || key == u"lpu" || key == u"nsz-oms" || key == u"mee"
        || key == u"all-lpu" || key == u"excel")
        return QStringLiteral("1");
    if (key == u"lpus")
        return QStringLiteral("1,2,3,4,5");
    if (key == u"groups")
        return QStringLiteral("1,2,3,4,5,6");
    if (key == u"date" && job == u"report-129")
        return QStringLiteral("01.01.%1").arg(year); // the check-ups of the whole year
    if (key == u"date")
        return QStringLiteral("31.12.%1").arg(year);
    if (key == u"mkb")
        return QStringLiteral("I21");
    if (key == u"min-count")
        return QStringLiteral("2");
    return QStringLiteral("0"); // nsz-vmp, residence, sample, ekmp, smo-sort, exp-filter, variant
}

} // namespace zared::bench
