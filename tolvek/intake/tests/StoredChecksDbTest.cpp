// The per-case cross-checks and the sanctions writer against real report and acts databases.

#include "CrossChecks.h"
#include "IntakeAdapters.h"
#include "IntakeSanctions.h"
#include "LocalChecks.h"
#include "QtPrinters.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using zared::tolvek::Currency;

namespace {

class StoredChecksDbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        report_ = zared::testing::TestDatabase::create(QStringLiteral("report"));
        acts_ = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    }
    static void TearDownTestSuite()
    {
        report_.reset();
        acts_.reset();
    }
    void SetUp() override
    {
        for (const char* t : {"mtl", "stacion", "reports", "operat", "usl_cost"})
            report_->connection().execute(QStringLiteral("delete from %1").arg(QLatin1String(t)));
        acts_->connection().execute(QStringLiteral("delete from sank"));
    }

    void report(int repn, int lpu, int tip, int oplat, int see)
    {
        report_->connection().execute(
            QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, see1, see2) "
                           "values (:repn, :lpu, :tip, :oplat, :db, :see, :see)"),
            {{"repn", repn}, {"lpu", lpu}, {"tip", tip}, {"oplat", oplat}, {"db", QDate(2014, 2, 1)}, {"see", see}});
    }
    void stay(int id, int repn, const QString& nomib, QDate in, QDate out, int stages = 1, bool sanctioned = false,
              const QString& family = QStringLiteral("Иванов"))
    {
        report_->connection().execute(
            QStringLiteral("insert into stacion (id_ill, repn, nomib, family, name, father, dr, in_stac, out_stac, sum_mek) "
                           "values (:id, :repn, :nomib, :family, 'Иван', 'Петрович', :dr, :in_stac, :out_stac, :mek)"),
            {{"id", id}, {"repn", repn}, {"nomib", nomib}, {"family", family}, {"dr", QDate(1970, 5, 1)},
             {"in_stac", in}, {"out_stac", out}, {"mek", sanctioned ? QVariant(100) : QVariant()}});
        for (int n = 1; n <= stages; ++n)
            report_->connection().execute(
                QStringLiteral("insert into mtl (id, id_ill, repn, nom_mtl, stac_diag) values (:mid, :id, :repn, :n, 'I20.0')"),
                {{"mid", id * 10 + n}, {"id", id}, {"repn", repn}, {"n", n}});
    }

    static std::unique_ptr<zared::testing::TestDatabase> report_;
    static std::unique_ptr<zared::testing::TestDatabase> acts_;
    QList<tolvek::rMEK> mek_;
};

std::unique_ptr<zared::testing::TestDatabase> StoredChecksDbTest::report_;
std::unique_ptr<zared::testing::TestDatabase> StoredChecksDbTest::acts_;

const CaseStay kCase{1, 1, "Иванов", "Иван", "Петрович", QDate(1970, 5, 1), QDate(2014, 2, 2), QDate(2014, 2, 9)};

} // namespace

