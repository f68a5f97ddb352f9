// A whole intake run of a generated hospital report: loaded, checked, priced against a small
// tariff, reconciled with the hospital's invoice and closed with the summary.

#include "ActFile.h"
#include "LoadFixture.h"
#include "PricingPhases.h"
#include "QtPrinters.h"
#include "ReportPhases.h"
#include "SpoiledDbf.h"

#include "bench/reportgen/ReportGenerator.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/core/TfmUnCorr.h"
#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"

#include <QFile>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;
using zared::tolvek::Currency;

namespace {

class IntakeEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        intake::testing::skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), reportgen::GeneratorOptions{});
    }
    static void TearDownTestSuite() { db_.reset(); }

    struct Outcome {
        RunOutcome outcome;
        QString abortReason;
        QStringList act;
        std::array<HalfTotals, 2> totals;
    };

    Outcome run(const QString& folder, db::Connection* database = nullptr)
    {
        state_ = tolvek::TolvekRunState{};
        state_.CurLpuId = 1;
        state_.CurOplat = 1;
        state_.PeriodBeg = QDate(2018, 3, 1);
        state_.PeriodEnd = QDate(2018, 3, 31);
        state_.VersionTag = QStringLiteral("Tolvek v.2.1.0 от 01.02.2018");
        state_.VersionLine = QStringLiteral("Версия TOLVEK 5.1");
        IntakeSelection s;
        s.Rgps = 0;
        s.TipStac = 1;
        s.IntakeDateText = QStringLiteral("05.04.2018");
        s.ReportFolder = folder;
        s.LpuFullName = QStringLiteral("Областная клиническая больница");
        s.WhoDetail = 1;
        s.YearText = QStringLiteral("2018");
        s.DatabaseName = QStringLiteral("stac2018.fdb");
        s.HomeRegionCode = intake::testing::kHome;
        s.FundSite = QStringLiteral("www.fund.example");

        ReportPhases front;
        front.ComputerName = QStringLiteral("ws-12");
        auto pricing = PricingPhases::Attach(front);
        IntakeEnvironment env;
        env.reportDb = database ? database : &db_->connection();
        env.phases = &front;
        env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
        env.showAct = [](const QString&, bool) {};
        env.beep = [] {};
        dialogs::ScriptedDialogs dialogs;
        dialogs::ScopedDialogs scoped(dialogs);
        IntakeRun r(state_, s, env);
        Outcome o{r.AcceptOmsReport(), r.AbortReason, {}, pricing->Totals};
        o.act = readActLines(state_.ActFileName);
        return o;
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    tolvek::TolvekRunState state_;
};

std::unique_ptr<zared::testing::TestDatabase> IntakeEndToEndTest::db_;

// The closing row of the comparison with the hospital's register.
QString totalRow(const QString& sum);

} // namespace

