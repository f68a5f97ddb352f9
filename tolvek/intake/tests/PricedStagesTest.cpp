// Which stages an intake prices, and how its act accounts for the others: a March 2018 report
// whose stays carry standards that hold the whole month or end on the 30th, under long and short
// codes, stays of the service kind with and without a code, and a high-tech report with a stay
// without a code. A stage left unpriced stands in the list of stages without a bed-day cost and,
// with what the hospital claims for it, in the difference and the comparison of the registers.

#include "ActFile.h"
#include "LoadFixture.h"
#include "MarchIntake.h"
#include "QtPrinters.h"
#include "PricingPhases.h"
#include "ReportPhases.h"
#include "SummarySection.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;
using zared::tolvek::Currency;

namespace {

const QString kAgree = QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.");
const QString kDisagree = QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись.");

class PricedStagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
    }

    // Standards whose code the hospital may write: one row of MES (the diagnoses of the generated
    // stays, every level, the age group of the code) and, when `itTo` is given, of MES_IT.
    void standard(const QString& code, const QDate& to, std::optional<QDate> itTo = std::nullopt)
    {
        db::Connection& c = db_->connection();
        c.execute(QStringLiteral("insert into mes (kod, datefrom, dateto, name, srok, nozolog, voz, ur_r, ur_g, ur_k) "
                                 "select :kod, date '2016-01-01', :to, 'Стандарт', srok, nozolog, voz, ur_r, ur_g, ur_k "
                                 "from mes where kod = '3111001'"),
                  {{"kod", code}, {"to", to.isValid() ? QVariant(to) : QVariant()}});
        if (itTo)
            c.execute(QStringLiteral("insert into mes_it (kod, datefrom, dateto, name, srok) "
                                     "values (:kod, date '2016-01-01', :to, 'Стандарт', 10)"),
                      {{"kod", code.toLongLong()}, {"to", itTo->isValid() ? QVariant(*itTo) : QVariant()}});
    }

    struct Outcome {
        RunOutcome outcome;
        QString abortReason;
        QStringList act;
        QStringList errors;
        std::string text() const { return (abortReason + u'\n' + act.join(u'\n')).toStdString(); }
    };

    // The hospital's own check of its March report of the payment kind, through the intake's
    // phases as the window runs them.
    Outcome run(const QString& folder, int oplat)
    {
        state_ = tolvek::TolvekRunState{};
        IntakeSelection s;
        marchIntake(state_, s, folder);
        state_.CurOplat = oplat;
        ReportPhases front;
        front.ComputerName = QStringLiteral("ws-12");
        auto pricing = PricingPhases::Attach(front);
        IntakeEnvironment env;
        env.reportDb = &db_->connection();
        env.phases = &front;
        env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
        env.showAct = [](const QString&, bool) {};
        env.beep = [] {};
        dialogs::ScriptedDialogs dialogs;
        dialogs::ScopedDialogs scoped(dialogs);
        IntakeRun r(state_, s, env);
        Outcome o{r.AcceptOmsReport(), r.AbortReason, {}, {}};
        o.act = readActLines(state_.ActFileName);
        o.errors = dialogs.texts(dialogs::DialogKind::Error);
        return o;
    }

    // What the report database holds of a stored stage: its cost as text ("null" when none) and
    // its group.
    QString stageCost(const QString& nomib, int nom)
    {
        return db_->connection()
            .scalar(QStringLiteral("select coalesce(cast(m.ocncost as varchar(20)), 'null') from mtl m "
                                   "join stacion s on s.id_ill = m.id_ill where s.repn = :r and s.nomib = :n "
                                   "and m.nom_mtl = :nom"),
                    {{"r", state_.RepnLocal}, {"n", nomib}, {"nom", nom}})
            .toString();
    }

    Currency money(const char* sql)
    {
        return CurrencyOf(db_->connection().scalar(QString::fromLatin1(sql), {{"r", state_.RepnLocal}}).toString());
    }

    std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir_;
    tolvek::TolvekRunState state_;
};

// The record of case `id` in a table of the report folder (its stage `nom` in mtl.dbf).
int recordOf(const QString& file, int id, int nom = 0)
{
    const dbf::DbfTable t = dbf::DbfTable::open(file);
    for (int r = 0; r < t.recordCount(); ++r)
        if (t.record(r).toInt(QStringLiteral("ID")) == id && (nom == 0 || t.record(r).toInt(QStringLiteral("NOM_MTL")) == nom))
            return r;
    throw std::runtime_error("no record of the case");
}

// Sets fields of the record of case `id` in the folder's table (of its stage `nom` in mtl.dbf).
void change(const QString& folder, const char* table, int id, int nom, const dbf::FieldValues& values)
{
    const QString file = QDir(folder).filePath(QString::fromLatin1(table));
    const int recno = recordOf(file, id, nom);
    dbf::OpenOptions rw;
    rw.mode = dbf::OpenMode::ReadWrite;
    dbf::DbfTable::open(file, rw).update(recno, values);
}