TEST_F(StoredChecksDbTest, StoredOverlapFindsReviewedAndOwnReportsOnly)
{
    report(500, 10, 1, 1, 0);   // this run's report
    report(400, 20, 2, 6, 1);   // another hospital, reviewed
    report(410, 20, 1, 1, 0);   // another hospital, not reviewed
    report(420, 10, 1, 1, 1);   // the same hospital and type of stay, reviewed
    stay(1, 500, "1", kCase.InStac, kCase.OutStac);
    stay(2, 400, "22", QDate(2014, 2, 5), QDate(2014, 2, 12), 2);         // overlaps, two stages
    stay(3, 400, "33", QDate(2014, 2, 9), QDate(2014, 2, 15));            // transfer on the last day
    stay(4, 410, "44", QDate(2014, 2, 5), QDate(2014, 2, 12));            // report not reviewed
    stay(5, 400, "55", QDate(2014, 2, 5), QDate(2014, 2, 12), 1, true);   // already sanctioned
    stay(6, 420, "66", QDate(2014, 2, 5), QDate(2014, 2, 12));            // own hospital, other report
    stay(7, 500, "77", QDate(2014, 2, 1), QDate(2014, 2, 3));             // this run's report
    stay(8, 400, "88", QDate(2014, 2, 5), QDate(2014, 2, 12), 1, false, "Другой");

    DatabaseSource db(report_->connection());
    IntakeSanctions sanctions(db, nullptr, SanctionSettings{}, mek_);
    StoredStayChecks checks(db, sanctions, StoredStayContext{10, 1, QDate(2014, 2, 1)});
    CheckedCase checked;
    checks.CheckStoredOverlap({500}, kCase, checked);
    EXPECT_TRUE(checked.Blocking);
    QStringList found = checked.RowErrText.split(';', Qt::SkipEmptyParts);
    found.sort();
    EXPECT_LINES(found, {"Пересечение сроков с №22 ВМП (Ст.при Пол.)", "Пересечение сроков с №22 ВМП (Ст.при Пол.)",
                         "Пересечение сроков с №77 ОМС (КС)"});
}

TEST_F(StoredChecksDbTest, RepeatedStayWithoutTariffIsSanctioned)
{
    report(500, 10, 1, 1, 0);
    report(501, 10, 1, 7, 0);
    stay(1, 500, "1", kCase.InStac, kCase.OutStac);
    stay(2, 501, "2", kCase.InStac, kCase.OutStac);   // the same stay in the rehabilitation report
    stay(3, 500, "3", kCase.InStac, QDate(2014, 2, 10)); // other dates: not a repeat

    DatabaseSource db(report_->connection());
    IntakeSanctions sanctions(db, nullptr, SanctionSettings{}, mek_);
    StoredStayChecks checks(db, sanctions, StoredStayContext{10, 1, QDate(2014, 2, 1)});
    CheckedCase checked;
    EXPECT_TRUE(checks.CheckRepeatedStay({500, 501}, kCase, checked));
    ASSERT_EQ(mek_.size(), 1);
    EXPECT_EQ(mek_[0].SankCode, 71);
    EXPECT_EQ(mek_[0].Text, "Запись дублируется в Реабил. (КС)");

    // Another stage of the case finds the same repeat: the case is sanctioned for it once.
    mek_.clear();
    CheckedCase nextStage;
    CaseStay second = kCase;
    second.NomMtl = 2;
    EXPECT_FALSE(checks.CheckRepeatedStay({500, 501}, second, nextStage));
    EXPECT_TRUE(mek_.isEmpty());

    // A valid service tariff for an operation of the repeated case explains the repeat (a run
    // of its own: the case is not sanctioned yet).
    report_->connection().execute(QStringLiteral(
        "insert into operat (id_ill, repn, nom_mtl, uslug, date_oper) values (2, 501, 1, 'A16.1', '2014-02-04')"));
    report_->connection().execute(QStringLiteral(
        "insert into usl_cost (uslug, ts, cost, dbeg, dend) values ('A16.1', 1, 100, '2014-01-01', null)"));
    StoredStayChecks explained(db, sanctions, StoredStayContext{10, 1, QDate(2014, 2, 1)});
    CheckedCase again;
    EXPECT_TRUE(explained.CheckRepeatedStay({500, 501}, kCase, again));
    EXPECT_TRUE(mek_.isEmpty());
}