TEST_F(IntakeEndToEndTest, GeneratedReportGoesThroughWithTheCompleteAct)
{
    zared::testing::TempDir dir;
    reportgen::GeneratorOptions o;
    o.cases = 30;
    o.faults = {QStringLiteral("sex")};
    o.faultCases = {1, 4}; // a local and an out-of-territory patient
    const reportgen::GeneratedReport gen = reportgen::GenerateReport(dir.path(), o);
    ASSERT_FALSE(gen.cases.at(1).inog);
    ASSERT_TRUE(gen.cases.at(4).inog);
    const Outcome out = run(dir.path());
    ASSERT_EQ(out.outcome, RunOutcome::Finished) << out.abortReason.toStdString();
    db::Connection& c = db_->connection();
    const int local = state_.RepnLocal;
    const int inog = state_.RepnInog;
    ASSERT_GT(local, 0);
    ASSERT_GT(inog, 0);

    // Every case was loaded and priced, the one with the planted fault too: a sanction on each
    // of its stays does not take it out of the report.
    const int faulty = gen.cases.at(1).id;
    int faultyStages = 0;
    for (const auto& gc : gen.cases)
        if (gc.id == faulty)
            faultyStages = gc.stages;
    ASSERT_GT(faultyStages, 1) << "the faulty case has a sanctioned finding on several stays";
    const auto count = [&](const char* sql, int repn) { return c.scalar(QString::fromLatin1(sql), {{"r", repn}}).toInt(); };
    EXPECT_EQ(count("select count(*) from stacion where repn=:r", local), gen.localCount());
    EXPECT_EQ(count("select count(*) from stacion where repn=:r", inog), gen.inogCount());
    EXPECT_EQ(count("select count(*) from mtl where repn=:r", local), gen.stagesLocal);
    EXPECT_EQ(count("select count(*) from mtl where repn=:r", inog), gen.stagesInog);
    EXPECT_EQ(count("select count(*) from mtl where repn=:r and ksg_id>0 and kdoms>0", local), gen.stagesLocal);
    const auto money = [&](const char* sql, int repn) {
        return CurrencyOf(c.scalar(QString::fromLatin1(sql), {{"r", repn}}).toString());
    };
    const Currency costLocal = money("select cast(sum(ocncost) as varchar(30)) from mtl where repn=:r", local);
    const Currency costInog = money("select cast(sum(ocncost) as varchar(30)) from mtl where repn=:r", inog);
    ASSERT_GT(costLocal.raw, 0);
    ASSERT_GT(costInog.raw, 0);
    // The report rows: the hospital's claim and the computed sums.
    EXPECT_EQ(money("select cast(sum_sf as varchar(30)) from reports where repn=:r", local), gen.invoiceLocal);
    EXPECT_EQ(money("select cast(sum_dbf as varchar(30)) from reports where repn=:r", local), costLocal);
    EXPECT_EQ(money("select cast(sum_dbf as varchar(30)) from reports where repn=:r", inog), costInog);
    EXPECT_EQ(money("select cast(summ as varchar(30)) from reports where repn=:r", local), costLocal);
    // A case's total is its stages' total.
    EXPECT_EQ(count("select count(*) from stacion s where s.repn=:r and s.ocncostmtl <> "
                    "(select sum(m.ocncost) from mtl m where m.id_ill=s.id_ill)", local),
              0);
    EXPECT_EQ(out.totals[0].KdOms, count("select sum(kdoms) from mtl where repn=:r", local));
    EXPECT_EQ(out.totals[0].KdLpu, gen.bedDaysLocal);

    // The act: every section in its order.
    const QStringList& act = out.act;
    const auto at = [&](const QString& line) { return act.indexOf(line); };
    // A sanctioned case counts what the hospital claims for the whole case, every stay of it,
    // once; it is kept and priced, and the difference counts it by its claim alone, not again
    // by its computed cost.
    const Currency faultLocal = gen.cases.at(1).claimed;
    const Currency faultInog = gen.cases.at(4).claimed;
    const auto caseCost = [&](const reportgen::GeneratedCase& gc) {
        return CurrencyOf(c.scalar(QStringLiteral("select cast(sum(m.ocncost) as varchar(30)) from mtl m "
                                                  "join stacion s on s.id_ill=m.id_ill where s.nomib=:n and s.repn=:r"),
                                   {{"n", gc.nomib}, {"r", gc.inog ? inog : local}})
                              .toString());
    };
    const Currency faultCostLocal = caseCost(gen.cases.at(1));
    const Currency faultCostInog = caseCost(gen.cases.at(4));
    ASSERT_GT(faultCostLocal.raw, 0);
    const qsizetype mek = at(QStringLiteral("Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:"));
    const Currency differenceLocal = gen.invoiceLocal - (costLocal - faultCostLocal) - faultLocal;
    const Currency differenceInog = gen.invoiceInog - (costInog - faultCostInog) - faultInog;
    const QString diffLocal = QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: ")
        + ShortestDecimal(differenceLocal);
    const QString diffInog = QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по иногороднему "
                                            "населению: ")
        + ShortestDecimal(differenceInog);
    EXPECT_EQ(at(diffLocal) - 1,
              at(QStringLiteral("Расчитанная сумма принятых случаев, учтенных в сумме по ошибкам (в разницу не входит): ")
                 + ShortestDecimal(faultCostLocal)));
    // The comparison with the hospital's register lists every patient whose claim differs from
    // the computation and closes with the difference itself.
    EXPECT_GE(act.indexOf(totalRow(ShortestDecimal(differenceLocal))), at(diffLocal)) << act.join('\n').toStdString();
    EXPECT_GE(act.indexOf(totalRow(ShortestDecimal(differenceInog))), at(diffInog)) << act.join('\n').toStdString();
    const qsizetype mekInog =
        at(QStringLiteral("Обнаружены ошибки по иногороднему населению, на которые были наложены санкции МЭК:"));
    const QList<qsizetype> order = {
        mek,
        at(diffLocal),
        mekInog,
        at(QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных по иногороднему населению не "
                          "обнаружены.")),
        at(QStringLiteral("Всего по некорректным данным по иногороднему населению: ") + ShortestDecimal(faultInog)),
        at(diffInog),
        at(QStringLiteral("Общая сумма по отчету: ")),
        at(QStringLiteral("      Сумма по расчетам: ") + SummaryMoney(costLocal)),
        at(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись.")),
        at(QStringLiteral("|    Наименование СМО    | За счет терр. |               В том числе          |")),
        at(QStringLiteral("Исполнение МЗ и сметы за март 2018 (местное и иногороднее население).")),
        act.size() - 1,
    };
    EXPECT_EQ(act.count(QStringLiteral("Проверка данных о лекарственных препаратах не выполнялась: эти данные в базе не ведутся")),
              1)
        << "both halves are checked, the checks that cannot be made are named once";
    for (int i = 0; i < order.size(); ++i) {
        EXPECT_GE(order[i], 0) << "section " << i << "\n" << act.join('\n').toStdString();
        if (i > 0)
            EXPECT_GT(order[i], order[i - 1]) << "section " << i;
    }
    EXPECT_EQ(act.last(), QStringLiteral("Подпись экономиста:"));
    EXPECT_TRUE(act.at(mek + 4).contains(QStringLiteral("Невозм.зн.поля POL."))) << faulty;
    EXPECT_TRUE(act.at(mekInog + 4).contains(QStringLiteral("Невозм.зн.поля POL."))) << gen.cases.at(4).id;
    EXPECT_GE(at(QStringLiteral("      Сумма по расчетам: ") + SummaryMoney(costInog)), 0);

    // The table by insurer: the two insurers and the out-of-territory line add up to the report.
    const qsizetype table = order[9];
    Currency insurers;
    for (qsizetype i = table + 3; i < act.size() && !act.at(i).startsWith(QLatin1Char('-')); ++i)
        insurers += Currency::fromText(act.at(i).section(QLatin1Char('|'), 2, 2).trimmed());
    EXPECT_EQ(insurers, costLocal + costInog);
    EXPECT_TRUE(act.at(table + 3).startsWith(QStringLiteral("|     СМО \"Заречье-Мед\"  |")));
    EXPECT_EQ(act.at(table + 5), QStringLiteral("|     Иногородние        |") + ActWriter::cell(FixedMoney(costInog), 15)
                                     + QStringLiteral("|") + ActWriter::cell(QStringLiteral("0.00"), 19) + QStringLiteral("|")
                                     + ActWriter::cell(QStringLiteral("0.00"), 16) + QStringLiteral("|"));
}

