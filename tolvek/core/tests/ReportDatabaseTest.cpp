// The routines and the hospital list on a real report database made from db/report.
#include "IntakeRoutines.h"
#include "LpuList.h"
#include "TDM.h"

#include "platform/db/Query.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

// These tests run the bed-day, licence, hospital-list and act-file code against one report
// database, created before the first test and released after the last. Rows a test inserts are not
// removed, so they stay visible to the tests that follow. The tests keep apart by using their own
// record numbers, hospitals and months: the hospital list reads January and February 2018, while
// the act files belong to April. A new test needs keys and a month that disturb neither.
class ReportDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { database = zared::testing::TestDatabase::create(QStringLiteral("report"), true); }
    static void TearDownTestSuite() { database.reset(); }

    // Valid only between suite set-up and tear-down, because it dereferences the shared pointer
    // without a check.
    static db::Connection& conn() { return database->connection(); }

    static std::unique_ptr<zared::testing::TestDatabase> database;
};

std::unique_ptr<zared::testing::TestDatabase> ReportDatabaseTest::database;

TEST_F(ReportDatabaseTest, BedDaysWithTheStoredCalendarAndExceptions)
{
    // The seed's calendar of 2018: 8 and 9 March are off, 10-11 March a weekend.
    conn().execute(QStringLiteral("insert into HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE)"
                                  " values (1, 2, '2018-03-08', 1)"));
    conn().execute(QStringLiteral("insert into HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE)"
                                  " values (2, 2, '2018-03-06', 2)"));
    // Both calendars are loaded after the inserts, and the exceptions belong to hospital 2 alone,
    // so hospital 1 serves as the control with the plain calendar.
    const HolidayCalendar plain = LoadHolidayCalendar(conn(), 1);
    const HolidayCalendar own = LoadHolidayCalendar(conn(), 2);
    EXPECT_EQ(plain.holidays.size(), 118);
    EXPECT_TRUE(plain.exceptions.isEmpty());
    ASSERT_EQ(own.exceptions.size(), 2);
    // The row for 6 March was inserted second and has the higher ID, so finding it first shows
    // that the order comes from the day.
    EXPECT_EQ(own.exceptions.first().day, QDate(2018, 3, 6)); // by day

    // Type 1 counts the difference of the dates, 12 - 5 = 7. Type 2 counts working days with both
    // ends included: 5, 6, 7 and 12 March give 4. For hospital 2 the days are 5, 7, 8 and 12,
    // again 4, so the 7-8 March rows are what tell the two calendars apart: 2 days against 1.
    const struct {
        const HolidayCalendar* cal;
        int tipStac;
        QDate beg, end;
        int days;
    } cases[] = {
        {&plain, 1, QDate(2018, 3, 5), QDate(2018, 3, 12), 7},
        {&plain, 2, QDate(2018, 3, 5), QDate(2018, 3, 12), 4},  // 8-11 March off
        {&own, 2, QDate(2018, 3, 5), QDate(2018, 3, 12), 4},    // works on the 8th, off on the 6th
        {&own, 4, QDate(2018, 3, 7), QDate(2018, 3, 8), 2},
        {&plain, 4, QDate(2018, 3, 7), QDate(2018, 3, 8), 1},
        {&plain, 3, QDate(2018, 3, 8), QDate(2018, 3, 8), 1},   // a one-day stay counts 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountBedDays(*c.cal, c.tipStac, c.beg, c.end), c.days)
            << c.tipStac << " " << c.beg.toString("dd.MM").toStdString() << "-" << c.end.toString("dd.MM").toStdString();
    // The 7th is an ordinary working day and the 8th is one by exception. The 6th is off by
    // exception and the 9th by the calendar, which leaves 2.
    EXPECT_EQ(CountWorkingDays(own, {QStringLiteral("06.03.2018"), QStringLiteral("07.03.2018"),
                                     QStringLiteral("08.03.2018"), QStringLiteral("09.03.2018")}),
              2);
}

TEST_F(ReportDatabaseTest, LicencePeriodsOfAProfile)
{
    conn().execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE, DATE_BEG, DATE_END)"
                                  " values (1, 1, 1, 11, '2018-01-01', '2018-06-30')"));
    conn().execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE, DATE_BEG, DATE_END)"
                                  " values (2, 1, 1, 11, '2018-09-01', null)"));
    // Both rows are loaded, the one with a null DATE_END included. The last day of a period still
    // counts as licensed, and 1 July falls in the gap before the second period.
    const QList<LicencePeriod> periods = LoadLicencePeriods(conn(), 1, 1, 11);
    ASSERT_EQ(periods.size(), 2);
    EXPECT_TRUE(IsLicensedDate(periods, QDate(2018, 6, 30)));
    EXPECT_FALSE(IsLicensedDate(periods, QDate(2018, 7, 1)));
    EXPECT_FALSE(IsLicensedDate(periods, QDate(2018, 10, 1))); // open end
    EXPECT_TRUE(LoadLicencePeriods(conn(), 1, 2, 11).isEmpty());
}