namespace {

// Counts the statements that reach the database.
class CountingSource : public SqlSource {
public:
    explicit CountingSource(SqlSource& inner) : inner_(inner) {}
    int statements = 0;
    QList<SqlRow> select(const QString& sql, const QVariantMap& params) override
    {
        ++statements;
        return inner_.select(sql, params);
    }
    void execute(const QString& sql, const QVariantMap& params) override
    {
        ++statements;
        inner_.execute(sql, params);
    }

private:
    SqlSource& inner_;
};

// What one check gave a case: its text, blocking mark, sanctions and whether rows were found.
QString answer(const CheckedCase& c, const QList<tolvek::rMEK>& mek, bool found)
{
    QString out = c.RowErrText + (c.Blocking ? "|blocking" : "|-") + (found ? "|found" : "|none");
    for (const tolvek::rMEK& m : mek)
        out += QStringLiteral("|%1:%2:%3").arg(m.CaseId).arg(m.SankCode).arg(m.Text);
    return out;
}

} // namespace

// The stays read once for the run answer every case as the case's own statements do, while the
// passes write sanction sums and remove cases under them.
TEST_F(StoredChecksDbTest, StaysReadOnceAnswerAsEachCasesOwnStatement)
{
    report(500, 10, 1, 1, 0); // this run's reports
    report(501, 10, 1, 7, 0);
    report(400, 20, 2, 6, 1); // another hospital's reviewed report
    report(410, 20, 1, 1, 0); // not reviewed
    const QDate in(2014, 2, 2), out(2014, 2, 9);
    stay(1, 500, "1", in, out);
    stay(2, 501, "2", in, out);                              // repeats 1
    stay(3, 400, "33", QDate(2014, 2, 5), QDate(2014, 2, 12), 2); // overlaps 1, two stages
    stay(4, 400, "44", out, QDate(2014, 2, 15));             // transfer on the last day
    stay(5, 410, "55", QDate(2014, 2, 5), QDate(2014, 2, 12)); // report not reviewed
    stay(6, 500, "66", QDate(2014, 2, 6), QDate(2014, 2, 12)); // overlaps 1; its sum of 0 is lifted below
    stay(7, 500, "77", in, out, 1, false, "Сидоров");        // nobody else's stay
    stay(8, 400, "88", in, out, 1, false, "Петров  ");       // stored with trailing blanks
    stay(9, 500, "99", in, out, 1, false, "Петров");
    stay(10, 501, "100", in, out, 1, false, "Кузнецов");     // admitted at 10:30 below: no repeat of 11
    stay(11, 500, "111", in, out, 1, false, "Кузнецов");
    stay(12, 400, "122", QDate(2014, 1, 28), in, 1, false, "Орлов"); // discharged on 2 February at 10:30
    stay(13, 500, "133", in, out, 1, false, "Орлов");
    stay(15, 500, "155", in, out, 1, false, "Смирнов");
    stay(17, 500, "177", in, out, 1, false, "Зайцев");
    stay(18, 500, "188", QDate(2014, 2, 5), QDate(2014, 2, 12), 1, false, "Зайцев"); // removed below
    stay(16, 500, "166", QDate(2014, 2, 5), QDate(2014, 2, 12), 1, false, "Смирнов"); // its sum of 0 is lifted below
    auto& c = report_->connection();
    c.execute(QStringLiteral("update stacion set sum_mek=0 where id_ill in (6, 16)"));
    c.execute(QStringLiteral("update stacion set in_stac='2014-02-02 10:30' where id_ill=10"));
    c.execute(QStringLiteral("update stacion set out_stac='2014-02-02 10:30' where id_ill=12"));
    c.execute(QStringLiteral("update mtl set stac_diag='N18.5' where id_ill=11")); // a stage the repeat check skips

    DatabaseSource db(c);
    CountingSource counted(db);
    QList<tolvek::rMEK> readMek, perCaseMek;
    // The sanctions that the checks' own sanctions object writes (taken in by an expert).
    IntakeSanctions readSanctions(counted, nullptr, SanctionSettings{2, 0, 0, false}, readMek);
    IntakeSanctions perCaseSanctions(db, nullptr, SanctionSettings{}, perCaseMek);
    StoredStayChecks readOnce(counted, readSanctions, StoredStayContext{10, 1, QDate(2014, 2, 1)});
    StoredStayChecks perCase(db, perCaseSanctions, StoredStayContext{10, 1, QDate(2014, 2, 1)});
    perCase.ReadOnce = false;
    const QList<int> repns{500, 501};

    const QList<std::pair<int, QString>> cases = {{1, "Иванов"}, {2, "Иванов"}, {6, "Иванов"}, {7, "Сидоров"},
                                                   {9, "Петров"}, {10, "Кузнецов"}, {11, "Кузнецов"}, {13, "Орлов"},
                                                   {15, "Смирнов"}, {16, "Смирнов"}, {17, "Зайцев"}};
    const auto check = [&](int id, const QString& family) {
        SCOPED_TRACE(id);
        const QList<SqlRow> r =
            db.select(QStringLiteral("select in_stac, out_stac from stacion where id_ill=:id"), {{"id", id}});
        const CaseStay stay{id, 1, family, "Иван", "Петрович", QDate(1970, 5, 1),
                            r.first().value("IN_STAC").toDateTime().date(), r.first().value("OUT_STAC").toDateTime().date()};
        QStringList answers[2];
        for (int once = 0; once < 2; ++once) {
            StoredStayChecks& checks = once ? readOnce : perCase;
            QList<tolvek::rMEK>& mek = once ? readMek : perCaseMek;
            mek.clear();
            CheckedCase overlap;
            checks.CheckStoredOverlap(repns, stay, overlap);
            answers[once] << answer(overlap, mek, !overlap.RowErrText.isEmpty());
            CheckedCase repeated;
            const bool found = checks.CheckRepeatedStay(repns, stay, repeated);
            answers[once] << answer(repeated, mek, found);
        }
        EXPECT_LINES(answers[1], answers[0]);
        return answers[1];
    };

    // Before any change: 1 overlaps 3 (twice, a row per stage) and is repeated by 2, which is
    // no overlap of this run's reports; Петров's stored stay matches through its trailing
    // blanks and is told from memory; for Кузнецов's 10, whose dates are those of 11, 11 is a
    // repeat that its stage of the excluded diagnosis exempts, while 11 finds 10's admission at
    // 10:30 an overlap; Орлов's discharge at 10:30 on the day of his next admission is an
    // overlap.
    EXPECT_LINES(check(1, "Иванов"), {"Пересечение сроков с №33 ВМП (Ст.при Пол.);"
                                      "Пересечение сроков с №33 ВМП (Ст.при Пол.);|blocking|found",
                                      "Запись дублируется в Реабил. (КС)|-|found|1:71:Запись дублируется в Реабил. (КС)"});
    counted.statements = 0;
    EXPECT_LINES(check(9, "Петров"), {"Пересечение сроков с №88 ВМП (Ст.при Пол.);|blocking|found", "|-|none"});
    EXPECT_EQ(counted.statements, 0);
    EXPECT_LINES(check(10, "Кузнецов"), {"|-|none", "|-|none"});
    EXPECT_LINES(check(11, "Кузнецов"), {"Пересечение сроков с №100 Реабил. (КС);|blocking|found", "|-|none"});
    // 10 now finds the stay refused for overlapping it.
    EXPECT_LINES(check(10, "Кузнецов"), {"Пересечение сроков с №111 ОМС (КС);|blocking|found", "|-|none"});
    EXPECT_LINES(check(13, "Орлов"), {"Пересечение сроков с №122 ВМП (Ст.при Пол.);|blocking|found", "|-|none"});
    EXPECT_LINES(check(15, "Смирнов"), {"|-|none", "|-|none"});
    EXPECT_LINES(check(17, "Зайцев"), {"Пересечение сроков с №188 ОМС (КС);|blocking|found", "|-|none"});
    for (const auto& [id, family] : cases)
        check(id, family);

    // A case nobody else shares is answered from memory: no statement after the read.
    counted.statements = 0;
    check(7, "Сидоров");
    EXPECT_EQ(counted.statements, 0);

    // A sanction's sum on 2 ends the repeat of 1; sanctions of the second level lift the sums
    // of 0 of 6 and 16, which now overlap 1 and 15; removing 3 and 18 ends their overlaps.
    for (const auto& [id, kind] : {std::pair{2, 1}, std::pair{6, 2}, std::pair{16, 2}}) {
        readMek.clear();
        QString text;
        readSanctions.AddMek(text, "Ошибка;", 52, id, text, kind);
        readSanctions.WriteSanctions("", 500, 1, QDate(2014, 2, 1), 1, Currency::fromKopecks(10000));
    }
    for (int id : {3, 18}) {
        DeleteCase(db, id);
        readOnce.CaseRemoved(id);
    }
    EXPECT_LINES(check(1, "Иванов"), {"Пересечение сроков с №66 ОМС (КС);|blocking|found", "|-|none"});
    EXPECT_LINES(check(15, "Смирнов"), {"Пересечение сроков с №166 ОМС (КС);|blocking|found", "|-|none"});
    EXPECT_LINES(check(17, "Зайцев"), {"|-|none", "|-|none"});
    for (const auto& [id, family] : cases)
        check(id, family);
}

