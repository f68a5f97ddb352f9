/*
 * Checks how IntakeSanctions turns the errors found in a case into database writes. AddMek extends
 * the act row's text and notes the error, then WriteSanctions sends what was gathered: procedure
 * calls to the acts source and one update of the case to the report source. Both sources are
 * RecordingSource objects, so the tests read back statements and parameters instead of table rows.
 * The settings passed to the constructor decide which of the two writes happen.
 */
#include "IntakeSanctions.h"
#include "RecordingSource.h"

#include <gtest/gtest.h>

using namespace zared::intake;
using namespace zared::intake::testing;
using zared::tolvek::Currency;

namespace {

// Keeps the calls whose SQL names sp_set_sank, so any other statement sent to the same source does
// not upset the counts.
QList<RecordingSource::Call> procCalls(const RecordingSource& s)
{
    QList<RecordingSource::Call> out;
    for (const auto& c : s.calls)
        if (c.sql.contains("sp_set_sank"))
            out << c;
    return out;
}

} // namespace

TEST(IntakeSanctions, UslOkByTypeOfStayAndPaymentKind)
{
    // Both arguments matter: stay type 1 gives 1, 11, 12 or 10 depending on the payment kind,
    // while kind 5 gives 11 for type 1 but 23 for type 3. Type 7 yields 0.
    struct Case {
        int tip, vidOp, expected;
    } cases[] = {{1, 0, 1}, {1, 5, 11}, {1, 6, 12}, {1, 1, 10}, {2, 0, 22}, {3, 5, 23}, {4, 6, 24}, {7, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(IntakeSanctions::UslOk(c.tip, c.vidOp), c.expected) << c.tip << " " << c.vidOp;
}

TEST(IntakeSanctions, ThreeMekOnNewCaseSendThreeCallsAndMarkCase)
{
    RecordingSource report, acts;
    QList<zared::tolvek::rMEK> mek;
    // Role 2, mode 0, payment kind 5, acts database on. With stay type 1 passed to WriteSanctions
    // below, kind 5 leads to the USL_OK of 11 expected in each call.
    IntakeSanctions s(report, &acts, SanctionSettings{2, 0, 5, true}, mek);
    QString row = "Строка;";
    s.AddMek(row, "Ошибка 1;", 52, 900, row, 1);
    s.AddMek(row, "Ошибка 2;", 53, 900, row, 1);
    s.AddMek(row, "Ошибка 3;", 118, 900, row, 1);
    EXPECT_EQ(row, "Строка;Ошибка 1;Ошибка 2;Ошибка 3;");
    s.WriteSanctions("2778", 314, 340101, QDate(2014, 2, 1), 1, Currency::fromKopecks(150000));

    const auto calls = procCalls(acts);
    ASSERT_EQ(calls.size(), 3);
    // The case's whole cost, 150000 kopecks, is withheld by the first error alone; the later ones
    // carry 0, so three errors do not withhold it three times. SUMV still repeats the full cost in
    // each call.
    const QStringList sums = {"1500.0000", "0", "0"};
    const QList<int> codes = {52, 53, 118};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap& p = calls[i].params;
        EXPECT_EQ(p["S_SUM"].toString(), sums[i]);
        EXPECT_EQ(p["SUMV"].toString(), "1500.0000");
        EXPECT_EQ(p["S_OSN"].toInt(), codes[i]);
        EXPECT_EQ(p["USL_OK"].toInt(), 11);
        EXPECT_EQ(p["ID_REPORT"].toInt(), 314);
        EXPECT_EQ(p["IDCASE"].toInt(), 900);
        EXPECT_EQ(p["MCOD"].toInt(), 340101);
        EXPECT_EQ(p["SMO"].toString(), "2778");
        EXPECT_EQ(p["S_TIP"].toInt(), 1);
        EXPECT_EQ(p["S_IST"].toInt(), 2);
        EXPECT_EQ(p["ID_AKT"].toInt(), -1);
        EXPECT_EQ(p["PARAM_GROUP"].toInt(), 0);
        EXPECT_EQ(p["S_PENALTY"].toString(), "0");
        EXPECT_EQ(p["DATE_REPORT"].toDate(), QDate(2014, 2, 1));
    }
    // Three errors still make a single update of the case. The sums of the two other kinds of
    // check stay null, as no error of those kinds was added.
    ASSERT_EQ(report.calls.size(), 1);
    const QVariantMap& u = report.calls[0].params;
    EXPECT_EQ(u["sum_mek"].toString(), "1500.0000");
    EXPECT_EQ(u["expert"].toString(), "4");
    EXPECT_TRUE(u["sum_mee"].isNull());
    EXPECT_TRUE(u["sum_ekmp"].isNull());
    EXPECT_EQ(u["id_ill"].toInt(), 900);
}

TEST(IntakeSanctions, RoleAndModeDecideWhatIsWritten)
{
    struct Case {
        const char* name;
        SanctionSettings settings;
        int kind;
        qsizetype procCalls;
        qsizetype reportCalls;
        const char* expert;
    } cases[] = {
        {"role 1 intake: nothing", {1, 0, 0, true}, 1, 0, 0, ""},
        {"role 1 forming: case only", {1, 1, 0, true}, 1, 0, 1, "4"},
        {"role 2 forming: nothing", {2, 1, 0, true}, 1, 0, 0, ""},
        {"acts database off: case only", {2, 0, 0, false}, 1, 0, 1, "4"},
        {"МЭЭ only: case only", {2, 0, 0, true}, 2, 0, 1, "1"},
        {"insurer role, S_IST 1", {2778, 0, 0, true}, 1, 1, 1, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSource report, acts;
        QList<zared::tolvek::rMEK> mek;
        IntakeSanctions s(report, &acts, c.settings, mek);
        QString row;
        s.AddMek(row, "x", 53, 5, row, c.kind);
        s.WriteSanctions("", 1, 2, QDate(2014, 2, 1), 3, Currency::fromKopecks(100));
        EXPECT_EQ(procCalls(acts).size(), c.procCalls);
        ASSERT_EQ(report.calls.size(), c.reportCalls);
        // An empty insurer code is sent as "0", and S_IST is 1 here where role 2 sent 2 in the
        // test above.
        if (c.procCalls > 0) {
            EXPECT_EQ(acts.calls[0].params["S_IST"].toInt(), 1);
            EXPECT_EQ(acts.calls[0].params["SMO"].toString(), "0");
            EXPECT_EQ(acts.calls[0].params["USL_OK"].toInt(), 23);
        }
        if (c.reportCalls > 0) {
            const QVariantMap& u = report.calls[0].params;
            EXPECT_EQ(u["expert"].toString(), QString::fromUtf8(c.expert));
            // An error of kind 2 is marked with a sum of 0, not null, and withholds nothing from
            // the 100 kopecks.
            if (c.kind == 2) {
                EXPECT_EQ(u["sum_mee"].toString(), "0");
                EXPECT_TRUE(u["sum_mek"].isNull());
                EXPECT_TRUE(u["sum_ekmp"].isNull());
            }
        }
    }
}

TEST(IntakeSanctions, EmptyListWritesNothingAndBadInsurerCodeThrows)
{
    RecordingSource report, acts;
    QList<zared::tolvek::rMEK> mek;
    IntakeSanctions s(report, &acts, SanctionSettings{2, 0, 0, true}, mek);
    s.WriteSanctions("2778", 1, 2, QDate(2014, 2, 1), 1, Currency::fromKopecks(100));
    EXPECT_TRUE(report.calls.isEmpty());
    QString row;
    // An error has to be waiting for this half of the test, since the call above showed that an
    // empty list leaves the report untouched. Unlike an empty code, one with a letter in it is
    // refused with an exception.
    s.AddMek(row, "x", 53, 5, row, 1);
    EXPECT_THROW(s.WriteSanctions("27A8", 1, 2, QDate(2014, 2, 1), 1, Currency::fromKopecks(100)),
                 std::runtime_error);
}