TEST_F(ReportDatabaseTest, HospitalListCountsAcceptedAndUploadedReports)
{
    db::Connection& c = conn();
    // Hospital 1 holds two more codes: it is listed once, under its first code.
    c.execute(QStringLiteral("insert into LPU_MCOD (LPU_ID, MCOD) values (1, '340090')"));
    c.execute(QStringLiteral("insert into LPU_MCOD (LPU_ID, MCOD) values (1, '340091')"));
    // Hospital 1 gets two more accepted local reports of January, one of them uploaded.
    c.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, SEE1, SEE2, UPLOADED)"
                             " values (101, 1, 2, 1, '0', '2018-01-01', 1, 1, 1)"));
    c.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, SEE1, SEE2, UPLOADED)"
                             " values (102, 1, 3, 1, '0', '2018-01-01', 1, 1, null)"));
    // Hospital 2's report is uploaded; a report not yet accepted does not count.
    c.execute(QStringLiteral("update REPORTS set UPLOADED = 1 where REPN = 5"));
    c.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, SEE1, SEE2, UPLOADED)"
                             " values (103, 2, 1, 1, '0', '2018-01-01', 1, 0, 0)"));
    // Hospital 4's forming stopped before its package was written.
    c.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, SEE1, SEE2, UPLOADED)"
                             " values (104, 4, 1, 1, '0', '2018-01-01', 1, 1, -1)"));

    MarkedList marks;
    LpuListModel model(marks);
    // Lets the model read through the test's own connection. Each open builds a short-lived
    // DbLpuSource, so the result set handed back has to outlive the source that made it.
    struct Shared : LpuSource {
        db::Connection& conn;
        explicit Shared(db::Connection& c) : conn(c) {}
        std::shared_ptr<const db::ResultSet> open(const QDate& dbeg, int inog) override
        {
            DbLpuSource source(conn, {});
            return source.open(dbeg, inog);
        }
    } source(c);

    // In the first case hospital 1 mixes uploaded and waiting reports, hospital 2 has only
    // uploaded ones, hospital 3 has none uploaded, and the -1 of hospital 4 gives the exclamation
    // mark. If the unaccepted report 103 counted, hospital 2 would not show a plain V.
    const struct {
        int whoDetail;
        int inog;
        QStringList flags; // hospitals 1 to 4
    } cases[] = {
        {3, 0, {"V+", "V", "+", "!"}},
        {2, 1, {"+", "", "", ""}},   // out-of-territory reports: only hospital 1 has one
        {1, 2, {"", "", "", ""}},
    };
    for (const auto& cs : cases) {
        model.setWhoDetail(cs.whoDetail);
        model.open(source, QDate(2018, 1, 1), cs.inog);
        QStringList flags;
        for (int r = 0; r < model.rowCount(); ++r)
            flags << model.flag(r);
        // Comparing whole lists checks the number of rows too: a hospital repeated for its extra
        // codes would make the list longer than four.
        EXPECT_EQ(flags, cs.flags) << cs.whoDetail;
        EXPECT_EQ(model.value(0, QStringLiteral("MCOD")).toString().trimmed(), QStringLiteral("340001"));
    }
    // The model is reused, so whoDetail is still 1 from the last case; only the month and the inog
    // value change.
    model.open(source, QDate(2018, 2, 1), 0);
    EXPECT_EQ(model.flag(0), QStringLiteral("")); // report 3 of February is not accepted
}

TEST_F(ReportDatabaseTest, ActFileOfTheNewestLocalReport)
{
    db::Connection& c = conn();
    const char* rows[] = {
        "(201, 3, 2, 1, '0', '2018-04-01', '2018-05-02 10:00:00')",
        "(202, 3, 2, 1, '0', '2018-04-01', '2018-05-03 10:00:00')", // newest local
        "(203, 3, 2, 1, '1', '2018-04-01', '2018-05-04 10:00:00')", // out-of-territory
        "(204, 3, 2, 6, '0', '2018-04-01', '2018-05-05 10:00:00')", // other payment kind
    };
    for (const char* values : rows)
        c.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_PR) values ")
                  + QString::fromLatin1(values));
    // Each path carries its report's number, so the path returned below tells which row was
    // chosen.
    for (int repn : {201, 202, 203, 204})
        TDM::upRep(c, repn, QStringLiteral("/reports/act_%1.txt").arg(repn));
    // Reports 203 and 204 are later but differ in INOGOR or OPLAT, so 202 wins over 201. Asking
    // for payment kind 6 finds 204, and stay type 1 has no report here, which gives an empty
    // string.
    EXPECT_EQ(TDM::file_osh(c, 3, QDate(2018, 4, 1), 1, 2), QStringLiteral("/reports/act_202.txt"));
    EXPECT_EQ(TDM::file_osh(c, 3, QDate(2018, 4, 1), 6, 2), QStringLiteral("/reports/act_204.txt"));
    EXPECT_EQ(TDM::file_osh(c, 3, QDate(2018, 4, 1), 1, 1), QString());
}

} // namespace
