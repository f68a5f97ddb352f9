#include "AnalysisSeeder.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace zared::bench {

namespace {
constexpr int Profiles = 20;
}

int SeedAnalysisYear(db::Connection& c, const SeedSize& size)
{
    for (const char* t : {"OPERAT", "MTL", "STACION", "REPORTS", "PLAN2MONTH", "PLANINDEX", "LPU", "PROFIL"})
        c.execute(QStringLiteral("delete from ") + QLatin1String(t));
    db::Transaction t(c);
    db::Query lpu(c, QStringLiteral("insert into LPU (ID, NAME, LPU_GRPS, OLD_GRPS, LPU_SELO, UR_KSG) values (:id, :n, :g, 0, :s, :ur)"));
    static const char* const levels[] = {"RS", "SG", "GK", "KF"};
    for (int h = 1; h <= size.hospitals; ++h) {
        lpu.setParam("id", h);
        lpu.setParam("n", QStringLiteral("Больница %1").arg(h));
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
        const int r = 1 + i % reports;
        const QDate out(size.year, 1 + (r - 1) % 12, 15);
        st.setParam("id", i);
        st.setParam("r", r);
        st.setParam("df", i % 50 == 0 ? 1 : 0);
        st.setParam("out", QDateTime(out, QTime(10, 0)));
        st.setParam("mee", i % 40 == 0 ? QVariant(100.5) : QVariant());
        st.exec();
        const int stages = 1 + i % 2;
        for (int n = 1; n <= stages; ++n) {
            mtl.setParam("id", ++stageId);
            mtl.setParam("ill", i);
            mtl.setParam("n", n);
            mtl.setParam("r", r);
            mtl.setParam("p", 1 + (i + n) % Profiles);
            mtl.setParam("fin", out);
            mtl.exec();
        }
        if (i % 25 == 0) {
            op.setParam("ill", i);
            op.setParam("r", r);
            op.setParam("d", out);
            op.exec();
        }
    }
    c.execute(QStringLiteral("insert into STAGE_KSG (KSG, USLUG, STAGE, DATEBEG) values (5, 'A16.1', 2, '2000-01-01')"));
    c.execute(QStringLiteral("insert into SPR_KSG_GROUP (KSG_ID, USLUG, TS, DBEG) values (5, 'A16.1', 1, '2000-01-01')"));
    t.commit();
    return stageId;
}

} // namespace zared::bench