void changeStage(const QString& folder, int id, int nom, const dbf::FieldValues& values)
{
    change(folder, "mtl.dbf", id, nom, values);
}

// A stay of the service kind as hospitals send it: its services are in the tariff book, and the
// case's dates are those of its ordinary stays. The case's second stay becomes one within the
// first, which ends the case.
void makeServiceKind(const QString& folder, db::Connection& c, int id, int nom, const QVariant& code)
{
    const QString mtl = QDir(folder).filePath(QStringLiteral("mtl.dbf"));
    if (nom == 2) {
        const QDate end = dbf::DbfTable::open(mtl).record(recordOf(mtl, id, 1)).toDate(QStringLiteral("END"));
        change(folder, "stacion.dbf", id, 0, {{QStringLiteral("OUT_STAC"), end}, {QStringLiteral("DZ"), end}});
        changeStage(folder, id, 2, {{QStringLiteral("START"), end}, {QStringLiteral("END"), end}});
        change(folder, "mtlusl.dbf", id, 2, {{QStringLiteral("DOKAZ"), end}});
    }
    changeStage(folder, id, nom, {{QStringLiteral("KOD_MES"), code}, {QStringLiteral("VIDMTL"), 1}});
    // The services of every stay of such a case are checked. Under a type of stay no stage is
    // priced in: the book knows the codes, no group's price moves.
    const dbf::DbfTable usl = dbf::DbfTable::open(QDir(folder).filePath(QStringLiteral("mtlusl.dbf")));
    for (int r = 0; r < usl.recordCount(); ++r)
        if (usl.record(r).toInt(QStringLiteral("ID")) == id)
            c.execute(QStringLiteral("update or insert into usl_cost (uslug, ts, dbeg) values (:u, 0, date '2016-01-01') "
                                     "matching (uslug, ts)"),
                      {{"u", usl.record(r).text(QStringLiteral("USLUG")).trimmed()}});
}

// The list of stages left without a bed-day cost: the rows under its heading.
QStringList nullCostList(const QStringList& act)
{
    const qsizetype head = act.indexOf(QStringLiteral("          были рассчитаны с нулевой стоимостью койко дня"));
    QStringList rows;
    if (head < 0 || head + 4 >= act.size())
        return rows;
    for (qsizetype i = head + 4; i < act.size() && !act.at(i).startsWith(QLatin1Char('-')); ++i)
        rows << act.at(i);
    return rows;
}

// The case-history number of each row of that list.
QStringList listedNumbers(const QStringList& rows)
{
    QStringList out;
    for (const QString& r : rows)
        out << r.section(QLatin1Char('|'), 1, 1).trimmed();
    return out;
}

// The rows of the comparison of the registers: case-history number -> "claim|computed|difference".
QMap<QString, QString> comparisonRows(const QStringList& act)
{
    QMap<QString, QString> rows;
    const qsizetype head = act.indexOf(
        QStringLiteral("|  Ист.бол.|                  Фамилия И.О.|    Сумма в ЛПУ|    Сумма в ОМС|Разница в суммах|"));
    if (head < 0)
        return rows;
    for (qsizetype i = head + 2; i < act.size() && !act.at(i).startsWith(QLatin1Char('-')); ++i)
        rows.insert(act.at(i).section(u'|', 1, 1).trimmed(), act.at(i).section(u'|', 3, 5).remove(u' '));
    return rows;
}

} // namespace