namespace {

struct ReconCase {
    const char* what;
    const char* lpu;      // the hospital's amount
    const char* oms;      // the computed sum
    tolvek::Currency checked;      // the first check pass's total
    QString registerVersion;
    QStringList expected;
    bool registerRead = true; // false: packages, no register workbook
    QList<RegisterRow> hospitalRegister = {}; // the patients' claims, as the checks read them
};

const QString kVersion = QStringLiteral("Версия TOLVEK 5.1");
const QString kRule92 = QString(92, QLatin1Char('-'));
const QString kHead = QStringLiteral("|  Ист.бол.|                  Фамилия И.О.|    Сумма в ЛПУ|    Сумма в ОМС|Разница в суммах|");
QString totalRow(const QString& sum)
{
    return QStringLiteral("|") + QString(68, QLatin1Char(' ')) + QStringLiteral("ИТОГО|") + ActWriter::cell(sum, 16)
        + QStringLiteral("|");
}
const QString kDiff = QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: ");
const QString kDiffInog = QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по иногороднему населению: ");
const QStringList kComparison = {
    QStringLiteral("В связи с этим проведено сравнение реестров пролеченных больных по местному населению, предоставленного ЛПУ и"),
    QStringLiteral("сформированного в ТФ ОМС."),
    QStringLiteral("Получены следующие результаты:"),
    kRule92, kHead, kRule92};

} // namespace

TEST_F(IntakeEndToEndTest, ReconciliationLinesFollowTheInvoice)
{
    // Without the hospital's amount of each patient the act says that no comparison was made, in
    // place of a table it cannot fill. Regression: a heading, an empty table and "ИТОГО 0" stood
    // under a difference of 100.
    const QStringList noComparison = {QStringLiteral("Сравнение реестров пролеченных больных по местному населению не "
                                                     "проводилось: суммы ЛПУ по пациентам не известны.")};
    const QList<ReconCase> cases = {
        {"invoice agrees", "1500", "1500", {}, kVersion, {kDiff + "0"}},
        {"invoice agrees once the listed errors are counted", "1540.5", "1500", tolvek::Currency::fromKopecks(4050), kVersion,
         {kDiff + "0"}},
        {"a kopeck apart", "1500.01", "1500", {}, kVersion, QStringList{kDiff + "0.01"} + noComparison},
        {"more apart, half a kopeck rounds away from zero", "1600.005", "1500", {}, kVersion,
         QStringList{kDiff + "100.01"} + noComparison},
        {"computed sum above the claim", "1400", "1500.5", {}, kVersion, QStringList{kDiff + "-100.5"} + noComparison},
        {"no invoice: nothing to compare", "0", "1500", {}, kVersion, {kDiff + "-1500"}},
        {"register of an older program", "1500", "1500", {}, QStringLiteral("Версия TOLVEK 4.0"),
         {kDiff + "0", QStringLiteral("Необходимо установить последнюю версию программы по формированию отчетов (Tolvek v.2.1.0).")}},
        {"register without a version line", "1500", "1500", {}, QString(),
         {kDiff + "0", QStringLiteral("Необходимо установить последнюю версию программы по формированию отчетов (Tolvek v.2.1.0).")}},
        {"packages have no register workbook to advise on", "1500", "1500", {}, QString(), {kDiff + "0"}, false},
        // Nothing of the fund's stands against the patients of the register here: each claim is
        // the difference of its row, and the rows add up to the total.
        {"the hospital's register names each patient",
         "1600.5",
         "0",
         {},
         kVersion,
         QStringList{kDiff + "1600.5"} + kComparison
             + QStringList{ActWriter::row({{"101", 10}, {"Иванов И.П.", 30}, {"1000.5", 15}, {"0", 15}, {"1000.5", 16}}),
                           ActWriter::row({{"102", 10}, {"Петров П.С.", 30}, {"600", 15}, {"0", 15}, {"600", 16}}),
                           kRule92, totalRow("1600.5"), kRule92},
         true,
         {{QStringLiteral("101"), QStringLiteral("Иванов Иван Петрович"), QStringLiteral("1000.50")},
          {QStringLiteral("102"), QStringLiteral("Петров Петр Сергеевич"), QStringLiteral("250")},
          {QStringLiteral("102"), QStringLiteral(" "), QStringLiteral("350")},
          {QStringLiteral("ИТОГО"), QStringLiteral("Петров"), QStringLiteral("600")}}},
        // The registers this program forms name a patient by initials, written together or
        // apart. Regression: the patronymic's initial was lost ("Кузнецова М..").
        {"the register names patients by their initials",
         "800",
         "0",
         {},
         kVersion,
         QStringList{kDiff + "800"} + kComparison
             + QStringList{ActWriter::row({{"103", 10}, {"Кузнецова М.Д.", 30}, {"500", 15}, {"0", 15}, {"500", 16}}),
                           ActWriter::row({{"104", 10}, {"Орлов И.С.", 30}, {"300", 15}, {"0", 15}, {"300", 16}}),
                           kRule92, totalRow("800"), kRule92},
         true,
         {{QStringLiteral("103"), QStringLiteral("Кузнецова М.Д."), QStringLiteral("500")},
          {QStringLiteral("104"), QStringLiteral("Орлов И. С."), QStringLiteral("300")}}},
    };
    for (const ReconCase& rc : cases) {
        zared::testing::TempDir dir;
        ActWriter act;
        act.open(dir.file(QStringLiteral("act.txt")));
        tolvek::TolvekRunState state;
        CostReconciliation cost(act, db_->connection(), state);
        CostInput in;
        in.checkListTotal = rc.checked;
        in.registerVersionLine = rc.registerVersion;
        in.registerVersionRead = rc.registerRead;
        in.versionLine = kVersion;
        in.versionTag = QStringLiteral("Tolvek v.2.1.0");
        if (!rc.hospitalRegister.isEmpty()) {
            RegisterCaseSums reg;
            for (const RegisterRow& r : rc.hospitalRegister)
                reg.append(r);
            in.hospitalRegister = reg;
        }
        HalfTotals t;
        t.LpuSum = Currency::fromText(QString::fromLatin1(rc.lpu));
        t.OmsSum = Currency::fromText(QString::fromLatin1(rc.oms));
        cost.WriteDifference(in, t);
        act.close();
        EXPECT_LINES(readActLines(dir.file(QStringLiteral("act.txt"))), rc.expected) << rc.what;
    }
}

