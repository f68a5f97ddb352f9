// The seed of a new report database means what the programs read in it: every seed report's sums
// (its invoice's among them) are those of its cases, every figure a seed case carries is the one
// the intake writes, a case lies in the population its report names, the books the checks read
// are keyed as they read them, and the hospitals' tariff letters name their level.

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// The keys of the rows a query finds, joined: empty when it finds none.
QString rowsOf(zared::db::Connection& c, const QString& sql)
{
    zared::db::Query q(c, sql);
    QStringList keys;
    for (q.open(); !q.eof(); q.next())
        keys << q.field(0).value().toString().trimmed();
    return keys.join(QLatin1Char(' '));
}

} // namespace

TEST(ReportSeed, EveryFigureIsWhatTheProgramsWouldHaveWritten)
{
    const auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    zared::db::Connection& c = db->connection();
    ASSERT_GT(c.scalar(QStringLiteral("select count(*) from REPORTS")).toInt(), 0);
    const struct {
        const char* what;
        const char* sql; // the keys of the rows that break the rule
    } rules[] = {
        {"a report without a case", "select r.REPN from REPORTS r where not exists (select 1 from STACION s where s.REPN = r.REPN)"},
        {"a report whose computed sum is not its stages' cost",
         "select r.REPN from REPORTS r where r.SUM_DBF is distinct from "
         "(select sum(m.OCNCOST) from MTL m where m.REPN = r.REPN and m.OPLAT = r.OPLAT)"},
        {"a report whose invoice claims other than its cases come to",
         "select r.REPN from REPORTS r where r.SUM_SF is distinct from "
         "(select sum(s.MTLCOSTMTL) from STACION s where s.REPN = r.REPN)"},
        {"a report of the compulsory insurance or high-tech care whose sum less the single channel is not its stages'",
         "select r.REPN from REPORTS r where r.OPLAT <> 2 and r.SUMM is distinct from "
         "(select sum(m.OCNCOST - m.ONECH_COST) from MTL m where m.REPN = r.REPN and m.OPLAT = r.OPLAT)"},
        {"a case whose totals are not its stages'",
         "select s.ID_ILL from STACION s where s.MTLCOSTMTL is distinct from (select sum(m.OCNCOST + m.DOPCOST) from MTL m "
         "where m.ID_ILL = s.ID_ILL) or s.OCNCOSTMTL is distinct from (select sum(m.OCNCOST) from MTL m where m.ID_ILL = "
         "s.ID_ILL) or s.KDMTL is distinct from (select sum(m.KD) from MTL m where m.ID_ILL = s.ID_ILL) or s.MTLCNT is "
         "distinct from (select count(*) from MTL m where m.ID_ILL = s.ID_ILL)"},
        {"a case whose age is not the one at admission",
         "select s.ID_ILL from STACION s where s.VOZRAST is distinct from datediff(year from s.DR to s.IN_STAC) - "
         "iif(dateadd(datediff(year from s.DR to s.IN_STAC) year to s.DR) > cast(s.IN_STAC as date), 1, 0)"},
        {"a case of the compulsory insurance or high-tech care without its age in months",
         "select s.ID_ILL from STACION s join REPORTS r on r.REPN = s.REPN where r.OPLAT <> 2 and s.VOZRASTM is null"},
        {"a budget case without its bed days or medical card",
         "select s.ID_ILL from STACION s join REPORTS r on r.REPN = s.REPN where r.OPLAT = 2 and (s.KDF is distinct from "
         "(select sum(m.KD) from MTL m where m.ID_ILL = s.ID_ILL) or coalesce(s.NUM_KARTA, '') = '')"},
        {"a local case insured elsewhere, or an out-of-territory one at home",
         "select s.ID_ILL from STACION s join REPORTS r on r.REPN = s.REPN where r.OPLAT <> 2 and (s.POL_OBL is null or "
         "iif(r.INOGOR = '0', 1, 0) <> iif(s.POL_OBL = '3400', 1, 0) or (r.INOGOR = '1' and exists (select 1 from COMPANY c where "
         "c.COMP_CODE = s.POLIS and c.TERR_CODE starting with '34')))"},
        {"a case without its hospital's code", "select s.ID_ILL from STACION s where s.MCOD is null"},
        {"a stage whose diagnosis the ICD-10 book does not hold by its code",
         "select m.ID from MTL m where not exists (select 1 from NOZOLOG n where n.CODE = m.STAC_DIAG)"},
        {"a hospital whose tariff letters do not name its level",
         "select l.ID from LPU l where coalesce(l.UR_KSG, '') <> '' and l.UR_KSG <> "
         "decode(l.UROV, 'Р', 'RR', 'Г', 'GG', 'К', 'KK', '?')"},
        {"a hospital of a group the book of groups lacks",
         "select l.ID from LPU l where not exists (select 1 from PRINAD p where p.ID = l.LPU_GRPS)"},
    };
    for (const auto& r : rules) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(rowsOf(c, QString::fromUtf8(r.sql)).toStdString(), "");
    }
}