// The hospital prices every stay and claims for it; the fund prices the stays the standards of
// whose codes hold from March 1 to March 31 — MES for a code of seven characters, MES_IT for a
// shorter one — and of the ordinary kind. The stages it leaves are not priced (no cost stored),
// are listed as stages without a bed-day cost, and what the hospital claims for them is the
// difference, row by row in the comparison; the computed sum is the priced stages' claims. A
// stay of the service kind with a standard code is no unknown standard.
TEST_F(PricedStagesTest, StagesOfAStandardNotHoldingTheWholeMonthAreListedNotPriced)
{
    reportgen::GeneratorOptions o;
    o.cases = 10;
    o.inogEvery = 0;
    o.twoStageEvery = 4;
    reportgen::FillSampleReferences(db_->connection(), o);
    const QDate open;
    standard(QStringLiteral("3111009"), QDate(2018, 3, 30), open); // long: MES ends on the 30th
    standard(QStringLiteral("31105"), open, open);                  // short: valid all month
    standard(QStringLiteral("31104"), open, QDate(2018, 3, 30));    // short: MES_IT ends on the 30th
    o.claimed = reportgen::PriceAsTheFund(o);
    const QString folder = dir_.file(QStringLiteral("march"));
    const reportgen::GeneratedReport gen = reportgen::GenerateReport(folder, o);

    // The cases of one stage and the first of two, in the report's order.
    QList<reportgen::GeneratedCase> single;
    std::optional<reportgen::GeneratedCase> twoStages;
    for (const reportgen::GeneratedCase& c : gen.cases) {
        if (c.stages == 1)
            single << c;
        else if (!twoStages)
            twoStages = c;
    }
    ASSERT_GE(single.size(), 5);
    ASSERT_TRUE(twoStages);
    const reportgen::GeneratedCase& endsOn30 = single[0];
    const reportgen::GeneratedCase& shortValid = single[1];
    const reportgen::GeneratedCase& shortEndsOn30 = single[2];
    const reportgen::GeneratedCase& serviceWithoutCode = single[3];
    const reportgen::GeneratedCase& longValid = single[4];
    changeStage(folder, endsOn30.id, 1, {{QStringLiteral("KOD_MES"), 3111009}});
    changeStage(folder, shortValid.id, 1, {{QStringLiteral("KOD_MES"), 31105}});
    changeStage(folder, shortEndsOn30.id, 1, {{QStringLiteral("KOD_MES"), 31104}});
    makeServiceKind(folder, db_->connection(), serviceWithoutCode.id, 1, QVariant());
    // The second stay of the case is of the service kind under a standard the book holds.
    makeServiceKind(folder, db_->connection(), twoStages->id, 2, 3111002);

    const Outcome out = run(folder, 1);
    ASSERT_EQ(out.outcome, RunOutcome::Finished) << out.text();
    EXPECT_TRUE(out.errors.isEmpty()) << out.errors.join(u'\n').toStdString();
    const std::string text = out.text();
    EXPECT_EQ(db_->connection().scalar(QStringLiteral("select count(*) from stacion where repn = :r"),
                                       {{"r", state_.RepnLocal}}).toInt(),
              gen.localCount())
        << "every case is kept: " << text;
    EXPECT_FALSE(out.act.join(u'\n').contains(QStringLiteral("Несущ.МЭС"))) << text;

    // Stored costs: the priced stages at what the hospital claims, the others none.
    const auto claim = [&](const reportgen::GeneratedCase& c, int nom) { return o.claimed.stages.value(c.nomib).value(nom - 1); };
    struct Expected {
        const reportgen::GeneratedCase& c;
        int nom;
        bool priced;
        const char* what;
    };
    const Expected stages[] = {
        {endsOn30, 1, false, "a long code whose standard ends on the 30th"},
        {shortValid, 1, true, "a short code valid all month"},
        {shortEndsOn30, 1, false, "a short code whose intensive-care row ends on the 30th"},
        {serviceWithoutCode, 1, false, "a stay of the service kind without a code"},
        {longValid, 1, true, "a long code valid all month"},
        {*twoStages, 1, true, "the ordinary stay of a case with a stay of the service kind"},
        {*twoStages, 2, false, "a stay of the service kind with a code"},
    };
    Currency unpriced;
    QMap<QString, Currency> unpricedByCase;
    for (const Expected& e : stages) {
        SCOPED_TRACE(e.what);
        ASSERT_GT(claim(e.c, e.nom).raw, 0) << "the hospital claims for the stay";
        EXPECT_EQ(stageCost(e.c.nomib, e.nom), e.priced ? FixedMoney(claim(e.c, e.nom)) : QStringLiteral("null"));
        if (!e.priced) {
            unpriced += claim(e.c, e.nom);
            unpricedByCase[e.c.nomib] += claim(e.c, e.nom);
        }
    }
    // The computed sum counts the priced stages alone: the claim less the unpriced stages'.
    const Currency computed = gen.invoiceLocal - unpriced;
    EXPECT_EQ(money("select cast(sum(ocncost) as varchar(30)) from mtl where repn = :r"), computed);
    EXPECT_EQ(money("select cast(sum_dbf as varchar(30)) from reports where repn = :r"), computed);
    EXPECT_TRUE(out.act.contains(QStringLiteral("      Сумма по расчетам: ") + SummaryMoney(computed))) << text;

    // The difference is the unpriced stages' claim, and the comparison names each of their cases
    // with what it claims and what was computed for it.
    EXPECT_TRUE(out.act.contains(QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному "
                                                "населению: ")
                                 + ShortestDecimal(unpriced)))
        << text;
    QMap<QString, QString> expectedRows;
    for (auto it = unpricedByCase.begin(); it != unpricedByCase.end(); ++it) {
        Currency caseClaim;
        for (const Currency& c : o.claimed.stages.value(it.key()))
            caseClaim += c;
        expectedRows.insert(it.key(), ShortestDecimal(caseClaim) + u'|' + ShortestDecimal(caseClaim - *it) + u'|'
                                          + ShortestDecimal(*it));
    }
    EXPECT_EQ(comparisonRows(out.act), expectedRows) << text;
    EXPECT_TRUE(out.act.contains(QLatin1Char('|') + ActWriter::cell(QStringLiteral("ИТОГО"), 73) + QLatin1Char('|')
                                 + ActWriter::cell(ShortestDecimal(unpriced), 16) + QLatin1Char('|')))
        << text;

    // Every stage left unpriced stands in the list of stages without a bed-day cost, once.
    QStringList listed = listedNumbers(nullCostList(out.act));
    listed.sort();
    QStringList expectedListed{endsOn30.nomib, shortEndsOn30.nomib, serviceWithoutCode.nomib, twoStages->nomib};
    expectedListed.sort();
    EXPECT_EQ(listed, expectedListed) << text;
    EXPECT_TRUE(out.act.contains(kDisagree)) << text;
    EXPECT_FALSE(out.act.contains(kAgree)) << text;
}