TEST_F(StoredChecksDbTest, SanctionsReachActsDatabaseAndMarkTheCase)
{
    report(500, 10, 1, 1, 0);
    stay(900, 500, "9", kCase.InStac, kCase.OutStac);
    DatabaseSource reportDb(report_->connection());
    DatabaseSource actsDb(acts_->connection());
    IntakeSanctions s(reportDb, &actsDb, SanctionSettings{2, 0, 5, true}, mek_);
    QString row;
    s.AddMek(row, "Ошибка 1;", 52, 900, row, 1);
    s.AddMek(row, "Ошибка 2;", 118, 900, row, 1);
    s.WriteSanctions("2778", 500, 340101, QDate(2014, 2, 1), 1, Currency::fromKopecks(150050));

    db::Query q(acts_->connection(),
                QStringLiteral("select USL_OK, ID_REPORT, DATE_REPORT, IDCASE, MCOD, SMO, cast(S_SUM as varchar(20)) S_SUM, "
                               "cast(S_PENALTY as varchar(20)) S_PENALTY, cast(SUMV as varchar(20)) SUMV, S_TIP, S_OSN, "
                               "S_COM, S_IST, PARAM_GROUP, ID_AKT from sank order by S_CODE"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    const QStringList sums = {"1500.50", "0.00"};
    const QList<int> codes = {52, 118};
    for (int i = 0; i < 2; ++i, q.next()) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q.fieldByName("USL_OK").asInt(), 11);
        EXPECT_EQ(q.fieldByName("ID_REPORT").asInt(), 500);
        EXPECT_EQ(q.fieldByName("DATE_REPORT").asDate(), QDate(2014, 2, 1));
        EXPECT_EQ(q.fieldByName("IDCASE").asInt(), 900);
        EXPECT_EQ(q.fieldByName("MCOD").asInt(), 340101);
        EXPECT_EQ(q.fieldByName("SMO").asString().trimmed(), "2778");
        EXPECT_EQ(q.fieldByName("S_SUM").asString(), sums[i]);
        EXPECT_EQ(q.fieldByName("S_PENALTY").asString(), "0.00");
        EXPECT_EQ(q.fieldByName("SUMV").asString(), "1500.50");
        EXPECT_EQ(q.fieldByName("S_TIP").asInt(), 1);
        EXPECT_EQ(q.fieldByName("S_OSN").asInt(), codes[i]);
        EXPECT_EQ(q.fieldByName("S_IST").asInt(), 2);
        EXPECT_EQ(q.fieldByName("PARAM_GROUP").asInt(), 0);
        EXPECT_EQ(q.fieldByName("ID_AKT").asInt(), -1);
    }
    EXPECT_EQ(report_->connection()
                  .scalar(QStringLiteral("select cast(sum_mek as varchar(20)) || '/' || expert || '/' || "
                                         "coalesce(cast(sum_mee as varchar(20)), 'null') from stacion where id_ill = 900"))
                  .toString()
                  .toStdString(),
              "1500.50/4/null");
}