// The sample of the run script: a report priced as the fund prices it goes in without a
// difference; a patient's amount off gives the difference line and the comparison naming that
// patient, an invoice that differs from its register the comparison's row of that excess: each
// table's rows add up to the difference.
TEST_F(IntakeEndToEndTest, SampleReportActAgreesWithItself)
{
    reportgen::GeneratorOptions o;
    o.registerVersion = kVersion;
    o.claimed = reportgen::PriceAsTheFund(o);
    ASSERT_FALSE(o.claimed.isEmpty());

    const auto addTo = [](const QString& path, int row, int column, const char* amount) {
        auto book = xlsx::Workbook::open(path);
        auto& sheet = book->activeSheet();
        const Currency v = Currency::fromText(sheet.valueText(row, column)) + Currency::fromText(QString::fromLatin1(amount));
        sheet.setNumber(row, column, v.toDouble());
        book->saveAs(path);
    };
    QString offPatient; // the case-history number of the patient whose amount is off
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> spoil;
        QString difference;
        std::function<QString()> firstCell; // the comparison's one row begins with it; null: no comparison
    };
    const QList<Case> cases = {
        {"clean", [](const QString&) {}, "0", {}},
        {"one patient's amount off in the register and the invoice",
         [&](const QString& f) {
             addTo(f + "/sreestr1.xls", 8, 14, "100");
             addTo(f + "/sfakt1.xls", 17, 8, "100");
             offPatient = xlsx::Workbook::open(f + "/sreestr1.xls")->activeSheet().valueText(8, 2).trimmed();
         },
         "100", [&] { return QLatin1Char('|') + ActWriter::cell(offPatient, 10) + QLatin1Char('|'); }},
        {"the invoice's total off its register",
         [&](const QString& f) { addTo(f + "/sfakt1.xls", 17, 8, "50.25"); },
         "50.25",
         [] {
             return QLatin1Char('|') + ActWriter::cell(QString(), 10) + QLatin1Char('|')
                 + ActWriter::cell(QStringLiteral("Разница счета и реестра ЛПУ"), 30) + QLatin1Char('|');
         }},
    };
    for (const Case& tc : cases) {
        auto fresh = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        reportgen::FillSampleReferences(fresh->connection(), o);
        zared::testing::TempDir dir;
        reportgen::GenerateReport(dir.path(), o);
        tc.spoil(dir.path());
        const Outcome out = run(dir.path(), &fresh->connection());
        ASSERT_EQ(out.outcome, RunOutcome::Finished) << tc.what << out.abortReason.toStdString();
        const QStringList& act = out.act;
        const QString all = act.join('\n');
        EXPECT_TRUE(act.contains(kDiff + tc.difference)) << tc.what << "\n" << all.toStdString();
        EXPECT_TRUE(act.contains(kDiffInog + "0")) << tc.what;
        EXPECT_FALSE(all.contains(QStringLiteral("Необходимо установить последнюю версию"))) << tc.what;
        EXPECT_EQ(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.")), !tc.firstCell)
            << tc.what;
        EXPECT_TRUE(act.contains(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное ТФ ОМС сошлось.")))
            << tc.what << "\n" << all.toStdString();
        // The viewer's title says whether the act found anything.
        EXPECT_EQ(tolvek::ActViewerTitle(act), !tc.firstCell ? QStringLiteral("Некорректные записи не обнаружены")
                                                             : QStringLiteral("Обнаружены некорректные записи"))
            << tc.what;
        const qsizetype head = act.indexOf(kHead);
        if (!tc.firstCell) {
            EXPECT_EQ(head, -1) << tc.what;
            continue;
        }
        ASSERT_GE(head, 0) << tc.what;
        // One row, closed by the total of the difference; the next section follows.
        const QString diffCell = ActWriter::cell(tc.difference, 16) + QLatin1Char('|');
        EXPECT_TRUE(act.value(head + 2).startsWith(tc.firstCell())) << tc.what << "\n" << all.toStdString();
        EXPECT_TRUE(act.value(head + 2).endsWith(diffCell)) << tc.what;
        EXPECT_EQ(act.mid(head + 3, 3), (QStringList{kRule92, totalRow(tc.difference), kRule92})) << tc.what;
        EXPECT_FALSE(act.value(head + 6).startsWith(QLatin1Char('|'))) << tc.what;
    }
}

namespace {

// An amount as a hospital types it: "15 200,50", a non-breaking blank between the thousands.
QString typed(Currency sum)
{
    const qint64 kopecks = sum.raw / 100;
    QString whole = QString::number(kopecks / 100);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QChar(0x00A0));
    return whole + QLatin1Char(',') + QStringLiteral("%1").arg(kopecks % 100, 2, 10, QLatin1Char('0'));
}

// A patient register as a hospital's own program leaves it: a merged title, the column captions
// on row 7, each patient's first stay with the case number (every other one a number cell) and
// the name, its later stays with both blank and merged with the first, the stay sums typed as
// texts, a patient's "ИТОГО" row computed by a formula, a stray note between the patients, the
// register's total typed as text, the version line.
void writeHospitalRegister(const QString& path, const QList<reportgen::GeneratedCase>& cases,
                           const QHash<QString, QList<Currency>>& stageSums, bool inog)
{
    xlsx::Workbook book;
    auto& s = book.activeSheet();
    s.setText(1, 1, QStringLiteral("РЕЕСТР пролеченных больных"));
    s.merge(xlsx::RangeRect(1, 1, 1, 19));
    const char* captions[] = {"№ п/п", "№ ист.бол.", "Ф.И.О.", "Дата рожд.", "Диагноз", "Код МЭС", "К/дн", "К/дн ОМС",
                              "К/дн МЭС", "К/дн св.МЭС", "К/дн не опл.", "Профиль", "Результат", "Стоимость", "По МЭС",
                              "Св. МЭС", "Доп.", "Сопутств.", "Примечание"};
    for (int c = 1; c <= 19; ++c)
        s.setText(7, c, QString::fromUtf8(captions[c - 1]));
    int row = 8;
    int n = 0;
    Currency total;
    for (const reportgen::GeneratedCase& gc : cases) {
        if (gc.inog != inog)
            continue;
        ++n;
        const QList<Currency> sums = stageSums.value(gc.nomib);
        const int first = row;
        s.setNumber(row, 1, n);
        if (n % 2 == 0)
            s.setNumber(row, 2, gc.nomib.toInt());
        else
            s.setText(row, 2, gc.nomib);
        s.setText(row, 3, gc.family + QStringLiteral(" Иван Иванович"));
        for (qsizetype k = 0; k < sums.size(); ++k, ++row) {
            if (k == 0)
                s.setText(row, 14, typed(sums.at(k)));
            else
                s.setNumber(row, 14, sums.at(k).toDouble());
            total += sums.at(k);
        }
        if (sums.size() > 1) {
            s.merge(xlsx::RangeRect(first, 2, row - 1, 2));
            s.merge(xlsx::RangeRect(first, 3, row - 1, 3));
            s.setText(row, 2, QStringLiteral("ИТОГО"));
            s.setText(row, 3, gc.family);
            s.setFormula(row, 14, QString::number(sums.first().toDouble(), 'f', 2)
                                      + QStringLiteral("+SUM(N%1:N%2)").arg(first + 1).arg(row - 1));
            ++row;
        }
        if (n == 2) {
            s.setText(row, 3, QStringLiteral("перенос на следующий лист"));
            s.setText(row, 14, QStringLiteral("см. далее"));
            ++row;
        }
    }
    s.setText(row, 3, QStringLiteral("ИТОГО:"));
    s.setText(row + 1, 14, typed(total));
    s.setText(row + 3, 2, kVersion);
    book.saveAs(path);
}

} // namespace

// A report whose registers have the hospitals' shape goes through the whole run: the checks
// take each refused case's sum from its register row, the difference line counts them, and the
// comparison of the registers is its heading with an empty table.
TEST_F(IntakeEndToEndTest, HospitalShapedRegistersGoThroughTheRun)
{
    reportgen::GeneratorOptions o;
    o.registerVersion = kVersion;
    o.claimed = reportgen::PriceAsTheFund(o);
    ASSERT_FALSE(o.claimed.isEmpty());
    // A local patient of one stay and an out-of-territory patient of two get a fault that takes
    // them out of the report, so the first check pass lists them with their register sums.
    int local = -1, inog = -1;
    {
        zared::testing::TempDir probe;
        const reportgen::GeneratedReport g = reportgen::GenerateReport(probe.path(), o);
        // The first out-of-territory patient of two stays: the register's first "ИТОГО" row
        // of that surname is the patient's own.
        for (qsizetype i = 0; i < g.cases.size(); ++i) {
            if (local < 0 && !g.cases.at(i).inog && g.cases.at(i).stages == 1)
                local = int(i);
            if (inog < 0 && g.cases.at(i).inog && g.cases.at(i).stages == 2)
                inog = int(i);
        }
    }
    ASSERT_GE(local, 0);
    ASSERT_GE(inog, 0);
    o.faults = {QStringLiteral("diagnosis")};
    o.faultCases = {local, inog};

    for (const bool invoiceOff : {false, true}) {
        SCOPED_TRACE(invoiceOff ? "invoice 100 above its register" : "invoice as the register");
        auto fresh = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        reportgen::FillSampleReferences(fresh->connection(), o);
        zared::testing::TempDir dir;
        const reportgen::GeneratedReport gen = reportgen::GenerateReport(dir.path(), o);
        QHash<QString, QList<Currency>> sums;
        for (const reportgen::GeneratedCase& gc : gen.cases) {
            QList<Currency> stages = o.claimed.stages.value(gc.nomib);
            if (stages.size() != gc.stages) {
                stages.clear();
                for (int k = 0; k < gc.stages; ++k)
                    stages << Currency::fromKopecks(o.stageKopecks);
            }
            sums.insert(gc.nomib, stages);
        }
        writeHospitalRegister(dir.file(QStringLiteral("sreestr1.xls")), gen.cases, sums, false);
        writeHospitalRegister(dir.file(QStringLiteral("sreestri1.xls")), gen.cases, sums, true);
        if (invoiceOff) {
            auto book = xlsx::Workbook::open(dir.file(QStringLiteral("sfakt1.xls")));
            auto& sheet = book->activeSheet();
            sheet.setText(17, 8, typed(gen.invoiceLocal + Currency::fromRoubles(100)));
            book->saveAs(dir.file(QStringLiteral("sfakt1.xls")));
        }

        const Outcome out = run(dir.path(), &fresh->connection());
        ASSERT_EQ(out.outcome, RunOutcome::Finished) << out.abortReason.toStdString();
        const QStringList& act = out.act;
        const QString all = act.join('\n');
        // The local case taken out leaves the computed sum, and the difference line subtracts
        // the sum its register row claims, typed there as text; the out-of-territory case's
        // sum is its "ИТОГО" row's formula. Only the invoice's own excess is left.
        const Currency listed = sums.value(gen.cases.at(local).nomib).value(0);
        ASSERT_GT(listed.raw, 0);
        EXPECT_TRUE(act.contains(QStringLiteral("|                        ИТОГО СУММА |") + ActWriter::cell(ShortestDecimal(listed), 10)
                                 + QLatin1Char('|')))
            << all.toStdString();
        EXPECT_TRUE(act.contains(kDiff + (invoiceOff ? QStringLiteral("100") : QStringLiteral("0")))) << all.toStdString();
        EXPECT_TRUE(act.contains(kDiffInog + "0")) << all.toStdString();
        // The comparison, made for a difference only: every patient's claim agrees with the
        // computation, and the one row is the invoice's excess over its register.
        const qsizetype head = act.indexOf(kComparison.first());
        if (!invoiceOff) {
            EXPECT_EQ(head, -1) << all.toStdString();
            continue;
        }
        ASSERT_GE(head, 0);
        const QStringList expected =
            kComparison
            + QStringList{ActWriter::row({{QString(), 10}, {QStringLiteral("Разница счета и реестра ЛПУ"), 30},
                                         {QStringLiteral("100"), 15}, {QStringLiteral("0"), 15}, {QStringLiteral("100"), 16}}),
                          kRule92, totalRow("100"), kRule92};
        EXPECT_EQ(act.mid(head, expected.size()), expected);
        EXPECT_EQ(act.indexOf(kComparison.first(), head + 1), -1) << "the out-of-territory half agrees";
    }
}

TEST(IntakeMoney, RoundingIsExactAndSymmetric)
{
    const struct {
        const char* value;
        const char* halfUp;
        const char* bankers;
    } cases[] = {
        {"12.345", "12.35", "12.34"},   {"-12.345", "-12.35", "-12.34"}, {"12.355", "12.36", "12.36"},
        {"0.005", "0.01", "0"},         {"-0.0049", "0", "0"},           {"1500.0001", "1500", "1500"},
        {"999999.9950", "1000000", "1000000"},
    };
    for (const auto& c : cases) {
        const Currency v = Currency::fromText(QString::fromLatin1(c.value));
        EXPECT_EQ(RoundHalfUp(v), Currency::fromText(QString::fromLatin1(c.halfUp))) << c.value;
        EXPECT_EQ(tolvek::RoundToKopecks(v), Currency::fromText(QString::fromLatin1(c.bankers))) << c.value;
    }
    EXPECT_EQ(ShortestDecimal(Currency::fromText("-12.3")), "-12.3");
    EXPECT_EQ(ShortestDecimal(Currency::fromText("1500.05")), "1500.05");
    EXPECT_EQ(ShortestDecimal(Currency{}), "0");
    EXPECT_EQ(FixedMoney(Currency::fromText("-0.05")), "-0.05");
    EXPECT_EQ(FixedMoney(Currency::fromText("1234.5")), "1234.50");
    EXPECT_EQ(TruncatedKopecks(Currency::fromText("10.0199")), 1001);
}

// Which rounding the difference line compares: half to even only for the out-of-territory
// report found in an intake.
TEST(IntakeMoney, ComparedSumOfTheOutOfTerritoryReportRoundsHalfToEven)
{
    const Currency half = Currency::fromText(QStringLiteral("1000.125"));
    const struct {
        const char* what;
        int population;
        bool found;
        bool intake;
        const char* expected;
    } cases[] = {
        {"local, intake", 0, true, true, "1000.13"},
        {"out-of-territory, found, intake", 1, true, true, "1000.12"},
        {"out-of-territory, not found", 1, false, true, "1000.13"},
        {"out-of-territory, forming", 1, true, false, "1000.13"},
    };
    for (const auto& c : cases) {
        CostInput in;
        in.population = c.population;
        in.intake = c.intake;
        EXPECT_EQ(ComparedCostSum(in, c.found, half), Currency::fromText(QString::fromLatin1(c.expected))) << c.what;
    }
}

TEST_F(IntakeEndToEndTest, UploadModeTakesTheClaimFromEveryPackage)
{
    zared::testing::TempDir dir;
    ActWriter act;
    act.open(dir.file(QStringLiteral("act.txt")));
    tolvek::TolvekRunState state;
    // Five packages: every one counts, not only the first four.
    for (int i = 1; i <= 5; ++i) {
        tolvek::rRepn r;
        r.RepN = 900 + i;
        r.SumV = Currency::fromText(QStringLiteral("100.25"));
        r.SumVOne = Currency::fromText(i == 5 ? QStringLiteral("10.05") : QStringLiteral("0"));
        state.RepnList[0] << r;
    }
    CostReconciliation cost(act, db_->connection(), state);
    CostInput in;
    in.present = false;
    in.uploadMode = true;
    in.repns = {901, 902, 903, 904, 905};
    const HalfTotals t = cost.PriceHalf(in);
    EXPECT_TRUE(t.PackageSums);
    EXPECT_EQ(t.LpuSum, Currency::fromText(QStringLiteral("501.25")));
    EXPECT_EQ(t.OneChannelSum, Currency::fromText(QStringLiteral("10.05")));
    EXPECT_EQ(t.InvoiceSum, Currency::fromText(QStringLiteral("491.20")));
}

TEST_F(IntakeEndToEndTest, UploadComparisonListsThePatientsWhoseSumsDiffer)
{
    db::Connection& c = db_->connection();
    for (const char* sql : {
             "insert into reports (repn, lpu, tip_stac, oplat, inogor) values (950, 1, 1, 1, '0')",
             "insert into stacion (id_ill, repn, nomib, family, name, father) values (95001, 950, '777', 'Орлов', 'Пётр', 'Ильич')",
             "insert into stacion (id_ill, repn, nomib, family, name, father) values (95002, 950, '778', 'Белов', 'Иван', 'Ильич')",
             "insert into stacion (id_ill, repn, nomib, family, name, father) values (95003, 950, '779', 'Чернов', 'Иван', 'Ильич')",
             "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost) values (95001, 95001, 1, 950, 1, 1000)",
             "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost) values (95002, 95002, 1, 950, 1, 200)",
             "insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost) values (95003, 95003, 1, 950, 1, 300)",
         })
        c.execute(QString::fromUtf8(sql));
    tolvek::TolvekRunState state;
    tolvek::oPacient differs;
    differs.IdIll = 95001;
    differs.StaySums = {{1, 600.25, 0}, {2, 400.25, 0}};
    tolvek::oPacient agrees;
    agrees.IdIll = 95002;
    agrees.StaySums = {{1, 200.0, 0}};
    state.PacientList = {differs, agrees}; // the third patient is not in the packages

    zared::testing::TempDir dir;
    ActWriter act;
    act.open(dir.file(QStringLiteral("act.txt")));
    CostReconciliation cost(act, c, state);
    CostInput in;
    in.uploadMode = true;
    in.repns = {950};
    in.registerVersionLine = kVersion;
    in.versionLine = kVersion;
    HalfTotals t;
    t.LpuSum = Currency::fromText(QStringLiteral("1200.5")); // what the packages claim
    t.OmsSum = Currency::fromText(QStringLiteral("1500"));
    cost.WriteDifference(in, t);
    act.close();
    const QStringList lines = readActLines(dir.file(QStringLiteral("act.txt")));
    ASSERT_EQ(lines.size(), 12) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.at(0), kDiff + QStringLiteral("-299.5"));
    EXPECT_EQ(lines.at(7), QStringLiteral("|       777|                    Орлов П.И.|         1000.5|           1000|             0.5|"));
    // The patient the packages do not claim for: the fund's cost stands against nothing, and the
    // rows add up to the difference.
    EXPECT_EQ(lines.at(8), QStringLiteral("|       779|                   Чернов И.И.|              0|            300|            -300|"));
    EXPECT_EQ(lines.at(10), totalRow(QStringLiteral("-299.5")));
    c.execute(QStringLiteral("delete from mtl where repn=950"));
    c.execute(QStringLiteral("delete from stacion where repn=950"));
    c.execute(QStringLiteral("delete from reports where repn=950"));
}

