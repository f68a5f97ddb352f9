// The analyses read accepted reports (SEE1 = 1 and SEE2 = 1) only, and the database lets no
// report whose intake has not finished carry both marks: such a report, with part of its
// sanctions perhaps, is counted by no analysis until its run has cleared its mark.

#include "AnalysisGrid.h"
#include "OverlapJob.h"
#include "ReportFixture.h"

#include "platform/db/Connection.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

TEST(ReportInProgressAnalysis, AnAnalysisCountsTheReportOnlyOnceItsIntakeHasFinished)
{
    auto fx = ReportFixture::create();
    fx->clear({"LPU"});
    fx->rows("LPU", {"ID", "NAME"}, {{1, "Больница Первая"}, {2, "Больница Вторая"}});
    fx->report(1, 1, 2018, 3);
    fx->report(2, 2, 2018, 3, 1, 1, false, false); // as an intake run writes it: not accepted
    db::Connection& c = fx->connection();
    c.execute(QStringLiteral("update reports set intake_run='WS-12:4242', intake_marked=current_timestamp where repn=2"));
    const auto d = [](int day) { return QDateTime(QDate(2018, 3, day), QTime()); };
    fx->rows("STACION",
             {"ID_ILL", "REPN", "NOMIB", "FAMILY", "NAME", "FATHER", "DR", "IN_STAC", "OUT_STAC", "STAC_DIAGS", "POL_OBL",
              "POLIS", "OPLAT"},
             {{1, 1, "11", "Абрамов", "Иван", "Петрович", QDate(1950, 5, 5), d(1), d(10), "I10", "3400", "2778", 1},
              {2, 2, "12", "Абрамов", "Иван", "Петрович", QDate(1950, 5, 5), d(9), d(15), "I20", "3400", "2778", 1}});

    // Accepting it while the run still holds it is refused by the database.
    EXPECT_THROW(c.execute(QStringLiteral("update reports set see1=1, see2=1 where repn=2")), std::exception);

    const auto listedStays = [&] {
        OverlapJob job;
        ReportInputs in;
        in.monthFrom = in.monthTo = 3;
        in.exportExcel = false;
        ReportContext ctx;
        ctx.workYear = 2018;
        ctx.report = &c;
        ReportOutput output;
        EXPECT_TRUE(RunReportJob(job, in, ctx, output));
        // The stays listed: rows under the head with a case number (an empty grid keeps a blank row).
        int listed = 0;
        const auto it = output.grids.find(QStringLiteral("page"));
        for (int r = 1; it != output.grids.end() && r < it->second->RowCount(); ++r)
            listed += it->second->Cells(1, r).isEmpty() ? 0 : 1;
        return listed;
    };
    EXPECT_EQ(listedStays(), 0);

    // The run has finished and the economist has accepted the report: the overlap is listed.
    c.execute(QStringLiteral("update reports set intake_run=null, intake_marked=null where repn=2"));
    c.execute(QStringLiteral("update reports set see1=1, see2=1 where repn=2"));
    EXPECT_EQ(listedStays(), 2);
}

} // namespace