// Regression: a report of another hospital committed by an intake run that had not yet sent all
// its sanctions could count as a stored stay. The database lets no report in progress carry
// the reviewed marks the check asks for, so it counts only once that run has finished.
TEST_F(StoredChecksDbTest, StoredOverlapSkipsAReportWhoseIntakeHasNotFinished)
{
    report(500, 10, 1, 1, 0); // this run's report
    report(430, 20, 1, 1, 0); // another hospital's, being taken in on another workstation
    stay(1, 500, "1", kCase.InStac, kCase.OutStac);
    stay(2, 430, "22", QDate(2014, 2, 5), QDate(2014, 2, 12));
    db::Connection& c = report_->connection();
    c.execute(QStringLiteral("update reports set intake_run='WS-77:4242', intake_marked=current_timestamp "
                             "where repn=430"));
    EXPECT_THROW(c.execute(QStringLiteral("update reports set see1=1, see2=1 where repn=430")), std::exception);

    DatabaseSource db(c);
    IntakeSanctions sanctions(db, nullptr, SanctionSettings{}, mek_);
    const auto check = [&] {
        StoredStayChecks checks(db, sanctions, StoredStayContext{10, 1, QDate(2014, 2, 1)});
        CheckedCase checked;
        checks.CheckStoredOverlap({500}, kCase, checked);
        return checked.RowErrText;
    };
    EXPECT_EQ(check(), QString());

    c.execute(QStringLiteral("update reports set intake_run=null, intake_marked=null where repn=430"));
    c.execute(QStringLiteral("update reports set see1=1, see2=1 where repn=430"));
    EXPECT_TRUE(check().contains(QStringLiteral("Пересечение сроков с №22"))) << check().toStdString();
}