TEST_F(IntakeEndToEndTest, StagesWithoutCostAndSuspiciousRecordsAreListed)
{
    db::Connection& c = db_->connection();
    for (const char* sql : {
             "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) values (960, 1, 1, 1, '0', "
             "'2018-03-01', '2018-03-31')",
             "insert into stacion (id_ill, repn, nomib, family, name, father, out_stac) values (96001, 960, '961', "
             "'ОРЛОВ', 'Пётр', 'Ильич', '2018-03-10')",
             "insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, startd, finish) values (96001, 96001, 1, 960, 1, "
             "11, '2018-03-01', '2018-03-10')",
         })
        c.execute(QString::fromUtf8(sql));
    tolvek::TolvekRunState state;
    state.WarnList = {{1, QStringLiteral(" |Ист.бол. 961 | "), QStringLiteral("  срок лечения больше 60 дней ")}};
    zared::testing::TempDir dir;
    ActWriter act;
    act.open(dir.file(QStringLiteral("act.txt")));
    CostReconciliation cost(act, c, state);
    CostInput in;
    in.intake = false;
    in.repns = {960};
    in.curRepN = 960;
    in.pricing.year = QStringLiteral("2018");
    in.pricing.month = 3;
    in.pricing.reportMonthStart = QDate(2018, 3, 1);
    cost.PriceHalf(in);
    act.close();
    const QStringList expected = {
        "", "Внимание: некоторые записи по местному населению", "          были рассчитаны с нулевой стоимостью койко дня",
        QString(86, QLatin1Char('-')), "|  Ист.бол.|          Фамилия И.О.|                                  Возможная ошибка|",
        QString(86, QLatin1Char('-')), QStringLiteral("|      961 |            ОРЛОВ П.И |") + QString(50, QLatin1Char(' ')) + "|",
        QString(86, QLatin1Char('-')), "", "Внимание: обнаружены подозрительные записи по местному населению:",
        QStringLiteral(" ") + QString(109, QLatin1Char('-')),
        QStringLiteral(" |Ист.бол. 961 | срок лечения больше 60 дней") + QString(24, QLatin1Char(' ')) + "|",
        QStringLiteral(" ") + QString(109, QLatin1Char('-'))};
    EXPECT_LINES(readActLines(dir.file(QStringLiteral("act.txt"))), expected);
    EXPECT_TRUE(state.WarnList.isEmpty());
    c.execute(QStringLiteral("delete from mtl where repn=960"));
    c.execute(QStringLiteral("delete from stacion where repn=960"));
    c.execute(QStringLiteral("delete from reports where repn=960"));
}

