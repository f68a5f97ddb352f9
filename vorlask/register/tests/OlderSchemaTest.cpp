// A year database made by an earlier version of the programs (its scripts taken from the
// tree's git history) is brought up to date by Vorlask's start: its routines are then those of a
// new database, declarations included; the register, the case card with its stages and the
// print audit work on it, and the rows it held are kept.

#include "FormReestrU.h"
#include "RegisterModel.h"
#include "StatCardFormU.h"

#include "vorlask/core/tests/StartFixture.h"

#include "platform/db/DatabaseTemplates.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/SchemaSync.h"
#include "platform/print/FormPage.h"
#include "platform/testing/HistoricSchemas.h"
#include "platform/testing/RoutineCatalogue.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::vorlask::testing::StartFixture;

namespace {

// The earliest schema with the central tables, the one before the print audit, the case card
// and the register's procedures, and the one just before the tree's own.
// A report with one case of two stages, written with the columns every schema had.
void insertOldRows(db::Connection& c)
{
    c.execute("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, date_pr, sum_dbf, see1, "
              "see2, see3) values (950, 1, 1, 1, '0', '2018-03-01', '2018-03-31', '2018-04-02', 100, 1, 1, 0)");
    c.execute("insert into stacion (id_ill, repn, family, name, pol, dr, nomib, kdmtl, mtlcnt, out_stac, stac_diags) "
              "values (9501, 950, 'СТАРОВ', 'ИВАН', 1, '1950-01-01', '77', 7, 2, '2018-03-20 10:00', 'I20.0')");
    for (int n = 1; n <= 2; ++n)
        c.execute(QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kd, kdoms, ocncost) "
                                 "values (%1, 9501, %2, 950, 1, 1, 'I20.0', 3, 3, 100.25)")
                      .arg(95010 + n)
                      .arg(n));
}

TEST(OlderSchema, VorlaskStartBringsItUpToDateAndTheRegisterCardAndAuditWork)
{
    // Slow by need: a database of every earlier schema is built from that version's scripts
    // and brought up to date by a start of its own.
    zared::testing::TempDir dir;
    QStringList missing;
    const auto schemas = zared::testing::extractHistoricSchemas(zared::testing::earlierReportSchemaRevisions(), "report", dir.path(), &missing);
    for (const QString& m : missing)
        std::printf("earlier schema not available: %s\n", qPrintable(m));
    if (schemas.empty())
        GTEST_SKIP() << "no earlier schema could be taken from git: " << missing.join("; ").toStdString();

    const QString current = db::scriptStamp(db::reportScriptFolder());
    // The routines of a database made by the scripts of now.
    QStringList freshRoutines;
    {
        const QString path = dir.file("fresh.fdb");
        db::copyDatabaseFile(db::databaseTemplate(db::reportScriptFolder(), true), path);
        db::Connection fresh;
        fresh.open({path, {}, {}, {}});
        freshRoutines = zared::testing::routineCatalogue(fresh);
    }
    ASSERT_FALSE(freshRoutines.filter(QStringLiteral("procedure PROVERKI_DIAG out")).isEmpty());
    for (const auto& s : schemas) {
        SCOPED_TRACE(s.revision.toStdString() + " = " + s.commit.toStdString());
        const db::ConnectionParams p{dir.file(s.commit.left(12) + ".fdb"), {}, {}, {}};
        db::createThrowawayDatabase(p.database, s.folder, true);
        qint64 seededReports = 0;
        {
            db::Connection c;
            c.open(p);
            // The earlier versions kept no stamp.
            c.execute("drop table SCHEMA_STAMP");
            insertOldRows(c);
            seededReports = c.scalar("select count(*) from reports").toLongLong();
        }

        // Vorlask's start as the administrator.
        {
            StartFixture f;
            f.oneDatabase(p.database, 2018);
            TWxDBase dm;
            ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected);
            for (const auto& m : f.dlg.messages())
                ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
            EXPECT_FALSE(dm.UpkeepExecuted.isEmpty());
            EXPECT_EQ(db::storedStamp(dm.MainSDB), current);
            EXPECT_EQ(dm.MainSDB.scalar("select count(*) from reports").toLongLong(), seededReports);
            // Its routines are those of a new database, declarations included (the check
            // procedures' columns, the triggers' events, the views' columns).
            EXPECT_EQ(zared::testing::catalogueDifferences(
                          freshRoutines, zared::testing::linesOfObjectsIn(zared::testing::routineCatalogue(dm.MainSDB), freshRoutines))
                          .toStdString(),
                      "");

            // The register of the report, the card of its case with the stages, the card's print.
            dm.OpenReportsAll();
            ASSERT_TRUE(dm.ReportsAll->locate("REPN", 950));
            TFormReestr reestr(dm);
            reestr.Enter2Reestr(true, false);
            ASSERT_EQ(reestr.Listed().size(), 1u);
            reestr.SetCurrent(0);
            reestr.BitBtnStatClick(false);
            EXPECT_EQ(reestr.StatCard().Field("ID_ILL"), "9501");
            EXPECT_EQ(openStages(dm.MainSDB, 9501, QDate(2018, 3, 31), 1)->rows.size(), 3u); // two and the total

            AuthMode = true;
            TStatCardForm card(dm);
            card.Prepare(9501, 950, 1, "круглосуточный", true);
            print::FormPage page;
            card.Button1Click(&page);
            AuthMode = false;
            EXPECT_EQ(dm.MainSDB.scalar("select comment from audit where type_p = 2").toString(), "9501");
        }

        // The second start changes nothing.
        {
            StartFixture f;
            f.oneDatabase(p.database, 2018);
            TWxDBase dm;
            ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected);
            EXPECT_TRUE(dm.UpkeepExecuted.isEmpty()) << dm.UpkeepExecuted.join("\n").toStdString();
            EXPECT_TRUE(f.dlg.messages().isEmpty());
        }
    }
}

} // namespace