// A case's diagnoses go with it: those of its stages by the stage's ID, its own by its case
// number; a diagnosis of another case that carries the same number in MTL_ID stays.
TEST_F(StoredChecksDbTest, DeletedCaseTakesOnlyItsOwnDiagnoses)
{
    db::Connection& c = report_->connection();
    c.execute(QStringLiteral("delete from diags"));
    report(500, 10, 1, 1, 0);
    stay(70, 500, "1", kCase.InStac, kCase.OutStac);  // its stage is 701
    stay(701, 500, "2", kCase.InStac, kCase.OutStac); // its case number is its neighbour's stage ID
    const struct {
        int mtlId;
        int status;
        const char* diag;
        bool kept;
    } rows[] = {
        {701, 23, "I10", false},  // accompanying diagnosis of the deleted case's stage
        {701, 22, "T81", false},  // complication of that stage
        {70, 13, "E11", false},   // accompanying diagnosis of the deleted case itself
        {701, 12, "J18", true},   // complication of the other case, under its case number
        {701, 13, "K35", true},   // accompanying diagnosis of the other case
        {7011, 23, "N18", true},  // of the other case's stage
    };
    for (const auto& r : rows)
        c.execute(QStringLiteral("insert into diags (mtl_id, diag, status) values (:m, :d, :s)"),
                  {{"m", r.mtlId}, {"d", QString::fromLatin1(r.diag)}, {"s", r.status}});
    DatabaseSource db(c);
    DeleteCase(db, 70);
    for (const auto& r : rows)
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from diags where diag = :d"), {{"d", QString::fromLatin1(r.diag)}})
                      .toInt(),
                  r.kept ? 1 : 0)
            << r.diag;
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from stacion where id_ill = 70")).toInt(), 0);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from mtl where id_ill = 701")).toInt(), 1);
    c.execute(QStringLiteral("delete from diags"));
}