// Regression: a refused local case of two stays counted only its first stay's register row, so
// "ИТОГО СУММА" and the difference line showed its second stay as a difference. A refused case of
// several stays counts the register's total of its own rows, in both populations.
TEST_F(IntakeEndToEndTest, RefusedCaseOfTwoStaysCountsItsRegisterTotal)
{
    reportgen::GeneratorOptions o;
    o.registerVersion = kVersion;
    o.claimed = reportgen::PriceAsTheFund(o);
    auto fresh = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    reportgen::FillSampleReferences(fresh->connection(), o);
    zared::testing::TempDir dir;
    const reportgen::GeneratedReport g = reportgen::GenerateReport(dir.path(), o);
    // The local case 1001 and the out-of-territory case 1009, two stays each, lose the diagnosis
    // of their first stay: the checks refuse them.
    const QString mtl = dir.file(QStringLiteral("mtl.dbf"));
    QHash<bool, reportgen::GeneratedCase> refused;
    for (const reportgen::GeneratedCase& c : g.cases) {
        if (c.id != 1001 && c.id != 1009)
            continue;
        ASSERT_EQ(c.stages, 2) << c.id;
        refused.insert(c.inog, c);
        const QList<int> records = recordsOf(mtl, c.id);
        ASSERT_EQ(records.size(), 2);
        spoil(mtl, records.first(), QStringLiteral("STAC_DIAG"), QByteArray());
    }
    ASSERT_EQ(refused.size(), 2);

    const Outcome out = run(dir.path(), &fresh->connection());
    ASSERT_EQ(out.outcome, RunOutcome::Finished) << out.abortReason.toStdString();
    const QString all = out.act.join(u'\n');
    const struct {
        bool inog;
        QString heading;
        QString difference;
    } halves[] = {
        {false, QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:"),
         kDiff},
        {true, QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных по иногороднему населению не возможен:"),
         kDiffInog},
    };
    for (const auto& h : halves) {
        SCOPED_TRACE(h.inog ? "out-of-territory" : "local");
        const reportgen::GeneratedCase c = refused.value(h.inog);
        const qsizetype head = out.act.indexOf(h.heading);
        ASSERT_GE(head, 0) << all.toStdString();
        qsizetype total = head;
        while (total < out.act.size() && !out.act.at(total).contains(QStringLiteral("ИТОГО СУММА ")))
            ++total;
        ASSERT_LT(total, out.act.size()) << all.toStdString();
        EXPECT_EQ(out.act.at(total).section(u'|', 2, 2).trimmed(), ShortestDecimal(c.claimed)) << all.toStdString();
        EXPECT_TRUE(out.act.contains(h.difference + QStringLiteral("0"))) << all.toStdString();
    }
}

