// A report whose intake run has committed it but not finished it (its sanctions are still on
// their way, or the run died) stays out of the history list and the register until the run
// clears its mark.

#include "RegisterFixture.h"
#include "RegisterModel.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

class ReportInProgressTest : public test::RegisterFixture {};

TEST_F(ReportInProgressTest, HistoryAndRegisterSkipAReportStillMarkedByItsIntake)
{
    insertReport(970, 1, 1, 1, "0", QDate(2018, 11, 1), 0, 0);
    insertCase({9701, 970, "ОРЛОВ", "ИГОРЬ", "", "77", "77", QDate(1960, 3, 3), 4, "400.00", 1});
    const auto mark = [&](const QVariant& holder) {
        data->MainSDB.execute(QStringLiteral("update reports set intake_run=:h, intake_marked=iif(:h is null, null, "
                                             "current_timestamp) where repn=970"),
                              {{"h", holder}});
    };
    const auto inHistory = [&] {
        data->OpenReportsAll();
        return data->ReportsAll->locate(QStringLiteral("REPN"), 970);
    };
    const auto registerCases = [&] {
        RegisterScope scope;
        scope.repn = 970;
        scope.curOplat = 1;
        ReestrStatement st(data->MainSDB);
        return st.open(scope, RegisterQueryFilters{}, SortState{})->rows.size();
    };

    mark(QStringLiteral("WS-12:4242"));
    EXPECT_FALSE(inHistory());
    EXPECT_EQ(registerCases(), 0u);

    // Once the run has sent every sanction and cleared the mark, the report is there.
    mark(QVariant());
    EXPECT_TRUE(inHistory());
    EXPECT_EQ(registerCases(), 1u);
}

} // namespace