// A hospital that claims nothing for the stays the fund does not price has its sums agree; the
// stays are listed all the same.
TEST_F(PricedStagesTest, UnpricedStaysTheHospitalDoesNotClaimForLeaveTheSumsAgreeAndListed)
{
    reportgen::GeneratorOptions o;
    o.cases = 6;
    o.inogEvery = 0;
    o.twoStageEvery = 0;
    reportgen::FillSampleReferences(db_->connection(), o);
    standard(QStringLiteral("3111009"), QDate(2018, 3, 30));
    o.claimed = reportgen::PriceAsTheFund(o);
    // The generator numbers the cases alike each time: the first case's number, for its claim.
    const QString first = reportgen::GenerateReport(dir_.file(QStringLiteral("probe")), o).cases.first().nomib;
    // The hospital's own program priced the stay as the fund does: nothing.
    o.claimed.stages[first] = {Currency{}};
    const QString folder = dir_.file(QStringLiteral("march"));
    const reportgen::GeneratedReport gen = reportgen::GenerateReport(folder, o);
    ASSERT_EQ(gen.cases.first().nomib, first);
    changeStage(folder, gen.cases.first().id, 1, {{QStringLiteral("KOD_MES"), 3111009}});

    const Outcome out = run(folder, 1);
    ASSERT_EQ(out.outcome, RunOutcome::Finished) << out.text();
    const std::string text = out.text();
    EXPECT_EQ(stageCost(first, 1), QStringLiteral("null")) << text;
    EXPECT_EQ(listedNumbers(nullCostList(out.act)), QStringList{first}) << text;
    EXPECT_EQ(money("select cast(sum_dbf as varchar(30)) from reports where repn = :r"), gen.invoiceLocal);
    EXPECT_TRUE(out.act.contains(
        QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 0")))
        << text;
    EXPECT_TRUE(out.act.contains(kAgree)) << text;
}

// High-tech care prices the stays that name their standard; a stay without a code is not priced
// and is listed.
TEST_F(PricedStagesTest, AHighTechStayWithoutAStandardCodeIsListedNotPriced)
{
    reportgen::GeneratorOptions o;
    o.cases = 6;
    o.inogEvery = 0;
    o.twoStageEvery = 0;
    o.oplat = 6;
    reportgen::FillSampleReferences(db_->connection(), o);
    o.claimed = reportgen::PriceAsTheFund(o);
    const QString folder = dir_.file(QStringLiteral("march-vmp"));
    const reportgen::GeneratedReport gen = reportgen::GenerateReport(folder, o);
    const reportgen::GeneratedCase& noCode = gen.cases.at(1);
    changeStage(folder, noCode.id, 1, {{QStringLiteral("KOD_MES"), QVariant()}});

    const Outcome out = run(folder, 6);
    ASSERT_EQ(out.outcome, RunOutcome::Finished) << out.text();
    const std::string text = out.text();
    const Currency noCodeClaim = o.claimed.stages.value(noCode.nomib).value(0);
    ASSERT_GT(noCodeClaim.raw, 0);
    for (const reportgen::GeneratedCase& c : gen.cases) {
        SCOPED_TRACE(c.nomib.toStdString());
        EXPECT_EQ(stageCost(c.nomib, 1),
                  c.id == noCode.id ? QStringLiteral("null") : FixedMoney(o.claimed.stages.value(c.nomib).value(0)))
            << text;
    }
    EXPECT_EQ(listedNumbers(nullCostList(out.act)), QStringList{noCode.nomib}) << text;
    EXPECT_EQ(money("select cast(sum_dbf as varchar(30)) from reports where repn = :r"), gen.invoiceLocal - noCodeClaim);
    EXPECT_TRUE(out.act.contains(QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному "
                                                "населению: ")
                                 + ShortestDecimal(noCodeClaim)))
        << text;
    EXPECT_TRUE(out.act.contains(kDisagree)) << text;
}