// A case whose only finding is permissible is listed in the first section with its claim and
// again in the second, each total the sum of its rows: the local second section shows no claim
// and totals 0 (its cases are taken in as claimed), so the local totals add up to the last line;
// the out-of-territory one shows the claim its register gives and counts it. The case is kept
// and priced: the difference counts it by its claim alone, so a report priced as the hospital
// claimed ends without a difference in either population. Regressions: its claim once made a
// difference of its own; then the totals stood at 0 under rows showing it; then the local
// second section counted the claim again.
TEST_F(IntakeEndToEndTest, PermissibleFindingsAloneLeaveNoDifference)
{
    reportgen::GeneratorOptions o;
    o.registerVersion = kVersion;
    o.claimed = reportgen::PriceAsTheFund(o);
    auto fresh = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    reportgen::FillSampleReferences(fresh->connection(), o);
    zared::testing::TempDir dir;
    const reportgen::GeneratedReport g = reportgen::GenerateReport(dir.path(), o);
    // A local and an out-of-territory patient of one stay get a comma in their name.
    QHash<bool, reportgen::GeneratedCase> warned;
    for (const reportgen::GeneratedCase& c : g.cases)
        if (c.stages == 1 && !warned.contains(c.inog))
            warned.insert(c.inog, c);
    ASSERT_EQ(warned.size(), 2);
    for (const reportgen::GeneratedCase& c : warned) {
        const QList<int> records = recordsOf(dir.file(QStringLiteral("stacion.dbf")), c.id);
        ASSERT_EQ(records.size(), 1);
        dbf::OpenOptions rw;
        rw.mode = dbf::OpenMode::ReadWrite;
        dbf::DbfTable::open(dir.file(QStringLiteral("stacion.dbf")), rw).update(records.first(), {{"NAME", QStringLiteral("Анна,")}});
    }

    const Outcome out = run(dir.path(), &fresh->connection());
    ASSERT_EQ(out.outcome, RunOutcome::Finished) << out.abortReason.toStdString();
    const QStringList& act = out.act;
    const std::string all = act.join(u'\n').toStdString();
    const QString finding = QStringLiteral("В имени бол.есть недоп.символы(,).");
    const QString who[] = {QStringLiteral("местному"), QStringLiteral("иногороднему")};
    for (const bool inog : {false, true}) {
        SCOPED_TRACE(inog ? "out-of-territory" : "local");
        const reportgen::GeneratedCase c = warned.value(inog);
        const QString w = who[inog ? 1 : 0];
        const auto row = [&](const QString& claim) {
            return QLatin1Char('|') + ActWriter::cell(c.nomib, 15) + QLatin1Char('|')
                + ActWriter::cell(c.family.toUpper(), 20) + QLatin1Char('|') + ActWriter::cell(claim, 10)
                + QLatin1Char('|') + finding.leftJustified(65) + QLatin1Char('|');
        };
        // Listed in the first two sections. The first totals its rows; the second totals nothing,
        // its cases taken in as claimed (the out-of-territory one still shows the register's claim).
        const QString claimed = ShortestDecimal(c.claimed);
        struct Section {
            QString heading, shown, total;
        };
        const QList<Section> sections = {
            {QStringLiteral("Обнаружены ошибки по ") + w + QStringLiteral(" населению, на которые были наложены санкции МЭК:"),
             claimed, claimed},
            {QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных по ") + w
                 + QStringLiteral(" населению:"),
             inog ? claimed : QString(), QStringLiteral("0")}};
        for (const Section& s : sections) {
            const qsizetype head = act.indexOf(s.heading);
            ASSERT_GE(head, 0) << all;
            EXPECT_EQ(act.mid(head + 4, 3), (QStringList{row(s.shown), QString(115, QLatin1Char('-')),
                                                         QStringLiteral("|                        ИТОГО СУММА |")
                                                             + ActWriter::cell(s.total, 10) + QLatin1Char('|')}))
                << all;
        }
        // Counted once in the total of the incorrect data: the second section adds nothing to it.
        EXPECT_TRUE(act.contains(QStringLiteral("Всего по некорректным данным по ") + w + QStringLiteral(" населению: ")
                                 + ShortestDecimal(c.claimed)))
            << all;
        // Priced as claimed, it stands in the difference by its claim alone.
        const qsizetype difference = act.indexOf((inog ? kDiffInog : kDiff) + QStringLiteral("0"));
        ASSERT_GE(difference, 1) << all;
        EXPECT_EQ(act.at(difference - 1),
                  QStringLiteral("Расчитанная сумма принятых случаев, учтенных в сумме по ошибкам (в разницу не входит): ")
                      + claimed);
    }
    EXPECT_TRUE(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."))) << all;
    EXPECT_EQ(fresh->connection().scalar(QStringLiteral("select count(*) from stacion where repn in (:l, :i)"),
                                         {{"l", state_.RepnLocal}, {"i", state_.RepnInog}})
                  .toInt(),
              g.localCount() + g.inogCount());
}
